// The pose-normalised symmetric Gabor creator: the frame of vfv_PoseFrame
// as vfv_PatchFvc, but every cue and its mirror image give their Gabor jet
// (vfv_CueInfo::getAbsGaborJet, with the wave vectors' depth limited to
// maxDepthAngleE), each of unit length, weighted over the pair by
// exp(-weightExpE·z). Cue radii play no part. An empty model gives an empty
// vector.
#ifndef TARSEL_FACEVECTOR_VFV_ADVANCEDFVC_H_
#define TARSEL_FACEVECTOR_VFV_ADVANCEDFVC_H_

#include "tarsel_legacy/modules/facevector/vfv_cuemodelfvc.h"
#include "tarsel_legacy/modules/facevector/vfv_gabor.h"
#include "tarsel_legacy/modules/facevector/vfv_poseframe.h"

class vfv_AdvancedFvc : public vfv_CueModelFvc {
 public:
  vfv_AdvancedFvc() = default;
  vfv_AdvancedFvc(const vfv_AdvancedFvc& creatorA) : ert_RefCounted(), vfv_CueModelFvc() {
    operator=(creatorA);
  }
  ~vfv_AdvancedFvc() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  using vfv_CueModelFvc::operator=;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Version 1.00, then the eight fields of vfv_PatchFvc, labels padded to
  // 26 characters, the depth limit as "max gabor depth angle =".
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // 1.0, the vector in |vecA| (written only at the end).
  float process(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                ets_FloatVec& vecA) const override;
  void setCueModel(const ebs_Object& modelA) override { cueModelRefE.assign(modelA); }
  const ebs_Object* cueModel() const override { return cueModelRefE.ptrE.get(); }
  // Twice the model's: the cue and its mirror.
  int32 cueDimension(int32 indexA) const override { return 2 * vfv_CueModelFvc::cueDimension(indexA); }
  // Copies the eight fields (references cloned).
  virtual vfv_AdvancedFvc& operator=(const vfv_AdvancedFvc& creatorA);

  // The unit-length jet of one cue ("sigma == 0" before "precision < 1").
  void getJet(const vfv_CueInfo& infoA, const eim_ByteImage& workImageA, const ets_Float3DAlt& poseA,
              const ets_VectorMap2D& warpA, vfv_Gabor& gaborA, ets_FloatVec& jetA) const;

  // The record "vfv_AdvancedFvc" (0x428008).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectRef refGraphE;
  float eyeDistanceE = 50.0f;
  float borderE = 0.0f;
  ebs_ObjectRef cueModelRefE;
  bool histEqualizationE = true;
  float maxDepthAngleE = 200.0f;
  float weightExpE = 1.0f;
  ebs_ObjectRef vectorMapE;

 private:
  mutable vfv_PoseFrame frameE;
  mutable vfv_Gabor gaborE;
};

#endif  // TARSEL_FACEVECTOR_VFV_ADVANCEDFVC_H_
