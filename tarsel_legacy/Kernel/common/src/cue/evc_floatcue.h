// A float feature vector compared by its dot product with another one,
// mapped through the logistic curve.
#ifndef TARSEL_CUE_EVC_FLOATCUE_H_
#define TARSEL_CUE_EVC_FLOATCUE_H_

#include "tarsel_legacy/Kernel/common/src/cue/evc_cue.h"

class evc_FloatCue : public evc_Cue {
 public:
  evc_FloatCue() = default;
  evc_FloatCue(const evc_FloatCue& cueA) : ert_RefCounted(), evc_Cue() { operator=(cueA); }
  ~evc_FloatCue() override = default;

  // Float cues (and derived) only.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.02, "vec = ", "format id = ", "fermi center = ",
  // "fermi factor = "; files before 1.01 (1.02) keep the default format id
  // (fermi fields).
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override { vecE.free(); }

  evc_Cue& operator=(const evc_Cue& cueA) override;
  int32 formatId() const override { return formatIdE; }
  // With a float cue of the same format: evc_sigmoid( F0 · (r - C0) ) of
  // the dot product r (over the shorter length, divided by the longer
  // vector's norm over that length when the lengths differ: 0 when that
  // norm is 0).
  float sim(const evc_Cue& cueA) const override;
  // The element-wise products over the shorter length.
  void vec(const evc_Cue& cueA, ets_FloatVec& vecA) const override;
  using evc_Cue::vec;

  evc_FloatCue& operator=(const evc_FloatCue& cueA);

  // The record "evc_FloatCue" (0x1500F).
  static const ebs_ClassId& staticClassId();

  int32 formatIdE = 0;
  float fermiCenterE = 0.0f;
  float fermiFactorE = 20.0f;
  ets_FloatVec vecE;

 private:
  const evc_FloatCue& comparable(const evc_Cue& cueA, const char* signatureA) const;
};

#endif  // TARSEL_CUE_EVC_FLOATCUE_H_
