/*
 * Restricts counted pointers to one family of classes: the class is tested before the generic
 * create() runs, so a refused class leaves the held object in place.
 */
#include "tarsel_legacy/Kernel/common/src/cue/evc_cueptr.h"

#include "tarsel_legacy/Kernel/common/src/ert_error.h"

void evc_checkPtrClass(const ebs_ClassId& classIdA, const ebs_ClassId& baseA,
                       const char* signatureA, const char* whatA) {
  if (classIdA.isDerivedFrom(baseA)) return;
  // A class record without a name prints as '', since %s must not be given a null.
  throw ert_Error("%s: classIdA '%s' is not %s", signatureA,
                  classIdA.nameE != nullptr ? classIdA.nameE : "", whatA);
}

evc_CuePtr& evc_CuePtr::create(const ebs_ClassId& classIdA) {
  evc_checkPtrClass(classIdA, evc_Cue::staticClassId(),
                    "evc_CuePtr& evc_CuePtr::create( const ebs_ClassId& classIdA )", "a cue");
  ebs_ObjectPtr::create(classIdA);
  return *this;
}

evc_CuePtr& evc_CuePtr::share(evc_Cue* objectA) {
  reset(objectA);
  return *this;
}
