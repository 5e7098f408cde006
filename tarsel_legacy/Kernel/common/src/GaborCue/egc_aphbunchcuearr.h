// Per graph node a bunch of example jets of one bank (from several
// faces): cue( i ) is the bunch jet of node i, compared with a jet by its
// best example.
#ifndef TARSEL_GABORCUE_EGC_APHBUNCHCUEARR_H_
#define TARSEL_GABORCUE_EGC_APHBUNCHCUEARR_H_

#include <vector>

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphbunchcue.h"

class egc_APhBunchCueArr : public evc_CueCollection {
 public:
  egc_APhBunchCueArr() = default;
  egc_APhBunchCueArr(const egc_APhBunchCueArr& arrA) : ert_RefCounted(), evc_CueCollection() {
    operator=(arrA);
  }
  ~egc_APhBunchCueArr() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, labelled version 1.00 (also read bare), "gabor param = ",
  // "bunch size arr = ", "number of cues = ", each node's array; reading
  // checks every node's length against its bunch size × stride.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override;

  evc_Cue& operator=(const evc_Cue& cueA) override;
  evc_CueCollection& operator=(const evc_CueCollection& cueA) override;
  int32 size() const override { return static_cast<int32>(cueArrE.size()); }
  // The bunch jet attached to node |indexA| (outside [0, size) throws).
  const evc_Cue& cue(int32 indexA) const override;
  // egc_createTrafo for magnitude/phase cues with this array's bank.
  ebs_ObjectPtr createTrafo(int32 precisionA) const override;

  virtual egc_APhBunchCueArr& operator=(const egc_APhBunchCueArr& arrA);

  // |nodesA| empty nodes of the bank.
  void create(int32 nodesA, const egc_GaborParam& gaborParamA);

  // The record "egc_APhBunchCueArr" (0x16018).
  static const ebs_ClassId& staticClassId();

  std::vector<ebs_AbsPhaseArr> cueArrE;
  ebs_IntArr bunchSizeArrE;
  egc_GaborParam gaborParamE;
  mutable egc_APhBunchCue bunchCueE;
};

#endif  // TARSEL_GABORCUE_EGC_APHBUNCHCUEARR_H_
