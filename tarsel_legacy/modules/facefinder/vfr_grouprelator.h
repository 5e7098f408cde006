// The relator of group cues: every member of a group is related with the
// other side (recursively, so nested groups and a group on either side are
// handled) and the member similarities are combined by a statistic; two
// single cues are related by the sub relator, or by the first cue's own
// similarity without one.
#ifndef TARSEL_FACEFINDER_VFR_GROUPRELATOR_H_
#define TARSEL_FACEFINDER_VFR_GROUPRELATOR_H_

#include "tarsel_legacy/Kernel/common/src/GaborCue/vfr_simnorm.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_relator.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"

class vfr_GroupRelator : public evc_Relator {
 public:
  vfr_GroupRelator() = default;
  vfr_GroupRelator(const vfr_GroupRelator& relatorA) : ert_RefCounted(), evc_Relator() {
    operator=(relatorA);
  }
  ~vfr_GroupRelator() override = default;

  // This class and derived ones only.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Version 1.01; a 1.00 form holds "sub dim =" (dropped) in place of the
  // negative-similarity handling. Reading refuses a sub relator that is no
  // relator and then leaves the relator as it was.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  evc_Relator& operator=(const evc_Relator& relatorA) override;
  // The statistic of the member similarities (not clamped); RMS, RMC and
  // MED with negative-similarity handling throw before any member is
  // related.
  float sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const override;
  using evc_Relator::operator=;
  using evc_Relator::sim;

  virtual vfr_GroupRelator& operator=(const vfr_GroupRelator& relatorA);

  // The record "vfr_GroupRelator" (0x401018).
  static const ebs_ClassId& staticClassId();

  vfr_GroupSimType simTypeE = vfr_GS_MAX;
  bool negSimHandlingE = false;
  ebs_ObjectRef subRelatorE;
};

#endif  // TARSEL_FACEFINDER_VFR_GROUPRELATOR_H_
