// The image-transform patch creator: an image transform (vde_ImageTrafo)
// normalises the whole image from its graph, and every cue gives one
// square patch of the normalised image around its position, viewed along
// its surface normal and turned by -ang, mapped into its vector by the
// creator's or the cue's image-to-vector map (not both), or taken as
// zero-mean, unit-length pixels; the cue's and the creator's local vector
// maps follow. The confidence is the conf map's value of the whole vector,
// or 1.0 without one.
#ifndef TARSEL_FACEVECTOR_VFV_IMAGETRAFOFIXEDPATCHFVC_H_
#define TARSEL_FACEVECTOR_VFV_IMAGETRAFOFIXEDPATCHFVC_H_

#include "tarsel_legacy/modules/facevector/vfv_cuemodelfvc.h"

class vfv_ImageTrafoFixedPatchFvc : public vfv_CueModelFvc {
 public:
  vfv_ImageTrafoFixedPatchFvc() = default;
  vfv_ImageTrafoFixedPatchFvc(const vfv_ImageTrafoFixedPatchFvc& creatorA)
      : ert_RefCounted(), vfv_CueModelFvc() {
    operator=(creatorA);
  }
  ~vfv_ImageTrafoFixedPatchFvc() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  using vfv_CueModelFvc::operator=;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Version 1.00, then the six references, labels padded to 20 characters;
  // "local img vec map =" and "conf map =" are optional on reading.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // The confidence; the vector in |vecA| (written only at the end).
  float process(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                ets_FloatVec& vecA) const override;
  void setCueModel(const ebs_Object& modelA) override { cueModelRefE.assign(modelA); }
  const ebs_Object* cueModel() const override { return cueModelRefE.ptrE.get(); }
  // Copies the six references (each cloned).
  virtual vfv_ImageTrafoFixedPatchFvc& operator=(const vfv_ImageTrafoFixedPatchFvc& creatorA);

  // The vector of one cue from the normalised image.
  void getData(const vfv_CueInfo& infoA, const eim_ByteImage& imageA, ets_FloatVec& vecA) const;

  // The record "vfv_ImageTrafoFixedPatchFvc" (0x42800a).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectRef imageTrafoE;
  ebs_ObjectRef cueModelRefE;
  ebs_ObjectRef localImgVecMapE;
  ebs_ObjectRef localVectorMapE;
  ebs_ObjectRef confMapE;
  ebs_ObjectRef globalVectorMapE;

 private:
  mutable eim_ByteImage normalizedE;
  mutable eim_ByteImage patchE;
  mutable ert_TmplArr<uint8> bufferE;
  mutable ets_FloatVec accumulatedE;
};

#endif  // TARSEL_FACEVECTOR_VFV_IMAGETRAFOFIXEDPATCHFVC_H_
