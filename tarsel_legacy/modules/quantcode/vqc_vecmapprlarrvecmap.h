// The parallel array of vector maps.
// The quantised-code library's twin of vop_VecMapPrlArrVecMap: the same fields,
// stored form, formulas and messages (vectorop/vop_vecmapprlarrvecmap.h) under the
// class record "vqc_VecMapPrlArrVecMap" (0x423006).
#ifndef TARSEL_QUANTCODE_VQC_VECMAPPRLARRVECMAP_H_
#define TARSEL_QUANTCODE_VQC_VECMAPPRLARRVECMAP_H_

#include "tarsel_legacy/modules/vectorop/vop_vecmapprlarrvecmap.h"

using vqc_VecMapPrlArrVecMap = vop_VecMapPrlArrVecMapOf<vqc_Lib, 0x06>;

#endif  // TARSEL_QUANTCODE_VQC_VECMAPPRLARRVECMAP_H_
