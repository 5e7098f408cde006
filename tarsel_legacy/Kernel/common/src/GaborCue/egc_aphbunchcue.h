// A bunch jet: several example jets of one bank for one graph node, one
// after another, compared by taking the best-matching example.
#ifndef TARSEL_GABORCUE_EGC_APHBUNCHCUE_H_
#define TARSEL_GABORCUE_EGC_APHBUNCHCUE_H_

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphhomcuearr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"

class egc_APhBunchCue : public egc_APhHomCueArr {
 public:
  egc_APhBunchCue() = default;
  egc_APhBunchCue(const egc_APhBunchCue& cueA) : ert_RefCounted(), egc_APhHomCueArr(cueA) {}
  ~egc_APhBunchCue() override = default;

  // A bunch jet or a homogeneous array (copied as such).
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The homogeneous array's form, then the own labelled version 1.00
  // ("egc_APhBunchCue version = "); reading also takes the bare 1.00 of
  // earlier files.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // The best example's magnitude similarity with exactly a magnitude or
  // magnitude/phase jet; 0 for an empty bunch.
  float sim(const evc_Cue& cueA) const override;
  // The best example's displacement similarity with exactly a
  // magnitude/phase jet, and its displacement.
  float disp(const evc_Cue& cueA, ets_Float2DVec& vecA) const override;
  using egc_APhHomCueArr::operator=;
  // The same over the coefficients startA … startA + countA - 1, normed.
  float disp(const egc_APhCue& cueA, int32 startA, int32 countA, ets_Float2DVec& vecA) const;
  // The displacement similarity of the best of the round(n · fraction)
  // (at least 1) examples most similar in magnitude.
  float dispFast(const egc_APhCue& cueA, float fractionA, ets_Float2DVec& vecA,
                 ebs_FloatArr& simArrA, ebs_IntArr& idxArrA) const;
  float dispFast(const egc_APhCue& cueA, float fractionA, int32 startA, int32 countA,
                 ets_Float2DVec& vecA, ebs_FloatArr& simArrA, ebs_IntArr& idxArrA) const;

  // The record "egc_APhBunchCue" (0x16017).
  static const ebs_ClassId& staticClassId();

 private:
  float dispFastOf(const egc_APhCue& cueA, float fractionA, bool rangeA, int32 startA,
                   int32 countA, ets_Float2DVec& vecA, ebs_FloatArr& simArrA,
                   ebs_IntArr& idxArrA) const;
};

#endif  // TARSEL_GABORCUE_EGC_APHBUNCHCUE_H_
