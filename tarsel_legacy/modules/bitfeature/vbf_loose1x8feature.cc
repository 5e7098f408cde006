/*
 * Supplies the class id; cell evaluation is inherited from vbf_LooseVariant.
 */
#include "tarsel_legacy/modules/bitfeature/vbf_loose1x8feature.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& vbf_Loose1x8Feature::staticClassId() { return vbf_classIdArr[0x14]; }
