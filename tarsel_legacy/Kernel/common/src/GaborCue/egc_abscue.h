// Gabor jets: one coefficient per wave vector of a bank, in bank order.
// egc_AbsCue keeps the magnitudes, egc_APhCue magnitude and phase. Both
// compare by the dot product of their (normalised) magnitudes; the
// magnitude/phase jet also estimates the displacement between two points.
// A containing array or cue image may point a jet's data at one of its own
// jets, so that the cue acts as a view.
#ifndef TARSEL_GABORCUE_EGC_ABSCUE_H_
#define TARSEL_GABORCUE_EGC_ABSCUE_H_

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_gaborparam.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_cue.h"
#include "tarsel_legacy/Kernel/common/src/ebs_absphasearr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"

class egc_APhCue;

class egc_AbsCue : public evc_Cue {
 public:
  egc_AbsCue() = default;
  egc_AbsCue(const egc_AbsCue& cueA) : ert_RefCounted(), evc_Cue() { operator=(cueA); }
  ~egc_AbsCue() override = default;

  // Magnitude jets (and derived) copied, magnitude/phase jets converted.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, "gabor param ref = ", "size = ", the values.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  evc_Cue& operator=(const evc_Cue& cueA) override;
  // Exactly a magnitude jet: the dot product; exactly a magnitude/phase
  // jet: the overload below; else "cannot compare". A shorter partner is
  // refused ("differ in size").
  float sim(const evc_Cue& cueA) const override;
  using evc_Cue::sim;
  float sim(const egc_APhCue& cueA) const;
  // egc_createTrafo for magnitude cues with this jet's bank.
  ebs_ObjectPtr createTrafo(int32 precisionA) const override;

  virtual egc_AbsCue& operator=(const egc_AbsCue& cueA);

  // Resizes the own storage and points the data at it.
  void size(int32 sizeA);
  int32 size() const { return sizeE; }
  // Unit Euclidean length (unchanged when all are 0).
  void normalize();

  // The record "egc_AbsCue" (0x16006).
  static const ebs_ClassId& staticClassId();

  egc_GaborParam gaborParamE;
  ebs_FloatArr valueArrE;
  float* dataE = nullptr;
  int32 sizeE = 0;
};

#endif  // TARSEL_GABORCUE_EGC_ABSCUE_H_
