// Start-up of the cluster library (ege): its factory, its registration
// step and its run-once initialiser (after the geometry library's).
#ifndef TARSEL_GRAPH_EGE_STARTUP_H_
#define TARSEL_GRAPH_EGE_STARTUP_H_

#include "tarsel_legacy/Kernel/common/src/ebs_classid.h"

// A new object of one of the classes the library creates; the refusals of
// ebs_refuseCreate for the others.
ebs_Object* ege_create(uint32 classIdA);
void ege_register();
void ege_init();

#endif  // TARSEL_GRAPH_EGE_STARTUP_H_
