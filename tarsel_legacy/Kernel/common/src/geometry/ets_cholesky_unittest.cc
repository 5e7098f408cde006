// The Cholesky factor, the triangular inverses and solve, and the
// Householder reflection.
#include "tarsel_legacy/Kernel/common/src/geometry/ets_cholesky.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/geometry/ets_testmatrices.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

// Covers the factor by value, the ways its flag is cleared or kept, and the shape errors of the
// factor and the inverses.
TEST(EtsCholeskyTest, FactorsAndTheirFlags) {
  bool successL = true;
  // By hand: sqrt(4) = 2, 2 / 2 = 1, and the last diagonal is sqrt(3 - 1 × 1) = sqrt(2).
  etsExpectNear(ets_choleskyDecompose(etsMat({{4, 2}, {2, 3}}), &successL),
                etsMat({{2, 0}, {1, std::sqrt(2.0f)}}), 1e-6);
  EXPECT_TRUE(successL);
  // x = 1 - 4 = -3 at the second diagonal.
  const ets_FloatMat indefiniteL = ets_choleskyDecompose(etsMat({{1, 2}, {2, 1}}), &successL);
  EXPECT_FALSE(successL);
  // The root of -3 stays in the result as a NaN; an indefinite matrix does not throw.
  EXPECT_TRUE(std::isnan(indefiniteL[1][1]));
  // Only the upper triangle is read, and the flag is only ever cleared.
  successL = false;
  const ets_FloatMat upperL = ets_choleskyDecompose(etsMat({{9, 3}, {1000, 5}}), &successL);
  EXPECT_FALSE(successL);
  // From the upper 3: 3 / 3 = 1 and sqrt(5 - 1) = 2. Had the 1000 been read, the element below the
  // diagonal would be about 333.
  etsExpectNear(upperL, etsMat({{3, 0}, {1, 2}}), 1e-6);
  ets_choleskyDecompose(etsMat({{1}}), nullptr);
  // The elements of wideL are never set, which is fine because the shape test throws before one is
  // read.
  const ets_FloatMat wideL(3, 2), emptyL;
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { ets_choleskyDecompose(wideL, nullptr); }),
            "ert_RangeError ets_FloatMat& ets_choleskyDecompose() : not a square matrix");
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { ets_choleskyDecompose(emptyL, nullptr); }),
            "ert_RangeError ets_FloatMat& ets_choleskyDecompose() : matrix size is zero");
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { ets_invertLowerTriangular(wideL, nullptr); }),
            "ert_RangeError ets_FloatMat ets_invertLowerTriangular( const ets_FloatMat& lowMatA, "
            "bool* successPtrA ) : not a square matrix");
  // The empty triangle has the empty inverse: no diagonal fails.
  for (auto invertL : {&ets_invertLowerTriangular, &ets_invertUpperTriangular}) {
    // Starts as true because the upper inverse can only keep or clear the flag, while the lower
    // one assigns it.
    bool flagL = true;
    EXPECT_EQ(invertL(emptyL, &flagL).height(), 0);
    EXPECT_TRUE(flagL);
  }
}

TEST(EtsCholeskyTest, TriangularInversesAndSolve) {
  // Starts as false on purpose: only an inverse that assigns the flag can turn it to true.
  bool successL = false;
  etsExpectNear(ets_invertLowerTriangular(etsMat({{2, 0}, {1, 4}}), &successL),
                etsMat({{0.5f, 0}, {-0.125f, 0.25f}}), 1e-7);
  EXPECT_TRUE(successL);  // set to the result
  const ets_FloatMat zeroDiagonalL = ets_invertLowerTriangular(etsMat({{2, 0}, {1, 0}}), &successL);
  EXPECT_FALSE(successL);
  EXPECT_TRUE(std::isinf(zeroDiagonalL[1][1]));
  // The row sum 1 × 0.5 is multiplied by the infinite reciprocal of the zero diagonal, so the
  // infinity spreads along the row.
  EXPECT_TRUE(std::isinf(zeroDiagonalL[1][0]));
  successL = true;
  const ets_FloatMat upperL = etsMat({{2, 1, 0}, {0, 4, -1}, {0, 0, 0.5f}});
  // Checked by multiplying back to the identity, which needs no list of expected elements.
  etsExpectNear(ets_invertUpperTriangular(upperL, &successL) * upperL,
                ets_FloatMat().setIdentity(3), 1e-6);
  EXPECT_TRUE(successL);
  // The diagonal 1e-9 is not zero but lies below the 1e-8 limit, so the flag falls while the
  // reciprocal is still finite.
  ets_invertUpperTriangular(etsMat({{1e-9f, 1}, {0, 1}}), &successL);
  EXPECT_FALSE(successL);
  EXPECT_EQ(etsValues(ets_solveUpperTriangular(etsMat({{2, 1}, {0, 4}}), etsVec({4, 8}))),
            (std::vector<float>{1, 2}));
  // The right-hand side may hold more elements than the matrix has rows.
  EXPECT_EQ(etsValues(ets_solveUpperTriangular(etsMat({{2}}), etsVec({4, 8}))),
            std::vector<float>{2});
  EXPECT_EQ(tarselThrownText<ert_Error>(
                [&] { ets_solveUpperTriangular(etsMat({{2, 1}, {0, 4}}), etsVec({4})); }),
            "ert_RangeError ets_FloatVec ets_solveUpperTriangular( const ets_FloatMat& upMatA, "
            "const ets_FloatVec& vecA ) : the matrix is 2 x 2, the vector holds 1 elements");
}

TEST(EtsCholeskyTest, HouseholderReflection) {
  ets_FloatMat matL = etsMat({{3}, {4}});
  ets_FloatMat vL, wL;
  ets_householderZeroRowLeftOf(matL, 0, 0, vL, wL);
  EXPECT_TRUE(matL == etsMat({{-5}, {0}}));
  EXPECT_EQ(matL[1][0], 0);
  // v = (3 + 5, 4) = (8, 4) divided by vᵀv / 2 = 40. The product vᵀA is 8 × 3 + 4 × 4 = 40, so the
  // column becomes 3 - 0.2 × 40 = -5 and 4 - 0.1 × 40 = 0.
  etsExpectNear(vL, etsMat({{0.2f}, {0.1f}}), 1e-7);
  EXPECT_TRUE(wL == etsMat({{40}}));
  // Below row 1 of column 1; the rows above stay, the other columns are
  // reflected alike.
  matL = etsMat({{1, 7, 2}, {0, -3, 1}, {5, 4, 0}});
  ets_householderZeroRowLeftOf(matL, 1, 1, vL, wL);
  // The part (-3, 4) gives alpha = -5 and v = (0, -8, 4), hence vᵀA = (20, 40, -8) and the scaled
  // v = (0, -0.2, 0.1). Row 1 becomes 0 + 4, -3 + 8 and 1 - 1.6.
  etsExpectNear(matL, etsMat({{1, 7, 2}, {4, 5, -0.6f}, {3, 0, 0.8f}}), 1e-6);
  // A column that is zero from the row down changes nothing.
  const ets_FloatMat zeroColumnL = etsMat({{1, 2}, {0, 3}, {0, 4}});
  matL = zeroColumnL;
  // A marker: if the function wrote v before its early return, the 9 would be gone.
  vL = etsMat({{9}});
  ets_householderZeroRowLeftOf(matL, 0, 1, vL, wL);
  EXPECT_TRUE(matL == zeroColumnL);
  EXPECT_TRUE(vL == etsMat({{9}}));
  // Row 3 equals the height, the one index past the last row that is accepted.
  ets_householderZeroRowLeftOf(matL, 1, 3, vL, wL);
  EXPECT_TRUE(matL == zeroColumnL);
  for (const auto& [colL, rowL] : {std::pair{2, 0}, {0, 4}, {-1, 0}, {0, -1}}) {
    // Plain copies, because a lambda cannot capture structured bindings in C++17.
    const int32 atColL = colL, atRowL = rowL;
    EXPECT_EQ(tarselThrownText<ert_Error>(
                  [&] { ets_householderZeroRowLeftOf(matL, atColL, atRowL, vL, wL); }),
              "ert_RangeError ets_householderZeroRowLeftOf( ) : index out of bounds")
        << colL << " " << rowL;
  }
}

}  // namespace
