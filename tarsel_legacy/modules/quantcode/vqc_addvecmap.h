// The input plus a bias vector.
// The quantised-code library's twin of vop_AddVecMap: the same fields,
// stored form, formulas and messages (vectorop/vop_addvecmap.h) under the
// class record "vqc_AddVecMap" (0x42300b).
#ifndef TARSEL_QUANTCODE_VQC_ADDVECMAP_H_
#define TARSEL_QUANTCODE_VQC_ADDVECMAP_H_

#include "tarsel_legacy/modules/vectorop/vop_addvecmap.h"

using vqc_AddVecMap = vop_AddVecMapOf<vqc_Lib, 0x0B>;

#endif  // TARSEL_QUANTCODE_VQC_ADDVECMAP_H_
