// Eigen decomposition of symmetric positive semi-definite float matrices
// and, on top of it, the singular value decomposition of any float matrix:
// Householder reduction to tridiagonal form, shifted QR iteration in double
// precision for the eigenvalues, inverse iteration with Rayleigh quotient
// refinement for the eigenvectors, and explicit handling of zero and
// clustered eigenvalues. A tridiagonal matrix T is read as its diagonal
// T[i][i] and its upper neighbours T[i][i + 1].
#ifndef TARSEL_GEOMETRY_ETS_EIGEN_H_
#define TARSEL_GEOMETRY_ETS_EIGEN_H_

#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatmat.h"

// A (h × w) = U diag(values) Vᵀ: U is h × w, V w × w with the right
// singular vectors as columns, the values descending. Values at or below
// 1e-10 give zero columns of U.
void ets_singularValueDecompose(const ets_FloatMat& matA, ets_FloatMat& uMatA,
                                ets_FloatVec& valuesA, ets_FloatMat& vMatA);
// The eigenvalues of the symmetric |symMatA| (overwritten) in descending
// order, negative ones as 0, the last |zeroCountA| set to 0, then
// |countA| of them (-1: all) from |firstA| on, with one eigenvector per
// row of |vectorsA|. A matrix that is not square throws ert_Error.
void ets_eigenDecompose(ets_FloatMat& symMatA, ets_FloatVec& valuesA, ets_FloatMat& vectorsA,
                        int32 firstA, int32 countA, int32 zeroCountA);
// Reduces the symmetric n × n |symMatA| in place to tridiagonal T = Qᵀ S Q;
// |qMatA| (may be null) receives Q, so that an eigenvector y of T gives
// the eigenvector Q y of S.
void ets_tridiagonalize(ets_FloatMat& symMatA, ets_FloatMat* qMatA);
// The n eigenvalues of T in diagonal order, unsorted.
void ets_tridiagonalEigenvalues(const ets_FloatMat& triMatA, ets_FloatVec& valuesA);
// The eigenvectors of T (one per row of |vectorsA|) for all its eigenvalues
// |valuesA| in descending order; the refined eigenvalues.
ets_FloatVec ets_tridiagonalEigenvectors(const ets_FloatMat& triMatA, const ets_FloatVec& valuesA,
                                         ets_FloatMat& vectorsA);
// The same for a selection of eigenvalues: only those whose vectors
// converge are kept, in that order, in |vectorsA| and the result.
ets_FloatVec ets_tridiagonalEigenvectorSubset(const ets_FloatMat& triMatA,
                                              const ets_FloatVec& valuesA,
                                              ets_FloatMat& vectorsA);

#endif  // TARSEL_GEOMETRY_ETS_EIGEN_H_
