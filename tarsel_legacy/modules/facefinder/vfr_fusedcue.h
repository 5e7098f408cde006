// A cue that bundles one cue per fused converter; compared member by
// member, and exported as one packed block.
//
// Export form (32-bit words): 0 size in bytes, 1 class id (0x40101E), 2 0,
// 3 the number of members, 4 a check word that makes all words sum to
// 0xFFFFFFFF, then the members' exports one after another.
#ifndef TARSEL_FACEFINDER_VFR_FUSEDCUE_H_
#define TARSEL_FACEFINDER_VFR_FUSEDCUE_H_

#include "tarsel_legacy/Kernel/common/src/cue/evc_cue.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectarr.h"

class vfr_FusedCue : public evc_Cue {
 public:
  vfr_FusedCue() = default;
  vfr_FusedCue(const vfr_FusedCue& cueA) : ert_RefCounted(), evc_Cue() { operator=(cueA); }
  ~vfr_FusedCue() override = default;

  // This class and derived ones only; the members are cloned.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Version 1.00 and "cue arr = "; reading refuses members that are no
  // cues and then leaves the cue as it was.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  evc_Cue& operator=(const evc_Cue& cueA) override;
  // 5 + the members' export sizes, in words.
  int32 exportArrSize() const override;
  int32 exportArr(uint32* arrA, int32 arrSizeA) const override;
  // The mean over the common members of their sim; 0 without any.
  float sim(const evc_Cue& cueA) const override;
  using evc_Cue::operator=;

  virtual vfr_FusedCue& operator=(const vfr_FusedCue& cueA);

  int32 size() const { return cueArrE.size(); }
  // An index outside the array, or an empty slot, throws.
  const evc_Cue& cue(int32 indexA) const;

  // The record "vfr_FusedCue" (0x40101E).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectArr cueArrE;
};

// |cueA| as a fused cue; null when it is none.
const vfr_FusedCue* vfr_asFusedCue(const ebs_Object& objectA);

#endif  // TARSEL_FACEFINDER_VFR_FUSEDCUE_H_
