// Start-up of the scan-feature library (vpf): its factory, its registration
// step and its run-once initialiser.
#ifndef TARSEL_SCANFEATURE_VPF_STARTUP_H_
#define TARSEL_SCANFEATURE_VPF_STARTUP_H_

#include "tarsel_legacy/Kernel/common/src/ebs_classid.h"

// A new object of one of the creatable classes; the refusals of
// ebs_refuseCreate for the abstract classes and those still to come.
ebs_Object* vpf_create(uint32 classIdA);
void vpf_register();
// vbf_init, then vpf_register; once per process.
void vpf_init();

#endif  // TARSEL_SCANFEATURE_VPF_STARTUP_H_
