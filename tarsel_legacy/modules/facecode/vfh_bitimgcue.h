// A face code in image form: the normalised face reduced to one bit per
// pixel (set where the pixel is brighter than the mean of the box around
// it), 32 pixels to a word, row by row, with the landmark graph in the same
// coordinates. It offers 16×16 and 32×32 bit patches, their Hamming errors
// and best-match searches; comparisons go through the bit-image relators.
#ifndef TARSEL_FACECODE_VFH_BITIMGCUE_H_
#define TARSEL_FACECODE_VFH_BITIMGCUE_H_

#include "tarsel_legacy/Kernel/common/src/cue/evc_cue.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_intimage.h"

class vfh_BitImgCue : public evc_Cue {
 public:
  vfh_BitImgCue() = default;
  vfh_BitImgCue(const vfh_BitImgCue& cueA) : ert_RefCounted(), evc_Cue() { operator=(cueA); }
  ~vfh_BitImgCue() override = default;

  // This class and derived ones only.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Version 1.00, then width, image and graph.
  esm_OutStream& write(esm_OutStream& outA) const override;
  // The width is read as stored (the patch access checks the words).
  esm_InStream& read(esm_InStream& inA) override;
  void free() override;

  evc_Cue& operator=(const evc_Cue& cueA) override;
  using evc_Cue::operator=;
  virtual vfh_BitImgCue& operator=(const vfh_BitImgCue& cueA);

  // Words per row and rows of the bit image.
  int32 wordsPerRow() const { return imageE.width(); }
  int32 height() const { return imageE.height(); }
  const uint32* row(int32 yA) const { return reinterpret_cast<const uint32*>(imageE.row(yA)); }

  // The bits of |imageA|: (x, y) is set when the sum S of the
  // (2a+1)×(2a+1) box around it (pixels outside counting 0) satisfies
  // S < value(x, y)·(2a+1)²; linear in the pixels for any radius. A
  // negative radius throws.
  void binarize(const eim_ByteImage& imageA, int32 radiusA);

  // Word i = row yA + i from bit column xA on (bit 0 = pixel xA); valid for
  // 0 ≤ yA ≤ height − 32 and 0 ≤ xA ≤ 32·wpr − 32.
  void getPatch32(int32 xA, int32 yA, uint32* arrA) const;
  // Word i = row yA + 2i, pixels xA .. xA + 15, in its low half and the
  // next row in its high half; valid for 0 ≤ yA ≤ height − 16 and
  // 0 ≤ xA ≤ 32·wpr − 16.
  void getPatch16(int32 xA, int32 yA, uint32* arrA) const;
  // Differing bits of the 32-word patch and the window at (xA, yA).
  uint32 err32(int32 xA, int32 yA, const uint32* patchA) const;
  // The smallest error over the start positions (rows outer, columns
  // inner, ascending; the first wins ties) and where; all ones, and the
  // position untouched, when nothing is searched.
  uint32 bestMatch32(int32 x0A, int32 y0A, int32 wA, int32 hA, const uint32* patchA, int32& bestXA,
                     int32& bestYA) const;
  uint32 bestMatch16(int32 x0A, int32 y0A, int32 wA, int32 hA, const uint32* patchA, int32& bestXA,
                     int32& bestYA) const;

  // The record "vfh_BitImgCue" (0x415016).
  static const ebs_ClassId& staticClassId();

  int32 widthE = 0;
  eim_IntImage imageE;
  ebs_ObjectRef refGraphE;

 private:
  // The 16 bits of row |yA| from bit column |xA| on (unchecked).
  uint32 bits16(int32 xA, int32 yA) const;
  template <int32 Patch>
  uint32 bestMatch(int32 x0A, int32 y0A, int32 wA, int32 hA, const uint32* patchA, int32& bestXA,
                   int32& bestYA) const;
};

// |cueA| as a bit-image cue; null for a cue of another class.
const vfh_BitImgCue* vfh_asBitImgCue(const evc_Cue& cueA);

#endif  // TARSEL_FACECODE_VFH_BITIMGCUE_H_
