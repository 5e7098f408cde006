// The factory and registration step of the vector-operator library; its
// initialiser stays with the start-up of the whole library
// (tarsel_legacy/modules/toolkit).
#ifndef TARSEL_VECTOROP_VOP_STARTUP_H_
#define TARSEL_VECTOROP_VOP_STARTUP_H_

#include "tarsel_legacy/Kernel/common/src/ebs_classid.h"

// Creates the logistic scalar operator; the library's other ids are
// refused ("not registred" beyond the table, otherwise "disabled or not
// implemented").
ebs_Object* vop_create(uint32 classIdA);
void vop_register();

#endif  // TARSEL_VECTOROP_VOP_STARTUP_H_
