// The input times a factor.
// The quantised-code library's twin of vop_ScaleVecMap: the same fields,
// stored form, formulas and messages (vectorop/vop_scalevecmap.h) under the
// class record "vqc_ScaleVecMap" (0x42300c).
#ifndef TARSEL_QUANTCODE_VQC_SCALEVECMAP_H_
#define TARSEL_QUANTCODE_VQC_SCALEVECMAP_H_

#include "tarsel_legacy/modules/vectorop/vop_scalevecmap.h"

using vqc_ScaleVecMap = vop_ScaleVecMapOf<vqc_Lib, 0x0C>;

#endif  // TARSEL_QUANTCODE_VQC_SCALEVECMAP_H_
