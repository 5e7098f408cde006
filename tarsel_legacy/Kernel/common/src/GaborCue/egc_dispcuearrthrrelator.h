// Compares two graphs of magnitude/phase jets node by node with the
// displacement similarity and averages the node similarities, counting
// those below the threshold as 0.
#ifndef TARSEL_GABORCUE_EGC_DISPCUEARRTHRRELATOR_H_
#define TARSEL_GABORCUE_EGC_DISPCUEARRTHRRELATOR_H_

#include "tarsel_legacy/Kernel/common/src/cue/evc_dispsimrelator.h"
#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"

class egc_APhHomCueArr;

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
  // Header, labelled version 1.00 (also read bare), "threshold = ".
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

// Jet i of |arr1A| against jet i of |arr2A| (same bank and stride, at
// least as many jets: the caller checks) by the displacement similarity,
// times weight i for the nodes |weightArrA| (null: none) has a weight for;
// the mean over |arr1A|'s jets of the similarities not below |thresholdA|
// (the others count 0). 0 for an empty |arr1A|.
float egc_dispArrSim(const egc_APhHomCueArr& arr1A, const egc_APhHomCueArr& arr2A,
                     float thresholdA, const ebs_FloatArr* weightArrA);

#endif  // TARSEL_GABORCUE_EGC_DISPCUEARRTHRRELATOR_H_
