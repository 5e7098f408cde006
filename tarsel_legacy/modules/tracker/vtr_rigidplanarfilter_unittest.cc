/*
 * Checks the planar and spatial graph filters together with the Kalman scalar filter they can
 * hold. Test graphs are shifted and scaled by known amounts, so the expected parameters and
 * rebuilt graphs can be worked out directly. The fixture's planar filter has a reference graph but
 * no scalar filters, and so passes a measured pose through unsmoothed until a test assigns some.
 * Further tests cover error texts, the Kalman recursion by itself and the stored forms, including
 * an older binary one.
 */
#include "tarsel_legacy/modules/tracker/vtr_rigidplanarfilter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/tracker/vtr_kalmanscalarfilter.h"
#include "tarsel_legacy/modules/tracker/vtr_rigidfilter.h"
#include "tarsel_legacy/modules/tracker/vtr_testsupport.h"

namespace {

// Passes the value through and keeps the weights it was given.
class GraphFilterWeightLog : public vtr_ScalarFilter {
 public:
  // Copies and clones share one log through the pointer, so the weights are found in one place
  // whichever of them is run.
  GraphFilterWeightLog() : weightsE(std::make_shared<std::vector<float>>()) {}
  GraphFilterWeightLog(const GraphFilterWeightLog& otherA)
      : ert_RefCounted(), vtr_ScalarFilter(), weightsE(otherA.weightsE) {}
  ebs_ObjectPtr clone() const override {
    ebs_ObjectPtr ptrL;
    ptrL.adoptNew(new GraphFilterWeightLog(*this));
    return ptrL;
  }
  void reset() override {}
  float process(double, float valueA, float weightA) override {
    weightsE->push_back(weightA);
    return valueA;
  }
  float process(double timeA, float valueA) override { return process(timeA, valueA, 1.0f); }
  float predict(double) const override { return 0.0f; }
  std::shared_ptr<std::vector<float>> weightsE;
};

void graphFilterExpectSame(const egp_SpatialGraph& aA, const egp_SpatialGraph& bA, float tolA) {
  // A size mismatch ends this helper before the loop could index past the shorter graph.
  ASSERT_EQ(aA.size(), bA.size());
  for (int32 i = 0; i < aA.size(); ++i) {
    EXPECT_NEAR(aA.position(i).xE, bA.position(i).xE, tolA) << i;
    EXPECT_NEAR(aA.position(i).yE, bA.position(i).yE, tolA) << i;
    EXPECT_NEAR(aA.position(i).zE, bA.position(i).zE, tolA) << i;
  }
}

egp_SpatialGraph graphFilterMoved(egp_SpatialGraph graphA, float scaleA, float dxA, float dyA) {
  // The centre is taken before the loop, because moving nodes would shift it. Scaling about it
  // leaves it in place: with scale 2 a node 3 to the right of it ends 6 to the right, plus dxA.
  const ets_Float3DVec cL = graphA.center();
  for (int32 i = 0; i < graphA.size(); ++i) {
    ets_Float3DVec& pL = graphA.position(i);
    pL = ets_Float3DVec(cL.xE + scaleA * (pL.xE - cL.xE) + dxA, cL.yE + scaleA * (pL.yE - cL.yE) + dyA,
                        cL.zE + scaleA * (pL.zE - cL.zE));
  }
  return graphA;
}

class GraphFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    filterE.refGraphE.assign(vtrTestFace(20, 40, 2.0f));
  }
  vtr_RigidPlanarFilter filterE;
};

TEST_F(GraphFilterTest, ShiftedAndScaledGraphsAreRebuiltAsMeasured) {
  const egp_SpatialGraph refL = vtrTestFace(20, 40, 2.0f);
  struct Case {
    const char* name;
    float scale, dx, dy;
  };
  for (const Case& c : {Case{"shift (10, 5)", 1.0f, 10.0f, 5.0f}, Case{"twice the size", 2.0f, 0, 0},
                        Case{"half, shifted", 0.5f, -3.0f, 7.0f}}) {
    SCOPED_TRACE(c.name);
    const egp_SpatialGraph inL = graphFilterMoved(refL, c.scale, c.dx, c.dy);
    egp_SpatialGraph outL;
    // No scalar filter is set, so nothing carries over from one case to the next, and the
    // confidence comes back unchanged.
    EXPECT_FLOAT_EQ(0.7f, filterE.process(0.7f, 0.0, inL, outL));
    const ets_Float3DVec cL = refL.center();
    // The position is that of the measured graph's centre, which scaling about the centre does not
    // move; only the shift is added.
    EXPECT_NEAR(cL.xE + c.dx, filterE.params()[vtr_RigidPlanarFilter::X], 1e-4);
    EXPECT_NEAR(cL.yE + c.dy, filterE.params()[vtr_RigidPlanarFilter::Y], 1e-4);
    EXPECT_NEAR(std::log(c.scale), filterE.params()[vtr_RigidPlanarFilter::SCALE], 1e-5);
    EXPECT_NEAR(0.0f, filterE.params()[vtr_RigidPlanarFilter::ROLL], 1e-6);
    graphFilterExpectSame(inL, outL, 1e-4f);
  }
}

TEST_F(GraphFilterTest, ConfidenceSetsTheWeightAndPredictNeedsAProcess) {
  GraphFilterWeightLog logL;
  filterE.filtersE[vtr_RigidPlanarFilter::X].assign(logL);
  // This setter also requests a reset, so the predict below must return the centred reference
  // graph with confidence 0.
  filterE.smoothness(0.5f);
  egp_SpatialGraph outL;
  const egp_SpatialGraph inL = vtrTestFace(0, 0, 2.0f);
  EXPECT_FLOAT_EQ(0.0f, filterE.predict(1.0, outL));
  EXPECT_NEAR(0.0f, outL.center().xE, 1e-5);  // the centred reference graph
  for (const float confL : {0.0f, 1.0f, 0.25f, -2.0f}) filterE.process(confL, 0.0, inL, outL);
  const auto& weightsL =
      *static_cast<const GraphFilterWeightLog&>(*filterE.filtersE[vtr_RigidPlanarFilter::X].ptrE).weightsE;
  // Smoothness 0.5 over the confidences 0, 1, 0.25 and -2: only 1 and 0.25 divide it, giving 0.5
  // and 2, and the other two leave it at 0.5.
  EXPECT_EQ((std::vector<float>{0.5f, 0.5f, 2.0f, 0.5f}), weightsL);
  // The last confidence was -2, so a 0 from predict shows that the reset took effect.
  filterE.reset();
  EXPECT_FLOAT_EQ(0.0f, filterE.predict(1.0, outL));
}

TEST_F(GraphFilterTest, KalmanFiltersSmoothAndPredict) {
  vtr_KalmanScalarFilter kalmanL;
  kalmanL.pInitE = ets_Float3DVec(1, 0, 0);
  kalmanL.rE = 1.0f;
  for (int32 i = 0; i < vtr_RigidPlanarFilter::COUNT; ++i) filterE.filtersE[i].assign(kalmanL);
  const egp_SpatialGraph refL = vtrTestFace(20, 40, 2.0f);
  egp_SpatialGraph outL;
  // The planar filter starts with a reset pending, which reaches the Kalman filters here and puts
  // their pInitE to use without a reset call in the test.
  filterE.process(1.0f, 0.0, refL, outL);
  graphFilterExpectSame(refL, outL, 1e-4f);  // the first measurement is taken as it is
  // The measured graph moves by 10 in x, and a gain of 0.5 lets the output follow by 5. The whole
  // graph is rebuilt from one pose, so checking a single node is enough for the shift.
  filterE.process(1.0f, 1.0, graphFilterMoved(refL, 1.0f, 10.0f, 0.0f), outL);
  EXPECT_NEAR(refL.position(0).xE + 5.0f, outL.position(0).xE, 1e-4);  // half-way: k = 0.5
  EXPECT_FLOAT_EQ(1.0f, filterE.predict(2.0, outL));
}

TEST_F(GraphFilterTest, MissingReferenceGraphAndWrongClasses) {
  vtr_RigidPlanarFilter emptyL;
  egp_SpatialGraph outL;
  EXPECT_THAT(tarselThrownText<ert_Error>([&] { emptyL.process(1.0f, 0.0, vtrTestFace(0, 0), outL); }),
              ::testing::HasSubstr("float vtr_RigidPlanarFilter::process( float confidenceA, double "
                                   "timeStampA, const egp_SpatialGraph& inGraphA, egp_SpatialGraph& "
                                   "outGraphA ) const:\nreference graph missing"));
  vtr_RigidFilter rigidL;
  // A reset is still pending in this filter, yet the call throws, because the reference graph is
  // looked up first.
  EXPECT_THAT(tarselThrownText<ert_Error>([&] { rigidL.predict(0.0, outL); }),
              ::testing::HasSubstr("float vtr_RigidFilter::predict( double timeA, egp_SpatialGraph& "
                                   "outGraphA ) const:\nreference graph missing"));
  // Assigning through the base reference selects the operator that checks the class at run time.
  ebs_Object& planarL = filterE;
  EXPECT_THAT(tarselThrownText<ert_Error>([&] { planarL = static_cast<const ebs_Object&>(rigidL); }),
              ::testing::HasSubstr("ebs_Object& vtr_RigidPlanarFilter::operator=( const ebs_Object& "
                                   "objectA ) : cannot convert class 'vtr_RigidFilter&' into "
                                   "'vtr_RigidPlanarFilter&'"));
  // Self-assignment through the base must leave the reference graph in place.
  planarL = static_cast<const ebs_Object&>(filterE);
  EXPECT_FALSE(filterE.refGraphE.empty());
}

TEST(GraphFilterKalmanTest, RecursionSteps) {
  struct Case {
    const char* name;
    ets_Float3DVec pInit;
    float r;
    float z2, expected2, predicted3;
  };
  // With r = 0 and no noise the gain is 1/p11: the measurement when p11 > 0,
  // none of it when p11 = 0. The covariance of value and rate is predicted
  // without its previous value (rate 1 here, 1.5 in the textbook form).
  const Case cases[] = {
      {"r 0, p init (1, 0, 0)", {1, 0, 0}, 0.0f, 7.0f, 7.0f, 7.0f},
      {"r 0, p init (0, 0, 0)", {0, 0, 0}, 0.0f, 7.0f, 5.0f, 5.0f},
      {"p init (1, 1, 0.5), r 1", {1, 1, 0.5f}, 1.0f, 9.0f, 8.0f, 9.0f},
  };
  // In the last case the second value rises from 5 by 3 of the 4 units to 9, a gain of 0.75; with
  // the rate 1 the prediction one time unit later is 8 + 1 = 9.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vtr_KalmanScalarFilter filterL;
    filterL.pInitE = c.pInit;
    filterL.rE = c.r;
    // The reset makes the first measurement count as it is, so 5 is expected in every case.
    filterL.reset();
    EXPECT_FLOAT_EQ(5.0f, filterL.process(1.0, 5.0f, 1.0f));
    EXPECT_FLOAT_EQ(c.expected2, filterL.process(2.0, c.z2, 1.0f));
    EXPECT_FLOAT_EQ(c.predicted3, filterL.predict(3.0));
  }
  // A last time of exactly 0 is a state: the default filter is not reset.
  vtr_KalmanScalarFilter freshL;
  // Without a reset this start covariance is not taken up, so the measurement 5 below leaves the
  // value at 0.
  freshL.pInitE = ets_Float3DVec(1, 0, 0);
  EXPECT_FLOAT_EQ(0.0f, freshL.process(1.0, 5.0f));
}

TEST(GraphFilterStoredFormTest, AllFiltersRoundTrip) {
  vtr_KalmanScalarFilter kalmanL;
  kalmanL.pInitE = ets_Float3DVec(1, 2, 3);
  kalmanL.qE = ets_Float3DVec(0.5f, 0.25f, 0.125f);
  kalmanL.rE = 4.0f;
  vtr_RigidPlanarFilter planarL;
  planarL.refGraphE.assign(vtrTestFace(1, 2));
  planarL.filtersE[vtr_RigidPlanarFilter::ROLL].assign(kalmanL);
  planarL.smoothnessE = 0.3f;
  vtr_RigidFilter rigidL;
  // The other filters and the reference graph stay empty, so null references go through the stored
  // form as well.
  rigidL.filtersE[vtr_RigidFilter::TILT].assign(kalmanL);
  rigidL.smoothnessE = 0.6f;
  for (const esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    vtr_KalmanScalarFilter kL;
    tarselReadValue(kL, tarselObjectBytes(kalmanL, typeL), typeL);
    EXPECT_FLOAT_EQ(0.125f, kL.qE.zE);
    EXPECT_FLOAT_EQ(4.0f, kL.rE);
    vtr_RigidPlanarFilter pL;
    const std::string planarBytesL = tarselObjectBytes(planarL, typeL);
    tarselReadValue(pL, planarBytesL, typeL);
    EXPECT_FLOAT_EQ(0.3f, pL.smoothnessE);
    EXPECT_TRUE(pL.filtersE[vtr_RigidPlanarFilter::X].empty());
    EXPECT_FALSE(pL.filtersE[vtr_RigidPlanarFilter::ROLL].empty());
    EXPECT_EQ(3, static_cast<const egp_SpatialGraph&>(*pL.refGraphE.ptrE).size());
    std::string rigidBytesL = tarselObjectBytes(rigidL, typeL);
    vtr_RigidFilter rL;
    tarselReadValue(rL, rigidBytesL, typeL);
    EXPECT_FALSE(rL.filtersE[vtr_RigidFilter::TILT].empty());
    EXPECT_TRUE(rL.filtersE[vtr_RigidFilter::PAN].empty());
    if (typeL == esm_IO_ASCII) {
      // Padding to 13 leaves one blank after "smoothness =", and padding to 15 leaves two after
      // "roll filter =".
      EXPECT_NE(std::string::npos, planarBytesL.find("\nsmoothness = 0.3"));
      EXPECT_NE(std::string::npos, planarBytesL.find("\nroll filter =  "));
      continue;
    }
    // The old binary form of the 3-D filter: 1.00 and a second version.
    const size_t atL = rigidBytesL.find(std::string("\x65\x00\x00\x00", 4));
    ASSERT_NE(std::string::npos, atL);
    // Puts 100 and then 101 in place of the single version, so the bytes grow by four and the
    // fields after them stay unchanged.
    rigidBytesL.replace(atL, 4, std::string("\x64\x00\x00\x00\x65\x00\x00\x00", 8));
    vtr_RigidFilter oldL;
    tarselReadValue(oldL, rigidBytesL, typeL);
    EXPECT_FLOAT_EQ(0.6f, oldL.smoothnessE);
  }
}

TEST(GraphFilterRigidTest, SpatialFitOfAShiftedGraph) {
  egp_SpatialGraph refL;
  // The nodes do not lie in one plane, so the fit is determined in depth too. Their z values sum
  // to 0, which matches the zero depth at which the filter places its output.
  const float nodesL[][3] = {{0, 0, -2}, {10, 0, -2}, {5, 8, 2}, {5, 4, 6}, {5, 2, -4}};
  for (int32 i = 0; i < 5; ++i) {
    vde_appendNode(refL, i, ets_Float3DVec(nodesL[i][0], nodesL[i][1], nodesL[i][2]));
  }
  vtr_RigidFilter filterL;
  filterL.refGraphE.assign(refL);
  for (const float scaleL : {1.0f, 2.0f}) {
    const egp_SpatialGraph inL = graphFilterMoved(refL, scaleL, 10.0f, 5.0f);
    egp_SpatialGraph outL;
    filterL.process(1.0f, 0.0, inL, outL);
    // ln(det^0.333) of the 3×3 fit: 0.999 of the size in log.
    const float sL = std::exp(0.999f * std::log(scaleL));
    // For scale 2 the factor is about 1.9986, so the node at z = 6 comes out near 11.992. An exact
    // doubling to 12 would miss it by more than the tolerance of 0.001.
    graphFilterExpectSame(graphFilterMoved(refL, sL, 10.0f, 5.0f), outL, 1e-3f);
  }
}

}  // namespace
