// Start-up of the recognition library (vfr): its factory, its registration
// step and its run-once initialiser.
#ifndef TARSEL_FACEFINDER_VFR_STARTUP_H_
#define TARSEL_FACEFINDER_VFR_STARTUP_H_

#include "tarsel_legacy/Kernel/common/src/ebs_classid.h"

// A new object of one of the creatable classes (the recognition cues and
// relators, the cluster relators and the sow-grow clusterers); the
// library's other ids are refused ("not registred" beyond the table,
// otherwise "disabled or not implemented").
ebs_Object* vfr_create(uint32 classIdA);
void vfr_register();
// vbs_init, vfs_init, vde_init, epi_init, erf_init, vbf_init and vpf_init,
// then vfr_register; once per process.
void vfr_init();

#endif  // TARSEL_FACEFINDER_VFR_STARTUP_H_
