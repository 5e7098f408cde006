// Start-up of the estimation library (est): its factory, its registration
// step and its run-once initialiser (after the geometry library's).
#ifndef TARSEL_ESTIMATION_EST_STARTUP_H_
#define TARSEL_ESTIMATION_EST_STARTUP_H_

#include "tarsel_legacy/Kernel/common/src/ebs_classid.h"

// A new linear-estimation result or estimator, regular, sequential or
// square-root filter, LDA or ICA record, support vector machine, its
// training parameters or data, or identity, Gaussian or Fermi kernel; the
// refusals of ebs_refuseCreate ("%u") for the other ids.
ebs_Object* est_create(uint32 classIdA);
void est_register();
void est_init();

#endif  // TARSEL_ESTIMATION_EST_STARTUP_H_
