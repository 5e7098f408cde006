// The single-precision image of filter responses, magnitudes and other
// real results: conversions from the grey, float, complex, magnitude/phase
// and integer images, arithmetic in double precision, placed copies that
// repeat the source's edge pixels, rescaling by halving and bilinear
// interpolation, periodic rotation, affine warps, mirrors, the value range
// and painting through a grey image stretched to it.
#ifndef TARSEL_IMAGE_EIM_FLOATIMAGE_H_
#define TARSEL_IMAGE_EIM_FLOATIMAGE_H_

#include "tarsel_legacy/Kernel/common/src/image/eim_imageptr.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_tmplarrimage.h"

class eim_FloatImage : public eim_TmplArrImage<float> {
 public:
  eim_FloatImage() = default;
  // |widthA| × |heightA| pixels of undefined value.
  eim_FloatImage(int32 widthA, int32 heightA);
  eim_FloatImage(const eim_FloatImage& imageA);
  explicit eim_FloatImage(const eim_Image& imageA);
  ~eim_FloatImage() override = default;

  using eim_Image::operator=;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Text: the header, the bare version "1.00 " (the labelled line "eim_FloatImage
  // version = 1.00" of earlier files is read too), "width = ",
  // "height = " and the rows of "%g" values separated by ", ". Binary: the
  // header, version 100, int32 sizes and the float pixels.
  esm_OutStream& write(esm_OutStream& outA) const override;
  // A failure leaves the image as it was.
  esm_InStream& read(esm_InStream& inA) override;

  // From byte, float, complex and magnitude/phase (their magnitude) and
  // integer images; others throw and leave the image as it was.
  eim_Image& operator=(const eim_Image& imageA) override;
  eim_FloatImage& operator=(const eim_FloatImage& imageA);
  // The same size and every pixel equal as floats.
  bool operator==(const eim_Image& imageA) const override;
  using eim_Image::operator==;
  // Pixel by pixel in double precision with an operand of the same size
  // of any of the types assignment accepts.
  eim_Image& operator+=(const eim_Image& imageA) override;
  eim_Image& operator-=(const eim_Image& imageA) override;
  eim_Image& operator*=(const eim_Image& imageA) override;
  eim_ImageType imageType() const override { return static_cast<eim_ImageType>(2); }
  using eim_Image::paint;
  // Not implemented.
  void paint(const egr_Graphics& graphicsA, int32 xA, int32 yA, int32 widthA,
             int32 heightA) const override;
  // Through a grey image of the value range stretched over 0 to 255.
  void paint(const egr_Graphics& graphicsA, int32 xA, int32 yA) const override;
  using eim_TmplArrImage<float>::rescale;
  // Halves the section first so that the bilinear step spans less than a
  // factor of 2. An empty section gives zeros of the target size.
  ets_IntRect rescale(const eim_Image& imageA, const ets_IntRect& rectA, int32 widthA,
                      int32 heightA) override;
  using eim_TmplArrImage<float>::copy;
  // From byte, float, complex and magnitude/phase images (not integer
  // images); parts of the section outside the source repeat its edge
  // pixels. A destination wholly outside this image throws.
  void copy(int32 xA, int32 yA, const eim_Image& imageA, const ets_IntRect& sectionA) override;
  void copy(const eim_Image& imageA, const ets_IntRect& sectionA) override;
  using eim_TmplArrImage<float>::rotate;
  // About the centre clamped into the source, which is periodic.
  void rotate(const eim_Image& imageA, float angleA, int32 xA, int32 yA) override;
  // From float images: bilinear, the border pixels repeated outside.
  void warp(const eim_Image& imageA, const ets_Float2DAlt& altA, int32 widthA,
            int32 heightA) override;
  void mirrorX() override;
  void mirrorY() override;

  void fill(float valueA);
  // The largest and smallest pixel; an empty image reports "max: image is
  // empty" ("min: ...") and gives 0.
  float max() const;
  float min() const;

  float* row(int32 yA) { return dataE + static_cast<int64>(yA) * widthE; }
  const float* row(int32 yA) const { return dataE + static_cast<int64>(yA) * widthE; }

  // The record "eim_FloatImage" (0x4009).
  static const ebs_ClassId& staticClassId();

  // The scratch image of rescale, made on first use.
  eim_ImagePtr workImageE;

 private:
  eim_FloatImage& work();
};

#endif  // TARSEL_IMAGE_EIM_FLOATIMAGE_H_
