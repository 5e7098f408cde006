/*
 * Supplies the class id; cell evaluation is inherited from vbf_LooseVariant.
 */
#include "tarsel_legacy/modules/bitfeature/vbf_loose2x4feature.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& vbf_Loose2x4Feature::staticClassId() { return vbf_classIdArr[0x15]; }
