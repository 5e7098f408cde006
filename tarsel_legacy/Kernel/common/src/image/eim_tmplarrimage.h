// What the images that keep their pixels in one array share: the array of
// pixel elements (row-major, top row first, no gap between rows: pixel
// (x, y) is element y × width + x), the width and the height, the simple
// queries of the image interface and its forwarding forms.
#ifndef TARSEL_IMAGE_EIM_TMPLARRIMAGE_H_
#define TARSEL_IMAGE_EIM_TMPLARRIMAGE_H_

#include <algorithm>
#include <utility>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/ert_tmplarr.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_image.h"

template <class Element>
class eim_TmplArrImage : public ert_TmplArr<Element>, public eim_Image {
 public:
  eim_TmplArrImage() = default;
  eim_TmplArrImage(const eim_TmplArrImage&) = delete;
  eim_TmplArrImage& operator=(const eim_TmplArrImage&) = delete;
  ~eim_TmplArrImage() override = default;

  using eim_Image::operator=;
  int32 width() const override { return widthE; }
  int32 height() const override { return heightE; }
  bool ownData() const override { return this->ownDataE; }
  void exactSize(bool exactSizeA) override { this->exactSizeE = exactSizeA; }
  bool exactSize() const override { return this->exactSizeE; }
  int32 allocatedSize() const override { return this->allocatedSizeE; }
  // A negative size throws ert_RangeError, more pixels than an array holds
  // the allocation error; either leaves the image as it was.
  void size(int32 widthA, int32 heightA) override {
    if (widthA < 0 || heightA < 0) {
      throw ert_RangeError("virtual void %s::size( int32 widthA, int32 heightA ): size %i x %i "
                           "is negative",
                           classId().nameE, widthA, heightA);
    }
    const int64 countL = static_cast<int64>(widthA) * heightA;
    if (countL * static_cast<int64>(sizeof(Element)) > ert_maxArrayBytes) {
      ert_throwAllocationError("void ert_TmplArr<Type>::size( int32 sizeA )", countL,
                               sizeof(Element));
    }
    ert_TmplArr<Element>::size(static_cast<int32>(countL), false);
    widthE = widthA;
    heightE = heightA;
  }
  int32 size() const override { return this->sizeE; }
  // Frees the pixels when owned; the image is 0 × 0 with nothing allocated.
  void free() override {
    ert_TmplArr<Element>::free();
    widthE = 0;
    heightE = 0;
  }

  using eim_Image::rescale;
  ets_IntRect rescale(const eim_Image& imageA, int32 widthA, int32 heightA) override {
    return rescale(imageA, imageA.rect(), widthA, heightA);
  }
  using eim_Image::copy;
  void copy(const ets_Int2DVec& posA, const eim_Image& imageA,
            const ets_IntRect& sectionA) override {
    copy(posA.xE, posA.yE, imageA, sectionA);
  }
  void copy(const ets_Int2DVec& posA, const eim_Image& imageA) override {
    copy(posA.xE, posA.yE, imageA);
  }
  void copy(int32 xA, int32 yA, const eim_Image& imageA) override {
    copy(xA, yA, imageA, imageA.rect());
  }
  using eim_Image::rotate;
  void rotate(const eim_Image& imageA, float angleA, const ets_Int2DVec& posA) override {
    rotate(imageA, angleA, posA.xE, posA.yE);
  }

  // Sized to the section's width and height (checked, not inverted); sizes
  // beyond 32 bits throw the allocation error of |signatureA|.
  void sizeToSection(const char* signatureA, const ets_IntRect& sectionA) {
    const int64 widthL = static_cast<int64>(sectionA.x2()) - sectionA.x1();
    const int64 heightL = static_cast<int64>(sectionA.y2()) - sectionA.y1();
    if (widthL > INT32_MAX || heightL > INT32_MAX) {
      ert_throwAllocationError(signatureA, widthL * heightL, sizeof(Element));
    }
    size(static_cast<int32>(widthL), static_cast<int32>(heightL));
  }

  // The size and the pixels of |imageA| (nothing for the image itself).
  void assignPixels(const eim_TmplArrImage& imageA) {
    if (&imageA == this) return;
    size(imageA.widthE, imageA.heightE);
    std::copy(imageA.dataE, imageA.dataE + this->sizeE, this->dataE);
  }

  // Exchanges pixels and size with |imageA|.
  void swapPixels(eim_TmplArrImage& imageA) {
    std::swap(this->dataE, imageA.dataE);
    std::swap(this->sizeE, imageA.sizeE);
    std::swap(this->allocatedSizeE, imageA.allocatedSizeE);
    std::swap(this->ownDataE, imageA.ownDataE);
    std::swap(widthE, imageA.widthE);
    std::swap(heightE, imageA.heightE);
  }

  // The mirrors of the array images: every row reversed; the order of the
  // rows reversed.
  void reverseRows() {
    for (int64 y = 0; y < heightE; ++y) {
      std::reverse(this->dataE + y * widthE, this->dataE + (y + 1) * widthE);
    }
  }
  void reverseRowOrder() {
    for (int64 y = 0; y < heightE / 2; ++y) {
      std::swap_ranges(this->dataE + y * widthE, this->dataE + (y + 1) * widthE,
                       this->dataE + (heightE - 1 - y) * widthE);
    }
  }

  Element* pixels() { return this->dataE; }
  const Element* pixels() const { return this->dataE; }

  int32 widthE = 0;
  int32 heightE = 0;
};

// The pixel array of |imageA| when it keeps |Element|s in one array, else
// null.
template <class Element>
const ert_TmplArr<Element>* eim_pixelArrOf(const eim_Image& imageA) {
  return dynamic_cast<const ert_TmplArr<Element>*>(&imageA);
}

// The pixel array of |imageA| when it has the image type |typeA| and keeps
// all its pixels as |Element|s; else null.
template <class Element>
const ert_TmplArr<Element>* eim_pixelArrOfType(const eim_Image& imageA, int32 typeA) {
  if (imageA.imageType() != typeA) return nullptr;
  const ert_TmplArr<Element>* arrL = eim_pixelArrOf<Element>(imageA);
  if (arrL == nullptr || arrL->sizeE < static_cast<int64>(imageA.width()) * imageA.height()) {
    return nullptr;
  }
  return arrL;
}

// Whether a section of |sectionA|'s size placed at (x, y) misses an image
// of |widthA| × |heightA|: its columns all left of 0 or all right of the
// width, or its rows likewise. A section starting at the width (height)
// does not miss; it copies nothing.
inline bool eim_placementMisses(int32 xA, int32 yA, const ets_IntRect& sectionA, int32 widthA,
                                int32 heightA) {
  const int64 lastXL =
      static_cast<int64>(xA) + (static_cast<int64>(sectionA.x2()) - sectionA.x1()) - 1;
  const int64 lastYL =
      static_cast<int64>(yA) + (static_cast<int64>(sectionA.y2()) - sectionA.y1()) - 1;
  return lastXL < 0 || (xA > widthA && lastXL > widthA) || lastYL < 0 ||
         (yA > heightA && lastYL > heightA);
}

// Writes the section |sectionA| of |sourceA| (not empty) with its corner at
// (xA, yA) of |destA|, the part inside |destA|; section pixels outside the
// source take the nearest source pixel (rows above and below the top and
// bottom row, columns left and right the row's first and last pixel).
template <class Element>
void eim_copyRepeatingEdges(eim_TmplArrImage<Element>& destA, int32 xA, int32 yA,
                            const eim_TmplArrImage<Element>& sourceA,
                            const ets_IntRect& sectionA) {
  const int64 x1L = std::max<int64>(xA, 0);
  const int64 y1L = std::max<int64>(yA, 0);
  const int64 x2L = std::min<int64>(
      static_cast<int64>(xA) + (static_cast<int64>(sectionA.x2()) - sectionA.x1()), destA.widthE);
  const int64 y2L = std::min<int64>(
      static_cast<int64>(yA) + (static_cast<int64>(sectionA.y2()) - sectionA.y1()), destA.heightE);
  const int64 fromXL = sectionA.x1() - static_cast<int64>(xA);
  const int64 fromYL = sectionA.y1() - static_cast<int64>(yA);
  const int32 widthL = sourceA.widthE;
  const int32 heightL = sourceA.heightE;
  if (x2L <= x1L) return;
  // Columns left of the source, inside it and right of it.
  const int64 insideL = std::clamp<int64>(-fromXL, x1L, x2L);
  const int64 rightL = std::clamp<int64>(widthL - fromXL, insideL, x2L);
  for (int64 y = y1L; y < y2L; ++y) {
    const Element* rowL = sourceA.dataE + std::clamp<int64>(fromYL + y, 0, heightL - 1) * widthL;
    Element* toL = destA.dataE + y * destA.widthE;
    std::fill(toL + x1L, toL + insideL, rowL[0]);
    std::copy(rowL + fromXL + insideL, rowL + fromXL + rightL, toL + insideL);
    std::fill(toL + rightL, toL + x2L, rowL[widthL - 1]);
  }
}

#endif  // TARSEL_IMAGE_EIM_TMPLARRIMAGE_H_
