// Start-up of the Gabor-cue library (egc): its factory, its registration
// step and its run-once initialiser (after the cue library's and the
// network library's).
#ifndef TARSEL_GABORCUE_EGC_STARTUP_H_
#define TARSEL_GABORCUE_EGC_STARTUP_H_

#include "tarsel_legacy/Kernel/common/src/ebs_classid.h"

// A new object of every class of the library but egc_NoClass (ids 0x16001
// … 0x16022); the refusals of ebs_refuseCreate ("%u") for the other ids.
ebs_Object* egc_create(uint32 classIdA);
void egc_register();
void egc_init();

#endif  // TARSEL_GABORCUE_EGC_STARTUP_H_
