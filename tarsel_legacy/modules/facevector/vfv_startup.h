// The factory and registration step of the feature-vector library; its
// initialiser stays with the start-up of the whole library
// (tarsel_legacy/modules/toolkit).
#ifndef TARSEL_FACEVECTOR_VFV_STARTUP_H_
#define TARSEL_FACEVECTOR_VFV_STARTUP_H_

#include "tarsel_legacy/Kernel/common/src/ebs_classid.h"

// A new object of one of the creatable classes (the cue record, the two
// cue models, the Gabor kernel and the four creators); the abstract cue
// model and creator and the placeholder are refused ("disabled or not
// implemented"), ids beyond the table too ("not registred").
ebs_Object* vfv_create(uint32 classIdA);
void vfv_register();

#endif  // TARSEL_FACEVECTOR_VFV_STARTUP_H_
