// A cue made of several cues of one person (for example from several
// images): compared by the best similarity of any of its members.
#ifndef TARSEL_FACEFINDER_VFR_GROUPCUE_H_
#define TARSEL_FACEFINDER_VFR_GROUPCUE_H_

#include "tarsel_legacy/Kernel/common/src/cue/evc_cuecollection.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectarr.h"

class vfr_GroupCue : public evc_CueCollection {
 public:
  vfr_GroupCue() = default;
  vfr_GroupCue(const vfr_GroupCue& cueA) : ert_RefCounted(), evc_CueCollection() {
    operator=(cueA);
  }
  ~vfr_GroupCue() override = default;

  // This class and derived ones only; the members are cloned.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Version 1.00 and "cue arr = "; reading refuses members that are no
  // cues and then leaves the group as it was.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  evc_Cue& operator=(const evc_Cue& cueA) override;
  evc_CueCollection& operator=(const evc_CueCollection& cueA) override;
  // The largest member similarity (with every member of another group, or
  // with a single cue), never below 0; 0 for an empty group.
  float sim(const evc_Cue& cueA) const override;
  int32 size() const override { return cueArrE.size(); }
  // An index outside the array, or an empty slot, throws.
  const evc_Cue& cue(int32 indexA) const override;
  using evc_CueCollection::operator=;

  virtual vfr_GroupCue& operator=(const vfr_GroupCue& cueA);

  // The record "vfr_GroupCue" (0x401017).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectArr cueArrE;
};

// |objectA| as a group cue; null when it is none.
const vfr_GroupCue* vfr_asGroupCue(const ebs_Object& objectA);

#endif  // TARSEL_FACEFINDER_VFR_GROUPCUE_H_
