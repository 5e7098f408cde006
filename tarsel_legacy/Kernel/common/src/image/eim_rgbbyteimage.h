// The colour image: one red, green and blue byte a pixel. Conversions from
// grey and colour images, saturating arithmetic, placed copies that repeat
// the source's edge pixels, rescaling by halving and bilinear
// interpolation, affine warps, mirrors, bitmap export and import, painting,
// and a plain stored form (a bitmap on image-file streams).
#ifndef TARSEL_IMAGE_EIM_RGBBYTEIMAGE_H_
#define TARSEL_IMAGE_EIM_RGBBYTEIMAGE_H_

#include "tarsel_legacy/Kernel/common/src/ebs_rgbbyte.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_imageptr.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_tmplarrimage.h"

class eim_RGBByteImage : public eim_TmplArrImage<ebs_RGBByte> {
 public:
  eim_RGBByteImage() = default;
  // |widthA| × |heightA| pixels of undefined value.
  eim_RGBByteImage(int32 widthA, int32 heightA);
  // The converting assignment of |imageA|.
  explicit eim_RGBByteImage(const eim_Image& imageA);
  eim_RGBByteImage(const eim_RGBByteImage& imageA);
  ~eim_RGBByteImage() override = default;

  using eim_Image::operator=;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Text: the header, the bare version "1.00 " (the labelled line "eim_RGBByteImage
  // version = 1.00" of earlier files is read too), "width = ",
  // "height = " and the rows of "[r = R, g = G, b = B]" pixels separated by
  // ", ". Binary: the header, version 100, int32 sizes and r, g, b bytes.
  // On an image-file stream an egr_LONG_RGB bitmap of the image.
  esm_OutStream& write(esm_OutStream& outA) const override;
  // The forms of write(); an image-file stream is read as a bitmap. A
  // failure leaves the image as it was.
  esm_InStream& read(esm_InStream& inA) override;

  // Byte images give grey pixels, RGB images their pixels; others throw.
  eim_Image& operator=(const eim_Image& imageA) override;
  bool operator==(const eim_Image& imageA) const override;
  using eim_Image::operator==;
  // Channel by channel min(255, a + b), respectively max(0, a - b), with an
  // RGB image of the same size.
  eim_Image& operator+=(const eim_Image& imageA) override;
  eim_Image& operator-=(const eim_Image& imageA) override;
  eim_ImageType imageType() const override { return static_cast<eim_ImageType>(6); }
  using eim_Image::paint;
  // A rescaled copy painted at (x, y).
  void paint(const egr_Graphics& graphicsA, int32 xA, int32 yA, int32 widthA,
             int32 heightA) const override;
  // An egr_LONG_RGB bitmap of the pixels drawn on a copy of the target.
  void paint(const egr_Graphics& graphicsA, int32 xA, int32 yA) const override;
  // At (0, 0).
  virtual void paint(const egr_Graphics& graphicsA) const;
  egr_Bitmap& exportBitmap(egr_Bitmap& bitmapA) const override;
  using eim_TmplArrImage<ebs_RGBByte>::rescale;
  // From RGB images: halves the section first so that the bilinear step
  // spans less than a factor of 2. An empty section or a zero target size
  // gives a 0 × 0 image.
  ets_IntRect rescale(const eim_Image& imageA, const ets_IntRect& rectA, int32 widthA,
                      int32 heightA) override;
  using eim_TmplArrImage<ebs_RGBByte>::copy;
  // From RGB images; parts of the section outside the source repeat its
  // edge pixels. A destination wholly outside this image only prints a
  // warning.
  void copy(int32 xA, int32 yA, const eim_Image& imageA, const ets_IntRect& sectionA) override;
  void copy(const eim_Image& imageA, const ets_IntRect& sectionA) override;
  // From RGB and byte images, each channel sampled as the byte image's
  // warp samples.
  void warp(const eim_Image& imageA, const ets_Float2DAlt& altA, int32 widthA,
            int32 heightA) override;
  void mirrorX() override;
  void mirrorY() override;

  eim_RGBByteImage& operator=(const eim_RGBByteImage& imageA);
  // The bitmap's pixels as colours (grey and mask pixels as grey).
  eim_RGBByteImage& operator=(const egr_Bitmap& bitmapA);
  void fill(ebs_RGBByte valueA);

  ebs_RGBByte* row(int32 yA) { return dataE + static_cast<int64>(yA) * widthE; }
  const ebs_RGBByte* row(int32 yA) const { return dataE + static_cast<int64>(yA) * widthE; }

  // The record "eim_RGBByteImage" (0x4013).
  static const ebs_ClassId& staticClassId();

  // The scratch image of rescale, made on first use.
  eim_ImagePtr workImageE;

 private:
  eim_RGBByteImage& work();
};

#endif  // TARSEL_IMAGE_EIM_RGBBYTEIMAGE_H_
