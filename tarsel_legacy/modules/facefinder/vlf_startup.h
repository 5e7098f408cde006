// The factory and registration step of the local-feature library; its
// initialiser, which first brings up the detector, classifier and operator
// libraries, stays with the start-up of the whole library
// (tarsel_legacy/modules/toolkit).
#ifndef TARSEL_FACEFINDER_VLF_STARTUP_H_
#define TARSEL_FACEFINDER_VLF_STARTUP_H_

#include "tarsel_legacy/Kernel/common/src/ebs_classid.h"

// Creates the value classes built so far (scan windows, opinions, window
// sizes, pose specs and angle maps), the compact rectangle, quad
// and wave features, feature sequences, trees and branches; the library's
// other ids are refused ("not registred" beyond the table, otherwise
// "disabled or not implemented").
ebs_Object* vlf_create(uint32 classIdA);
void vlf_register();

#endif  // TARSEL_FACEFINDER_VLF_STARTUP_H_
