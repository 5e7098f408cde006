// The projection onto, or out of, a sub-space.
// The quantised-code library's twin of vop_PrjVecMap: the same fields,
// stored form, formulas and messages (vectorop/vop_prjvecmap.h) under the
// class record "vqc_PrjVecMap" (0x423008).
#ifndef TARSEL_QUANTCODE_VQC_PRJVECMAP_H_
#define TARSEL_QUANTCODE_VQC_PRJVECMAP_H_

#include "tarsel_legacy/modules/vectorop/vop_prjvecmap.h"

using vqc_PrjVecMap = vop_PrjVecMapOf<vqc_Lib, 0x08>;

#endif  // TARSEL_QUANTCODE_VQC_PRJVECMAP_H_
