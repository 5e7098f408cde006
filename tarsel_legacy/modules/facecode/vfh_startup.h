// The factory, registration step and initialiser of the face-code library.
#ifndef TARSEL_FACECODE_VFH_STARTUP_H_
#define TARSEL_FACECODE_VFH_STARTUP_H_

#include "tarsel_legacy/Kernel/common/src/ebs_classid.h"

// A new object of one of the library's classes with code; the other ids of
// the table are refused ("disabled or not implemented"), ids beyond it too
// ("not registred").
ebs_Object* vfh_create(uint32 classIdA);
void vfh_register();
// vfr_init, vfs_init and epi_init, then vfh_register; once per process.
void vfh_init();

#endif  // TARSEL_FACECODE_VFH_STARTUP_H_
