// Start-up of the bit-feature library (vbf): its factory and its
// registration step. Its run-once initialiser, vbf_init, stays with the
// toolkit's start-up (qsd_startup.h) because it first brings up the
// detector library, whose initialiser lives there.
#ifndef TARSEL_BITFEATURE_VBF_STARTUP_H_
#define TARSEL_BITFEATURE_VBF_STARTUP_H_

#include "tarsel_legacy/Kernel/common/src/ebs_classid.h"

// A new object of one of the creatable classes; the refusals of
// ebs_refuseCreate for the abstract classes and those still to come.
ebs_Object* vbf_create(uint32 classIdA);
void vbf_register();

#endif  // TARSEL_BITFEATURE_VBF_STARTUP_H_
