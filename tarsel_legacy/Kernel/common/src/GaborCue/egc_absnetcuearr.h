// One scoring network per graph node, presented as a cue collection:
// compared with an array of magnitude jets taken at the nodes, it gives
// the mean of the node networks' scores.
#ifndef TARSEL_GABORCUE_EGC_ABSNETCUEARR_H_
#define TARSEL_GABORCUE_EGC_ABSNETCUEARR_H_

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_absnetcue.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_cuecollection.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectarr.h"

class egc_AbsNetCueArr : public evc_CueCollection {
 public:
  egc_AbsNetCueArr() = default;
  egc_AbsNetCueArr(const egc_AbsNetCueArr& arrA) : ert_RefCounted(), evc_CueCollection() {
    operator=(arrA);
  }
  ~egc_AbsNetCueArr() override = default;

  // Network cue arrays (and derived) only.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.00, "gabor param = ", "net arr = "; reading refuses
  // an element that is not a network.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  evc_Cue& operator=(const evc_Cue& cueA) override;
  evc_CueCollection& operator=(const evc_CueCollection& cueA) override;
  int32 size() const override { return netArrE.size(); }
  // The work cue with network |indexA| (shared, not copied); valid until
  // the next call. Outside [0, size) throws ert_RangeError.
  const evc_Cue& cue(int32 indexA) const override;
  // egc_createTrafo for magnitude jets with the array's bank.
  ebs_ObjectPtr createTrafo(int32 precisionA) const override;

  // Copies the bank and the networks.
  virtual egc_AbsNetCueArr& operator=(const egc_AbsNetCueArr& arrA);

  const egc_GaborParam& gaborParam() const { return workCueE.gaborParamE; }
  void gaborParam(const egc_GaborParam& gaborParamA) { workCueE.gaborParamE = gaborParamA; }

  // The record "egc_AbsNetCueArr" (0x16015).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectArr netArrE;
  mutable egc_AbsNetCue workCueE;
};

#endif  // TARSEL_GABORCUE_EGC_ABSNETCUEARR_H_
