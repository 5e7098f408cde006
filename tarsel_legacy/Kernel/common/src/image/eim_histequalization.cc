/*
 * Equalises grey images in two passes: a histogram method counts the grey values of the chosen
 * region, then remap turns the counts into a 256-entry table and sends the whole image through it.
 * The equalize overloads differ just in the region they count, and first check both images through
 * histEqualizationGrey, before anything is changed. Because counting ends before remap writes,
 * source and target may be the same image. The class keeps no state between calls. The summed-area
 * table at the end is independent of it.
 */
#include "tarsel_legacy/Kernel/common/src/image/eim_histequalization.h"

#include <algorithm>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_intimage.h"

namespace {

constexpr int32 histEqualizationVersion = 100;

// |srcA| and |dstA| as grey images, or ert_Error "<signatureA>: image
// type \"<srcA's type>\" not supported".
struct histEqualizationImages {
  // Both members refer to the caller's images, so the pair must not outlive them. They name the
  // same object when an image is equalised in place.
  const eim_ByteImage& srcE;
  eim_ByteImage& dstE;
};
histEqualizationImages histEqualizationGrey(const eim_Image& srcA, eim_Image& dstA,
                                            const char* signatureA) {
  // The type number and the actual class must both fit. If either does not, the pointer is null
  // and the exception below follows.
  const auto* srcL =
      srcA.imageType() == 1 ? dynamic_cast<const eim_ByteImage*>(&srcA) : nullptr;
  auto* dstL = dstA.imageType() == 1 ? dynamic_cast<eim_ByteImage*>(&dstA) : nullptr;
  if (srcL == nullptr || dstL == nullptr) {
    throw ert_Error("%s: image type \"%s\" not supported", signatureA,
                    eim_toString(srcA.imageType()).cStr());
  }
  return {*srcL, *dstL};
}

// The rectangle's bounds in the image: x2 and y2 at most the last column
// and row, x1 and y1 at least 0.
struct histEqualizationBounds {
  // The loops over these bounds stop before x2E and y2E. If the rectangle lies outside the image,
  // the bounds can cross, and then the loops simply do not run.
  int32 x1E, y1E, x2E, y2E;
};
histEqualizationBounds histEqualizationBounded(const eim_ByteImage& imageA,
                                               const ets_IntRect& rectA) {
  // For a 3 × 2 image and the rectangle (0, 0, 3, 2) this gives (0, 0, 2, 1), so columns 0 and 1
  // of row 0 are visited. An x2 of 1 lies inside the image and stays 1.
  return {std::max(rectA.x1(), 0), std::max(rectA.y1(), 0),
          rectA.x2() >= imageA.widthE ? imageA.widthE - 1 : rectA.x2(),
          rectA.y2() >= imageA.heightE ? imageA.heightE - 1 : rectA.y2()};
}

// The region loops only increment, so counts left in a reused array would be added to the new ones
// without the fill.
ebs_IntArr& histEqualizationCleared(ebs_IntArr& histA) {
  histA.size(256);
  histA.fill(0);
  return histA;
}

}  // namespace

const ebs_ClassId& eim_HistEqualization::staticClassId() { return eim_classIdArr[0x0B]; }

ebs_Object& eim_HistEqualization::operator=(const ebs_Object& objectA) {
  ebs_assignable<eim_HistEqualization>(
      objectA, "ebs_Object& eim_HistEqualization::operator=( const ebs_Object& objectA ) : ");
  return *this;
}

// The base class's record comes first, then the version. read takes them in the same order, so the
// two methods have to change together.
esm_OutStream& eim_HistEqualization::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), histEqualizationVersion, false);
  return outA;
}

esm_InStream& eim_HistEqualization::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ebs_version(inA, classId(), histEqualizationVersion, false);
  return inA;
}

void eim_HistEqualization::equalize(const eim_Image& srcA, eim_Image& dstA) const {
  const histEqualizationImages imagesL = histEqualizationGrey(
      srcA, dstA, "eim_HistEqualization::equalize( const eim_Image&, eim_Image& )");
  ebs_IntArr histL;
  histogram(imagesL.srcE, histL);
  remap(histL, imagesL.srcE, imagesL.dstE);
}

void eim_HistEqualization::equalize(const eim_Image& srcA, const ets_IntRect& rectA,
                                    eim_Image& dstA) const {
  const histEqualizationImages imagesL = histEqualizationGrey(
      srcA, dstA,
      "eim_HistEqualization::equalize( const eim_Image&, const ets_IntRect&, eim_Image& )");
  // Tested after the images are checked, so an unsupported type throws even for an empty
  // rectangle.
  if (rectA.isEmpty()) {
    imagesL.dstE = imagesL.srcE;
    return;
  }
  ebs_IntArr histL;
  histogram(imagesL.srcE, rectA, histL);
  remap(histL, imagesL.srcE, imagesL.dstE);
}

void eim_HistEqualization::equalize(const eim_Image& srcA, const ets_FloatPolygon& polygonA,
                                    eim_Image& dstA) const {
  const histEqualizationImages imagesL = histEqualizationGrey(
      srcA, dstA,
      "eim_HistEqualization::equalize( const eim_Image&, const ets_FloatPolygon&, eim_Image& )");
  // Two corners, for example, enclose nothing and end up here.
  if (polygonA.area() == 0) {
    imagesL.dstE = imagesL.srcE;
    return;
  }
  ebs_IntArr histL;
  histogram(imagesL.srcE, polygonA, histL);
  remap(histL, imagesL.srcE, imagesL.dstE);
}

void eim_HistEqualization::histogram(const eim_ByteImage& imageA, ebs_IntArr& histA) const {
  // Four interleaved tables, so that runs of one value do not wait on
  // their own increments.
  uint32 countsL[4][256] = {};
  const uint8* pL = imageA.dataE;
  const int64 sizeL = imageA.sizeE;
  int64 i = 0;
  for (; i + 4 <= sizeL; i += 4) {
    ++countsL[0][pL[i]];
    ++countsL[1][pL[i + 1]];
    ++countsL[2][pL[i + 2]];
    ++countsL[3][pL[i + 3]];
  }
  // The last one to three pixels go into the first table: of 10 pixels the loop above takes 8 and
  // this one 2.
  for (; i < sizeL; ++i) ++countsL[0][pL[i]];
  histEqualizationCleared(histA);
  for (int32 v = 0; v < 256; ++v) {
    histA[v] = static_cast<int32>(countsL[0][v] + countsL[1][v] + countsL[2][v] + countsL[3][v]);
  }
}

void eim_HistEqualization::histogram(const eim_ByteImage& imageA, const ets_IntRect& rectA,
                                     ebs_IntArr& histA) const {
  histEqualizationCleared(histA);
  const histEqualizationBounds bL = histEqualizationBounded(imageA, rectA);
  for (int32 y = bL.y1E; y < bL.y2E; ++y) {
    const uint8* rowL = imageA.row(y);
    for (int32 x = bL.x1E; x < bL.x2E; ++x) ++histA[rowL[x]];
  }
}

void eim_HistEqualization::histogram(const eim_ByteImage& imageA, const ets_FloatPolygon& polygonA,
                                     ebs_IntArr& histA) const {
  histEqualizationCleared(histA);
  const histEqualizationBounds bL =
      histEqualizationBounded(imageA, ets_IntRect(polygonA.boundingRect()));
  for (int32 y = bL.y1E; y < bL.y2E; ++y) {
    const uint8* rowL = imageA.row(y);
    for (int32 x = bL.x1E; x < bL.x2E; ++x) {
      // A pixel is tested at its integer coordinates (x, y), not at the middle of its square.
      if (polygonA.isInside(static_cast<float>(x), static_cast<float>(y))) ++histA[rowL[x]];
    }
  }
}

// Four values counted once each give 1 × 255 / 4 = 63, then 127, 191 and 255. Values below the
// lowest one counted map to 0, those from the highest one up to 255.
void eim_HistEqualization::remap(const ebs_IntArr& histA, const eim_ByteImage& srcA,
                                 eim_ByteImage& dstA) const {
  int64 totalL = 0;
  for (int32 i = 0; i < histA.sizeE; ++i) totalL += histA[i];
  // c × 255 in 64 bits: the 32-bit product overflows on large images.
  uint8 tableL[256] = {};
  int64 cumulativeL = 0;
  // Entries from 256 on count towards the total but have no place in the table. A total of 0 skips
  // the loop, which avoids the division by zero and leaves the table at 0.
  for (int32 i = 0; i < std::min(histA.sizeE, 256) && totalL > 0; ++i) {
    cumulativeL += histA[i];
    tableL[i] = static_cast<uint8>((cumulativeL * 255) / totalL);
  }
  // In place the size is already right, and the pixels to be read are those of dstA itself, so it
  // is not sized again.
  if (&dstA != &srcA) dstA.size(srcA.widthE, srcA.heightE);
  const uint8* fromL = srcA.dataE;
  uint8* toL = dstA.dataE;
  for (int32 i = 0; i < srcA.sizeE; ++i) toL[i] = tableL[fromL[i]];
}

// Each entry is the running sum of its own row plus the entry above it, so the rows must be filled
// from the top. For {1, 2} over {3, 4} the first row gives 1 and 3, the second 1 + 3 = 4 and 3 + 7
// = 10.
void eim_integralImage(const eim_ByteImage& srcA, eim_IntImage& dstA) {
  const int32 widthL = srcA.widthE;
  dstA.size(widthL, srcA.heightE);
  // Unsigned sums: they wrap at 32 bits on very large images.
  const uint32* aboveL = nullptr;
  for (int32 y = 0; y < srcA.heightE; ++y) {
    const uint8* fromL = srcA.row(y);
    // Writing through uint32 makes the wrap well defined. Read back as int32, sums from 2^31 up
    // appear negative. No wrap can occur up to 16843009 pixels, as 255 × 16843009 is 2^32 - 1.
    uint32* toL = reinterpret_cast<uint32*>(dstA.row(y));
    uint32 rowSumL = 0;
    if (aboveL == nullptr) {
      for (int32 x = 0; x < widthL; ++x) toL[x] = rowSumL += fromL[x];
    } else {
      for (int32 x = 0; x < widthL; ++x) toL[x] = aboveL[x] + (rowSumL += fromL[x]);
    }
    aboveL = toL;
  }
}
