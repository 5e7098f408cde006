// A left and a right image of one pixel kind held as one image. Most
// operations of the image interface go to both halves or are answered by
// the left one; the halves are made on demand as new images of the pixel
// type (a pyramidal one among them). Halves are never stereo images: the
// bare stereo type 512 gives grey halves.
#ifndef TARSEL_IMAGE_EIM_STEREOIMAGE_H_
#define TARSEL_IMAGE_EIM_STEREOIMAGE_H_

#include "tarsel_legacy/Kernel/common/src/image/eim_image.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_imageptr.h"

class eim_StereoImage : public eim_Image {
 public:
  // Grey halves.
  eim_StereoImage() = default;
  // Halves of the type t - 512 for 512 < t < 1024, else t; grey halves for
  // t = 512.
  explicit eim_StereoImage(eim_ImageType typeA);
  eim_StereoImage(const eim_StereoImage&) = delete;
  ~eim_StereoImage() override = default;

  using eim_Image::operator=;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The class id, "eim_StereoImage version = 1.00", then each half's
  // complete stored form.
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Loads both halves (images of any class but a stereo one); halves of different
  // types or sizes throw "different settings" and stay.
  esm_InStream& read(esm_InStream& inA) override;
  // Releases both halves.
  void free() override;

  // Stereo sources only, half by half; others throw.
  eim_Image& operator=(const eim_Image& imageA) override;
  // False for another image type; for stereo images not implemented.
  bool operator==(const eim_Image& imageA) const override;
  using eim_Image::operator==;
  // With a stereo image half by half, else both halves with the image.
  eim_Image& operator+=(const eim_Image& imageA) override;
  eim_Image& operator-=(const eim_Image& imageA) override;
  eim_Image& operator*=(const eim_Image& imageA) override;
  int32 width() const override { return leftHalf().width(); }
  int32 height() const override { return leftHalf().height(); }
  bool ownData() const override { return leftHalf().ownData(); }
  void exactSize(bool exactSizeA) override;
  bool exactSize() const override { return leftHalf().exactSize(); }
  int32 allocatedSize() const override { return leftHalf().allocatedSize(); }
  void size(int32 widthA, int32 heightA) override;
  int32 size() const override { return leftHalf().size(); }
  // 512 + the pixel type.
  eim_ImageType imageType() const override;
  eim_ImageType compoundType() const override { return static_cast<eim_ImageType>(512); }
  using eim_Image::paint;
  // The halves side by side, each in half the width less 2.
  void paint(const egr_Graphics& graphicsA, int32 xA, int32 yA, int32 widthA,
             int32 heightA) const override;
  // The right half 4 pixels right of the left one.
  void paint(const egr_Graphics& graphicsA, int32 xA, int32 yA) const override;

  // The halves, made when missing.
  eim_Image& leftHalf() const { return half(leftE); }
  eim_Image& rightHalf() const { return half(rightE); }
  int32 pixelType() const { return pixelTypeE; }

  // The record "eim_StereoImage" (0x4017).
  static const ebs_ClassId& staticClassId();

 private:
  eim_Image& half(eim_ImagePtr& halfA) const;
  eim_Image& combine(const eim_Image& imageA,
                     eim_Image& (eim_Image::*operatorA)(const eim_Image&));

  mutable eim_ImagePtr leftE;
  mutable eim_ImagePtr rightE;
  int32 pixelTypeE = 1;
};

#endif  // TARSEL_IMAGE_EIM_STEREOIMAGE_H_
