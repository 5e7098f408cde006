/*
 * Works on dense float matrices: a Cholesky factor, inverses of lower and upper triangles, a back
 * substitution and a Householder reflection. The functions share no state; they test the shape
 * first and throw, then run direct loops whose sums are kept in long double and rounded to float
 * when an element is stored. The factor and the two inverses do not stop at a bad diagonal: they
 * finish the loops and report through the success pointer, which may be null. The solve and the
 * reflection have no such flag.
 */
#include "tarsel_legacy/Kernel/common/src/geometry/ets_cholesky.h"

#include <cmath>

namespace {

// The smallest diagonal magnitude that the factorisations accept.
constexpr float choleskyTinyE = 1e-8f;

void choleskyCheckSquare(const ets_FloatMat& matA, const char* signatureA) {
  if (matA.height() != matA.width()) throw ert_RangeError("%s : not a square matrix", signatureA);
  if (matA.height() == 0) throw ert_RangeError("%s : matrix size is zero", signatureA);
}

// The triangular inverses read a whole triangle: a matrix whose rows are
// shorter than its height is refused, where it would be read past the end of
// its rows; an empty one has the empty inverse.
void choleskyCheckTriangle(const ets_FloatMat& matA, const char* signatureA) {
  if (matA.height() != matA.width()) throw ert_RangeError("%s : not a square matrix", signatureA);
}

}  // namespace

// Builds L one column i at a time. The diagonal element comes first in each column, because the
// elements below it are divided by it, and the sums use only the columns k < i that are already
// complete.
ets_FloatMat ets_choleskyDecompose(const ets_FloatMat& matA, bool* successPtrA) {
  choleskyCheckSquare(matA, "ets_FloatMat& ets_choleskyDecompose()");
  const int32 nL = matA.height();
  ets_FloatMat lowL(nL, nL);
  lowL.fill(0);
  bool okL = true;
  for (int32 i = 0; i < nL; ++i) {
    for (int32 g = i; g < nL; ++g) {
      // Element (g, i) of the symmetric matrix is taken from its mirror place (i, g), so the lower
      // triangle of the input never matters.
      long double xL = matA[i].dataE[g];
      for (int32 k = 0; k < i; ++k) {
        xL -= static_cast<long double>(lowL[g].dataE[k]) * lowL[i].dataE[k];
      }
      if (g == i) {
        // Cleared at once through the pointer; the final "and" with okL keeps this false. The
        // square root of a negative xL then puts a NaN into the factor instead of ending the loop.
        if (xL <= 0 && successPtrA != nullptr) *successPtrA = false;
        lowL[i].dataE[i] = static_cast<float>(std::sqrt(xL));
      } else {
        if (std::fabs(lowL[i].dataE[i]) < choleskyTinyE) okL = false;
        lowL[g].dataE[i] = static_cast<float>(xL / lowL[i].dataE[i]);
      }
    }
  }
  // Combined with the caller's value, not assigned, so one flag can collect the outcome of several
  // calls; it has to start as true.
  if (successPtrA != nullptr) *successPtrA = *successPtrA && okL;
  return lowL;
}

// Forward substitution by rows: row i of the inverse needs only the finished rows above it. For
// {{2, 0}, {1, 4}} row 0 gives 0.5; in row 1 the diagonal is 0.25, the sum is 1 × 0.5, and the
// element left of the diagonal is -0.5 × 0.25 = -0.125.
ets_FloatMat ets_invertLowerTriangular(const ets_FloatMat& matA, bool* successPtrA) {
  choleskyCheckTriangle(
      matA, "ets_FloatMat ets_invertLowerTriangular( const ets_FloatMat& lowMatA, bool* successPtrA )");
  const int32 nL = matA.height();
  ets_FloatMat inverseL(nL, nL);
  inverseL.fill(0);
  bool okL = true;
  for (int32 i = 0; i < nL; ++i) {
    const float* rowL = matA[i].dataE;
    if (std::fabs(rowL[i]) < choleskyTinyE) okL = false;
    float* outL = inverseL[i].dataE;
    // Stored before the inner loop, which scales each sum by it. A zero diagonal gives an infinity
    // here, not an exception.
    outL[i] = 1 / rowL[i];
    for (int32 j = i - 1; j >= 0; --j) {
      long double sumL = 0;
      for (int32 k = j; k < i; ++k) sumL += static_cast<long double>(rowL[k]) * inverseL[k].dataE[j];
      outL[j] = static_cast<float>(-sumL * outL[i]);
    }
  }
  // Assigned outright, whatever the flag held before, unlike in the factorisation and the upper
  // inverse.
  if (successPtrA != nullptr) *successPtrA = okL;
  return inverseL;
}

ets_FloatMat ets_invertUpperTriangular(const ets_FloatMat& matA, bool* successPtrA) {
  choleskyCheckTriangle(
      matA, "ets_FloatMat ets_invertUpperTriangular( const ets_FloatMat& upMatA, bool* successPtrA )");
  const int32 nL = matA.height();
  ets_FloatMat inverseL(nL, nL);
  inverseL.fill(0);
  bool okL = true;
  // Runs from the last row upwards, since row j of the inverse is built from the rows below it.
  for (int32 j = nL - 1; j >= 0; --j) {
    const float* rowL = matA[j].dataE;
    if (std::fabs(rowL[j]) < choleskyTinyE) okL = false;
    float* outL = inverseL[j].dataE;
    outL[j] = 1 / rowL[j];
    for (int32 k = j + 1; k < nL; ++k) {
      long double sumL = 0;
      // Stops at m = k because the inverse is upper triangular too: its elements (m, k) with m > k
      // are 0.
      for (int32 m = j + 1; m <= k; ++m) sumL += static_cast<long double>(rowL[m]) * inverseL[m].dataE[k];
      outL[k] = static_cast<float>(-sumL * outL[j]);
    }
  }
  if (successPtrA != nullptr) *successPtrA = *successPtrA && okL;
  return inverseL;
}

ets_FloatVec ets_solveUpperTriangular(const ets_FloatMat& matA, const ets_FloatVec& vecA) {
  const int32 nL = matA.height();
  // A matrix narrower than its height, or a shorter vector, is refused: the
  // solve reads n elements of each, and would read past their end.
  if (matA.width() < nL || vecA.sizeE < nL) {
    throw ert_RangeError(
        "ets_FloatVec ets_solveUpperTriangular( const ets_FloatMat& upMatA, const ets_FloatVec& "
        "vecA ) : the matrix is %i x %i, the vector holds %i elements",
        nL, matA.width(), vecA.sizeE);
  }
  ets_FloatVec solutionL;
  solutionL.size(nL);
  solutionL.fill(0);
  // The last unknown stands alone in its row, so the solve goes upwards. With {{2, 1}, {0, 4}} and
  // (4, 8): x1 = 8 / 4 = 2, then x0 = (4 - 1 × 2) / 2 = 1.
  for (int32 i = nL - 1; i >= 0; --i) {
    long double sumL = vecA.dataE[i];
    for (int32 k = i + 1; k < nL; ++k) sumL -= static_cast<long double>(matA[i].dataE[k]) * solutionL.dataE[k];
    solutionL.dataE[i] = static_cast<float>(sumL / matA[i].dataE[i]);
  }
  return solutionL;
}

void ets_householderZeroRowLeftOf(ets_FloatMat& matA, int32 colA, int32 rowA, ets_FloatMat& vMatA,
                                  ets_FloatMat& wMatA) {
  const int32 nL = matA.height();
  const int32 mL = matA.width();
  // A row index equal to the height selects nothing; the column must lie
  // inside the matrix.
  if (rowA < 0 || rowA > nL || colA < 0 || colA >= mL) {
    throw ert_RangeError("ets_householderZeroRowLeftOf( ) : index out of bounds");
  }
  long double absSumL = 0;
  long double squareSumL = 0;
  for (int32 k = rowA; k < nL; ++k) {
    const float valueL = matA[k].dataE[colA];
    absSumL += std::fabs(valueL);
    squareSumL += static_cast<long double>(valueL) * valueL;
  }
  // Also the exit for a row index equal to the height, where the loop above ran zero times; it
  // must come before matA[rowA] is read. vMatA and wMatA keep their old contents.
  if (absSumL == 0) return;
  const long double normL = std::sqrt(squareSumL);
  // Takes the sign of the leading element, so that adding it below increases the magnitude and no
  // digits cancel. For the column (3, 4) alphaL is 5 and v = (8, 4); halfL is then (64 + 16) / 2 =
  // 40.
  const long double alphaL = matA[rowA].dataE[colA] > 0 ? normL : -normL;
  vMatA.size(1, nL);
  vMatA.fill(0);
  for (int32 k = rowA + 1; k < nL; ++k) vMatA[k].dataE[0] = matA[k].dataE[colA];
  vMatA[rowA].dataE[0] = static_cast<float>(matA[rowA].dataE[colA] + alphaL);
  long double halfL = 0;
  for (int32 k = 0; k < nL; ++k) {
    halfL += static_cast<long double>(vMatA[k].dataE[0]) * vMatA[k].dataE[0];
  }
  halfL /= 2;
  // wMatA must be complete before matA changes, as every row of the update uses products with the
  // old matrix.
  wMatA.size(mL, 1);
  for (int32 k = 0; k < mL; ++k) {
    long double sumL = 0;
    for (int32 i = 0; i < nL; ++i) sumL += static_cast<long double>(vMatA[i].dataE[0]) * matA[i].dataE[k];
    wMatA[0].dataE[k] = static_cast<float>(sumL);
  }
  for (int32 k = rowA; k < nL; ++k) vMatA[k].dataE[0] = static_cast<float>(vMatA[k].dataE[0] / halfL);
  for (int32 i = 0; i < nL; ++i) {
    const float vL = vMatA[i].dataE[0];
    for (int32 k = 0; k < mL; ++k) matA[i].dataE[k] -= vL * wMatA[0].dataE[k];
  }
}
