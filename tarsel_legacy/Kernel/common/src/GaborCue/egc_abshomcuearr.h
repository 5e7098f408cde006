// Many magnitude jets of one bank in one contiguous float array; a
// magnitude/phase array assigned to it keeps its magnitudes.
#ifndef TARSEL_GABORCUE_EGC_ABSHOMCUEARR_H_
#define TARSEL_GABORCUE_EGC_ABSHOMCUEARR_H_

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_abscue.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_cuecollection.h"

class egc_AbsHomCueArr : public evc_CueCollection {
 public:
  egc_AbsHomCueArr() = default;
  egc_AbsHomCueArr(const egc_AbsHomCueArr& arrA) : ert_RefCounted(), evc_CueCollection() {
    operator=(arrA);
  }
  ~egc_AbsHomCueArr() override = default;

  // This class (copied) or a magnitude/phase array (converted).
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override;

  evc_Cue& operator=(const evc_Cue& cueA) override;
  evc_CueCollection& operator=(const evc_CueCollection& cueA) override;
  int32 size() const override { return numberOfCuesE; }
  const evc_Cue& cue(int32 indexA) const override;
  // egc_createTrafo for magnitude cues with this array's bank.
  ebs_ObjectPtr createTrafo(int32 precisionA) const override;

  virtual egc_AbsHomCueArr& operator=(const egc_AbsHomCueArr& arrA);

  void create(int32 sizeA, const egc_GaborParam& gaborParamA);
  void cue(int32 indexA, const evc_Cue& cueA);
  const egc_GaborParam& gaborParam() const { return viewCueE.gaborParamE; }
  int32 stride() const { return strideE; }

  // The record "egc_AbsHomCueArr" (0x16008).
  static const ebs_ClassId& staticClassId();

  ebs_FloatArr cueDataE;
  mutable egc_AbsCue viewCueE;
  int32 numberOfCuesE = 0;
  int32 strideE = 0;
};

#endif  // TARSEL_GABORCUE_EGC_ABSHOMCUEARR_H_
