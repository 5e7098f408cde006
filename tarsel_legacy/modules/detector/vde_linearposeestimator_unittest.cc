/*
 * Feeds an estimator with a reference graph and checks that it recovers a head rotation from the
 * image positions of the same nodes, first from an exact projection and then from a noisy one. The
 * second test covers the missing reference graph, the way the base class picks a process form for
 * an image, and the stored form. Both tests take their nodes from one shared graph, and a small
 * subclass records the form that was reached.
 */
#include "tarsel_legacy/modules/detector/vde_linearposeestimator.h"

#include <gtest/gtest.h>

#include <string>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_floatimage.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/detector/vde_testsupport.h"

namespace {

// The depths differ and the points do not lie in one plane, so a rotation changes their projection
// in more than a flat pattern would. The ids run from 0 in index order.
egp_SpatialGraph linearPoseRefGraph() {
  return vdeTestGraph({{0, -30, -20, 10},
                       {1, 30, -20, 10},
                       {2, 0, 0, 30},
                       {3, -20, 30, 5},
                       {4, 20, 30, 5},
                       {5, 0, -40, 0},
                       {6, -45, 0, -20},
                       {7, 45, 0, -20}});
}

// Records which process form the image reached.
class LinearPoseRouteEstimator : public vde_PoseEstimator {
 public:
  using vde_PoseEstimator::process;
  void process(const eim_ByteImage&, const egp_SpatialGraph&, ets_Float3DMat&) const override {
    routeE = "byte";
  }
  void process(const egp_SpatialGraph&, ets_Float3DMat&) const override { routeE = "graph"; }
  // Written from const overrides, hence mutable. It keeps the last form reached, so it is read
  // after each call.
  mutable std::string routeE;
};

}  // namespace

TEST(VdeLinearPoseEstimatorTest, RecoversTheRotationOfAScaledProjection) {
  vde_LinearPoseEstimator estimatorL;
  const egp_SpatialGraph refL = linearPoseRefGraph();
  estimatorL.refGraphE.assign(refL);
  for (const ets_Float3DVec& poseL :
       {ets_Float3DVec(0, 0, 0), ets_Float3DVec(10, -20, 30), ets_Float3DVec(-25, 15, -40)}) {
    const ets_Float3DMat rotL = vde_poseMat(poseL, vde_EULER_ROLL_PAN_TILT);
    egp_SpatialGraph imageGraphL;
    for (int32 i = 0; i < refL.size(); ++i) {
      // Rotate, scale by 1.5, then shift by (100, 80) and drop the depth. Without rotation node 1
      // at (30, -20, 10) becomes (45, -30, 15) and lands at (145, 50).
      const ets_Float3DVec pL = rotL * refL.position(i) * 1.5f;
      vde_appendNode(imageGraphL, refL.spatialNode(i).idE,
                     ets_Float3DVec(pL.xE + 100, pL.yE + 80, 0));
    }
    ets_Float3DMat gotL;
    eim_ByteImage imageL;
    // The image is left as constructed: the pose has to come from the two graphs alone.
    estimatorL.process(imageL, imageGraphL, gotL);
    const float gotArrL[9] = {gotL.a11E, gotL.a12E, gotL.a13E, gotL.a21E, gotL.a22E,
                              gotL.a23E, gotL.a31E, gotL.a32E, gotL.a33E};
    const float wantArrL[9] = {rotL.a11E, rotL.a12E, rotL.a13E, rotL.a21E, rotL.a22E,
                               rotL.a23E, rotL.a31E, rotL.a32E, rotL.a33E};
    // Entry k is row k / 3, column k % 3. A scale of 1.5 left in the result would miss the
    // tolerance by far.
    for (int32 k = 0; k < 9; ++k) EXPECT_NEAR(gotArrL[k], wantArrL[k], 1e-4f) << k;
    // Twice the size (180 pixels across) with up to 2 pixels of noise on
    // every node: the angles stay within 3 degrees.
    egp_SpatialGraph noisyL;
    // Set anew for each pose, so the three poses see the same noise and a failure can be repeated.
    uint32 seedL = 17;
    for (int32 i = 0; i < refL.size(); ++i) {
      const ets_Float3DVec pL = rotL * refL.position(i) * 2.0f;
      // The unsigned product wraps by design. The upper 24 bits, which a float holds exactly, are
      // divided by 2^24 to give [0, 1) and then stretched to [-2, 2) pixels.
      seedL = seedL * 1664525u + 1013904223u;
      const float nxL = static_cast<float>(seedL >> 8) / 16777216.0f * 4.0f - 2.0f;
      seedL = seedL * 1664525u + 1013904223u;
      const float nyL = static_cast<float>(seedL >> 8) / 16777216.0f * 4.0f - 2.0f;
      vde_appendNode(noisyL, refL.spatialNode(i).idE,
                     ets_Float3DVec(pL.xE + 200 + nxL, pL.yE + 150 + nyL, 0));
    }
    estimatorL.process(imageL, noisyL, gotL);
    // The angle order must be the one used to build rotL, otherwise the three angles could not be
    // compared.
    const ets_Float3DVec anglesL = vde_poseVec(gotL, vde_EULER_ROLL_PAN_TILT);
    EXPECT_NEAR(anglesL.xE, poseL.xE, 3.0f);
    EXPECT_NEAR(anglesL.yE, poseL.yE, 3.0f);
    EXPECT_NEAR(anglesL.zE, poseL.zE, 3.0f);
  }
}

TEST(VdeLinearPoseEstimatorTest, ErrorsRoutesAndStoredForm) {
  ets_Float3DMat matL;
  vde_LinearPoseEstimator emptyL;
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { emptyL.process(linearPoseRefGraph(), matL); }),
            "ert_Error void vde_LinearPoseEstimator::process( const egp_SpatialGraph& graphA, "
            "ets_Float3DMat& outPoseMatA ) const:\nref graph missing");
  LinearPoseRouteEstimator routeL;
  eim_ByteImage byteL;
  eim_FloatImage floatL;
  // The cast selects the any-image form. Without it overload resolution would take the byte form
  // directly and the routing would go untested.
  routeL.process(static_cast<const eim_Image&>(byteL), linearPoseRefGraph(), matL);
  EXPECT_EQ(routeL.routeE, "byte");
  routeL.process(floatL, linearPoseRefGraph(), matL);
  EXPECT_EQ(routeL.routeE, "graph");
  vde_PoseEstimator baseL;
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              baseL.process(byteL, linearPoseRefGraph(), matL);
            }).find(":\nfunction is not implemented in vde_PoseEstimator"),
            std::string::npos);

  vde_LinearPoseEstimator estimatorL;
  estimatorL.refGraphE.assign(linearPoseRefGraph());
  // A search from position 0 backwards can match at the start alone, so this is a prefix test.
  EXPECT_EQ(tarselObjectBytes(estimatorL, esm_IO_ASCII)
                .rfind("vde_LinearPoseEstimator 1.00\nref graph = ", 0),
            0u);
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    vde_LinearPoseEstimator readL;
    tarselReadValue(readL, tarselObjectBytes(estimatorL, typeL), typeL);
    EXPECT_TRUE(readL == estimatorL) << typeL;
  }
  // The copy owns its own graph.
  vde_LinearPoseEstimator copyL(estimatorL);
  EXPECT_NE(copyL.refGraphE.ptrE.get(), estimatorL.refGraphE.ptrE.get());
}
