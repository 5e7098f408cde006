/*
 * Gives feature-vector creators their common access to a cue model: cueDimension asks whatever
 * model the subclass returns from cueModel, and vfv_cueModelOf turns a stored reference into a
 * model or throws under the caller's signature.
 */
#include "tarsel_legacy/modules/facevector/vfv_cuemodelfvc.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

const ebs_ClassId& vfv_CueModelFvc::staticClassId() { return vfv_classIdArr[0x04]; }

ebs_Object& vfv_CueModelFvc::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vfv_CueModelFvc>(
      objectA, "ebs_Object& vfv_CueModelFvc::operator=( const ebs_Object& objectA ) : "));
}

bool vfv_CueModelFvc::operator==(const ebs_Object& objectA) const {
  // Exact class ids are compared; the cue models play no part.
  return objectA.classId().idE == classId().idE;
}

vfv_CueModelFvc& vfv_CueModelFvc::operator=(const vfv_CueModelFvc&) { return *this; }

int32 vfv_CueModelFvc::cueDimension(int32 indexA) const {
  // The creator's model is otherwise used unchecked; without one (or with
  // another object) it would be called through a null pointer.
  const auto* modelL = dynamic_cast<const vfv_CueModel*>(cueModel());
  if (modelL == nullptr) {
    throw ert_Error("%s:\ncue model missing", "int32 vfv_CueModelFvc::cueDimension( int32 indexA ) const");
  }
  return modelL->cueDimension(indexA);
}

const vfv_CueModel& vfv_cueModelOf(const ebs_ObjectRef& refA, const char* signatureA) {
  // Tested first for its own message: the cast of a null pointer would end in "invalid cue model".
  if (refA.empty()) throw ert_Error("%s:\ncue model missing", signatureA);
  const auto* modelL = dynamic_cast<const vfv_CueModel*>(refA.ptrE.get());
  if (modelL == nullptr || !modelL->isA(vfv_CueModel::staticClassId())) {
    throw ert_Error("%s:\ninvalid cue model", signatureA);
  }
  // Refers to the object |refA| holds, so |refA| must keep it while the result is in use.
  return *modelL;
}
