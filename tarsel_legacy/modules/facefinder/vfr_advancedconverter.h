// The converter that delegates the face's vector to a feature-vector
// creator and wraps it into a recognition cue (a float or compact cue, or
// an object cue with the vector and its norm) under epi_MAIN_VISUAL_CUE.
#ifndef TARSEL_FACEFINDER_VFR_ADVANCEDCONVERTER_H_
#define TARSEL_FACEFINDER_VFR_ADVANCEDCONVERTER_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatvec.h"
#include "tarsel_legacy/modules/processing/epi_module.h"

class vfr_AdvancedConverter : public epi_Module {
 public:
  vfr_AdvancedConverter() = default;
  vfr_AdvancedConverter(const vfr_AdvancedConverter& cnvA) : ert_RefCounted(), epi_Module() {
    operator=(static_cast<const ebs_Object&>(cnvA));
  }
  ~vfr_AdvancedConverter() override = default;
  vfr_AdvancedConverter& operator=(const vfr_AdvancedConverter& cnvA) {
    operator=(static_cast<const ebs_Object&>(cnvA));
    return *this;
  }

  // This class and derived ones only; the module fields and the stored
  // fields.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The module part, version 1.03, the twelve labelled fields; "set
  // confidence =" from 1.01, "create conf cue =" from 1.02, "normalize vec
  // =" and "create object cue =" from 1.03.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void inProcess() const override;
  // "get template id": the cue format id (stored in the module, its address
  // returned, respectively a new ebs_IntObj).
  void* execute(const ebs_String& commandA, void* argPtrA) override;
  ebs_ObjectPtr execute(const ebs_String& commandA, const ebs_ObjectList& objectListA) override;
  bool canExecute(const ebs_String& commandA) const override;
  epi_Module& operator=(const epi_Module& moduleA) override {
    operator=(static_cast<const ebs_Object&>(moduleA));
    return *this;
  }

  // The record "vfr_AdvancedConverter" (0x401026).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectRef lmRefE;
  ebs_ObjectRef featureVectorCreatorE;
  ebs_ObjectRef cueMapperRefE;
  int32 outDimE = -1;
  int32 cueBitsE = 8;
  int32 cueFormatIdE = 0;
  // -1: from the mapper, else 0.
  float fermiCenterE = -1.0f;
  // -1: from the mapper, else 4.
  float fermiFactorE = -1.0f;
  bool setConfidenceE = false;
  bool normalizeVecE = true;
  bool createObjectCueE = false;
  // No longer supported: processing refuses it.
  bool createConfCueE = false;

 private:
  mutable ets_FloatVec vecE;
  mutable int32 templateIdE = 0;
};

#endif  // TARSEL_FACEFINDER_VFR_ADVANCEDCONVERTER_H_
