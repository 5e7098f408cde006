// The sub-vector map; unlike the vector-operator map it never fails: a
// window that runs past the input is shortened, one that starts past it is
// empty.
// The quantised-code library's twin of vop_SubVecMap: the same fields,
// stored form, formulas and messages (vectorop/vop_subvecmap.h) under the
// class record "vqc_SubVecMap" (0x423007).
#ifndef TARSEL_QUANTCODE_VQC_SUBVECMAP_H_
#define TARSEL_QUANTCODE_VQC_SUBVECMAP_H_

#include "tarsel_legacy/modules/vectorop/vop_subvecmap.h"

using vqc_SubVecMap = vop_SubVecMapOf<vqc_Lib, 0x07>;

#endif  // TARSEL_QUANTCODE_VQC_SUBVECMAP_H_
