// Start-up of the cascade-feature library (erf): its factory, its
// registration step and its run-once initialiser (after the image and the
// geometry libraries').
#ifndef TARSEL_CASCADEFEATURE_ERF_STARTUP_H_
#define TARSEL_CASCADEFEATURE_ERF_STARTUP_H_

#include "tarsel_legacy/Kernel/common/src/ebs_classid.h"

// A new object of one of the creatable classes; the refusals of
// ebs_refuseCreate for the abstract classes and the placeholders.
ebs_Object* erf_create(uint32 classIdA);
void erf_register();
void erf_init();

#endif  // TARSEL_CASCADEFEATURE_ERF_STARTUP_H_
