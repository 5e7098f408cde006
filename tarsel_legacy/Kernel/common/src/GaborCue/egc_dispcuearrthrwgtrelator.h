// Compares two graphs of magnitude/phase jets node by node with the
// displacement similarity, weighs each node's similarity, counts those
// below the threshold as 0 and averages over the first graph's nodes.
#ifndef TARSEL_GABORCUE_EGC_DISPCUEARRTHRWGTRELATOR_H_
#define TARSEL_GABORCUE_EGC_DISPCUEARRTHRWGTRELATOR_H_

#include "tarsel_legacy/Kernel/common/src/cue/evc_dispsimrelator.h"
#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"

class egc_DispCueArrThrWgtRelator : public evc_DispSimRelator {
 public:
  egc_DispCueArrThrWgtRelator() = default;
  egc_DispCueArrThrWgtRelator(const egc_DispCueArrThrWgtRelator& relatorA)
      : ert_RefCounted(), evc_DispSimRelator() {
    operator=(relatorA);
  }
  ~egc_DispCueArrThrWgtRelator() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.00, "threshold = ", "node weight arr = ".
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  evc_Relator& operator=(const evc_Relator& relatorA) override;
  // Magnitude/phase homogeneous arrays (and derived).
  bool isCue1Class(const ebs_ClassId& cidA) const override;
  bool isCue2Class(const ebs_ClassId& cidA) const override;
  // Two arrays of one bank, the second at least as long ("cue2A has %i
  // jets, %i needed"): the mean over the first's nodes of the weighted
  // displacement similarity, or 0 below the threshold (applied after
  // weighting); nodes beyond the weights are unweighted; 0 for an empty
  // first array.
  float sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const override;
  using evc_DispSimRelator::sim;

  virtual egc_DispCueArrThrWgtRelator& operator=(const egc_DispCueArrThrWgtRelator& relatorA);

  // The record "egc_DispCueArrThrWgtRelator" (0x1601C).
  static const ebs_ClassId& staticClassId();

  float thresholdE = 0.0f;
  ebs_FloatArr nodeWeightArrE;
};

#endif  // TARSEL_GABORCUE_EGC_DISPCUEARRTHRWGTRELATOR_H_
