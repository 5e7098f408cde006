// A graph node's network that scores magnitude jets: the similarity of a
// jet is the first output of the network fed with its magnitudes (phases
// of magnitude/phase jets are dropped), unchanged.
#ifndef TARSEL_GABORCUE_EGC_ABSNETCUE_H_
#define TARSEL_GABORCUE_EGC_ABSNETCUE_H_

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_gaborparam.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_cue.h"
#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"

class egc_AbsNetCue : public evc_Cue {
 public:
  egc_AbsNetCue() = default;
  egc_AbsNetCue(const egc_AbsNetCue& cueA) : ert_RefCounted(), evc_Cue() { operator=(cueA); }
  ~egc_AbsNetCue() override = default;

  // Network cues (and derived) only.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.00, "gabor param = ", "net ref = "; reading refuses a
  // reference to anything but a network.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  evc_Cue& operator=(const evc_Cue& cueA) override;
  // Exactly a magnitude jet (its values seen in place) or a magnitude/phase
  // jet (its magnitudes copied): the network's first output; another class
  // "cannot compare".
  float sim(const evc_Cue& cueA) const override;
  using evc_Cue::sim;
  // egc_createTrafo for magnitude jets with this cue's bank.
  ebs_ObjectPtr createTrafo(int32 precisionA) const override;

  // Copies the bank and the network reference.
  virtual egc_AbsNetCue& operator=(const egc_AbsNetCue& cueA);

  // The record "egc_AbsNetCue" (0x16014).
  static const ebs_ClassId& staticClassId();

  egc_GaborParam gaborParamE;
  ebs_ObjectRef netRefE;
  // The network's input: a view of a magnitude jet's values or a copy of
  // a magnitude/phase jet's magnitudes.
  mutable ebs_FloatArr workArrE;
};

#endif  // TARSEL_GABORCUE_EGC_ABSNETCUE_H_
