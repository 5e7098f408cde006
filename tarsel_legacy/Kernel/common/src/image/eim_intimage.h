// The signed 32-bit image of sums, counts and other integer results:
// conversions from the grey, float and integer images, arithmetic that
// wraps at 32 bits, placed copies that repeat the source's edge pixels,
// rescaling by halving and bilinear interpolation, periodic rotation about
// a centre within the image, mirrors and a plain stored form.
#ifndef TARSEL_IMAGE_EIM_INTIMAGE_H_
#define TARSEL_IMAGE_EIM_INTIMAGE_H_

#include "tarsel_legacy/Kernel/common/src/image/eim_imageptr.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_tmplarrimage.h"

class eim_IntImage : public eim_TmplArrImage<int32> {
 public:
  eim_IntImage() = default;
  // |widthA| × |heightA| pixels of undefined value.
  eim_IntImage(int32 widthA, int32 heightA);
  eim_IntImage(const eim_IntImage& imageA);
  explicit eim_IntImage(const eim_Image& imageA);
  ~eim_IntImage() override = default;

  using eim_Image::operator=;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Text: the header, the bare version "1.00 " (the labelled line "eim_IntImage
  // version = 1.00" of earlier files is read too), "width = ",
  // "height = " and the rows of numbers each followed by a blank. Binary:
  // the header, version 100, int32 sizes and the int32 pixels.
  esm_OutStream& write(esm_OutStream& outA) const override;
  // A failure leaves the image as it was.
  esm_InStream& read(esm_InStream& inA) override;

  // From byte, float (truncated toward zero) and integer images; others
  // throw and leave the image as it was.
  eim_Image& operator=(const eim_Image& imageA) override;
  eim_IntImage& operator=(const eim_IntImage& imageA);
  bool operator==(const eim_Image& imageA) const override;
  using eim_Image::operator==;
  // Pixel by pixel, wrapping at 32 bits, with a byte, float (truncated; a
  // product truncated) or integer operand of the same size.
  eim_Image& operator+=(const eim_Image& imageA) override;
  eim_Image& operator-=(const eim_Image& imageA) override;
  eim_Image& operator*=(const eim_Image& imageA) override;
  eim_ImageType imageType() const override { return static_cast<eim_ImageType>(10); }
  using eim_TmplArrImage<int32>::rescale;
  // Halves the section first so that the bilinear step spans less than a
  // factor of 2. An empty section gives zeros of the target size.
  ets_IntRect rescale(const eim_Image& imageA, const ets_IntRect& rectA, int32 widthA,
                      int32 heightA) override;
  using eim_TmplArrImage<int32>::copy;
  // From byte, float and integer images; parts of the section outside the
  // source repeat its edge pixels. A destination wholly outside this image
  // throws.
  void copy(int32 xA, int32 yA, const eim_Image& imageA, const ets_IntRect& sectionA) override;
  void copy(const eim_Image& imageA, const ets_IntRect& sectionA) override;
  using eim_TmplArrImage<int32>::rotate;
  // About a centre within the source (its width and height included),
  // which is periodic.
  void rotate(const eim_Image& imageA, float angleA, int32 xA, int32 yA) override;
  void mirrorX() override;
  void mirrorY() override;

  void fill(int32 valueA);

  int32* row(int32 yA) { return dataE + static_cast<int64>(yA) * widthE; }
  const int32* row(int32 yA) const { return dataE + static_cast<int64>(yA) * widthE; }

  // The record "eim_IntImage" (0x4010).
  static const ebs_ClassId& staticClassId();

  // The scratch image of rescale, made on first use.
  eim_ImagePtr workImageE;

 private:
  eim_IntImage& work();
};

#endif  // TARSEL_IMAGE_EIM_INTIMAGE_H_
