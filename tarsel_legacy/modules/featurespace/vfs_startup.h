// Start-up of the feature-space library (vfs): its factory, its
// registration step and its run-once initialiser (after the base
// library's, the processing modules' and the estimation library's).
#ifndef TARSEL_FEATURESPACE_VFS_STARTUP_H_
#define TARSEL_FEATURESPACE_VFS_STARTUP_H_

#include "tarsel_legacy/Kernel/common/src/ebs_classid.h"

// A new object (count 1) of one of the 24 creatable classes; the refusals
// of ebs_refuseCreate for the registered-only vfs_LdcScalarMap, the
// abstract vfs_SimNormer, vfs_NoClass and ids beyond the table.
ebs_Object* vfs_create(uint32 classIdA);
// Enters the library (type 0x413, 27 classes) into the registry, once.
void vfs_register();
// vbs_init, epi_init, est_init, then vfs_register; once per process.
void vfs_init();

#endif  // TARSEL_FEATURESPACE_VFS_STARTUP_H_
