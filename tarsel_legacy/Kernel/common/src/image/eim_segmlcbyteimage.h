// The YUV colour image: a luminance image and a chrominance image side by
// side, the chrominance subsampled by a power of two (log2SizeRatio) with
// an optional offset of its grid. Conversions from grey and colour images,
// chroma halving and doubling with two chroma sample types, section and
// placed copies, halving by pair averages, rescaling and stored forms (on
// image files through its luminance or a colour image).
#ifndef TARSEL_IMAGE_EIM_SEGMLCBYTEIMAGE_H_
#define TARSEL_IMAGE_EIM_SEGMLCBYTEIMAGE_H_

#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimageptr.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_imageptr.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_uvbyteimage.h"

// How a chroma sample lies on the luminance grid; other values are
// undefined.
enum eim_YuvSampleType : int32 {
  // The centre of its 2 × 2 block: halving averages the block, doubling
  // repeats the sample over it.
  eim_YUV_BLOCK_CENTRE = 1,
  // On the odd luminance positions: halving filters (1, 2, 1) / 4 about
  // them, doubling keeps them and interpolates the even ones.
  eim_YUV_ODD_POSITIONS = 2,
};

inline uint8 eim_clampToByte(int32 valueA) {
  return static_cast<uint8>(valueA < 0 ? 0 : (valueA > 255 ? 255 : valueA));
}

// One RGB pixel to luminance and chroma (all clamped to 0..255).
inline void qsd_rgbToYuv(uint8 redA, uint8 greenA, uint8 blueA, uint8& yA, uint8& uA, uint8& vA) {
  const int32 rL = redA, gL = greenA, bL = blueA;
  yA = eim_clampToByte((19596 * rL + 38469 * gL + 7471 * bL + 32768) >> 16);
  uA = eim_clampToByte(((28443 * bL - 9568 * rL - 18874 * gL + 32768) >> 16) + 128);
  vA = eim_clampToByte(((40436 * rL - 6554 * bL - 33883 * gL + 32768) >> 16) + 128);
}

// Luminance and chroma to one RGB pixel (each clamped to 0..255); shifts
// round toward minus infinity.
inline void eim_yuvToRgb(uint8 yA, uint8 uA, uint8 vA, uint8& redA, uint8& greenA,
                         uint8& blueA) {
  const int32 yL = 65536 * static_cast<int32>(yA) + 32768;
  const int32 uL = static_cast<int32>(uA) - 128;
  const int32 vL = static_cast<int32>(vA) - 128;
  redA = eim_clampToByte((yL + 74442 * vL) >> 16);
  greenA = eim_clampToByte((yL - 25947 * uL - 37899 * vL) >> 16);
  blueA = eim_clampToByte((yL + 133770 * uL) >> 16);
}

class eim_SegmLCByteImage : public eim_Image {
 public:
  eim_SegmLCByteImage();
  eim_SegmLCByteImage(const eim_SegmLCByteImage& imageA);
  explicit eim_SegmLCByteImage(const eim_Image& imageA);
  ~eim_SegmLCByteImage() override = default;

  using eim_Image::operator=;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Text: the header, "eim_SegmLCByteImage version = 1.01", "luminance
  // image (y):", the luminance image, "log2SizeRatio = ", "uvOffsetX = ",
  // "uvOffsetY = ", "chrominance image (uv):" and the chrominance image.
  // Binary: the header, version 101, the luminance image, three int32 and
  // the chrominance image. A PGM stream holds the luminance, the other
  // image-file streams an RGB image of it.
  esm_OutStream& write(esm_OutStream& outA) const override;
  // The forms of write() and those of version 1.00 (ratio derived from the
  // sizes). A ratio, offset or chrominance size that does not fit the
  // luminance throws; a failure leaves the image as it was.
  esm_InStream& read(esm_InStream& inA) override;

  // Segmented, byte (neutral chroma) and RGB images; others throw.
  eim_Image& operator=(const eim_Image& imageA) override;
  eim_SegmLCByteImage& operator=(const eim_SegmLCByteImage& imageA);
  bool operator==(const eim_Image& imageA) const override;
  using eim_Image::operator==;
  eim_ImageType imageType() const override { return static_cast<eim_ImageType>(9); }
  int32 width() const override { return yImageE->widthE; }
  int32 height() const override { return yImageE->heightE; }
  int32 size() const override { return yImageE->sizeE; }
  // The luminance to |widthA| × |heightA|, the chrominance by the
  // consistency rule.
  void size(int32 widthA, int32 heightA) override;
  void exactSize(bool exactSizeA) override;
  bool exactSize() const override { return yImageE->exactSize(); }
  // Both throw: the two images own their pixels each.
  bool ownData() const override;
  int32 allocatedSize() const override;
  // New empty images, offsets 0; the ratio is kept.
  void free() override;
  using eim_Image::paint;
  void paint(const egr_Graphics& graphicsA, int32 xA, int32 yA, int32 widthA,
             int32 heightA) const override;
  void paint(const egr_Graphics& graphicsA, int32 xA, int32 yA) const override;
  void mirrorX() override;
  void mirrorY() override;

  // The section of |imageA| (intersected with it); a segmented source keeps
  // its ratio, the offsets following the section's corner.
  using eim_Image::copy;
  void copy(const eim_Image& imageA, const ets_IntRect& sectionA) override;
  // Places the section of |imageA| at (x, y), clipped on both sides; this
  // image must have full chroma. A subsampled segmented source is brought
  // to full chroma with |typeA|.
  void copy(int32 xA, int32 yA, const eim_Image& imageA, const ets_IntRect& sectionA,
            eim_YuvSampleType typeA);
  using eim_Image::rescale;
  // From segmented images with full chroma: pair averages, then bilinear.
  ets_IntRect rescale(const eim_Image& imageA, const ets_IntRect& rectA, int32 widthA,
                      int32 heightA) override;
  ets_IntRect rescale(const eim_Image& imageA, int32 widthA, int32 heightA) override;

  // log2SizeRatio from the two images' sizes and the offsets.
  void determineLog2SizeRatio();
  int32 log2SizeRatio() const { return log2SizeRatioE; }
  // Changes the chroma resolution to 1 / 2^|ratioA| with |typeA|.
  void log2SizeRatio(int32 ratioA, eim_YuvSampleType typeA);
  // Shares the two images (a byte and a chroma image) whose sizes give the
  // ratio; offsets 0.
  void imagePtr(const ebs_ObjectPtr& yImagePtrA, const ebs_ObjectPtr& uvImagePtrA);
  // This image becomes |imageA| at half size.
  void downsampleBy2(const eim_SegmLCByteImage& imageA, eim_YuvSampleType typeA);
  // Halvings (ceil(w / 2) × ceil(h / 2)) and doublings (2w × 2h) of one
  // chroma or luminance plane.
  static void downsampleBy2(const eim_UVByteImage& srcA, eim_UVByteImage& dstA,
                            eim_YuvSampleType typeA);
  static void downsampleBy2(const eim_ByteImage& srcA, eim_ByteImage& dstA,
                            eim_YuvSampleType typeA);
  static void upsampleBy2(const eim_UVByteImage& srcA, eim_UVByteImage& dstA,
                          eim_YuvSampleType typeA);
  // Pair averages (a + b + 1) >> 1 of y, u and v, an odd last column (row)
  // dropped; ratio and offsets must be 0.
  static void sampleWidthDownBy2(const eim_SegmLCByteImage& srcA, eim_SegmLCByteImage& dstA);
  static void sampleHeightDownBy2(const eim_SegmLCByteImage& srcA, eim_SegmLCByteImage& dstA);
  // Halves the work image while it is at least twice |targetA| wide (high);
  // the source columns (rows) dropped.
  int32 sampleWidthDown(int32 targetA);
  int32 sampleHeightDown(int32 targetA);

  const eim_ByteImage& yImage() const { return *yImageE; }
  eim_ByteImage& yImage() { return *yImageE; }
  const eim_UVByteImage& uvImage() const { return *uvImageE; }
  eim_UVByteImage& uvImage() { return *uvImageE; }

  // The record "eim_SegmLCByteImage" (0x4015).
  static const ebs_ClassId& staticClassId();

  int32 uvOffsetXE = 0;
  int32 uvOffsetYE = 0;
  eim_ImagePtr workImageE;

 private:
  // The chrominance size of the consistency rule for the luminance size.
  int32 uvWidthFor(int32 widthA) const;
  int32 uvHeightFor(int32 heightA) const;
  eim_SegmLCByteImage& work();

  eim_ByteImagePtr yImageE;
  ert_TmplRefPtr<eim_UVByteImage> uvImageE;
  int32 log2SizeRatioE = 0;
};

#endif  // TARSEL_IMAGE_EIM_SEGMLCBYTEIMAGE_H_
