// The square-root forms of least squares and Kalman filtering on dense
// float matrices: the Cholesky factor, the inverses of triangular
// matrices, back substitution and one Householder reflection. Sums are
// formed in extended precision. Singular or indefinite input clears the
// success flag (callers set it to true first; null is allowed) and gives
// non-finite or meaningless elements; only wrong shapes throw.
#ifndef TARSEL_GEOMETRY_ETS_CHOLESKY_H_
#define TARSEL_GEOMETRY_ETS_CHOLESKY_H_

#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatmat.h"

// The lower triangular L with A = L Lᵀ; only the upper triangle of |matA|
// is read. A diagonal element x <= 0 or a diagonal below 1e-8 clears the
// flag. A non-square or empty matrix throws ert_RangeError.
ets_FloatMat ets_choleskyDecompose(const ets_FloatMat& matA, bool* successPtrA);
// L⁻¹; the flag is set to the result (false for a diagonal below 1e-8).
// A non-square matrix throws ert_RangeError; an empty one gives the empty
// inverse.
ets_FloatMat ets_invertLowerTriangular(const ets_FloatMat& matA, bool* successPtrA);
// U⁻¹; a diagonal below 1e-8 clears the flag. Shapes as for L⁻¹.
ets_FloatMat ets_invertUpperTriangular(const ets_FloatMat& matA, bool* successPtrA);
// x with U x = b for the n × n upper triangle of |matA| (n its height) and
// the first n elements of |vecA|; a zero diagonal is not tested.
ets_FloatVec ets_solveUpperTriangular(const ets_FloatMat& matA, const ets_FloatVec& vecA);
// Reflects |matA| (n × m) by I − 2 v vᵀ / vᵀv so that column |colA| below
// row |rowA| becomes 0. |vMatA| becomes v / (vᵀv / 2) (n × 1) and |wMatA|
// vᵀA before the update (1 × m), so that the caller can apply the same
// reflection elsewhere. A column that is zero from the row down changes
// nothing. An index outside the matrix throws ert_RangeError (a row index
// equal to n changes nothing).
void ets_householderZeroRowLeftOf(ets_FloatMat& matA, int32 colA, int32 rowA, ets_FloatMat& vMatA,
                                  ets_FloatMat& wMatA);

#endif  // TARSEL_GEOMETRY_ETS_CHOLESKY_H_
