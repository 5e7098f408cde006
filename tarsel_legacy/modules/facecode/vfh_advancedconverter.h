// The converter that codes a face as one long float vector: the face
// normalised as the face-code converter does it, the grey values of every
// patch landmark's square patch as a zero-mean unit vector, optionally
// mapped per patch and as a whole, end to end. The result is an evc_FloatCue
// under the carrier's main visual cue (as an id cue).
#ifndef TARSEL_FACECODE_VFH_ADVANCEDCONVERTER_H_
#define TARSEL_FACECODE_VFH_ADVANCEDCONVERTER_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatvec.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_floatimage.h"
#include "tarsel_legacy/modules/facecode/vfh_patchframe.h"
#include "tarsel_legacy/modules/processing/epi_module.h"

class vfh_AdvancedConverter : public epi_Module {
 public:
  vfh_AdvancedConverter() = default;
  vfh_AdvancedConverter(const vfh_AdvancedConverter& cnvA) : ert_RefCounted(), epi_Module() {
    operator=(static_cast<const ebs_Object&>(cnvA));
  }
  ~vfh_AdvancedConverter() override = default;
  vfh_AdvancedConverter& operator=(const vfh_AdvancedConverter& cnvA) {
    operator=(static_cast<const ebs_Object&>(cnvA));
    return *this;
  }

  // This class and derived ones: the module part and the parameters
  // (references cloned); the work members stay.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The module part, version 1.00 unlabelled, the eight parameters.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void inProcess() const override;
  epi_Module& operator=(const epi_Module& moduleA) override {
    operator=(static_cast<const ebs_Object&>(moduleA));
    return *this;
  }

  // The record "vfh_AdvancedConverter" (0x415012).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectRef lmRefE;
  ebs_ObjectRef refGraphE;
  float eyeDistanceE = 0.0f;
  int32 patchWidthE = 0;
  int32 patchBitE = -1;
  bool warpImageE = false;
  ebs_ObjectRef localVecMapE;
  ebs_ObjectRef globalVecMapE;

 private:
  mutable vfh_PatchFrame frameE;
  mutable eim_FloatImage patchE;
  mutable ets_FloatVec resultE;
};

// |vecA| less its mean, divided by its Euclidean norm (unchanged when 0).
void vfh_zeroMeanUnit(ets_FloatVec& vecA);

#endif  // TARSEL_FACECODE_VFH_ADVANCEDCONVERTER_H_
