// Start-up of the bit-feature library (vbf): its factory, its registration
// step and its run-once initialiser.
#ifndef TARSEL_BITFEATURE_VBF_STARTUP_H_
#define TARSEL_BITFEATURE_VBF_STARTUP_H_

#include "tarsel_legacy/Kernel/common/src/ebs_classid.h"

// A new object of one of the creatable classes; the refusals of
// ebs_refuseCreate for the abstract classes and those still to come.
ebs_Object* vbf_create(uint32 classIdA);
void vbf_register();
// eim_init and vde_init, then vbf_register; once per process.
void vbf_init();

#endif  // TARSEL_BITFEATURE_VBF_STARTUP_H_
