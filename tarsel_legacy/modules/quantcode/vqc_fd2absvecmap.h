// Fourier magnitudes of a square patch from a ring of frequencies.
// The quantised-code library's twin of vop_Fd2AbsVecMap: the same fields,
// stored form, formulas and messages (vectorop/vop_fd2absvecmap.h) under the
// class record "vqc_Fd2AbsVecMap" (0x42300e).
#ifndef TARSEL_QUANTCODE_VQC_FD2ABSVECMAP_H_
#define TARSEL_QUANTCODE_VQC_FD2ABSVECMAP_H_

#include "tarsel_legacy/modules/vectorop/vop_fd2absvecmap.h"

using vqc_Fd2AbsVecMap = vop_Fd2AbsVecMapOf<vqc_Lib, 0x0E>;

#endif  // TARSEL_QUANTCODE_VQC_FD2ABSVECMAP_H_
