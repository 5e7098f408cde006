// Runs two converter modules on one carrier and stores their two codes as
// one twin cue: nothing when the first converter leaves no code, the first
// code alone when the second leaves none.
#ifndef TARSEL_FACECODE_VFH_TWINCONVERTER_H_
#define TARSEL_FACECODE_VFH_TWINCONVERTER_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/modules/processing/epi_module.h"

class vfh_TwinConverter : public epi_Module {
 public:
  vfh_TwinConverter() = default;
  vfh_TwinConverter(const vfh_TwinConverter& converterA) : ert_RefCounted(), epi_Module() {
    operator=(static_cast<const ebs_Object&>(converterA));
  }
  ~vfh_TwinConverter() override = default;

  // This class and derived ones only: the module part and both converters
  // (cloned).
  ebs_Object& operator=(const ebs_Object& objectA) override;
  using epi_Module::operator=;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The module part, version 1.00 and the two references.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // Both converters must be modules; they run on the module's carrier in
  // turn.
  void inProcess() const override;

  // The record "vfh_TwinConverter" (0x415015).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectRef cnv1RefE;
  ebs_ObjectRef cnv2RefE;
};

#endif  // TARSEL_FACECODE_VFH_TWINCONVERTER_H_
