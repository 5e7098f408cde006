/*
 * Supplies the behaviour a cue class inherits for operations it does not override. Export, import
 * and the comparisons throw ert_NotImplementedError, while assignment does nothing and createTrafo
 * returns an empty pointer. The last function turns a plain object pointer into a cue pointer for
 * callers that hold objects of unknown class.
 */
#include "tarsel_legacy/Kernel/common/src/cue/evc_cue.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

const ebs_ClassId& evc_Cue::staticClassId() { return evc_classIdArr[0x01]; }

evc_Cue& evc_Cue::operator=(const evc_Cue&) { return *this; }

int32 evc_Cue::exportArrSize() const {
  // classId() is virtual, so the text names the concrete class: a float cue without an export is
  // reported as 'evc_FloatCue'.
  throw ert_NotImplementedError(
      "int32 evc_Cue::exportArrSize() const:\nFunction is not implemented in '%s'\n",
      classId().nameE);
}

int32 evc_Cue::exportArr(uint32*, int32) const {
  throw ert_NotImplementedError(
      "int32 evc_Cue::exportArr( uint32* arrA, int32 arrSizeA ) const:\nFunction is not "
      "implemented in '%s'\n",
      classId().nameE);
}

int32 evc_Cue::importArr(const uint32*, int32) {
  throw ert_NotImplementedError(
      "int32 evc_Cue::importArr( const uint32* arrA, int32 arrSizeA ):\nFunction is not "
      "implemented in '%s'\n",
      classId().nameE);
}

float evc_Cue::sim(const evc_Cue& cueA) const {
  // Both classes are named because the two cues may differ in kind.
  throw ert_NotImplementedError(
      "float evc_Cue::sim( const evc_Cue& cueA ) const: cue '%s' cannot compute similarity to "
      "'%s'; function is not implemented",
      classId().nameE, cueA.classId().nameE);
}

float evc_Cue::disp(const evc_Cue& cueA, ets_Float2DVec&) const {
  throw ert_NotImplementedError(
      "float evc_Cue::disp( const evc_Cue& cueA, ets_Float2DVec& vecA ) const: cue '%s' cannot "
      "compute disparity to '%s'; function is not implemented",
      classId().nameE, cueA.classId().nameE);
}

void evc_Cue::vec(const evc_Cue& cueA, ets_FloatVec&) const {
  throw ert_NotImplementedError(
      "void evc_Cue::vec( const evc_Cue& cueA, ets_FloatVec& vecA ) const: cue '%s' cannot "
      "compute vector relation to '%s'; function is not implemented",
      classId().nameE, cueA.classId().nameE);
}

// An empty pointer tests false, so a caller can ask for a transform without having to catch an
// error.
ebs_ObjectPtr evc_Cue::createTrafo(int32) const { return ebs_ObjectPtr(); }

// A null argument gives null as well, so one test on the result rejects both an empty slot and a
// foreign object; evc_CueArr depends on this.
const evc_Cue* evc_asCue(const ebs_Object* objectA) {
  // By the class itself, not by its record: the fused cue is registered
  // under the module base, yet a converter wraps it like any cue.
  return dynamic_cast<const evc_Cue*>(objectA);
}
