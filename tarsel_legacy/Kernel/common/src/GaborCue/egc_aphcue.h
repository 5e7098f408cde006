// The magnitude/phase Gabor jet: magnitude and 16-bit phase code per
// coefficient; the magnitude comparison and the phase-sensitive
// displacement estimate.
#ifndef TARSEL_GABORCUE_EGC_APHCUE_H_
#define TARSEL_GABORCUE_EGC_APHCUE_H_

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_abscue.h"

class egc_APhCue : public evc_Cue {
 public:
  egc_APhCue() = default;
  egc_APhCue(const egc_APhCue& cueA) : ert_RefCounted(), evc_Cue() { operator=(cueA); }
  ~egc_APhCue() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  evc_Cue& operator=(const evc_Cue& cueA) override;
  // Exactly a magnitude jet: its sim with this; exactly a magnitude/phase
  // jet: simAbs; else "cannot compare".
  float sim(const evc_Cue& cueA) const override;
  using evc_Cue::sim;
  // egc_dispSim with a magnitude/phase jet of at least this size.
  float disp(const evc_Cue& cueA, ets_Float2DVec& vecA) const override;
  // egc_createTrafo for magnitude/phase cues with this jet's bank.
  ebs_ObjectPtr createTrafo(int32 precisionA) const override;

  virtual egc_APhCue& operator=(const egc_APhCue& cueA);

  // Σ of the magnitudes' products (the partner must not be shorter).
  float simAbs(const egc_APhCue& cueA) const;
  // The normalised magnitude similarity over a range; 0 without energy.
  float simAbsNormed(const egc_APhCue& cueA, int32 startA, int32 countA) const;
  float dispNormed(const egc_APhCue& cueA, int32 startA, int32 countA,
                   ets_Float2DVec& vecA) const;

  void size(int32 sizeA);
  int32 size() const { return sizeE; }
  void normalize();

  // The record "egc_APhCue" (0x16007).
  static const ebs_ClassId& staticClassId();

  egc_GaborParam gaborParamE;
  ebs_AbsPhaseArr valueArrE;
  ebs_AbsPhase* dataE = nullptr;
  int32 sizeE = 0;

 private:
  void checkRange(const egc_APhCue& cueA, int32 startA, int32 countA,
                  const char* signatureA) const;
};

#endif  // TARSEL_GABORCUE_EGC_APHCUE_H_
