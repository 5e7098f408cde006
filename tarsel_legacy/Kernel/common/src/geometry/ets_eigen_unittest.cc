// The symmetric eigen decomposition and the singular value decomposition.
#include "tarsel_legacy/Kernel/common/src/geometry/ets_eigen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/geometry/ets_testmatrices.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

// max |VVᵀ − I| over the rows of |vectorsA|.
double eigenOrthonormality(const ets_FloatMat& vectorsA) {
  double worstL = 0;
  for (int32 i = 0; i < vectorsA.height(); ++i) {
    for (int32 j = 0; j < vectorsA.height(); ++j) {
      double dotL = 0;
      for (int32 k = 0; k < vectorsA.width(); ++k) {
        dotL += static_cast<double>(vectorsA[i][k]) * vectorsA[j][k];
      }
      worstL = std::fmax(worstL, std::fabs(dotL - (i == j ? 1 : 0)));
    }
  }
  return worstL;
}

// max |S v − λ v| over the eigenpairs.
double eigenResidual(const ets_FloatMat& symA, const ets_FloatVec& valuesA,
                     const ets_FloatMat& vectorsA) {
  double worstL = 0;
  for (int32 r = 0; r < vectorsA.height(); ++r) {
    for (int32 i = 0; i < symA.height(); ++i) {
      double sumL = 0;
      for (int32 k = 0; k < symA.width(); ++k) sumL += static_cast<double>(symA[i][k]) * vectorsA[r][k];
      worstL = std::fmax(worstL, std::fabs(sumL - valuesA[r] * vectorsA[r][i]));
    }
  }
  return worstL;
}

TEST(EtsEigenTest, DecompositionsOfSmallMatrices) {
  const ets_FloatMat rankOneL = etsMat({{1, 2, 2}, {2, 4, 4}, {2, 4, 4}});
  const struct {
    ets_FloatMat sym;
    std::vector<float> values;
  } casesL[] = {
      {etsMat({{3, 0, 0}, {0, 1, 0}, {0, 0, 2}}), {3, 2, 1}},
      // u uᵀ with u = (1, 2, 2): 9 and two zeros completed orthonormally.
      {rankOneL, {9, 0, 0}},
      // A repeated eigenvalue still gives three orthonormal vectors.
      {etsMat({{2, 0, 0}, {0, 2, 0}, {0, 0, 1}}), {2, 2, 1}},
      {etsMat({{2, 1, 0, 0}, {1, 2, 1, 0}, {0, 1, 2, 1}, {0, 0, 1, 2}}),
       {3.618034f, 2.618034f, 1.381966f, 0.381966f}},
      // The negative eigenvalue (-1) of an indefinite matrix comes out as 0.
      {etsMat({{1, 2}, {2, 1}}), {3, 0}},
  };
  for (const auto& c : casesL) {
    ets_FloatMat symL = c.sym;
    ets_FloatVec valuesL;
    ets_FloatMat vectorsL;
    ets_eigenDecompose(symL, valuesL, vectorsL, 0, -1, 0);
    ASSERT_EQ(valuesL.sizeE, static_cast<int32>(c.values.size()));
    for (int32 i = 0; i < valuesL.sizeE; ++i) EXPECT_NEAR(valuesL[i], c.values[i], 1e-5) << i;
    EXPECT_EQ(vectorsL.height(), valuesL.sizeE);
    EXPECT_LT(eigenOrthonormality(vectorsL), 1e-5);
    if (c.values.back() > 0) {
      EXPECT_LT(eigenResidual(c.sym, valuesL, vectorsL), 1e-5);
    }
  }
  // The unit vectors of diag(3, 1, 2), up to sign, in the order of the
  // values.
  ets_FloatMat diagonalL = casesL[0].sym;
  ets_FloatVec valuesL;
  ets_FloatMat vectorsL;
  ets_eigenDecompose(diagonalL, valuesL, vectorsL, 0, -1, 0);
  for (const auto& [rowL, axisL] : {std::pair{0, 0}, {1, 2}, {2, 1}}) {
    EXPECT_NEAR(std::fabs(vectorsL[rowL][axisL]), 1, 1e-6) << rowL;
  }
  // The zero vectors of u uᵀ are perpendicular to u.
  ets_FloatMat rankOneCopyL = rankOneL;
  ets_eigenDecompose(rankOneCopyL, valuesL, vectorsL, 0, -1, 0);
  for (int32 r = 1; r < 3; ++r) {
    EXPECT_NEAR(vectorsL[r][0] + 2 * vectorsL[r][1] + 2 * vectorsL[r][2], 0, 1e-5);
  }
  // A selection: the two largest, and the middle one alone.
  ets_FloatMat bandL = casesL[3].sym;
  ets_eigenDecompose(bandL, valuesL, vectorsL, 0, 2, 0);
  ASSERT_EQ(valuesL.sizeE, 2);
  EXPECT_NEAR(valuesL[1], 2.618034f, 1e-5);
  EXPECT_LT(eigenResidual(casesL[3].sym, valuesL, vectorsL), 1e-5);
  bandL = casesL[3].sym;
  ets_eigenDecompose(bandL, valuesL, vectorsL, 2, 1, 0);
  ASSERT_EQ(valuesL.sizeE, 1);
  EXPECT_NEAR(valuesL[0], 1.381966f, 1e-5);
  // The last values forced to 0.
  bandL = casesL[3].sym;
  ets_eigenDecompose(bandL, valuesL, vectorsL, 0, -1, 2);
  EXPECT_NEAR(valuesL[1], 2.618034f, 1e-5);
  EXPECT_EQ(valuesL[3], 0);
  EXPECT_LT(eigenOrthonormality(vectorsL), 1e-5);
  // The zero matrix: zero values with an orthonormal basis.
  ets_FloatMat zeroL(3, 3);
  zeroL.fill(0);
  ets_eigenDecompose(zeroL, valuesL, vectorsL, 0, -1, 0);
  EXPECT_EQ(etsValues(valuesL), (std::vector<float>{0, 0, 0}));
  EXPECT_LT(eigenOrthonormality(vectorsL), 1e-5);
  ets_FloatMat wideL(3, 2);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { ets_eigenDecompose(wideL, valuesL, vectorsL, 0, -1, 0); })
                .find("the matrix is 2 x 3, not square"),
            std::string::npos);
}

TEST(EtsEigenTest, TridiagonalForm) {
  const ets_FloatMat symL = etsMat({{4, 1, -2, 2}, {1, 2, 0, 1}, {-2, 0, 3, -2}, {2, 1, -2, -1}});
  ets_FloatMat triL = symL;
  ets_FloatMat qL;
  ets_tridiagonalize(triL, &qL);
  for (int32 i = 0; i < 4; ++i) {
    for (int32 j = 0; j < 4; ++j) {
      if (std::abs(i - j) > 1) {
        EXPECT_EQ(triL[i][j], 0) << i << " " << j;
      }
    }
  }
  // Qᵀ S Q = T with an orthogonal Q.
  etsExpectNear(qL.transposed() * symL * qL, triL, 1e-5);
  EXPECT_LT(eigenOrthonormality(qL), 1e-6);
  ets_FloatVec valuesL;
  ets_tridiagonalEigenvalues(triL, valuesL);
  float traceL = 0;
  for (int32 i = 0; i < 4; ++i) traceL += valuesL[i];
  EXPECT_NEAR(traceL, 8, 1e-5);
}

TEST(EtsEigenTest, SingularValues) {
  // 2 × 3: the third value is forced to 0.
  const ets_FloatMat matL = etsMat({{3, 2, 2}, {2, 3, -2}});
  ets_FloatMat uL, vL;
  ets_FloatVec valuesL;
  ets_singularValueDecompose(matL, uL, valuesL, vL);
  ASSERT_EQ(valuesL.sizeE, 3);
  EXPECT_NEAR(valuesL[0], 5, 1e-5);
  EXPECT_NEAR(valuesL[1], 3, 1e-5);
  EXPECT_EQ(valuesL[2], 0);
  EXPECT_EQ(uL.height(), 2);
  EXPECT_EQ(uL.width(), 3);
  EXPECT_EQ(uL[0][2], 0);
  ets_FloatMat scaledL = uL;
  for (int32 r = 0; r < 2; ++r) {
    for (int32 k = 0; k < 3; ++k) scaledL[r][k] *= valuesL[k];
  }
  etsExpectNear(scaledL * vL.transposed(), matL, 1e-5);
  EXPECT_LT(eigenOrthonormality(vL.transposed()), 1e-5);
}

TEST(EtsEigenTest, LargeCloseValuesFoundTogether) {
  // Rotated diag(1e8, b, 1): the float-rounded values of the two large ones
  // are too far off for inverse iteration to grow, so both are found
  // together as a block; its vectors must still be the eigenvectors, in
  // the order of the values.
  const struct {
    float second;
    float angle;
  } casesL[] = {{0.99e8f, 0.3f}, {0.9e8f, 1.1f}, {0.5e8f, 0.7f}};
  for (const auto& c : casesL) {
    SCOPED_TRACE(testing::Message() << c.second << " at " << c.angle);
    const float cosL = std::cos(c.angle), sinL = std::sin(c.angle);
    const float firstL = 1e8f, secondL = c.second;
    const ets_FloatMat symL = etsMat({{cosL * cosL * firstL + sinL * sinL * secondL,
                                       cosL * sinL * (firstL - secondL), 0},
                                      {cosL * sinL * (firstL - secondL),
                                       sinL * sinL * firstL + cosL * cosL * secondL, 0},
                                      {0, 0, 1}});
    ets_FloatMat copyL = symL;
    ets_FloatVec valuesL;
    ets_FloatMat vectorsL;
    ets_eigenDecompose(copyL, valuesL, vectorsL, 0, -1, 0);
    ASSERT_EQ(valuesL.sizeE, 3);
    EXPECT_NEAR(valuesL[0], firstL, 1e-5 * firstL);
    EXPECT_NEAR(valuesL[1], secondL, 1e-5 * firstL);
    EXPECT_LT(eigenResidual(symL, valuesL, vectorsL), 1e-5 * firstL);
    EXPECT_NEAR(std::fabs(vectorsL[0][0] * cosL + vectorsL[0][1] * sinL), 1, 1e-5);
    EXPECT_LT(eigenOrthonormality(vectorsL), 1e-5);
  }
}

}  // namespace
