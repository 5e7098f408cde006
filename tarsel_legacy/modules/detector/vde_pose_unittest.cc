#include "tarsel_legacy/modules/detector/vde_pose.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

void poseTestNear(const ets_Float3DVec& gotA, float xA, float yA, float zA, float tolA) {
  EXPECT_NEAR(gotA.xE, xA, tolA);
  EXPECT_NEAR(gotA.yE, yA, tolA);
  EXPECT_NEAR(gotA.zE, zA, tolA);
}

ets_FloatVec poseTestVec(std::initializer_list<float> valuesA) {
  return tarselArrayOf<ets_FloatVec>(valuesA);
}

}  // namespace

TEST(VdePoseTest, AnglesRoundTripInBothConventions) {
  for (vde_EulerConvention c : {vde_EULER_ROLL_PAN_TILT, vde_EULER_ROLL_TILT_PAN}) {
    poseTestNear(vde_poseVec(vde_poseMat(ets_Float3DVec(10, -20, 30), c), c), 10, -20, 30, 1e-3f);
    poseTestNear(vde_poseVec(ets_Float3DMat(1, 0, 0, 0, 1, 0, 0, 0, 1), c), 0, 0, 0, 1e-6f);
    const ets_FloatVec rigidL = vde_rigidVec(vde_rigidMat(poseTestVec({0, 0, 0, 2}), c), c);
    ASSERT_EQ(rigidL.size(), 4);
    EXPECT_NEAR(rigidL[0], 0, 1e-5f);
    EXPECT_NEAR(rigidL[2], 0, 1e-5f);
    EXPECT_NEAR(rigidL[3], 2, 1e-5f);
  }
  const ets_Float3DMat twiceL = vde_rigidMat(poseTestVec({0, 0, 0, 2}), vde_EULER_ROLL_PAN_TILT);
  EXPECT_TRUE(twiceL == ets_Float3DMat(2, 0, 0, 0, 2, 0, 0, 0, 2));
}

TEST(VdePoseTest, DegenerateAnglesAreMovedAside) {
  // Pan 90 is used as 89.991; tilt 120 (negative cosine) as 119.988.
  const ets_Float3DMat panL = vde_poseMat(ets_Float3DVec(0, 90, 0), vde_EULER_ROLL_PAN_TILT);
  EXPECT_NEAR(panL.a31E, std::sin(89.991 * 0.017453292519943295), 1e-7);
  EXPECT_NEAR(panL.a33E, std::cos(89.991 * 0.017453292519943295), 1e-7);
  const ets_Float3DMat tiltL = vde_poseMat(ets_Float3DVec(120, 0, 0), vde_EULER_ROLL_TILT_PAN);
  EXPECT_NEAR(tiltL.a32E, -std::sin(119.988 * 0.017453292519943295), 1e-7);
  EXPECT_NEAR(tiltL.a22E, std::cos(119.988 * 0.017453292519943295), 1e-7);
}

TEST(VdePoseTest, RefusesUnknownConventionsAndShortVectors) {
  const auto convL = static_cast<vde_EulerConvention>(2);
  for (const std::string& textL : {
           tarselThrownText<ert_Error>([&] { vde_poseMat(ets_Float3DVec(), convL); }),
           tarselThrownText<ert_Error>([&] { vde_poseVec(ets_Float3DMat(), convL); }),
           tarselThrownText<ert_Error>([&] { vde_rigidVec(ets_Float3DMat(), convL); }),
           tarselThrownText<ert_Error>([&] { vde_rigidMat(poseTestVec({0, 0, 0, 1}), convL); }),
       }) {
    EXPECT_NE(textL.find(":\nunhandled convention '2'"), std::string::npos) << textL;
  }
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              vde_rigidMat(poseTestVec({0, 0, 0}), convL);
            }).find("rigidVecA.size() < 4"),
            std::string::npos);
}

TEST(VdePoseTest, CenterOfUlsHalvesThePatchByShift) {
  poseTestNear(vde_centerOfUls(ets_Float3DVec(10, 20, 2), 25, 24), 34, 44, 2, 0);
  poseTestNear(vde_centerOfUls(ets_Float3DVec(0, 0, 1), -3, 0), -2, 0, 1, 0);
  const ets_FloatVec vecL = vde_poseFloatVec(ets_Float3DVec(1, 2, 3));
  ASSERT_EQ(vecL.size(), 3);
  EXPECT_EQ(vecL[2], 3.0f);
}

TEST(VdePoseTest, NodeDistanceAndInverse) {
  egp_SpatialGraph graphL;
  const float pointsL[3][3] = {{0, 0, 7}, {3, 4, -2}, {1, 1, 0}};
  for (int32 i = 0; i < 3; ++i) {
    egp_SpatialNode& nodeL = static_cast<egp_SpatialNode&>(*graphL.addNode());
    nodeL.idE = 10 + i;
    nodeL.positionE = ets_Float3DVec(pointsL[i][0], pointsL[i][1], pointsL[i][2]);
  }
  EXPECT_FLOAT_EQ(vde_nodeDistance(graphL, 10, 11), 5.0f);
  EXPECT_EQ(vde_nodeDistance(graphL, 10, 99), -1.0f);
  EXPECT_TRUE(vde_inverse(ets_Float3DMat(2, 0, 0, 0, 4, 0, 0, 0, 8)) ==
              ets_Float3DMat(0.5f, 0, 0, 0, 0.25f, 0, 0, 0, 0.125f));
  EXPECT_TRUE(vde_inverse(ets_Float3DMat(1, 2, 3, 2, 4, 6, 0, 0, 1)) == ets_Float3DMat());
}
