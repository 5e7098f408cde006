// The pose-normalised symmetric Gabor creator: the frame of vfv_PoseFrame
// as vfv_PatchFvc, but every cue and its mirror image give their Gabor jet
// (vfv_CueInfo::getAbsGaborJet, with the wave vectors' depth limited to
// maxDepthAngleE), each of unit length, weighted over the pair
// (vfv_PoseFvc). Cue radii play no part.
#ifndef TARSEL_FACEVECTOR_VFV_ADVANCEDFVC_H_
#define TARSEL_FACEVECTOR_VFV_ADVANCEDFVC_H_

#include "tarsel_legacy/modules/facevector/vfv_gabor.h"
#include "tarsel_legacy/modules/facevector/vfv_posefvc.h"

class vfv_AdvancedFvc : public vfv_PoseFvc {
 public:
  vfv_AdvancedFvc() = default;
  vfv_AdvancedFvc(const vfv_AdvancedFvc& creatorA) : ert_RefCounted(), vfv_PoseFvc() {
    operator=(creatorA);
  }
  ~vfv_AdvancedFvc() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  using vfv_PoseFvc::operator=;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Version 1.00, then the eight fields of vfv_PatchFvc, labels padded to
  // 26 characters, the depth limit as "max gabor depth angle =".
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // 1.0, the vector in |vecA| (written only at the end).
  float process(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                ets_FloatVec& vecA) const override;
  // Copies the eight fields (references cloned).
  virtual vfv_AdvancedFvc& operator=(const vfv_AdvancedFvc& creatorA);

  // The unit-length jet of one cue ("sigma == 0" before "precision < 1").
  void getJet(const vfv_CueInfo& infoA, const eim_ByteImage& workImageA, const ets_Float3DAlt& poseA,
              const ets_VectorMap2D& warpA, vfv_Gabor& gaborA, ets_FloatVec& jetA) const;

  // The record "vfv_AdvancedFvc" (0x428008).
  static const ebs_ClassId& staticClassId();

 protected:
  void checkModel(const vfv_SymCueModel&, const char*) const override {}
  void cueVector(const vfv_CueInfo& infoA, const vfv_PoseFrame& frameA,
                 ets_FloatVec& vecA) const override {
    getJet(infoA, frameA.workImageE, frameA.poseE, frameA.warpE, gaborE, vecA);
  }

 private:
  mutable vfv_Gabor gaborE;
};

#endif  // TARSEL_FACEVECTOR_VFV_ADVANCEDFVC_H_
