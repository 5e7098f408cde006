// The logistic curve of the cue library, as the piecewise-linear table
// through which raw correlations become similarities.
#ifndef TARSEL_CUE_EVC_SIGMOID_H_
#define TARSEL_CUE_EVC_SIGMOID_H_

#include "tarsel_legacy/Kernel/common/src/ert_types.h"

// 1 / (1 + e^-x) on 40 segments of width 0.5 over [-10, 10): the segment
// of round-half-even(2x - 0.49999) (single precision); 0.00001 below the
// table and 0.99999 above it (and for a NaN).
float evc_sigmoid(float xA);

#endif  // TARSEL_CUE_EVC_SIGMOID_H_
