/*
 * Ties the 3x3 weighted window class to its class-table record.
 */
#include "tarsel_legacy/modules/bitfeature/vbf_w16dns3x3ftr.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& vbf_W16Dns3x3Ftr::staticClassId() { return vbf_classIdArr[0x1E]; }
