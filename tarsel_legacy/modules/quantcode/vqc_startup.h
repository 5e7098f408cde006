// The factory and registration step of the quantised-code library; its
// initialiser stays with the start-up of the whole library
// (tarsel_legacy/modules/toolkit).
#ifndef TARSEL_QUANTCODE_VQC_STARTUP_H_
#define TARSEL_QUANTCODE_VQC_STARTUP_H_

#include "tarsel_legacy/Kernel/common/src/ebs_classid.h"

// A new object of the code, relator and quantiser classes (0x423002 to
// 0x423004) or of one of the vector-map twins (0x423005 to 0x42300e); the
// library's other ids are refused ("not registred" beyond the table,
// otherwise "disabled or not implemented").
ebs_Object* vqc_create(uint32 classIdA);
void vqc_register();

#endif  // TARSEL_QUANTCODE_VQC_STARTUP_H_
