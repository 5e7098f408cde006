// The feature-vector creator of local phase gradients: around each
// selected reference node jets are taken on a small circle, per Gabor
// level, and each value is the change of a kernel's phase from the node
// (or from the neighbouring circle point) to a circle point beyond the
// change the kernel's own wave predicts. Values lie in [-pi, pi).
#ifndef TARSEL_FACEFINDER_VFR_GRADPHASEFEATUREVECTORCREATOR_H_
#define TARSEL_FACEFINDER_VFR_GRADPHASEFEATUREVECTORCREATOR_H_

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphhomcuearr.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphspccueimg.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_gaborparam.h"
#include "tarsel_legacy/modules/facefinder/vfr_featurevectorcreator.h"

class vfr_GradPhaseFeatureVectorCreator : public vfr_FeatureVectorCreator {
 public:
  vfr_GradPhaseFeatureVectorCreator() = default;
  vfr_GradPhaseFeatureVectorCreator(const vfr_GradPhaseFeatureVectorCreator& creatorA)
      : ert_RefCounted(), vfr_FeatureVectorCreator() {
    operator=(creatorA);
  }
  ~vfr_GradPhaseFeatureVectorCreator() override = default;

  // This class and derived ones only; the stored fields.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.02, the twelve labelled fields; 1.00 lacks
  // "triangles =", 1.01 and before "background suppression =".
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  vfr_FeatureVectorCreator& operator=(const vfr_FeatureVectorCreator& creatorA) override {
    operator=(static_cast<const ebs_Object&>(creatorA));
    return *this;
  }
  int32 kernelCount() const override { return gaborParamE.size(); }
  // Returns 1. Layout: node-major, then level, then circle point, then the
  // values of the centre edge for all directions (and, with triangles,
  // those of the edge from the previous circle point).
  float process(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                ets_FloatVec& vecA) const override;
  virtual vfr_GradPhaseFeatureVectorCreator& operator=(const vfr_GradPhaseFeatureVectorCreator& creatorA);

  // The normalised face and the reference nodes moved onto its landmarks,
  // of the last process.
  const eim_ByteImage& workImage() const { return workImageE; }
  const egp_SpatialGraph& workReference() const { return workRefGraphE; }

  // The record "vfr_GradPhaseFeatureVectorCreator" (0x401037).
  static const ebs_ClassId& staticClassId();

  egc_GaborParam gaborParamE;
  ebs_ObjectRef refGraphE;
  int32 filterBitE = -1;
  int32 mirrorBitE = -1;
  float eyeDistanceE = 100.0f;
  int32 workWidthE = 128;
  bool backgroundSuppressionE = false;
  bool histEqualizationE = false;
  // Circle radius in wavelengths of the level's frequency.
  float radiusE = 0.0f;
  // Number of points on the circle.
  int32 displacementsE = 0;
  bool trianglesE = false;
  ebs_ObjectRef vectorMapE;

 private:
  mutable egp_SpatialGraph inputGraphE;
  mutable egp_SpatialGraph workRefGraphE;
  mutable ege_RBFMap2D rbfMapE;
  mutable eim_ByteImage workImageE;
  mutable eim_ToneDownBckSpp toneDownE;
  mutable eim_HistEqualization histEqualizationWorkE;
  mutable egc_APhSpcCueImg cueImageE;
  mutable egc_APhHomCueArr jetArrE;
  mutable ege_Cluster2D pointsE;
  mutable egc_GaborParam levelParamE;
};

// The measured phase change |toA| − |fromA| less the change the wave
// |waveA| predicts over the offset (dxA, dyA) in image coordinates (rows
// growing downwards, so the y offset is negated), in 16-bit phase units
// with wrap-around; the prediction is rounded to the nearest unit, halves
// to even.
int16 vfr_phaseGradient(int16 toA, int16 fromA, const ets_Float2DVec& waveA, float dxA, float dyA);

#endif  // TARSEL_FACEFINDER_VFR_GRADPHASEFEATUREVECTORCREATOR_H_
