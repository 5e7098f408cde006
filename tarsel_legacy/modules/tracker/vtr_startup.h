// Start-up of the tracker library (vtr): its factory, its registration
// step and its run-once initialiser.
#ifndef TARSEL_TRACKER_VTR_STARTUP_H_
#define TARSEL_TRACKER_VTR_STARTUP_H_

#include "tarsel_legacy/Kernel/common/src/ebs_classid.h"

// A new object of one of the concrete tracker classes; the abstract ids
// are refused ("disabled or not implemented").
ebs_Object* vtr_create(uint32 classIdA);
void vtr_register();
// epi_init, egc_init and vde_init, then vtr_register; once per process.
void vtr_init();

#endif  // TARSEL_TRACKER_VTR_STARTUP_H_
