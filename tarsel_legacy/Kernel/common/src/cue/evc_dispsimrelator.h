// The base of relators whose similarity is the one found while estimating
// a displacement.
#ifndef TARSEL_CUE_EVC_DISPSIMRELATOR_H_
#define TARSEL_CUE_EVC_DISPSIMRELATOR_H_

#include "tarsel_legacy/Kernel/common/src/cue/evc_relator.h"

class evc_DispSimRelator : public evc_Relator {
 public:
  evc_DispSimRelator() = default;
  evc_DispSimRelator(const evc_DispSimRelator&) : ert_RefCounted(), evc_Relator() {}
  ~evc_DispSimRelator() override = default;

  using evc_Relator::operator=;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // This relator's own disp with a displacement that is discarded.
  float sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const override;
  using evc_Relator::sim;

  // The record "evc_DispSimRelator" (0x1500B).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_CUE_EVC_DISPSIMRELATOR_H_
