/*
 * Ties the string-list object to entry 0x1C of the class table.
 */
#include "tarsel_legacy/Kernel/common/src/ebs_stringlistobj.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& ebs_StringListObj::staticClassId() {
  return ebs_classIdArr[0x1C];
}
