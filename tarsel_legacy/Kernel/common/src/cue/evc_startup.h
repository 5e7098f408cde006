// Start-up of the cue library (evc): its factory, its registration step
// and its run-once initialiser (after the image and graph libraries').
#ifndef TARSEL_CUE_EVC_STARTUP_H_
#define TARSEL_CUE_EVC_STARTUP_H_

#include "tarsel_legacy/Kernel/common/src/ebs_classid.h"

// A new relator, cue graph, cue array, graph-image relator, id, float,
// compact, object or external cue, or one of the other relators; the
// refusals of ebs_refuseCreate ("%u") for the other ids.
ebs_Object* evc_create(uint32 classIdA);
void evc_register();
void evc_init();

#endif  // TARSEL_CUE_EVC_STARTUP_H_
