/*
 * Checks the camera's matrix formula, its tolerant comparison and the round trip through both
 * stored forms. Each test calls eim_init before it builds a camera. Expected failures are caught
 * as text by tarselThrownText; after the zero angle and the newer version the camera is examined
 * again to show that it kept its values.
 */
#include "tarsel_legacy/Kernel/common/src/image/eim_camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_startup.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

TEST(EimCameraTest, DefaultMatrixAndFocalLengths) {
  eim_init();
  const eim_Camera cameraL;
  const double focalL = 320.0 / (2.0 * std::tan(0.08 * M_PI));
  EXPECT_NEAR(focalL, 623.1589, 1e-4);
  const std::array<double, 9> expectedL = {focalL, 0, -160, 0, -focalL, -120, 0, 0, -1};
  EXPECT_EQ(cameraL.projectionMatrixE.elements(), expectedL);
  EXPECT_EQ(cameraL.baseWidthE, 0.08);
  EXPECT_EQ(cameraL.vergenceAngleE, 0);

  eim_Camera otherL;
  // tan(pi / 4) is 1, so a width of 2 gives the focal length 2 / (2 * 1) = 1.
  otherL.computeProjectionMatrix(2, 2, M_PI / 2);
  EXPECT_NEAR(otherL.projectionMatrixE.a11E, 1.0, 1e-12);
  // The tangent is odd, so the negated angle negates the focal length. This also sets up the
  // matrix that the failing call below must keep.
  otherL.computeProjectionMatrix(320, 240, -0.16 * M_PI);
  EXPECT_NEAR(otherL.projectionMatrixE.a11E, -focalL, 1e-9);

  const std::string errorL = tarselThrownText<ert_RangeError>(
      [&] { otherL.computeProjectionMatrix(320, 240, 0); });
  EXPECT_EQ(errorL,
            "ert_RangeError void eim_Camera::computeProjectionMatrix( double, double, double ): horizontal "
            "visual angle is zero");
  EXPECT_NEAR(otherL.projectionMatrixE.a11E, -focalL, 1e-9);
}

TEST(EimCameraTest, ComparisonTolerances) {
  eim_init();
  struct Case {
    double baseWidthE;
    bool equalE;
  };
  // 0.080005 is 0.000005 away from the default 0.08, inside the bound of about 0.000008; 0.081 is
  // 0.001 away, far outside it.
  for (const Case& caseL : {Case{0.080005, true}, Case{0.081, false}, Case{0.08, true}}) {
    eim_Camera aL;
    eim_Camera bL;
    bL.baseWidthE = caseL.baseWidthE;
    EXPECT_EQ(aL == bL, caseL.equalE) << caseL.baseWidthE;
    EXPECT_EQ(aL != bL, !caseL.equalE);
  }
  eim_Camera shiftedL;
  shiftedL.computeProjectionMatrix(640, 480, 0.16 * M_PI);
  EXPECT_FALSE(eim_Camera() == shiftedL);
  // sameObject does not see the differing matrices: the camera's operator== takes an eim_Camera
  // and is an overload, not an override of the base comparison.
  EXPECT_TRUE(sameObject(eim_Camera(), shiftedL));
}

TEST(EimCameraTest, StoredFormsAndAssignment) {
  eim_init();
  eim_Camera cameraL;
  // 0.125 and -0.25 are exact in binary and short in decimal, so the text form loses nothing of
  // them.
  cameraL.baseWidthE = 0.125;
  cameraL.vergenceAngleE = -0.25;
  cameraL.computeProjectionMatrix(640, 480, 1.0);
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    eim_Camera readL;
    tarselReadValue(readL, tarselObjectBytes(cameraL, typeL), typeL);
    EXPECT_TRUE(readL == cameraL) << typeL;
  }
  const std::string textL = tarselObjectBytes(eim_Camera(), esm_IO_ASCII);
  EXPECT_NE(textL.find("projection matrix:\n"), std::string::npos) << textL;
  EXPECT_NE(textL.find("\nbase width = 0.08\nvergence angle = 0\n"), std::string::npos) << textL;

  std::string newerL = tarselObjectBytes(cameraL, esm_IO_ASCII);
  // 1.01 is one step above cameraVersion 100, enough for checkNewer to refuse it before any camera
  // value is read.
  newerL.replace(newerL.find("1.00"), 4, "1.01");
  eim_Camera keptL;
  EXPECT_NE(tarselThrownText<ert_Error>([&] { tarselReadValue(keptL, newerL, esm_IO_ASCII); }),
            "(nothing thrown)");
  EXPECT_TRUE(keptL == eim_Camera());

  eim_Camera copyL;
  // The casts force the call through the virtual assignment of ebs_Object, which checks the class
  // of the source.
  static_cast<ebs_Object&>(copyL) = static_cast<const ebs_Object&>(cameraL);
  EXPECT_TRUE(copyL == cameraL);
  const std::string errorL = tarselThrownText<ert_Error>(
      [&] { static_cast<ebs_Object&>(copyL) = eim_ByteImage(); });
  EXPECT_EQ(errorL,
            "ert_Error ebs_Object& eim_Camera::operator=( const ebs_Object& objectA ) : cannot convert "
            "class 'eim_ByteImage&' into 'eim_Camera&'");
}

}  // namespace
