// The chain of vector maps; unlike the vector-operator chain it takes only
// its own class in its checked assignment and keeps the intermediate
// vectors in a work member (one chain serves one thread at a time).
// The quantised-code library's twin of vop_VecMapArrChnVecMap: the same fields,
// stored form, formulas and messages (vectorop/vop_vecmaparrchnvecmap.h) under the
// class record "vqc_VecMapArrChnVecMap" (0x423005).
#ifndef TARSEL_QUANTCODE_VQC_VECMAPARRCHNVECMAP_H_
#define TARSEL_QUANTCODE_VQC_VECMAPARRCHNVECMAP_H_

#include "tarsel_legacy/modules/vectorop/vop_vecmaparrchnvecmap.h"

using vqc_VecMapArrChnVecMap = vop_VecMapArrChnVecMapOf<vqc_Lib, 0x05>;

#endif  // TARSEL_QUANTCODE_VQC_VECMAPARRCHNVECMAP_H_
