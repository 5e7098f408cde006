// Many magnitude/phase jets of one bank in one contiguous array (a whole
// graph as one object): jet i occupies elements i·stride … i·stride +
// stride - 1, stride being the bank size. cue( i ) returns a view cue
// pointed at jet i, valid until the next call or change of the array.
#ifndef TARSEL_GABORCUE_EGC_APHHOMCUEARR_H_
#define TARSEL_GABORCUE_EGC_APHHOMCUEARR_H_

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphcue.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_cuecollection.h"

class egc_APhHomCueArr : public evc_CueCollection {
 public:
  egc_APhHomCueArr() = default;
  egc_APhHomCueArr(const egc_APhHomCueArr& arrA) : ert_RefCounted(), evc_CueCollection() {
    operator=(arrA);
  }
  ~egc_APhHomCueArr() override = default;

  // This class and derived ones only.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, labelled version 1.00 (also read bare), "gabor param = ",
  // "number of cues = ", "cue data:"; reading checks the data length
  // against cues × stride.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override;

  evc_Cue& operator=(const evc_Cue& cueA) override;
  evc_CueCollection& operator=(const evc_CueCollection& cueA) override;
  int32 size() const override { return numberOfCuesE; }
  // Outside [0, size) throws ert_RangeError.
  const evc_Cue& cue(int32 indexA) const override;
  // egc_createTrafo for magnitude/phase cues with this array's bank.
  ebs_ObjectPtr createTrafo(int32 precisionA) const override;

  virtual egc_APhHomCueArr& operator=(const egc_APhHomCueArr& arrA);

  // |sizeA| jets of the bank; the old contents are not kept.
  void create(int32 sizeA, const egc_GaborParam& gaborParamA);
  // Copies stride elements of |cueA| (a magnitude/phase jet at least that
  // long) into jet |indexA|.
  void cue(int32 indexA, const evc_Cue& cueA);
  // Refers to |sizeA| jets at |dataA| (not owned).
  void attach(int32 sizeA, ebs_AbsPhase* dataA);
  const egc_GaborParam& gaborParam() const { return viewCueE.gaborParamE; }
  int32 stride() const { return strideE; }

  // The record "egc_APhHomCueArr" (0x16009).
  static const ebs_ClassId& staticClassId();

  ebs_AbsPhaseArr cueDataE;
  mutable egc_APhCue viewCueE;
  int32 numberOfCuesE = 0;
  int32 strideE = 0;
};

#endif  // TARSEL_GABORCUE_EGC_APHHOMCUEARR_H_
