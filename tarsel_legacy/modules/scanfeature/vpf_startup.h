// Start-up of the scan-feature library (vpf): its factory and its
// registration step. Its run-once initialiser, vpf_init, stays with the
// toolkit's start-up (qsd_startup.h) because it first brings up the
// bit-feature library.
#ifndef TARSEL_SCANFEATURE_VPF_STARTUP_H_
#define TARSEL_SCANFEATURE_VPF_STARTUP_H_

#include "tarsel_legacy/Kernel/common/src/ebs_classid.h"

// A new object of one of the creatable classes; the refusals of
// ebs_refuseCreate for the abstract classes and those still to come.
ebs_Object* vpf_create(uint32 classIdA);
void vpf_register();

#endif  // TARSEL_SCANFEATURE_VPF_STARTUP_H_
