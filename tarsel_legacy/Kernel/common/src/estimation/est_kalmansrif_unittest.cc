// The square-root information Kalman filter.
#include "tarsel_legacy/Kernel/common/src/estimation/est_kalmansrif.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tarsel_legacy/Kernel/common/src/ebs_intobj.h"
#include "tarsel_legacy/Kernel/common/src/estimation/est_kalmanreg.h"
#include "tarsel_legacy/Kernel/common/src/estimation/est_startup.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_testmatrices.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

// One state, m measurements, P0 = [4], R = 1 on the diagonal, F = Φ = 1,
// Q = 0, x = 1, class 0; initialised.
est_KalmanSRIF kalmanSrifScalar(int32 mexDimA) {
  // The order matters: setup comes first with the dimensions, and init last, because it derives
  // R_I, W, Φ⁻¹ and z_I from the fields stored in between. Class 0 makes init keep the stored Φ.
  // With P0 = 4 and x = 1 this gives R_I = 1/2 and z_I = 1/2.
  est_KalmanSRIF filterL;
  filterL.setup(1, mexDimA, 0, 1, 1, 0);
  filterL.systemClassE = 0;
  filterL.initStateCovE = etsMat({{4}});
  for (int32 i = 0; i < mexDimA; ++i) filterL.setR(i, i, 1);
  filterL.transCoeff(0, 0) = etsVec({1, 0});
  filterL.transitionE = etsMat({{1}});
  filterL.stateE = etsVec({1});
  filterL.init();
  return filterL;
}

}  // namespace

TEST(EstKalmanSRIFTest, OneMeasurementUpdateMatchesTheCovarianceForm) {
  est_KalmanSRIF filterL = kalmanSrifScalar(1);
  EXPECT_FLOAT_EQ(filterL.infoSqrtE[0][0], 0.5f);
  EXPECT_FLOAT_EQ(filterL.infoVecE[0], 0.5f);
  filterL.setAbsMex(3, etsVec({1}));
  EXPECT_EQ(filterL.mexE[0], 3);
  EXPECT_TRUE(filterL.mexsUpdate());
  // K = 4 / (4 + 1) = 0.8, so x = 1 + 0.8 · (3 − 1) = 2.6 and P = (1 − 0.8) · 4 = 0.8. In
  // information form that is 1/4 + 1 = 1.25.
  EXPECT_FLOAT_EQ(filterL.stateE[0], 2.6f);
  // R_Iᵀ R_I = 1 / 0.8.
  EXPECT_FLOAT_EQ(filterL.infoSqrtE[0][0] * filterL.infoSqrtE[0][0], 1.25f);
  EXPECT_EQ(filterL.lastUpdateE, 1);
  EXPECT_EQ(filterL.lastMexCountE, 1);
  // An update without measurements recomputes x from R_I and z_I alone.
  EXPECT_TRUE(filterL.mexsUpdate());
  EXPECT_FLOAT_EQ(filterL.stateE[0], 2.6f);
  // A time update with Q = 1: P = 0.8 + 1; the next update with 2.6
  // leaves x.
  filterL.procNoiseCovCoeff(0, 0) = etsVec({1, 0});
  filterL.matricesDirtyE = true;
  filterL.timeUpdate(1);
  EXPECT_EQ(filterL.lastUpdateE, 2);
  // Householder triangularisation can leave R_I with either sign, so the test squares it and
  // compares variances.
  EXPECT_FLOAT_EQ(1.0f / (filterL.infoSqrtE[0][0] * filterL.infoSqrtE[0][0]), 1.8f);
}

TEST(EstKalmanSRIFTest, WhiteningAndMeasurementsBeyondM) {
  est_KalmanSRIF filterL = kalmanSrifScalar(2);
  // R changes after init has computed W, so the update below must convert it again; a stale W
  // would leave mexWhitenerE[0][0] at 1.
  filterL.setR(0, 0, 2);
  filterL.setAbsMex(3, etsVec({1}));
  filterL.setAbsMex(3, etsVec({1}));
  // With m = 2 both places are taken and this value is dropped. The information is 1/4 + 1/2 + 1 =
  // 1.75 and x = (1/4 + 3/2 + 3) / 1.75 ≈ 2.714; a counted 100 would move x far away.
  filterL.setAbsMex(100, etsVec({1}));
  EXPECT_EQ(filterL.mexCountE, 2);
  EXPECT_TRUE(filterL.mexsUpdate());
  EXPECT_FLOAT_EQ(filterL.mexWhitenerE[0][0], 1.0f / std::sqrt(2.0f));
  EXPECT_FLOAT_EQ(filterL.whitenedMexE[0], 3.0f / std::sqrt(2.0f));
  // The covariance form with R = diag(2, 1).
  est_KalmanReg regL;
  regL.setup(1, 2, 0, 1, 1, 0);
  // The covariance filter gets its prior directly as P, without init.
  regL.stateCovE = etsMat({{4}});
  regL.setR(0, 0, 2);
  regL.setR(1, 1, 1);
  regL.stateE = etsVec({1});
  regL.setAbsMex(3, etsVec({1}));
  regL.setAbsMex(3, etsVec({1}));
  regL.mexsUpdate();
  EXPECT_NEAR(filterL.stateE[0], regL.stateE[0], 1e-5);
}

TEST(EstKalmanSRIFTest, AWrongJacobianIsReportedAndCollected) {
  est_KalmanSRIF filterL = kalmanSrifScalar(2);
  TarselMessageSink sinkL;
  filterL.setAbsMex(3, etsVec({1, 7}));
  // The lengths 2 and 0 both differ from n = 1. The first row is cut to (1) and the second becomes
  // (0), yet both count as measurements and each causes one message.
  filterL.setAbsMex(3, ets_FloatVec());
  EXPECT_EQ(filterL.mexCountE, 2);
  EXPECT_EQ(sinkL.texts().size(), 2u);
  EXPECT_EQ(filterL.mexE[1], 3);
  EXPECT_EQ(filterL.mexJacobianE[1][0], 0);
  // The rows (1) and (0): the result of the first measurement alone.
  EXPECT_TRUE(filterL.mexsUpdate());
  EXPECT_NEAR(filterL.stateE[0], 2.6f, 1e-5);
}

TEST(EstKalmanSRIFTest, TimeUpdatesMustAlternate) {
  est_KalmanSRIF filterL = kalmanSrifScalar(1);
  filterL.procNoiseCovCoeff(0, 0) = etsVec({1, 0});
  filterL.timeUpdate(1);
  filterL.setAbsMex(3, etsVec({1}));
  // The sink is created after the first time update, so the single text it holds comes from the
  // second one.
  TarselMessageSink sinkL;
  filterL.timeUpdate(1);
  ASSERT_EQ(sinkL.texts().size(), 1u);
  EXPECT_EQ(sinkL.texts()[0],
            "void est_KalmanSRIF::timeUpdate( float ) : time/mex updates must alternate, trying "
            "automatic repair by running the skipped operation now!");
  // The repair consumed the measurement: P = 4 + 1, K = 5/6.
  EXPECT_EQ(filterL.mexCountE, 0);
  // The time update itself leaves x alone, so the value read here, about 2.667, is the result of
  // the repair.
  EXPECT_NEAR(filterL.stateE[0], 1 + 2 * 5.0f / 6, 1e-5);
}

TEST(EstKalmanSRIFTest, MatricesThatCannotBeConverted) {
  est_KalmanSRIF filterL;
  filterL.setup(2, 1, 0, 1, 1, 0);
  // Each case holds one defect, and the previous one is mended first, so the message names the
  // conversion under test. Here P0 = diag(1, 0) is singular and its factor cannot be inverted.
  filterL.initStateCovE = etsMat({{1, 0}, {0, 0}});
  filterL.setR(0, 0, 1);
  filterL.transitionE.setIdentity(2);
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { filterL.init(); }),
            "ert_Error void est_KalmanSRIF::convertInitStateNoiseCov() : initial state covariance "
            "matrix is not decomposable");
  filterL.initStateCovE = etsMat({{1, 0}, {0, 1}});
  filterL.setR(0, 0, -1);
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { filterL.init(); }),
            "ert_Error void est_KalmanSRIF::convertMexNoiseCov() : measurement covariance matrix "
            "is not decomposable");
  filterL.setR(0, 0, 1);
  // The zero on the diagonal leaves this triangular Φ without an inverse.
  filterL.transitionE = etsMat({{1, 0}, {0, 0}});
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { filterL.init(); }),
            "ert_Error void est_KalmanSRIF::invertTrans() : something went wrong inverting the "
            "transition function");
  filterL.transitionE.setIdentity(2);
  // A bad Q is refused by timeUpdate, not by init, so the filter is first initialised with valid
  // matrices.
  filterL.init();
  // Q = -1 on the diagonal.
  filterL.procNoiseCovCoeff(0, 0) = etsVec({-1, 0});
  filterL.procNoiseCovCoeff(1, 1) = etsVec({-1, 0});
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { filterL.timeUpdate(1); }),
            "ert_Error void est_KalmanSRIF::timeUpdate( float ) : something went wrong computing "
            "the process noise data equation");
  // A filter that was never initialised is refused, not overrun.
  est_KalmanSRIF rawL;
  rawL.setup(2, 1, 0, 1, 1, 0);
  // With the flag cleared no conversion of R is asked for, which leaves the missing init as the
  // reason for the refusal.
  rawL.mexNoiseChangedE = false;
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { rawL.mexsUpdate(); }),
            "ert_Error bool est_KalmanSRIF::mexsUpdate():\nthe filter of state dimension 2 is not "
            "initialised");
}

TEST(EstKalmanSRIFTest, AReadFilterIsInitialised) {
  est_init();
  est_KalmanSRIF filterL = kalmanSrifScalar(1);
  filterL.systemClassE = 1;
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytesL = tarselValueBytes(filterL, typeL);
    est_KalmanSRIF readL;
    tarselReadValue(readL, bytesL, typeL);
    EXPECT_EQ(tarselValueBytes(readL, typeL), bytesL);
    EXPECT_FLOAT_EQ(readL.infoSqrtE[0][0], 0.5f);
    // R_I = 1/2 and Φ = 1, so z_I = 0 means x = 0 after reading: the x = 1 of the written filter
    // is not carried over.
    EXPECT_EQ(readL.infoVecE[0], 0);
    EXPECT_EQ(readL.transitionE[0][0], 1);
  }
  // Without an explicit transition a read filter takes F as Φ.
  filterL.systemClassE = 0;
  filterL.transCoeff(0, 0) = etsVec({2, 0});
  const est_KalmanSRIF readL =
      tarselValueRead<est_KalmanSRIF>(tarselValueBytes(filterL, esm_IO_BINARY), esm_IO_BINARY);
  // filterL itself still holds Φ = 1, so the 2 comes from F, which init takes up at the end of
  // reading.
  EXPECT_EQ(readL.transitionE[0][0], 2);
  EXPECT_EQ(readL.invTransitionE[0][0], 0.5f);
  est_KalmanSRIF copyL;
  // The cast selects the overload for any ebs_Object, which checks the class before it copies.
  static_cast<ebs_Object&>(copyL) = filterL;
  EXPECT_EQ(copyL.infoSqrtE[0][0], 0.5f);
  EXPECT_TRUE(copyL == filterL);
  EXPECT_FALSE(sameObject(copyL, est_KalmanReg()));
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { static_cast<ebs_Object&>(copyL) = est_KalmanReg(); }),
            "ert_Error ebs_Object& est_KalmanSRIF::operator=( const ebs_Object& objectA ) : cannot "
            "convert class 'est_KalmanReg&' into 'est_KalmanSRIF&'");
}
