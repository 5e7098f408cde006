// A cascade of stages over a trained patch: each stage is a feature with a
// threshold; the first stage below its threshold ends the evaluation.
#ifndef TARSEL_CASCADEFEATURE_ERF_LOCALCASCADEFEATURE_H_
#define TARSEL_CASCADEFEATURE_ERF_LOCALCASCADEFEATURE_H_

#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectarr.h"
#include "tarsel_legacy/modules/cascadefeature/erf_feature.h"

class erf_LocalCascadeFeature : public erf_Feature {
 public:
  erf_LocalCascadeFeature() = default;
  erf_LocalCascadeFeature(const erf_LocalCascadeFeature& cascadeA)
      : ert_RefCounted(), erf_Feature() {
    operator=(cascadeA);
  }
  ~erf_LocalCascadeFeature() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  erf_Feature& operator=(const erf_Feature& featureA) override {
    operator=(static_cast<const ebs_Object&>(featureA));
    return *this;
  }
  virtual erf_LocalCascadeFeature& operator=(const erf_LocalCascadeFeature& cascadeA);
  const ebs_ClassId& classId() const override { return staticClassId(); }
  esm_OutStream& write(esm_OutStream& outA) const override;
  // The stages and thresholds as stored; the activity evaluates the
  // stages that have a threshold.
  esm_InStream& read(esm_InStream& inA) override;

  int32 patchWidth() const override { return patchWidthE; }
  int32 patchHeight() const override { return patchHeightE; }
  void paint(eim_FloatImage& imageA) const override;
  float activity(const eim_IntImage& imageA, int32 xA, int32 yA, float scaleA) const override;
  using erf_Feature::activity;

  // The record "erf_LocalCascadeFeature" (0x1F005).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectArr featureArrE;
  ebs_FloatArr thrArrE;
  int32 patchWidthE = 0;
  int32 patchHeightE = 0;
  float stageScaleE = 0;
};

// The cascade rule over n stages: acc starts at −n and adds each margin
// a_i − thr_i; a negative margin returns acc · stageScale / 2, the end
// (acc + n) · stageScale / 2. No stage gives 1.
template <class Activity>
float erf_cascadeRule(int32 nA, const float* thrA, float stageScaleA, Activity activityA) {
  if (nA == 0) return 1;
  float accL = static_cast<float>(-nA);
  for (int32 i = 0; i < nA; ++i) {
    const float mL = activityA(i) - thrA[i];
    accL += mL;
    if (mL < 0) return accL * stageScaleA * 0.5f;
  }
  return (accL + static_cast<float>(nA)) * stageScaleA * 0.5f;
}

// The stage |iA| of |featureArrA| as a feature. The stages are otherwise
// called as features unchecked: another object (or none) throws here.
const erf_Feature& erf_stage(const ebs_ObjectArr& featureArrA, int32 iA);
// The stages' paintings tiled in a grid (floor(sqrt n) + 1 columns).
void erf_paintStages(const ebs_ObjectArr& featureArrA, int32 patchWidthA, int32 patchHeightA,
                     eim_FloatImage& imageA);
inline float erf_stageScale(int32 nA) { return nA > 0 ? 1.0f / static_cast<float>(nA) : 0.0f; }

#endif  // TARSEL_CASCADEFEATURE_ERF_LOCALCASCADEFEATURE_H_
