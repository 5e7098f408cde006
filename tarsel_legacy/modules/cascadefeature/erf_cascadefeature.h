// The scan-feature form of a cascade: the stages with their thresholds and
// slopes, reference points and preferred scan parameters.
#ifndef TARSEL_CASCADEFEATURE_ERF_CASCADEFEATURE_H_
#define TARSEL_CASCADEFEATURE_ERF_CASCADEFEATURE_H_

#include "tarsel_legacy/modules/cascadefeature/erf_localcascadefeature.h"
#include "tarsel_legacy/modules/cascadefeature/erf_scangeometry.h"

class erf_CascadeFeature : public erf_ScanFeature, public erf_ScanGeometry {
 public:
  erf_CascadeFeature() = default;
  erf_CascadeFeature(const erf_CascadeFeature& cascadeA) : ert_RefCounted(), erf_ScanFeature() {
    operator=(cascadeA);
  }
  ~erf_CascadeFeature() override = default;

  // Also converts an erf_TreeFeature (its upper chain).
  ebs_Object& operator=(const ebs_Object& objectA) override;
  erf_ScanFeature& operator=(const erf_ScanFeature& featureA) override {
    operator=(static_cast<const ebs_Object&>(featureA));
    return *this;
  }
  using erf_ScanFeature::operator=;
  virtual erf_CascadeFeature& operator=(const erf_CascadeFeature& cascadeA);
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Version 1.02; 1.00 and 1.01 are read too.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override;

  const ege_Cluster2D& refCluster() const override { return refClusterE; }
  const ebs_IntArr& refIdArr() const override { return refIdArrE; }
  int32 patchWidth() const override { return patchWidthE; }
  int32 patchHeight() const override { return patchHeightE; }
  const erf_ScanParam& preferredScanParam() const override { return preferredScanParamE; }
  void paint(eim_FloatImage& imageA) const override;
  float activity(const eim_IntImage& imageA, int32 xA, int32 yA, float scaleA) const override;
  float activity(const eim_IntImage& imageA, int32 xA, int32 yA, float scaleA,
                 uint32 mirrorA) const override;
  using erf_ScanFeature::activity;

  // Appends a copy of |featureA| (a feature of this library) as the last
  // stage with its threshold and slope.
  void addStage(const ebs_Object& featureA, float thresholdA, float slopeA);

  // The record "erf_CascadeFeature" (0x1F003).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectArr featureArrE;
  ebs_FloatArr thrArrE;
  ebs_FloatArr slpArrE;
  float stageScaleE = 0;
};

#endif  // TARSEL_CASCADEFEATURE_ERF_CASCADEFEATURE_H_
