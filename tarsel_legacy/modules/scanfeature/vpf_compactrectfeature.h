// The integer form of a rectangle cascade: every number a 16-bit word of
// one packed array, the activity computed on a summed-area-table window
// with integer arithmetic only. Packed words: the contrast factor C, the
// stage count K, then per stage the weak-classifier count and per weak
// classifier its rectangle count R, R × (x, y, w, h, weight), the
// threshold T and tbl size table words.
#ifndef TARSEL_SCANFEATURE_VPF_COMPACTRECTFEATURE_H_
#define TARSEL_SCANFEATURE_VPF_COMPACTRECTFEATURE_H_

#include "tarsel_legacy/Kernel/common/src/ebs_shortarr.h"
#include "tarsel_legacy/modules/scanfeature/vpf_feature.h"

class vpf_RectFeature;

class vpf_CompactRectFeature : public vpf_Feature {
 public:
  vpf_CompactRectFeature() = default;
  vpf_CompactRectFeature(const vpf_CompactRectFeature& featureA)
      : ert_RefCounted(), vpf_Feature() {
    operator=(featureA);
  }
  explicit vpf_CompactRectFeature(const vpf_RectFeature& rectFeatureA) { operator=(rectFeatureA); }
  ~vpf_CompactRectFeature() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Version 1.01. Reading walks the packed words once: the walk must end
  // at the array's end and every rectangle must lie inside the patch, else
  // "data size mismatch".
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  vpf_Feature& operator=(const vpf_Feature& featureA) override {
    operator=(static_cast<const ebs_Object&>(featureA));
    return *this;
  }
  int32 patchWidth() const override { return patchWidthE; }
  int32 patchHeight() const override { return patchHeightE; }
  using vpf_Feature::activity;
  // Throws "function is not available".
  float activity(const uint8* patchA, int32 imageWidthA, float avgA, float invDevA) const override;
  // −1/k when rejected in stage k, else actAdjust · (total / K).
  float activity(const uint32* iPatchA, int32 iWidthA, float invDevA) const override;
  // Each throws "Feature is empty" on an empty array.
  void rotateRight90() override;
  void rotateLeft90() override;
  void mirrorX() override;
  void mirrorY() override;
  // The conversion of a float cascade (range errors as thrown).
  virtual vpf_CompactRectFeature& operator=(const vpf_RectFeature& rectFeatureA);
  virtual vpf_CompactRectFeature& operator=(const vpf_CompactRectFeature& featureA);

  // The record "vpf_CompactRectFeature" (0x41C012).
  static const ebs_ClassId& staticClassId();

  int32 patchWidthE = 0;
  int32 patchHeightE = 0;
  int32 tblSizeE = 0;
  ebs_ShortArr dataE;
  float actAdjustE = 0;

 private:
  // Throws "data size mismatch" unless the packed words parse.
  void check(const char* signatureA) const;
  // Calls |rectA|(int16* x) with the first word of every rectangle.
  template <class Visit>
  void forEachRect(const char* signatureA, Visit rectA);
};

#endif  // TARSEL_SCANFEATURE_VPF_COMPACTRECTFEATURE_H_
