// Scaling to unit length.
// The quantised-code library's twin of vop_L2NormVecMap: the same fields,
// stored form, formulas and messages (vectorop/vop_l2normvecmap.h) under the
// class record "vqc_L2NormVecMap" (0x423009).
#ifndef TARSEL_QUANTCODE_VQC_L2NORMVECMAP_H_
#define TARSEL_QUANTCODE_VQC_L2NORMVECMAP_H_

#include "tarsel_legacy/modules/vectorop/vop_l2normvecmap.h"

using vqc_L2NormVecMap = vop_L2NormVecMapOf<vqc_Lib, 0x09>;

#endif  // TARSEL_QUANTCODE_VQC_L2NORMVECMAP_H_
