// The factory and registration step of the classifier library; its
// initialiser stays with the start-up of the whole library
// (tarsel_legacy/modules/toolkit).
#ifndef TARSEL_CLASSIFIER_VCL_STARTUP_H_
#define TARSEL_CLASSIFIER_VCL_STARTUP_H_

#include "tarsel_legacy/Kernel/common/src/ebs_classid.h"

// Creates the two classifier modules and the binary switch; the interfaces
// are refused ("disabled or not implemented"), ids beyond the table "not
// registred".
ebs_Object* vcl_create(uint32 classIdA);
void vcl_register();

#endif  // TARSEL_CLASSIFIER_VCL_STARTUP_H_
