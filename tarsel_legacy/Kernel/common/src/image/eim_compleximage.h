// The complex image of the Fourier and Gabor transforms' results: every
// pixel two floats. Conversions from the grey, float, complex and
// magnitude/phase images, complex arithmetic, a complex shift of every
// pixel, placed copies that repeat the source's edge pixels and a stored
// form of "( re + iim )" elements.
#ifndef TARSEL_IMAGE_EIM_COMPLEXIMAGE_H_
#define TARSEL_IMAGE_EIM_COMPLEXIMAGE_H_

#include "tarsel_legacy/Kernel/common/src/ebs_complexarr.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_tmplarrimage.h"

class eim_ComplexImage : public eim_TmplArrImage<ebs_Complex> {
 public:
  eim_ComplexImage() = default;
  // |widthA| × |heightA| pixels of undefined value.
  eim_ComplexImage(int32 widthA, int32 heightA);
  eim_ComplexImage(const eim_ComplexImage& imageA);
  explicit eim_ComplexImage(const eim_Image& imageA);
  ~eim_ComplexImage() override = default;

  using eim_Image::operator=;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Text: the header, the bare version "1.00 " (the labelled line "eim_ComplexImage
  // version = 1.00" of earlier files is read too), "width = ",
  // "height = " and the rows of elements separated by ", ". Binary: the
  // header, version 100, int32 sizes and two floats a pixel.
  esm_OutStream& write(esm_OutStream& outA) const override;
  // A failure leaves the image as it was.
  esm_InStream& read(esm_InStream& inA) override;

  // From byte and float images (imaginary part 0), complex images and
  // magnitude/phase images; others throw and leave the image as it was.
  eim_Image& operator=(const eim_Image& imageA) override;
  eim_ComplexImage& operator=(const eim_ComplexImage& imageA);
  // The same size and both parts of every pixel within 0.0001 of the
  // larger magnitude.
  bool operator==(const eim_Image& imageA) const override;
  using eim_Image::operator==;
  // Complex arithmetic in double precision with an operand of the same
  // size: byte, complex and magnitude/phase images, and for - and × float
  // images.
  eim_Image& operator+=(const eim_Image& imageA) override;
  eim_Image& operator-=(const eim_Image& imageA) override;
  eim_Image& operator*=(const eim_Image& imageA) override;
  eim_ImageType imageType() const override { return static_cast<eim_ImageType>(3); }
  using eim_TmplArrImage<ebs_Complex>::copy;
  // From byte, float, complex and magnitude/phase images; parts of the
  // section outside the source repeat its edge pixels. A destination wholly
  // outside this image throws.
  void copy(int32 xA, int32 yA, const eim_Image& imageA, const ets_IntRect& sectionA) override;
  void copy(const eim_Image& imageA, const ets_IntRect& sectionA) override;

  // Every pixel plus (reA, imA).
  void add(float reA, float imA);

  // The record "eim_ComplexImage" (0x4008).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_IMAGE_EIM_COMPLEXIMAGE_H_
