// The signed 16-bit image: conversions from the grey, float, integer,
// complex, colour and YUV images, arithmetic that wraps at 16 bits, imports
// of a value range, placed copies that repeat the source's edge pixels,
// rescaling by halving and bilinear interpolation, periodic rotation,
// painting through a grey image and a plain stored form.
#ifndef TARSEL_IMAGE_EIM_SHORTIMAGE_H_
#define TARSEL_IMAGE_EIM_SHORTIMAGE_H_

#include "tarsel_legacy/Kernel/common/src/ebs_cmplconvtype.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_imageptr.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_tmplarrimage.h"

class eim_ShortImage : public eim_TmplArrImage<int16> {
 public:
  eim_ShortImage() = default;
  // |widthA| × |heightA| pixels of undefined value.
  eim_ShortImage(int32 widthA, int32 heightA);
  eim_ShortImage(const eim_ShortImage& imageA);
  explicit eim_ShortImage(const eim_Image& imageA);
  ~eim_ShortImage() override = default;

  using eim_Image::operator=;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Text: the header, "eim_ShortImage version = 1.00", "width = ",
  // "height = " and the rows of numbers each followed by a blank. Binary:
  // the header, version 100, int32 sizes and the int16 pixels.
  esm_OutStream& write(esm_OutStream& outA) const override;
  // A failure leaves the image as it was.
  esm_InStream& read(esm_InStream& inA) override;

  // By the source's image type (Algorithms of the class); others throw.
  eim_Image& operator=(const eim_Image& imageA) override;
  eim_ShortImage& operator=(const eim_ShortImage& imageA);
  bool operator==(const eim_Image& imageA) const override;
  using eim_Image::operator==;
  // Pixel by pixel, wrapping at 16 bits, with a byte, float (truncated; a
  // product truncated), integer (low 16 bits) or short operand of the same
  // size.
  eim_Image& operator+=(const eim_Image& imageA) override;
  eim_Image& operator-=(const eim_Image& imageA) override;
  eim_Image& operator*=(const eim_Image& imageA) override;
  eim_ImageType imageType() const override { return static_cast<eim_ImageType>(11); }
  using eim_Image::paint;
  void paint(const egr_Graphics& graphicsA, int32 xA, int32 yA, int32 widthA,
             int32 heightA) const override;
  // Through a grey image of the range 0 to 255.
  void paint(const egr_Graphics& graphicsA, int32 xA, int32 yA) const override;
  using eim_TmplArrImage<int16>::rescale;
  // Halves the section first so that the bilinear step spans less than a
  // factor of 2. An empty section gives zeros of the target size.
  ets_IntRect rescale(const eim_Image& imageA, const ets_IntRect& rectA, int32 widthA,
                      int32 heightA) override;
  using eim_TmplArrImage<int16>::copy;
  // From byte, float and short images; parts of the section outside the
  // source repeat its edge pixels. A destination wholly outside this image
  // only prints a warning.
  void copy(int32 xA, int32 yA, const eim_Image& imageA, const ets_IntRect& sectionA) override;
  void copy(const eim_Image& imageA, const ets_IntRect& sectionA) override;
  using eim_TmplArrImage<int16>::rotate;
  // About a centre within the source, which is periodic.
  void rotate(const eim_Image& imageA, float angleA, int32 xA, int32 yA) override;
  void mirrorX() override;
  void mirrorY() override;

  void fill(int16 valueA);
  // [minA, maxA] mapped onto [-32767, 32767]: from a complex or
  // magnitude/phase image (the part |typeA| names), from an RGB image (1
  // blue, 2 green, 3 red, 4 the luminance), from a YUV image (the
  // luminance).
  eim_ShortImage& import(const eim_Image& imageA, ebs_CmplConvType typeA, float minA, float maxA);
  eim_ShortImage& import(const eim_Image& imageA, int32 channelA, float minA, float maxA);
  eim_ShortImage& import(const eim_Image& imageA, float minA, float maxA);

  int16* row(int32 yA) { return dataE + static_cast<int64>(yA) * widthE; }
  const int16* row(int32 yA) const { return dataE + static_cast<int64>(yA) * widthE; }

  // The record "eim_ShortImage" (0x4016).
  static const ebs_ClassId& staticClassId();

  eim_ImagePtr workImageE;

 private:
  eim_ShortImage& work();
};

#endif  // TARSEL_IMAGE_EIM_SHORTIMAGE_H_
