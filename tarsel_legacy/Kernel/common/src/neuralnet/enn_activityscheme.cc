/*
 * Copies, compares and stores the plain values of an activity scheme. Assignment from a general
 * object first passes a class check and then goes through the typed assignment. Writing and
 * reading run through the same sequence of base part, version and fields, so a change on one side
 * needs the same change on the other.
 */
#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_activityscheme.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

namespace {
constexpr int32 activitySchemeVersionE = 100;
}  // namespace

const ebs_ClassId& enn_ActivityScheme::staticClassId() { return enn_classIdArr[0x0B]; }

ebs_Object& enn_ActivityScheme::operator=(const ebs_Object& objectA) {
  // ebs_assignable yields the typed reference that makes overload resolution pick the typed
  // assignment; with a plain ebs_Object& this method would call itself without end.
  operator=(ebs_assignable<enn_ActivityScheme>(
      objectA, "ebs_Object& enn_ActivityScheme::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

enn_ActivityScheme& enn_ActivityScheme::operator=(const enn_ActivityScheme& schemeA) {
  posDistanceE = schemeA.posDistanceE;
  negDistanceE = schemeA.negDistanceE;
  patternTypeE = schemeA.patternTypeE;
  positionsE = schemeA.positionsE;
  borderDistanceE = schemeA.borderDistanceE;
  return *this;
}

bool enn_ActivityScheme::operator==(const ebs_Object& objectA) const {
  const enn_ActivityScheme* otherL = ebs_sameClass(objectA, *this);
  // The null test comes first because the comparisons after it read through otherL. Floats compare
  // exactly, so a NaN distance makes a scheme unequal even to itself.
  return otherL != nullptr && posDistanceE == otherL->posDistanceE &&
         negDistanceE == otherL->negDistanceE && patternTypeE == otherL->patternTypeE &&
         positionsE == otherL->positionsE && borderDistanceE == otherL->borderDistanceE;
}

esm_OutStream& enn_ActivityScheme::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, staticClassId(), activitySchemeVersionE, false);
  evc_writeField(outA, "pos distance =    ", posDistanceE);
  evc_writeField(outA, "neg distance =    ", negDistanceE);
  evc_writeField(outA, "pattern type =    ", patternTypeE);
  evc_writeField(outA, "positions =        ", positionsE);
  evc_writeField(outA, "border distance = ", borderDistanceE);
  return outA;
}

esm_InStream& enn_ActivityScheme::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ebs_version(inA, staticClassId(), activitySchemeVersionE, false);
  evc_readField(inA, "pos distance =", posDistanceE);
  evc_readField(inA, "neg distance =", negDistanceE);
  evc_readField(inA, "pattern type =", patternTypeE);
  evc_readField(inA, "positions =", positionsE);
  evc_readField(inA, "border distance =", borderDistanceE);
  return inA;
}
