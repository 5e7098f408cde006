// What the two pose-normalised symmetric creators (vfv_PatchFvc and
// vfv_AdvancedFvc) share: their eight stored fields, the frame of
// vfv_PoseFrame, and the walk over every cue and its mirror image, whose
// two vectors are weighted by exp(-weightExpE·z) over the pair and written
// one after the other. An empty model gives an empty vector. The creators
// supply the vector of one cue.
#ifndef TARSEL_FACEVECTOR_VFV_POSEFVC_H_
#define TARSEL_FACEVECTOR_VFV_POSEFVC_H_

#include "tarsel_legacy/modules/facevector/vfv_cuemodelfvc.h"
#include "tarsel_legacy/modules/facevector/vfv_poseframe.h"
#include "tarsel_legacy/modules/facevector/vfv_symcuemodel.h"

class vfv_PoseFvc : public vfv_CueModelFvc {
 public:
  vfv_PoseFvc() = default;
  vfv_PoseFvc(const vfv_PoseFvc&) : ert_RefCounted(), vfv_CueModelFvc() {}
  ~vfv_PoseFvc() override = default;

  using vfv_CueModelFvc::operator=;
  void setCueModel(const ebs_Object& modelA) override { cueModelRefE.assign(modelA); }
  const ebs_Object* cueModel() const override { return cueModelRefE.ptrE.get(); }
  // Twice the model's: the cue and its mirror.
  int32 cueDimension(int32 indexA) const override { return 2 * vfv_CueModelFvc::cueDimension(indexA); }

  ebs_ObjectRef refGraphE;
  float eyeDistanceE = 50.0f;
  float borderE = 0.0f;
  ebs_ObjectRef cueModelRefE;
  bool histEqualizationE = true;
  float maxDepthAngleE = 200.0f;
  float weightExpE = 1.0f;
  ebs_ObjectRef vectorMapE;

 protected:
  // Copies the eight fields (references cloned).
  void copyFields(const vfv_PoseFvc& creatorA);
  // Version 1.00, then the eight fields in order, labels padded to
  // |widthA|, the depth limit under |depthLabelA|; all labels required.
  void writeFields(esm_OutStream& outA, size_t widthA, const char* depthLabelA) const;
  void readFields(esm_InStream& inA, const char* depthLabelA);
  // The vector: checks, the frame, the weighted pairs, the vector map;
  // 1.0. |vecA| is written only at the end.
  float processPairs(const eim_Image& imageA, const egp_SpatialGraph& graphA, ets_FloatVec& vecA,
                     const char* signatureA) const;
  // Once the frame is built, before any cue is sampled: the checks of the
  // whole model (the symmetric one).
  virtual void checkModel(const vfv_SymCueModel& modelA, const char* signatureA) const = 0;
  // The vector of one cue on the work image.
  virtual void cueVector(const vfv_CueInfo& infoA, const vfv_PoseFrame& frameA,
                         ets_FloatVec& vecA) const = 0;

 private:
  mutable vfv_PoseFrame frameE;
};

#endif  // TARSEL_FACEVECTOR_VFV_POSEFVC_H_
