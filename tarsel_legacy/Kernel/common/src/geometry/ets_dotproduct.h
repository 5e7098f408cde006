// The dot-product kernels that the vectors, the matrices, the sparse
// matrices and the Kalman filter call. A length below 1 gives 0.
#ifndef TARSEL_GEOMETRY_ETS_DOTPRODUCT_H_
#define TARSEL_GEOMETRY_ETS_DOTPRODUCT_H_

#include "tarsel_legacy/Kernel/common/src/ert_types.h"

// Blocks of eight: the products of elements 0-3 and 4-7 are added lane by
// lane into one four-lane float accumulator; the four lanes are summed, and
// the last length mod 8 products are added one by one in extended
// precision.
float ets_dotProduct(const float* aA, const float* bA, int32 sizeA);
// The products one at a time in extended precision.
double ets_dotProduct(const double* aA, const double* bA, int32 sizeA);
// The products summed modulo 2^32: overflow wraps around.
int32 ets_dotProduct(const int16* aA, const int16* bA, int32 sizeA);

#endif  // TARSEL_GEOMETRY_ETS_DOTPRODUCT_H_
