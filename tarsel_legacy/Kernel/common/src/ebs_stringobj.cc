/*
 * Ties the string object to entry 0x1B of the class table.
 */
#include "tarsel_legacy/Kernel/common/src/ebs_stringobj.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& ebs_StringObj::staticClassId() { return ebs_classIdArr[0x1B]; }
