// A relator that rescales another relator's similarity, (x + offset) x
// factor, where x is that relator's (or, without one, the first cue's own)
// similarity, or, with a scalar map, the map's value of their relation
// vector. The relation goes into a work vector of the relator, so one
// relator serves one thread at a time.
#ifndef TARSEL_FACEFINDER_VFR_SCALARMAPRELATOR_H_
#define TARSEL_FACEFINDER_VFR_SCALARMAPRELATOR_H_

#include "tarsel_legacy/Kernel/common/src/cue/evc_relator.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatvec.h"

class vfr_ScalarMapRelator : public evc_Relator {
 public:
  vfr_ScalarMapRelator() = default;
  vfr_ScalarMapRelator(const vfr_ScalarMapRelator& relatorA) : ert_RefCounted(), evc_Relator() {
    operator=(relatorA);
  }
  ~vfr_ScalarMapRelator() override = default;

  // This class and derived ones only.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Version 1.01; a 1.00 form holds no offset and factor (0 and 1 stay).
  // Reading refuses members of the wrong classes and then leaves the
  // relator as it was.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  evc_Relator& operator=(const evc_Relator& relatorA) override;
  float sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const override;
  using evc_Relator::operator=;
  using evc_Relator::sim;

  virtual vfr_ScalarMapRelator& operator=(const vfr_ScalarMapRelator& relatorA);

  // The record "vfr_ScalarMapRelator" (0x40102A).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectRef relatorE;
  ebs_ObjectRef sclMapE;
  float simOffsetE = 0.0f;
  float simFactorE = 1.0f;
  mutable ets_FloatVec workVecE;
};

#endif  // TARSEL_FACEFINDER_VFR_SCALARMAPRELATOR_H_
