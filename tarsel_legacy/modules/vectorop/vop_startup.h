// The factory, registration step and initialiser of the vector-operator
// library.
#ifndef TARSEL_VECTOROP_VOP_STARTUP_H_
#define TARSEL_VECTOROP_VOP_STARTUP_H_

#include "tarsel_legacy/Kernel/common/src/ebs_classid.h"

// A new object of one of the fifteen classes (the vector maps, the two
// scalar operators and the Fourier image map), by the low twelve bits of
// the id; the placeholder vop_NoClass is refused ("disabled or not
// implemented"), indices beyond the table too ("not registred").
ebs_Object* vop_create(uint32 classIdA);
void vop_register();
// Once: the base v-library and the geometry library, then this one.
void vop_init();

#endif  // TARSEL_VECTOROP_VOP_STARTUP_H_
