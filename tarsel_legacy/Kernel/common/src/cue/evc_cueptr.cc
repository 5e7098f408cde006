#include "tarsel_legacy/Kernel/common/src/cue/evc_cueptr.h"

#include "tarsel_legacy/Kernel/common/src/ert_error.h"

evc_CuePtr& evc_CuePtr::create(const ebs_ClassId& classIdA) {
  if (!classIdA.isDerivedFrom(evc_Cue::staticClassId())) {
    throw ert_Error(
        "evc_CuePtr& evc_CuePtr::create( const ebs_ClassId& classIdA ): classIdA '%s' is "
        "not a cue",
        classIdA.nameE != nullptr ? classIdA.nameE : "");
  }
  ebs_ObjectPtr::create(classIdA);
  return *this;
}

evc_CuePtr& evc_CuePtr::share(evc_Cue* objectA) {
  reset(objectA);
  return *this;
}
