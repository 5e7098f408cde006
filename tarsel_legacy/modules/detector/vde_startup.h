// The factory and registration step of the detector library; its
// initialiser, which first brings up the module library, stays with the
// start-up of the whole library (tarsel_legacy/modules/toolkit).
#ifndef TARSEL_DETECTOR_VDE_STARTUP_H_
#define TARSEL_DETECTOR_VDE_STARTUP_H_

#include "tarsel_legacy/Kernel/common/src/ebs_classid.h"

// Creates detection records and arrays, the composite local detectors,
// the linear pose estimator, the graph merger and the reference distance;
// the library's other ids are refused ("not registred" beyond the table,
// otherwise "disabled or not implemented").
ebs_Object* vde_create(uint32 classIdA);
void vde_register();

#endif  // TARSEL_DETECTOR_VDE_STARTUP_H_
