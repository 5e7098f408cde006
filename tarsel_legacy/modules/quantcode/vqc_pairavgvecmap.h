// Averages of element pairs (also of phases).
// The quantised-code library's twin of vop_PairAvgVecMap: the same fields,
// stored form, formulas and messages (vectorop/vop_pairavgvecmap.h) under the
// class record "vqc_PairAvgVecMap" (0x42300a).
#ifndef TARSEL_QUANTCODE_VQC_PAIRAVGVECMAP_H_
#define TARSEL_QUANTCODE_VQC_PAIRAVGVECMAP_H_

#include "tarsel_legacy/modules/vectorop/vop_pairavgvecmap.h"

using vqc_PairAvgVecMap = vop_PairAvgVecMapOf<vqc_Lib, 0x0A>;

#endif  // TARSEL_QUANTCODE_VQC_PAIRAVGVECMAP_H_
