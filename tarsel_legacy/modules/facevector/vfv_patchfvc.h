// The pose-normalised symmetric patch creator: the face is brought into
// the frame of vfv_PoseFrame, and every cue and its mirror image give a
// square pixel patch of the cue's radius, viewed along the cue's surface
// normal (turned back to maxDepthAngleE when it lies further off the
// camera axis), zero-mean and of unit length, weighted over the pair
// (vfv_PoseFvc). All cues must have the same radius ("radius mismatch").
#ifndef TARSEL_FACEVECTOR_VFV_PATCHFVC_H_
#define TARSEL_FACEVECTOR_VFV_PATCHFVC_H_

#include "tarsel_legacy/modules/facevector/vfv_posefvc.h"

class vfv_PatchFvc : public vfv_PoseFvc {
 public:
  vfv_PatchFvc() = default;
  vfv_PatchFvc(const vfv_PatchFvc& creatorA) : ert_RefCounted(), vfv_PoseFvc() { operator=(creatorA); }
  ~vfv_PatchFvc() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  using vfv_PoseFvc::operator=;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Version 1.00, then the eight fields, labels padded to 20 characters
  // ("ref graph =", "eye distance =", "border =", "cue model =", "hist
  // equalization =", "max depth angle =", "weight exp =", "vector map =").
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // 1.0, the vector in |vecA| (written only at the end).
  float process(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                ets_FloatVec& vecA) const override;
  // Copies the eight fields (references cloned).
  virtual vfv_PatchFvc& operator=(const vfv_PatchFvc& creatorA);

  // The patch vector of one cue from the work image.
  void getData(const vfv_CueInfo& infoA, const eim_ByteImage& workImageA, const ets_Float3DAlt& poseA,
               const ets_VectorMap2D& warpA, ets_FloatVec& vecA) const;

  // The record "vfv_PatchFvc" (0x428009).
  static const ebs_ClassId& staticClassId();

 protected:
  void checkModel(const vfv_SymCueModel& modelA, const char* signatureA) const override;
  void cueVector(const vfv_CueInfo& infoA, const vfv_PoseFrame& frameA,
                 ets_FloatVec& vecA) const override {
    getData(infoA, frameA.workImageE, frameA.poseE, frameA.warpE, vecA);
  }

 private:
  mutable eim_ByteImage patchE;
  mutable ert_TmplArr<uint8> patchBufferE;
};

// The largest cue radius the patch creators sample.
inline constexpr float vfv_maxRadius = 1024.0f;
// The zero-mean, unit-length vector of the patch's pixels (a uniform patch
// gives zeros).
void vfv_patchVector(const eim_ByteImage& patchA, ets_FloatVec& vecA);
// |vecA| scaled to unit length when its sum of squares is positive.
void vfv_unitLength(ets_FloatVec& vecA);

#endif  // TARSEL_FACEVECTOR_VFV_PATCHFVC_H_
