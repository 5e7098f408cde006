// The pose-normalised symmetric patch creator: the face is brought into
// the frame of vfv_PoseFrame, and every cue and its mirror image give a
// square pixel patch of the cue's radius, viewed along the cue's surface
// normal (turned back to maxDepthAngleE when it lies further off the
// camera axis), zero-mean and of unit length. The two patches of a pair are
// weighted by exp(-weightExpE·z) each (z the facing of their normals, -1
// towards the camera), normalised over the pair. All cues must have the
// same radius. An empty model gives an empty vector.
#ifndef TARSEL_FACEVECTOR_VFV_PATCHFVC_H_
#define TARSEL_FACEVECTOR_VFV_PATCHFVC_H_

#include "tarsel_legacy/modules/facevector/vfv_cuemodelfvc.h"
#include "tarsel_legacy/modules/facevector/vfv_poseframe.h"

class vfv_PatchFvc : public vfv_CueModelFvc {
 public:
  vfv_PatchFvc() = default;
  vfv_PatchFvc(const vfv_PatchFvc& creatorA) : ert_RefCounted(), vfv_CueModelFvc() {
    operator=(creatorA);
  }
  ~vfv_PatchFvc() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  using vfv_CueModelFvc::operator=;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Version 1.00, then the eight fields, labels padded to 20 characters
  // ("ref graph =", "eye distance =", "border =", "cue model =", "hist
  // equalization =", "max depth angle =", "weight exp =", "vector map =").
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
  virtual vfv_PatchFvc& operator=(const vfv_PatchFvc& creatorA);

  // The patch vector of one cue from the work image.
  void getData(const vfv_CueInfo& infoA, const eim_ByteImage& workImageA, const ets_Float3DAlt& poseA,
               const ets_VectorMap2D& warpA, ets_FloatVec& vecA) const;

  // The record "vfv_PatchFvc" (0x428009).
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
