// The factory, registration step and initialiser of the quantised-code
// library.
#ifndef TARSEL_QUANTCODE_VQC_STARTUP_H_
#define TARSEL_QUANTCODE_VQC_STARTUP_H_

#include "tarsel_legacy/Kernel/common/src/ebs_classid.h"

// A new object of the converter, code, relator and quantiser classes
// (0x423001 to 0x423004) or of one of the vector-map twins (0x423005 to 0x42300e); the
// library's other ids are refused ("not registred" beyond the table,
// otherwise "disabled or not implemented").
ebs_Object* vqc_create(uint32 classIdA);
void vqc_register();
// Once: the base v-library, the face-finder, pre-template and
// vector-operator libraries, then this one.
void vqc_init();

#endif  // TARSEL_QUANTCODE_VQC_STARTUP_H_
