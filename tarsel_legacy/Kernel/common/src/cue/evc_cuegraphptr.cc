#include "tarsel_legacy/Kernel/common/src/cue/evc_cuegraphptr.h"

#include "tarsel_legacy/Kernel/common/src/ert_error.h"

evc_CueGraphPtr& evc_CueGraphPtr::create(const ebs_ClassId& classIdA) {
  if (!classIdA.isDerivedFrom(evc_CueGraph::staticClassId())) {
    throw ert_Error(
        "evc_CueGraphPtr& evc_CueGraphPtr::create( const ebs_ClassId& classIdA ): classIdA '%s' is "
        "not a cue graph",
        classIdA.nameE != nullptr ? classIdA.nameE : "");
  }
  ebs_ObjectPtr::create(classIdA);
  return *this;
}

evc_CueGraphPtr& evc_CueGraphPtr::share(evc_CueGraph* objectA) {
  reset(objectA);
  return *this;
}
