// The identity.
// The quantised-code library's twin of vop_IdentityVecMap: the same fields,
// stored form, formulas and messages (vectorop/vop_identityvecmap.h) under the
// class record "vqc_IdentityVecMap" (0x42300d).
#ifndef TARSEL_QUANTCODE_VQC_IDENTITYVECMAP_H_
#define TARSEL_QUANTCODE_VQC_IDENTITYVECMAP_H_

#include "tarsel_legacy/modules/vectorop/vop_identityvecmap.h"

using vqc_IdentityVecMap = vop_IdentityVecMapOf<vqc_Lib, 0x0D>;

#endif  // TARSEL_QUANTCODE_VQC_IDENTITYVECMAP_H_
