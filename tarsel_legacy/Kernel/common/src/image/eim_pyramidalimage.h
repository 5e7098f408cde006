// An image with its successive half-size reductions: level 0 is the image,
// level i has half the width and height of level i - 1, each pixel the
// rounded mean of a 2 × 2 block. The levels are grey, colour or segmented
// YUV images. Size queries and painting go to level 0; assignment and
// arithmetic change level 0 and rebuild the others. There is no stored
// form beyond the class id and the version.
#ifndef TARSEL_IMAGE_EIM_PYRAMIDALIMAGE_H_
#define TARSEL_IMAGE_EIM_PYRAMIDALIMAGE_H_

#include <vector>

#include "tarsel_legacy/Kernel/common/src/image/eim_imageptr.h"

class eim_PyramidalImage : public eim_Image {
 public:
  // Depth 1, level 0 an empty grey image.
  eim_PyramidalImage();
  eim_PyramidalImage(const eim_PyramidalImage& imageA);
  ~eim_PyramidalImage() override = default;

  using eim_Image::operator=;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The class id and the version 1.00, then ert_NotImplementedError.
  esm_OutStream& write(esm_OutStream& outA) const override;
  // The class id and the version (newer ones refused), then
  // ert_NotImplementedError.
  esm_InStream& read(esm_InStream& inA) override;
  // Depth 1 and level 0 a new empty image of the level class.
  void free() override;

  // A pyramid: its depth and level 0; another image: becomes level 0 (the
  // level class becoming its class). The other levels are rebuilt.
  eim_Image& operator=(const eim_Image& imageA) override;
  eim_PyramidalImage& operator=(const eim_PyramidalImage& imageA);
  // False for another image type; two pyramids throw
  // ert_NotImplementedError.
  bool operator==(const eim_Image& imageA) const override;
  using eim_Image::operator==;
  // Level 0 with a pyramid's level 0 of the same size, or with a plain
  // image; then the levels are rebuilt.
  eim_Image& operator+=(const eim_Image& imageA) override;
  eim_Image& operator-=(const eim_Image& imageA) override;
  eim_Image& operator*=(const eim_Image& imageA) override;
  int32 width() const override { return level0().width(); }
  int32 height() const override { return level0().height(); }
  bool ownData() const override { return level0().ownData(); }
  void exactSize(bool exactSizeA) override { exactSizeE = exactSizeA; }
  bool exactSize() const override { return exactSizeE; }
  int32 allocatedSize() const override { return level0().allocatedSize(); }
  // Both sizes must be multiples of 2^(depth - 1) (else ert_RangeError);
  // level i becomes (widthA >> i) × (heightA >> i).
  void size(int32 widthA, int32 heightA) override;
  int32 size() const override { return level0().size(); }
  eim_ImageType imageType() const override { return static_cast<eim_ImageType>(257); }
  eim_ImageType compoundType() const override { return static_cast<eim_ImageType>(256); }
  using eim_Image::paint;
  void paint(const egr_Graphics& graphicsA, int32 xA, int32 yA, int32 widthA,
             int32 heightA) const override;
  void paint(const egr_Graphics& graphicsA, int32 xA, int32 yA) const override;

  // Level |indexA| of [0, depth - 1] (else ert_RangeError); an empty level
  // is made as an empty image of level 0's class.
  const eim_Image& image(int32 indexA) const;
  int32 depth() const { return static_cast<int32>(levelsE.size()); }
  // A new depth (at least 1, else ert_RangeError) drops every level.
  void depth(int32 depthA);
  // Rebuilds levels 1 to depth - 1 from level 0, band by band.
  void create();

  // The record "eim_PyramidalImage" (0x4012).
  static const ebs_ClassId& staticClassId();

 private:
  eim_Image& level0() const;
  eim_Image& level(int32 indexA) const;
  eim_Image& arithmetic(const eim_Image& imageA, const char* nameA,
                        eim_Image& (eim_Image::*operatorA)(const eim_Image&));
  void assignImage(const eim_Image& imageA);

  // Levels are made when first needed.
  mutable std::vector<eim_ImagePtr> levelsE;
  const ebs_ClassId* baseClassIdE;
  bool exactSizeE = true;
};

#endif  // TARSEL_IMAGE_EIM_PYRAMIDALIMAGE_H_
