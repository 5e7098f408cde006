// The converter that runs several converters on the carrier in turn and
// fuses their cues, in list order, into one fused cue under
// epi_MAIN_VISUAL_CUE.
#ifndef TARSEL_FACEFINDER_VFR_FUSEDCONVERTER_H_
#define TARSEL_FACEFINDER_VFR_FUSEDCONVERTER_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectlist.h"
#include "tarsel_legacy/modules/processing/epi_module.h"

class vfr_FusedConverter : public epi_Module {
 public:
  vfr_FusedConverter() = default;
  vfr_FusedConverter(const vfr_FusedConverter& cnvA) : ert_RefCounted(), epi_Module() {
    operator=(static_cast<const ebs_Object&>(cnvA));
  }
  ~vfr_FusedConverter() override = default;
  vfr_FusedConverter& operator=(const vfr_FusedConverter& cnvA) {
    operator=(static_cast<const ebs_Object&>(cnvA));
    return *this;
  }

  // This class and derived ones only; the module fields and the list.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The module part, version 1.00, "converter list = " and the list;
  // reading refuses members that are no modules.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void collectivate() override { converterListE.collectivate(); }
  void free() override { converterListE.free(); }
  // Each converter sees the carrier the previous one returned.
  void inProcess() const override;
  epi_Module& operator=(const epi_Module& moduleA) override {
    operator=(static_cast<const ebs_Object&>(moduleA));
    return *this;
  }

  // The record "vfr_FusedConverter" (0x40101D).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectList converterListE;
};

#endif  // TARSEL_FACEFINDER_VFR_FUSEDCONVERTER_H_
