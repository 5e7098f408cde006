// Start-up of the processing-module library (epi): its factory, its
// registration step and its run-once initialiser (after the Gabor-cue and
// the cascade-feature libraries').
#ifndef TARSEL_PROCESSING_EPI_STARTUP_H_
#define TARSEL_PROCESSING_EPI_STARTUP_H_

#include "tarsel_legacy/Kernel/common/src/ebs_classid.h"

// A new object of one of the creatable classes; the refusals of
// ebs_refuseCreate for the others.
ebs_Object* epi_create(uint32 classIdA);
void epi_register();
void epi_init();

#endif  // TARSEL_PROCESSING_EPI_STARTUP_H_
