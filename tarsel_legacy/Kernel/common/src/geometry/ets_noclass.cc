/*
 * Hands out record 0 of the class table for values without their own classId().
 */
#include "tarsel_legacy/Kernel/common/src/geometry/ets_noclass.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& ets_NoClass::staticClassId() { return ets_classIdArr[0x00]; }

const ebs_ClassId& ets_NoClass::classId() const { return staticClassId(); }
