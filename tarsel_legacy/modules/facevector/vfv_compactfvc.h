// The compact Gabor creator: the region that the cues' jet windows cover
// (clipped to the image) is cut out and, for faces larger than the
// reference scale s, reduced by the integer factor f = round(max(s -
// scaleMarginE, 1)) with a box filter; the 3D pose of the reference face is
// fitted in that work image and every cue (and its mirror with symmetricE)
// gives its Gabor jet, of unit length, times weightInfluenceE·w + (1 -
// weightInfluenceE) with w = max(-z - cos(maxDepthAngleE), 0), z the facing
// of the cue's normal (-1 towards the camera). An empty model gives an
// empty vector.
#ifndef TARSEL_FACEVECTOR_VFV_COMPACTFVC_H_
#define TARSEL_FACEVECTOR_VFV_COMPACTFVC_H_

#include "tarsel_legacy/Kernel/common/src/ert_tmplarr.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_rbfmap2d.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_histequalization.h"
#include "tarsel_legacy/modules/facevector/vfv_cuemodelfvc.h"
#include "tarsel_legacy/modules/facevector/vfv_gabor.h"

class vfv_CompactFvc : public vfv_CueModelFvc {
 public:
  vfv_CompactFvc() = default;
  vfv_CompactFvc(const vfv_CompactFvc& creatorA) : ert_RefCounted(), vfv_CueModelFvc() {
    operator=(creatorA);
  }
  ~vfv_CompactFvc() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  using vfv_CueModelFvc::operator=;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Version 1.01, then the nine fields, labels padded to 20 characters;
  // version 1.00 has no "weight influence =" (the field keeps its value).
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // 1.0, the vector in |vecA| (written only at the end).
  float process(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                ets_FloatVec& vecA) const override;
  void setCueModel(const ebs_Object& modelA) override { cueModelRefE.assign(modelA); }
  const ebs_Object* cueModel() const override { return cueModelRefE.ptrE.get(); }
  // The model's, twice with symmetricE.
  int32 cueDimension(int32 indexA) const override {
    return (symmetricE ? 2 : 1) * vfv_CueModelFvc::cueDimension(indexA);
  }
  // Copies the nine fields (references cloned).
  virtual vfv_CompactFvc& operator=(const vfv_CompactFvc& creatorA);

  // The reduction factor for a face at scale |scaleA|.
  int32 reductionFactor(float scaleA) const;

  // The record "vfv_CompactFvc" (0x428006).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectRef refGraphE;
  float eyeDistanceE = 0.0f;
  float scaleMarginE = 0.0f;
  ebs_ObjectRef cueModelRefE;
  bool symmetricE = false;
  bool histEqualizationE = false;
  float maxDepthAngleE = 0.0f;
  float weightInfluenceE = 1.0f;
  ebs_ObjectRef vectorMapE;

 private:
  mutable egp_SpatialGraph referenceE;
  mutable ege_RBFMap2D warpE;
  mutable eim_ByteImage workImageE;
  mutable eim_HistEqualization histEqualizationWorkE;
  mutable ert_TmplArr<int64> blockSumsE;
  mutable vfv_Gabor gaborE;
};

#endif  // TARSEL_FACEVECTOR_VFV_COMPACTFVC_H_
