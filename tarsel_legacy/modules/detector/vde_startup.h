// Start-up of the detector library (vde): its factory, its registration
// step and its run-once initialiser.
#ifndef TARSEL_DETECTOR_VDE_STARTUP_H_
#define TARSEL_DETECTOR_VDE_STARTUP_H_

#include "tarsel_legacy/Kernel/common/src/ebs_classid.h"

// Creates detection records and arrays, the composite local detectors,
// the linear pose estimator, the graph merger and the reference distance;
// the library's other ids are refused ("not registred" beyond the table,
// otherwise "disabled or not implemented").
ebs_Object* vde_create(uint32 classIdA);
void vde_register();
// egp_init, eim_init, epi_init and vbs_init, then vde_register; once per
// process.
void vde_init();

#endif  // TARSEL_DETECTOR_VDE_STARTUP_H_
