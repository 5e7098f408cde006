// A gender feature that rates the axis-aligned face patch, placed by the
// eyes and the mouth (nodes 0, 1 and 45) and scanned at the face's scale,
// with a trained scan feature.
#ifndef TARSEL_GENDER_VGC_RECTGENDERFEATURE_H_
#define TARSEL_GENDER_VGC_RECTGENDERFEATURE_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectarr.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"

class vgc_RectGenderFeature : public ebs_Object {
 public:
  vgc_RectGenderFeature() = default;
  vgc_RectGenderFeature(const vgc_RectGenderFeature& featureA) : ert_RefCounted(), ebs_Object() {
    operator=(featureA);
  }
  ~vgc_RectGenderFeature() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.01, the eight labelled fields.
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Versions 1.00 (without "use subimage =") and 1.01. Patch sides and
  // borders outside 1 ... 1024 and 0 ... 31 are refused; a failure keeps
  // the feature.
  esm_InStream& read(esm_InStream& inA) override;
  virtual vgc_RectGenderFeature& operator=(const vgc_RectGenderFeature& featureA);

  // tanh(0.005 a) of the first feature's activity a on the patch; 0 for a
  // face smaller than the reference patch or a patch that leaves the
  // image. No first scan feature fitting the patch: "feature missing".
  float score(const eim_ByteImage& imageA, const egp_SpatialGraph& graphA) const;

  // The record "vgc_RectGenderFeature" (0x424002).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectArr featureArrE;
  int32 patchWidthE = 28;
  int32 patchHeightE = 28;
  float scaleStepE = 1.189210057258606f;
  int32 borderWidthE = 2;
  int32 borderHeightE = 2;
  egp_SpatialGraph refGraphE;
  bool useSubimageE = false;
};

#endif  // TARSEL_GENDER_VGC_RECTGENDERFEATURE_H_
