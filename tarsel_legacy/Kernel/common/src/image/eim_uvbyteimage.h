// The chroma planes of a YUV frame as one image of byte pairs, u and v: the
// chrominance of the segmented image. Assignment and comparison with other
// chroma images, placed copies that repeat the source's edge pixels,
// mirrors and a plain stored form.
#ifndef TARSEL_IMAGE_EIM_UVBYTEIMAGE_H_
#define TARSEL_IMAGE_EIM_UVBYTEIMAGE_H_

#include "tarsel_legacy/Kernel/common/src/image/eim_tmplarrimage.h"

// One chroma sample.
struct eim_UVByte {
  bool operator==(const eim_UVByte&) const = default;

  uint8 uE = 0;
  uint8 vE = 0;
};

class eim_UVByteImage : public eim_TmplArrImage<eim_UVByte> {
 public:
  eim_UVByteImage() = default;
  // |widthA| × |heightA| pixels of undefined value.
  eim_UVByteImage(int32 widthA, int32 heightA, bool exactSizeA = false);
  eim_UVByteImage(const eim_UVByteImage& imageA);
  ~eim_UVByteImage() override = default;

  using eim_Image::operator=;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Text: the header, the bare version "1.00 " (the labelled line "eim_UVByteImage
  // version = 1.00" of earlier files is read too), "width = ",
  // "height = " and the rows of "[u = U, v = V]" pixels separated by ", ".
  // Binary: the header, version 100, int32 sizes and u, v bytes.
  esm_OutStream& write(esm_OutStream& outA) const override;
  // A failure leaves the image as it was.
  esm_InStream& read(esm_InStream& inA) override;

  // From chroma images only.
  eim_Image& operator=(const eim_Image& imageA) override;
  eim_UVByteImage& operator=(const eim_UVByteImage& imageA);
  bool operator==(const eim_Image& imageA) const override;
  using eim_Image::operator==;
  eim_ImageType imageType() const override { return static_cast<eim_ImageType>(8); }
  using eim_TmplArrImage<eim_UVByte>::copy;
  // From chroma images; parts of the section outside the source repeat its
  // edge pixels. A destination wholly outside this image only prints a
  // warning.
  void copy(int32 xA, int32 yA, const eim_Image& imageA, const ets_IntRect& sectionA) override;
  void copy(const eim_Image& imageA, const ets_IntRect& sectionA) override;
  void mirrorX() override;
  void mirrorY() override;
  void fill(eim_UVByte valueA);

  eim_UVByte* row(int32 yA) { return dataE + static_cast<int64>(yA) * widthE; }
  const eim_UVByte* row(int32 yA) const { return dataE + static_cast<int64>(yA) * widthE; }

  // The record "eim_UVByteImage" (0x401A).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_IMAGE_EIM_UVBYTEIMAGE_H_
