/*
 * Supplies the default relation between cues by delegation: whole cues are related by the first
 * cue's own operations, packed ones by evc_sim(). It keeps no state, so the assignment has nothing
 * to copy.
 */
#include "tarsel_legacy/Kernel/common/src/cue/evc_relator.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_sim.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& evc_Relator::staticClassId() { return evc_classIdArr[0x04]; }

evc_Relator& evc_Relator::operator=(const evc_Relator&) { return *this; }

bool evc_Relator::isCue1Class(const ebs_ClassId& cidA) const {
  return cidA.isDerivedFrom(evc_Cue::staticClassId());
}

bool evc_Relator::isCue2Class(const ebs_ClassId& cidA) const {
  return cidA.isDerivedFrom(evc_Cue::staticClassId());
}

float evc_Relator::sim(const uint32* arr1A, int32 arr1SizeA, const uint32* arr2A,
                       int32 arr2SizeA) const {
  return evc_sim(arr1A, arr1SizeA, arr2A, arr2SizeA);
}

float evc_Relator::sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const {
  // The first cue is asked and the second is its argument, so operand order decides whose measure
  // applies.
  return cue1A.sim(cue2A);
}

float evc_Relator::disp(const evc_Cue& cue1A, const evc_Cue& cue2A, ets_Float2DVec& vecA) const {
  return cue1A.disp(cue2A, vecA);
}

void evc_Relator::vec(const evc_Cue& cue1A, const evc_Cue& cue2A, ets_FloatVec& vecA) const {
  cue1A.vec(cue2A, vecA);
}

// hasImageStamp() is false in this class, so the 0 returned by both overloads carries no
// information.
uint32 evc_Relator::imageStamp(const uint32*, int32) const { return 0; }

uint32 evc_Relator::imageStamp(const evc_Cue&) const { return 0; }
