// The regular Kalman filter.
#include "tarsel_legacy/Kernel/common/src/estimation/est_kalmanreg.h"

#include <gtest/gtest.h>

#include <string>

#include "tarsel_legacy/Kernel/common/src/ebs_intobj.h"
#include "tarsel_legacy/Kernel/common/src/estimation/est_startup.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_testmatrices.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

// One state, m measurements, P = P0 = [4], R = 1 on the diagonal, F = 1,
// x = 1.
est_KalmanReg kalmanRegScalar(int32 mexDimA) {
  est_KalmanReg filterL;
  filterL.setup(1, mexDimA, 0, 1, 1, 0);
  filterL.initStateCovE = etsMat({{4}});
  // init has an empty body in this filter and does not carry P0 over to P, so P is set here too.
  filterL.stateCovE = filterL.initStateCovE;
  for (int32 i = 0; i < mexDimA; ++i) filterL.setR(i, i, 1);
  filterL.transCoeff(0, 0) = etsVec({1, 0});
  filterL.stateE = etsVec({1});
  return filterL;
}

}  // namespace

TEST(EstKalmanRegTest, OneMeasurementUpdate) {
  est_KalmanReg filterL = kalmanRegScalar(1);
  // Nothing collected: true, nothing changes.
  EXPECT_TRUE(filterL.mexsUpdate());
  EXPECT_EQ(filterL.stateE[0], 1);
  // The innovation is taken at once against the current state: v = 3 − 1 · 1 = 2.
  filterL.setAbsMex(3, etsVec({1}));
  EXPECT_TRUE(filterL.mexsUpdate());
  // S = 5, K = 0.8.
  EXPECT_FLOAT_EQ(filterL.gainE[0][0], 0.8f);
  // x = 1 + 0.8 · 2 = 2.6.
  EXPECT_FLOAT_EQ(filterL.stateE[0], 2.6f);
  // P = 4 − 0.8 · 1 · 4 = 0.8.
  EXPECT_FLOAT_EQ(filterL.stateCovE[0][0], 0.8f);
  EXPECT_EQ(filterL.mexCountE, 0);
  // The time update with F = 1 and Q = 0 keeps both.
  filterL.timeUpdate(0.5f);
  EXPECT_FLOAT_EQ(filterL.stateE[0], 2.6f);
  EXPECT_EQ(filterL.dTE, 0.5f);
}

TEST(EstKalmanRegTest, AGainDenominatorThatCannotBeInvertedLeavesTheState) {
  est_KalmanReg filterL = kalmanRegScalar(1);
  filterL.stateCovE = etsMat({{0}});
  // With P = 0 the 1 × 1 S equals R = 1e-21. It is not zero, but it lies under the bound of 1e-20
  // and is refused.
  filterL.setR(0, 0, 1e-21f);
  filterL.setAbsMex(3, etsVec({1}));
  TarselMessageSink sinkL;
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { filterL.mexsUpdate(); }),
            "ert_Error Kalman: mexsUpdate: gain comp.: non-invertible!");
  ASSERT_EQ(sinkL.texts().size(), 1u);
  EXPECT_EQ(sinkL.texts()[0],
            "est_KalmanReg::mexsUpdate() : the denominator of the kalman gain is poorly "
            "conditioned");
  // The throw comes before the gain, x and P are assigned. The measurement also stays pending, so
  // a later mexsUpdate would process it again.
  EXPECT_EQ(filterL.stateE[0], 1);
  EXPECT_EQ(filterL.stateCovE[0][0], 0);
  EXPECT_EQ(filterL.mexCountE, 1);
  // A singular 2 × 2 S fails the same way.
  est_KalmanReg twoL = kalmanRegScalar(2);
  twoL.stateCovE = etsMat({{0}});
  // S becomes a 2 × 2 matrix of zeros, which takes the path through the general inverse instead of
  // the bound for a single measurement.
  twoL.setR(0, 0, 0);
  twoL.setR(1, 1, 0);
  twoL.setAbsMex(1, etsVec({1}));
  twoL.setAbsMex(2, etsVec({1}));
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { twoL.mexsUpdate(); }),
            "ert_Error Kalman: mexsUpdate: gain comp.: non-invertible!");
}

TEST(EstKalmanRegTest, MeasurementsBeyondMAndWrongJacobians) {
  // A Jacobian of another size than n is reported and still collected as a
  // row of n: the values past n dropped, missing ones 0.
  est_KalmanReg filterL = kalmanRegScalar(2);
  TarselMessageSink sinkL;
  // The row kept is (1), giving the innovation 3 − 1 = 2. The empty Jacobian in the next call
  // becomes the row (0), and its innovation is the full 3.
  filterL.setAbsMex(3, etsVec({1, 7}));
  filterL.setAbsMex(3, ets_FloatVec());
  // Two measurements are already pending and m is 2, so this call returns without storing anything
  // or raising the count.
  filterL.setAbsMex(100, etsVec({1}));
  EXPECT_EQ(filterL.mexCountE, 2);
  ASSERT_EQ(sinkL.texts().size(), 2u);
  for (const std::string& textL : sinkL.texts()) {
    EXPECT_EQ(textL,
              "void est_KalmanReg::setAbsMex( float absA, ets_FloatVec cA ): jacobian of "
              "measurement equation has wrong size");
  }
  EXPECT_EQ(filterL.mexJacobianE[0].sizeE, 1);
  EXPECT_EQ(filterL.mexJacobianE[0][0], 1);
  EXPECT_EQ(filterL.mexJacobianE[1][0], 0);
  EXPECT_EQ(filterL.innovationE[0], 2);
  EXPECT_EQ(filterL.innovationE[1], 3);
  // The zero row carries no information: the result of the first alone.
  EXPECT_TRUE(filterL.mexsUpdate());
  // S is diagonal with 5 and 1, and the gain is (0.8, 0). The second innovation is therefore
  // multiplied by 0, and x = 1 + 0.8 · 2 as with one measurement.
  EXPECT_FLOAT_EQ(filterL.stateE[0], 2.6f);
  EXPECT_FLOAT_EQ(filterL.stateCovE[0][0], 0.8f);
  // Two measurements of 3 with R = 1: P = 1 / (1/4 + 2), x = P (1/4 + 6);
  // a third before the update is ignored.
  est_KalmanReg twoL = kalmanRegScalar(2);
  twoL.setAbsMex(3, etsVec({1}));
  twoL.setAbsMex(3, etsVec({1}));
  twoL.setAbsMex(100, etsVec({1}));
  EXPECT_EQ(twoL.mexCountE, 2);
  // Through the gain: S has 5 on the diagonal and 4 beside it, K = (4/9, 4/9), and both
  // innovations are 2, so x = 1 + 16/9 = 25/9.
  EXPECT_TRUE(twoL.mexsUpdate());
  EXPECT_NEAR(twoL.stateCovE[0][0], 4.0f / 9, 1e-6);
  EXPECT_NEAR(twoL.stateE[0], 25.0f / 9, 1e-6);
}

TEST(EstKalmanRegTest, AnUpdateWithFewerMeasurementsKeepsR) {
  est_KalmanReg filterL = kalmanRegScalar(2);
  // Unequal variances let the test tell which part of R an update uses. The first update takes
  // only the leading 2: S = 6, K = 2/3 and P = 4 − 8/3 = 4/3.
  filterL.setR(0, 0, 2);
  filterL.setR(1, 1, 3);
  filterL.setAbsMex(1, etsVec({1}));
  EXPECT_TRUE(filterL.mexsUpdate());
  EXPECT_EQ(filterL.mexNoiseCovE.height(), 2);
  EXPECT_EQ(filterL.mexNoiseCovE[1][1], 3);
  // The second update sees both variances: P = 1 / (1/P + 1/2 + 1/3).
  const float priorL = filterL.stateCovE[0][0];
  filterL.setAbsMex(1, etsVec({1}));
  filterL.setAbsMex(1, etsVec({1}));
  // This needs both rows of R. Had the first update cut R to 1 × 1, two pending measurements would
  // exceed its height and throw.
  EXPECT_TRUE(filterL.mexsUpdate());
  // With the prior 4/3 this is 1 / (3/4 + 1/2 + 1/3) = 12/19, about 0.632.
  EXPECT_NEAR(filterL.stateCovE[0][0], 1.0f / (1.0f / priorL + 0.5f + 1.0f / 3), 1e-6);
}

TEST(EstKalmanRegTest, StoredFormCopyAndForeignClasses) {
  est_init();
  est_KalmanReg filterL = kalmanRegScalar(2);
  filterL.systemClassE = 2;
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytesL = tarselValueBytes(filterL, typeL);
    est_KalmanReg readL;
    tarselReadValue(readL, bytesL, typeL);
    EXPECT_EQ(tarselValueBytes(readL, typeL), bytesL);
    EXPECT_EQ(readL.systemClassE, 2);
    EXPECT_EQ(readL.stateDimE, 1);
    EXPECT_EQ(readL.mexDimE, 2);
  }
  const std::string textL = tarselValueBytes(filterL, esm_IO_ASCII);
  EXPECT_NE(textL.find("est_KalmanReg version = 1.00"), std::string::npos);
  std::string newerL = textL;
  // Only the filter's own version line is raised to 1.01; the base part before it stays readable,
  // so the refusal comes from est_KalmanReg::read.
  newerL.replace(newerL.find("est_KalmanReg version = 1.00"), 28, "est_KalmanReg version = 1.01");
  EXPECT_NE(tarselThrownText<ert_Error>([&] { tarselValueRead<est_KalmanReg>(newerL, esm_IO_ASCII); })
                .find("is newer than version number '100'"),
            std::string::npos);
  est_KalmanReg copyL;
  static_cast<ebs_Object&>(copyL) = filterL;
  EXPECT_EQ(tarselValueBytes(copyL, esm_IO_BINARY), tarselValueBytes(filterL, esm_IO_BINARY));
  // Equality of these filters compares the class ids alone and says nothing about their contents;
  // the byte comparison before it checks the copied values.
  EXPECT_TRUE(copyL == filterL);
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { static_cast<ebs_Object&>(copyL) = ebs_IntObj(); }),
            "ert_Error ebs_Object& est_KalmanReg::operator=( const ebs_Object& objectA ): cannot "
            "convert class 'ebs_IntObj&' into 'est_KalmanReg&'");
}
