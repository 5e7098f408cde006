// The factory, registration step and initialiser of the pre-template
// library.
#ifndef TARSEL_PRETEMPLATE_VPT_STARTUP_H_
#define TARSEL_PRETEMPLATE_VPT_STARTUP_H_

#include "tarsel_legacy/Kernel/common/src/ebs_classid.h"

// A new object of one of the library's classes by the low twelve bits of
// the id; the placeholder vpt_NoClass is refused ("disabled or not
// implemented"), indices beyond the table too ("not registred").
ebs_Object* vpt_create(uint32 classIdA);
void vpt_register();
// Once: the base v-library, the detector and cue libraries, then this one.
void vpt_init();

#endif  // TARSEL_PRETEMPLATE_VPT_STARTUP_H_
