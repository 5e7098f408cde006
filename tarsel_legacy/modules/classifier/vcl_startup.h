// The factory, registration step and initialiser of the classifier
// library.
#ifndef TARSEL_CLASSIFIER_VCL_STARTUP_H_
#define TARSEL_CLASSIFIER_VCL_STARTUP_H_

#include "tarsel_legacy/Kernel/common/src/ebs_classid.h"

// Creates the two classifier modules and the binary switch; the interfaces
// are refused ("disabled or not implemented"), ids beyond the table "not
// registred".
ebs_Object* vcl_create(uint32 classIdA);
void vcl_register();
// Brings up the processing and base libraries, then registers this one
// (once).
void vcl_init();

#endif  // TARSEL_CLASSIFIER_VCL_STARTUP_H_
