/*
 * Ties the 4x4 weighted window class to its class-table record.
 */
#include "tarsel_legacy/modules/bitfeature/vbf_w16dns4x4ftr.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& vbf_W16Dns4x4Ftr::staticClassId() { return vbf_classIdArr[0x21]; }
