/*
 * Ties the complex vector class to entry 0x04 of the class table.
 */
#include "tarsel_legacy/Kernel/common/src/geometry/ets_complexvec.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& ets_ComplexVec::staticClassId() { return ets_classIdArr[0x04]; }
