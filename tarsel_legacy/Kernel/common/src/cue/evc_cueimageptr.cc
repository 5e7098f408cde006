/*
 * create() tests the class at run time, while share() relies on its parameter type; the
 * static_cast in cueImage() depends on both.
 */
#include "tarsel_legacy/Kernel/common/src/cue/evc_cueimageptr.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_cueptr.h"

evc_CueImagePtr& evc_CueImagePtr::create(const ebs_ClassId& classIdA) {
  evc_checkPtrClass(classIdA, evc_CueImage::staticClassId(),
                    "evc_CueImagePtr& evc_CueImagePtr::create( const ebs_ClassId& classIdA )",
                    "a cue image");
  ebs_ObjectPtr::create(classIdA);
  return *this;
}

evc_CueImagePtr& evc_CueImagePtr::share(evc_CueImage* objectA) {
  reset(objectA);
  return *this;
}
