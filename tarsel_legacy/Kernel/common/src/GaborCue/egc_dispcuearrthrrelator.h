// Compares two graphs of magnitude/phase jets node by node with the
// displacement similarity and averages the node similarities, counting
// those below the threshold as 0.
#ifndef TARSEL_GABORCUE_EGC_DISPCUEARRTHRRELATOR_H_
#define TARSEL_GABORCUE_EGC_DISPCUEARRTHRRELATOR_H_

#include "tarsel_legacy/Kernel/common/src/cue/evc_dispsimrelator.h"

class egc_DispCueArrThrRelator : public evc_DispSimRelator {
 public:
  egc_DispCueArrThrRelator() = default;
  egc_DispCueArrThrRelator(const egc_DispCueArrThrRelator& relatorA)
      : ert_RefCounted(), evc_DispSimRelator() {
    operator=(relatorA);
  }
  ~egc_DispCueArrThrRelator() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.00, "threshold = ".
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  evc_Relator& operator=(const evc_Relator& relatorA) override;
  // Magnitude/phase homogeneous arrays (and derived).
  bool isCue1Class(const ebs_ClassId& cidA) const override;
  bool isCue2Class(const ebs_ClassId& cidA) const override;
  // Two arrays of one bank, the second at least as long: the mean over the
  // first's nodes of the displacement similarity, or 0 below the threshold;
  // 0 for an empty first array.
  float sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const override;
  using evc_DispSimRelator::sim;
  // cue1A.disp( cue2A, vecA ).
  float disp(const evc_Cue& cue1A, const evc_Cue& cue2A, ets_Float2DVec& vecA) const override;

  virtual egc_DispCueArrThrRelator& operator=(const egc_DispCueArrThrRelator& relatorA);

  // The record "egc_DispCueArrThrRelator" (0x1601B).
  static const ebs_ClassId& staticClassId();

  float thresholdE = 0.0f;
};

#endif  // TARSEL_GABORCUE_EGC_DISPCUEARRTHRRELATOR_H_
