// A threshold tree evaluated on patches and windows, with the size of the
// patch it was trained on and no reference points.
#ifndef TARSEL_CASCADEFEATURE_ERF_LOCALTREEFEATURE_H_
#define TARSEL_CASCADEFEATURE_ERF_LOCALTREEFEATURE_H_

#include "tarsel_legacy/modules/cascadefeature/erf_nodefeature.h"

class erf_LocalCascadeFeature;

class erf_LocalTreeFeature : public erf_Feature {
 public:
  erf_LocalTreeFeature() = default;
  erf_LocalTreeFeature(const erf_LocalTreeFeature& treeA) : ert_RefCounted(), erf_Feature() {
    operator=(treeA);
  }
  ~erf_LocalTreeFeature() override = default;

  // Also converts an erf_LocalCascadeFeature into an upper chain.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  erf_Feature& operator=(const erf_Feature& featureA) override {
    operator=(static_cast<const ebs_Object&>(featureA));
    return *this;
  }
  virtual erf_LocalTreeFeature& operator=(const erf_LocalTreeFeature& treeA);
  const ebs_ClassId& classId() const override { return staticClassId(); }
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override;

  int32 patchWidth() const override { return patchWidthE; }
  int32 patchHeight() const override { return patchHeightE; }
  float activity(const eim_IntImage& patchA, float scaleA) const override {
    return rootE.activity(patchA, scaleA);
  }
  float activity(const eim_IntImage& imageA, int32 xA, int32 yA, float scaleA) const override {
    return rootE.activity(imageA, xA, yA, scaleA);
  }
  using erf_Feature::activity;

  // The record "erf_LocalTreeFeature" (0x1F00D).
  static const ebs_ClassId& staticClassId();

  int32 patchWidthE = 0;
  int32 patchHeightE = 0;
  erf_NodeFeature rootE;
};

// The upper chain of margin nodes of |featureArrA|'s stages (ids 0, 1, …,
// thresholds from |thrArrA|) as |rootA|.
class ebs_ObjectArr;
class ebs_FloatArr;
void erf_chainOfStages(const ebs_ObjectArr& featureArrA, const ebs_FloatArr& thrArrA,
                       erf_NodeFeature& rootA);

#endif  // TARSEL_CASCADEFEATURE_ERF_LOCALTREEFEATURE_H_
