// The factory, registration step and initialiser of the two-class (gender)
// library.
#ifndef TARSEL_GENDER_VGC_STARTUP_H_
#define TARSEL_GENDER_VGC_STARTUP_H_

#include "tarsel_legacy/Kernel/common/src/ebs_classid.h"

// Creates the two modules and the three features; other ids are refused
// ("not registred" beyond the table, otherwise "disabled or not
// implemented").
ebs_Object* vgc_create(uint32 classIdA);
void vgc_register();
// Brings up the base and face-finder libraries, then registers this one
// (once).
void vgc_init();

#endif  // TARSEL_GENDER_VGC_STARTUP_H_
