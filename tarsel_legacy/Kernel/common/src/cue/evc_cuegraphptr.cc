/*
 * Restricts a generic counted pointer to cue graphs. cueGraph() casts without a check, so both
 * ways of filling the pointer here must admit nothing else.
 */
#include "tarsel_legacy/Kernel/common/src/cue/evc_cuegraphptr.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_cueptr.h"

evc_CueGraphPtr& evc_CueGraphPtr::create(const ebs_ClassId& classIdA) {
  // Must come first: a throw here leaves the held object in place.
  evc_checkPtrClass(classIdA, evc_CueGraph::staticClassId(),
                    "evc_CueGraphPtr& evc_CueGraphPtr::create( const ebs_ClassId& classIdA )",
                    "a cue graph");
  ebs_ObjectPtr::create(classIdA);
  return *this;
}

evc_CueGraphPtr& evc_CueGraphPtr::share(evc_CueGraph* objectA) {
  reset(objectA);
  return *this;
}
