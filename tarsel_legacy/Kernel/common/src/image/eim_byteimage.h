// The 8-bit grey image on which the detectors, trackers and landmarkers
// run: conversions from the other pixel kinds and from bitmaps, arithmetic
// modulo 256, placed copies that repeat the source's edge pixels, rescaling
// by halving and bilinear interpolation, rotation with periodic borders,
// affine and general warps, mirrors, export to bitmaps, painting, and a
// stored form whose binary pixels may be packed in 4×4 blocks.
//
// Sources of other kinds are read through their pixel arrays (each
// array-backed image keeps an ert_TmplArr of its pixel elements: float,
// int32, int16, ebs_RGBByte, ebs_Complex, ebs_AbsPhase).
#ifndef TARSEL_IMAGE_EIM_BYTEIMAGE_H_
#define TARSEL_IMAGE_EIM_BYTEIMAGE_H_

#include "tarsel_legacy/Kernel/common/src/ebs_cmplconvtype.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatvec.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_imageptr.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_tmplarrimage.h"

class ets_VectorMap2D;

class eim_ByteImage : public eim_TmplArrImage<uint8> {
 public:
  // Empty, eim_4x4_PATCH, no work image.
  eim_ByteImage() = default;
  // |widthA| × |heightA| pixels of undefined value.
  eim_ByteImage(int32 widthA, int32 heightA, bool exactSizeA = false);
  // The converting assignment of |imageA|.
  explicit eim_ByteImage(const eim_Image& imageA);
  eim_ByteImage(const eim_ByteImage& imageA);
  ~eim_ByteImage() override = default;

  using eim_Image::operator=;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Text: the header, "eim_ByteImage version = 1.01", the compression
  // type, width, height and the pixels row by row. Binary: the header,
  // version 101, the compression type byte, then int32 sizes and the raw
  // pixels, or int16 sizes and the packed blocks. On an image-file stream
  // (TIFF to PGM) a grey bitmap of the image, on a PPM stream an
  // egr_LONG_RGB one.
  esm_OutStream& write(esm_OutStream& outA) const override;
  // The forms of write() and those of version 1.00; an image-file stream is
  // read as a bitmap. A failure leaves the image as it was.
  esm_InStream& read(esm_InStream& inA) override;

  // By the source's image type: byte (with its compression type), float and
  // integer types (the low byte of the value truncated toward zero),
  // complex (the magnitude), RGB (the luminance); others throw.
  eim_Image& operator=(const eim_Image& imageA) override;
  // The same image type, size and pixels.
  bool operator==(const eim_Image& imageA) const override;
  using eim_Image::operator==;
  // Pixel by pixel modulo 256 with a byte, float (truncated) or integer
  // (low byte) operand of the same size.
  eim_Image& operator+=(const eim_Image& imageA) override;
  eim_Image& operator-=(const eim_Image& imageA) override;
  eim_Image& operator*=(const eim_Image& imageA) override;
  eim_ImageType imageType() const override { return static_cast<eim_ImageType>(1); }
  using eim_Image::paint;
  // A rescaled copy painted at (x, y).
  void paint(const egr_Graphics& graphicsA, int32 xA, int32 yA, int32 widthA,
             int32 heightA) const override;
  // The pixels as a grey bitmap view (not copied) drawn on a copy of the
  // target.
  void paint(const egr_Graphics& graphicsA, int32 xA, int32 yA) const override;
  egr_Bitmap& exportBitmap(egr_Bitmap& bitmapA) const override;
  using eim_TmplArrImage<uint8>::rescale;
  // Halves the section first (halveWidth, halveHeight) so that the
  // bilinear step spans less than a factor of 2. An empty section gives a
  // |widthA| × |heightA| image of zeros; an inverted section and a negative
  // size throw ert_RangeError.
  ets_IntRect rescale(const eim_Image& imageA, const ets_IntRect& rectA, int32 widthA,
                      int32 heightA) override;
  using eim_TmplArrImage<uint8>::copy;
  // From byte and float images; parts of the section outside the source
  // repeat its edge pixels (zeros from a source without pixels).
  void copy(int32 xA, int32 yA, const eim_Image& imageA, const ets_IntRect& sectionA) override;
  void copy(const eim_Image& imageA, const ets_IntRect& sectionA) override;
  using eim_TmplArrImage<uint8>::rotate;
  // About the centre clamped into the image; the source is periodic.
  void rotate(const eim_Image& imageA, float angleA, int32 xA, int32 yA) override;
  // From byte images and RGB images (their luminance).
  void warp(const eim_Image& imageA, const ets_Float2DAlt& altA, int32 widthA,
            int32 heightA) override;
  void mirrorX() override;
  void mirrorY() override;

  eim_ByteImage& operator=(const eim_ByteImage& imageA);
  // The grey values of the bitmap's pixels (colour by its luminance).
  eim_ByteImage& operator=(const egr_Bitmap& bitmapA);
  void fill(uint8 valueA);
  // From a complex or magnitude/phase image: the low byte of
  // trunc(255 / (max - min) × (v - min)), v the part |typeA| names.
  eim_ByteImage& import(const eim_Image& imageA, ebs_CmplConvType typeA, float minA, float maxA);
  // From a 16-bit image: the low byte of trunc(255 / (max - min) × (v - min)).
  eim_ByteImage& import(const eim_Image& imageA, float minA, float maxA);
  // From an RGB image: 1 blue, 2 green, 3 red, 4 the luminance; other
  // selectors give zeros.
  eim_ByteImage& import(const eim_Image& imageA, int32 channelA);
  // (x, y) sampled at mapA(x, y) of |imageA|, as the affine warp samples.
  void warpInverse(const eim_Image& imageA, const ets_VectorMap2D& mapA, int32 widthA,
                   int32 heightA);
  // Steps of rescale on the work image: halves its width (height) while it
  // is at least twice |targetA|, pairs averaged and an odd last column
  // (row) dropped; the columns (rows) of the start no longer covered.
  int32 halveWidth(int32 targetA);
  int32 halveHeight(int32 targetA);
  // int16 width and height, then for eim_4x4_PATCH the block data as an
  // int32 length and the bytes; another type throws after the sizes.
  esm_OutStream& writeCompressed(esm_OutStream& outA,
                                 eim_CompressionType compressionTypeA) const;
  // The form of writeCompressed in the image's compression type.
  esm_InStream& readCompressed(esm_InStream& inA);

  uint8* row(int32 yA) { return dataE + static_cast<int64>(yA) * widthE; }
  const uint8* row(int32 yA) const { return dataE + static_cast<int64>(yA) * widthE; }

  // The record "eim_ByteImage" (0x4005).
  static const ebs_ClassId& staticClassId();

  eim_CompressionType compressionTypeE = eim_4x4_PATCH;
  // The scratch image of rescale, made on first use.
  eim_ImagePtr workImageE;

 private:
  // The work image, made when it is empty or holds another kind.
  eim_ByteImage& work();
  // Exchanges pixels, size and compression type with |imageA|.
  void swapContent(eim_ByteImage& imageA);
};

// One float per pixel of |imageA| in storage order, minus the mean of all of
// them, divided by their Euclidean norm when that is not zero (sums in long
// double).
ets_FloatVec eim_normVec(const eim_ByteImage& imageA);

#endif  // TARSEL_IMAGE_EIM_BYTEIMAGE_H_
