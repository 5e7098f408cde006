// A cue over a packed cue array owned by the caller (not copied, not
// stored): compared through evc_sim.
#ifndef TARSEL_CUE_EVC_EXTCUE_H_
#define TARSEL_CUE_EVC_EXTCUE_H_

#include "tarsel_legacy/Kernel/common/src/cue/evc_cue.h"

class evc_ExtCue : public evc_Cue {
 public:
  evc_ExtCue() = default;
  evc_ExtCue(const evc_ExtCue&) : ert_RefCounted(), evc_Cue() {}
  ~evc_ExtCue() override = default;

  // External cues (and derived) only; nothing is copied.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header and version 1.00.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  evc_Cue& operator=(const evc_Cue& cueA) override;
  // evc_sim of the two arrays, each sized by its word 0; another class, or
  // a cue without array, throws.
  float sim(const evc_Cue& cueA) const override;
  using evc_Cue::sim;

  evc_ExtCue& operator=(const evc_ExtCue&) { return *this; }

  // Attaches the caller's array (word 0 its size in bytes), or detaches it.
  void array(const uint32* arrA) { arrE = arrA; }
  const uint32* array() const { return arrE; }
  // Word 0 / 4 of the array; 0 without one.
  int32 arrSize() const;

  // The record "evc_ExtCue" (0x15014).
  static const ebs_ClassId& staticClassId();

 private:
  const uint32* arrE = nullptr;
};

// |cueA| as an external cue with an array, else the error with |signatureA|.
const evc_ExtCue& evc_extCueOf(const evc_Cue& cueA, const char* signatureA);

#endif  // TARSEL_CUE_EVC_EXTCUE_H_
