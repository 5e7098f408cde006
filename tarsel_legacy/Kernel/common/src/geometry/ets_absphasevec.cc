/*
 * Ties the vector class to its entry in the geometry class table.
 */
#include "tarsel_legacy/Kernel/common/src/geometry/ets_absphasevec.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& ets_AbsPhaseVec::staticClassId() { return ets_classIdArr[0x01]; }
