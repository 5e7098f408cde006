#include "tarsel_legacy/Kernel/common/src/cue/evc_cueimageptr.h"

#include "tarsel_legacy/Kernel/common/src/ert_error.h"

evc_CueImagePtr& evc_CueImagePtr::create(const ebs_ClassId& classIdA) {
  if (!classIdA.isDerivedFrom(evc_CueImage::staticClassId())) {
    throw ert_Error(
        "evc_CueImagePtr& evc_CueImagePtr::create( const ebs_ClassId& classIdA ): classIdA '%s' is "
        "not a cue image",
        classIdA.nameE != nullptr ? classIdA.nameE : "");
  }
  ebs_ObjectPtr::create(classIdA);
  return *this;
}

evc_CueImagePtr& evc_CueImagePtr::share(evc_CueImage* objectA) {
  reset(objectA);
  return *this;
}
