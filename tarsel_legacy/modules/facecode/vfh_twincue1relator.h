// Compares two twin cues by their first codes only:
// a stage of the twin array relator.
#ifndef TARSEL_FACECODE_VFH_TWINCUE1RELATOR_H_
#define TARSEL_FACECODE_VFH_TWINCUE1RELATOR_H_

#include "tarsel_legacy/Kernel/common/src/cue/evc_relator.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"

class vfh_TwinCue1Relator : public evc_Relator {
 public:
  vfh_TwinCue1Relator() = default;
  vfh_TwinCue1Relator(const vfh_TwinCue1Relator& relatorA) : ert_RefCounted(), evc_Relator() {
    operator=(relatorA);
  }
  ~vfh_TwinCue1Relator() override = default;

  // This class and derived ones only; the relator is cloned.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Version 1.00 and "relator = ".
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  evc_Relator& operator=(const evc_Relator& relatorA) override;
  using evc_Relator::operator=;
  using evc_Relator::sim;
  // By the relator, or without one the code's own similarity.
  // A missing first code throws.
  float sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const override;

  virtual vfh_TwinCue1Relator& operator=(const vfh_TwinCue1Relator& relatorA);

  // The record "vfh_TwinCue1Relator" (0x41501b).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectRef relatorE;
};

#endif  // TARSEL_FACECODE_VFH_TWINCUE1RELATOR_H_
