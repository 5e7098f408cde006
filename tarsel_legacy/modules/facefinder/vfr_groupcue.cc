/*
 * Compares a set of cues with another cue by trying the pairs and keeping the highest similarity.
 * The array can hold objects of other classes, so cue() is the checked way to a member; both sim
 * and read go through it, which lets a bad element end in an error instead of a wrong cast.
 */
#include "tarsel_legacy/modules/facefinder/vfr_groupcue.h"

#include <algorithm>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

const ebs_ClassId& vfr_GroupCue::staticClassId() { return vfr_classIdArr[0x17]; }

// Both the class record and the C++ type must agree, so callers can use the pointer without a
// further check.
const vfr_GroupCue* vfr_asGroupCue(const ebs_Object& objectA) {
  return objectA.classId().isDerivedFrom(vfr_GroupCue::staticClassId())
             ? dynamic_cast<const vfr_GroupCue*>(&objectA)
             : nullptr;
}

ebs_Object& vfr_GroupCue::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<vfr_GroupCue>(
      objectA, "ebs_Object& vfr_GroupCue::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

evc_Cue& vfr_GroupCue::operator=(const evc_Cue& cueA) {
  // The cast selects the overload for ebs_Object, which checks the class at run time.
  operator=(static_cast<const ebs_Object&>(cueA));
  return *this;
}

evc_CueCollection& vfr_GroupCue::operator=(const evc_CueCollection& cueA) {
  operator=(static_cast<const ebs_Object&>(cueA));
  return *this;
}

vfr_GroupCue& vfr_GroupCue::operator=(const vfr_GroupCue& cueA) {
  if (&cueA != this) cueArrE = cueA.cueArrE;
  return *this;
}

esm_OutStream& vfr_GroupCue::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, 100);
  evc_writeField(outA, "cue arr = ", cueArrE);
  return outA;
}

esm_InStream& vfr_GroupCue::read(esm_InStream& inA) {
  vfr_GroupCue readL;
  evc_readHeader(inA, readL, 100);
  evc_readField(inA, "cue arr =", readL.cueArrE);
  // Called for its check alone: cue() throws on an unusable element before this object is touched.
  for (int32 i = 0; i < readL.size(); ++i) readL.cue(i);
  operator=(readL);
  return inA;
}

// The elements are otherwise taken as cues unchecked; an index outside the
// array or an element of another class is refused rather than read.
const evc_Cue& vfr_GroupCue::cue(int32 indexA) const {
  // The index is tested before the array is accessed; an empty slot yields null through the cast
  // as well.
  const evc_Cue* cueL =
      indexA >= 0 && indexA < cueArrE.size() ? dynamic_cast<const evc_Cue*>(cueArrE[indexA]) : nullptr;
  if (cueL == nullptr) {
    throw ert_RangeError(
        "const evc_Cue& vfr_GroupCue::cue( int32 indexA ) const: no cue at index %i of %i", indexA,
        cueArrE.size());
  }
  return *cueL;
}

float vfr_GroupCue::sim(const evc_Cue& cueA) const {
  // Starting at 0 sets the floor: member values -0.2 and 0.4 give 0.4, but -0.2 and -0.1 give 0.
  float bestL = 0.0f;
  const vfr_GroupCue* otherL = vfr_asGroupCue(cueA);
  for (int32 i = 0; i < size(); ++i) {
    if (otherL == nullptr) {
      bestL = std::max(bestL, cue(i).sim(cueA));
      continue;
    }
    // Groups of 2 and 3 members take 6 comparisons.
    for (int32 j = 0; j < otherL->size(); ++j) bestL = std::max(bestL, cue(i).sim(otherL->cue(j)));
  }
  return bestL;
}
