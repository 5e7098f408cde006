// Start-up of the geometry library (ets): its factory, its registration
// step and its run-once initialiser (the object model's first).
#ifndef TARSEL_GEOMETRY_ETS_STARTUP_H_
#define TARSEL_GEOMETRY_ETS_STARTUP_H_

#include "tarsel_legacy/Kernel/common/src/ebs_classid.h"

// A new object of one of the classes the library creates; the refusals of
// ebs_refuseCreate for the others.
ebs_Object* ets_create(uint32 classIdA);
void ets_register();
void ets_init();

#endif  // TARSEL_GEOMETRY_ETS_STARTUP_H_
