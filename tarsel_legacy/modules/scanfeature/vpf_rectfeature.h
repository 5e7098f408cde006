// A boosted cascade of rectangle features on a summed-area table. Each
// stage sums weighted rectangle sums, scales the sum by the window's
// inverse deviation, subtracts its offset and looks the response up in its
// own table; the optional rejection array groups the stages into steps
// that reject a window early (−1, −1/2, −1/3, … for a rejection at step 1,
// 2, 3, …) and otherwise score its mean margin.
#ifndef TARSEL_SCANFEATURE_VPF_RECTFEATURE_H_
#define TARSEL_SCANFEATURE_VPF_RECTFEATURE_H_

#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_shortarr.h"
#include "tarsel_legacy/modules/scanfeature/vpf_feature.h"

class vpf_RectFeature : public vpf_Feature {
 public:
  vpf_RectFeature() = default;
  vpf_RectFeature(const vpf_RectFeature& featureA) : ert_RefCounted(), vpf_Feature() {
    operator=(featureA);
  }
  ~vpf_RectFeature() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Version 1.01 (the four error rates from 1.01 on). Reading checks the
  // arrays against each other and every corner against the table of
  // (patch width + 1) × (patch height + 1) entries.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  vpf_Feature& operator=(const vpf_Feature& featureA) override {
    operator=(static_cast<const ebs_Object&>(featureA));
    return *this;
  }
  int32 patchWidth() const override { return patchWidthE; }
  int32 patchHeight() const override { return patchHeightE; }
  using vpf_Feature::activity;
  // Builds the patch's own summed-area table and runs patchActivity.
  float activity(const uint8* patchA, int32 imageWidthA, float avgA, float invDevA) const override;
  float activity(const uint32* iPatchA, int32 iWidthA, float invDevA) const override;
  void rotateRight90() override;
  void rotateLeft90() override;
  void mirrorX() override;
  void mirrorY() override;
  virtual vpf_RectFeature& operator=(const vpf_RectFeature& featureA);
  // The cascade on a table of exactly patch width + 1 entries per row.
  virtual float patchActivity(const int32* satA, float invDevA) const;
  // The first step of the cascade for the four windows side by side whose
  // table entries are iPatchA[0 … 3] (rows |iWidthA| apart), of inverse
  // deviations invDevA[0 … 3]: bit k is set when the step rejects window
  // k, so that activity() of that window is −1. No bit is set when the
  // cascade has no rejecting first step or a response leaves the range in
  // which its bin is rounded directly (those windows take activity()).
  uint32 firstStepRejections(const uint32* iPatchA, int32 iWidthA, const float* invDevA) const;

  // Throws "inconsistent feature data" unless the arrays agree: one count
  // per stage, four corners and one weight per rectangle, tbl size ≥ 1
  // entries per stage, no or one rejection threshold per stage, corners
  // inside the table.
  void check(const char* signatureA) const;

  // The record "vpf_RectFeature" (0x41C009).
  static const ebs_ClassId& staticClassId();

  int32 patchWidthE = 0;
  int32 patchHeightE = 0;
  int32 tblSizeE = 0;
  ebs_ShortArr idxArrE;
  ebs_ShortArr cntArrE;
  ebs_FloatArr wgtArrE;
  ebs_FloatArr thrArrE;
  ebs_FloatArr actArrE;
  ebs_FloatArr rejArrE;
  float trnFprE = 1.0f;
  float trnFnrE = 0.0f;
  float tstFprE = 1.0f;
  float tstFnrE = 0.0f;

 private:
  // Stage |stageA|'s table value; |rectA| is the first rectangle of the
  // stage and advances past it. |cornerA| gives the four table reads.
  template <class Corner>
  float stageValue(int32 stageA, int32& rectA, float invDevA, Corner cornerA) const;
  // The step form on any table; |stepsA|, |stepThrA| from compactSteps.
  template <class Corner>
  float cascade(float invDevA, Corner cornerA) const;
  void compactSteps() const;
  // The corner offsets for tables |iWidthA| entries wide.
  void tableOffsets(int32 iWidthA) const;
  void discardDerived();
  // Applies |mapA| (x, y, W, H) → (x', y') to every corner and reorders the
  // four corners by |orderA| (new TL, TR, BL, BR taken from old positions);
  // |swapA| exchanges width and height.
  template <class Map>
  void remap(Map mapA, const int32 (&orderA)[4], bool swapA);

  mutable ebs_IntArr offsetArrE;
  mutable int32 offsetWidthE = -1;
  mutable bool stepsBuiltE = false;
  // Number of stages in each step; the last step may be the closing one
  // (threshold −1e20) of stages after the last real threshold.
  mutable std::vector<int32> stepCountsE;
  mutable std::vector<float> stepThrE;
  mutable bool closingStepE = false;
  mutable std::vector<int32> workTableE;
};

// The activities of the |countA| windows side by side whose table entries
// are tableA[0 … countA − 1] (rows |tableWidthA| apart) and whose inverse
// deviations are invDevA[0 … countA − 1]: −1 where the inverse deviation
// is −1 (below the contrast limit), else featureA.activity(tableA + k,
// tableWidthA, invDevA[k]); a rectangle cascade takes its first step four
// windows at a time.
void vpf_rowActivities(const vpf_Feature& featureA, const uint32* tableA, int32 tableWidthA,
                       const float* invDevA, int32 countA, float* activityA);
// |featureA| when it is a rectangle cascade (of that very class), else null.
const vpf_RectFeature* vpf_asRectFeature(const ebs_Object* featureA);
// Of |lanesA| (≤ 4) windows side by side as vpf_rowActivities takes them,
// those whose activity is −1 without evaluating them (bit k for window k):
// below the contrast limit, or, for four windows and a rectangle cascade
// |rectA|, rejected by its first step.
inline uint32 vpf_quietWindows(const vpf_RectFeature* rectA, const uint32* tableA, int32 tableWidthA,
                               const float* invDevA, int32 lanesA) {
  uint32 quietL = 0;
  for (int32 l = 0; l < lanesA; ++l) quietL |= invDevA[l] == -1.0f ? 1u << l : 0u;
  if (rectA != nullptr && lanesA == 4 && quietL != 0xFu) {
    quietL |= rectA->firstStepRejections(tableA, tableWidthA, invDevA);
  }
  return quietL;
}

// Thresholds at or below this have no step of their own.
inline constexpr float vpf_noThreshold = -1e20f;

#endif  // TARSEL_SCANFEATURE_VPF_RECTFEATURE_H_
