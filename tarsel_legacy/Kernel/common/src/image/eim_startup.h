// Start-up of the image library (eim): its factory, its registration step
// and its run-once initialiser (after the geometry and bitmap libraries').
#ifndef TARSEL_IMAGE_EIM_STARTUP_H_
#define TARSEL_IMAGE_EIM_STARTUP_H_

#include "tarsel_legacy/Kernel/common/src/ebs_classid.h"

// A new object of one of the classes the library creates; the refusals of
// ebs_refuseCreate for the others.
ebs_Object* eim_create(uint32 classIdA);
void eim_register();
void eim_init();

#endif  // TARSEL_IMAGE_EIM_STARTUP_H_
