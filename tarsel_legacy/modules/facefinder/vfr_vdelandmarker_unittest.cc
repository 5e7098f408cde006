/*
 * Checks vfr_VdeLandmarker with a detector double of fixed confidence and fixed node shift, so
 * that each expected position can be worked out by hand. vdeLandmarkerCarrier supplies an image
 * with a three-node graph and vdeLandmarker a module with the double attached; a test changes the
 * settings it is about, passes the carrier through in and reads the result from out. The tests of
 * the stored form edit the written text into older versions and read it back.
 */
#include "tarsel_legacy/modules/facefinder/vfr_vdelandmarker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tarsel_legacy/Kernel/common/src/cue/evc_cuetestsupport.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectlist.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatvec.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/detector/vde_localdetectorsequence.h"
#include "tarsel_legacy/modules/detector/vde_pose.h"
#include "tarsel_legacy/modules/detector/vde_poseestimator.h"
#include "tarsel_legacy/modules/detector/vde_testsupport.h"
#include "tarsel_legacy/modules/facefinder/vfr_facefindertestsupport.h"
#include "tarsel_legacy/modules/scanfeature/vpf_localdetector.h"

namespace {

// Answers the pose (tilt 10, pan −20, roll 5) for any graph.
class VdeLandmarkerPose : public vde_PoseEstimator {
 public:
  ebs_ObjectPtr clone() const override {
    ebs_ObjectPtr ptrL;
    ptrL.adoptNew(new VdeLandmarkerPose(*this));
    return ptrL;
  }
  using vde_PoseEstimator::process;
  void process(const egp_SpatialGraph&, ets_Float3DMat& outA) const override {
    // Builds the matrix with the same angle convention the module uses to take it apart, so the
    // three angles come back apart from rounding.
    outA = vde_poseMat(ets_Float3DVec(10, -20, 5), vde_EULER_ROLL_TILT_PAN);
  }
};

// Counts the collectivate calls that reach it.
class VdeLandmarkerCollectProbe : public VdeFixedLocalDetector {
 public:
  // The counter belongs to the caller and is shared by all copies, so a call on a clone is counted
  // as well. It has to outlive them.
  explicit VdeLandmarkerCollectProbe(int* countA)
      : VdeFixedLocalDetector(1.0f, ets_Float3DVec(0, 0, 0)), countE(countA) {}
  VdeLandmarkerCollectProbe(const VdeLandmarkerCollectProbe& otherA)
      : ert_RefCounted(), VdeFixedLocalDetector(otherA), countE(otherA.countE) {}
  ebs_ObjectPtr clone() const override {
    ebs_ObjectPtr ptrL;
    ptrL.adoptNew(new VdeLandmarkerCollectProbe(*this));
    return ptrL;
  }
  void collectivate() override { ++*countE; }
  int* countE;
};

// A carrier holding the finder's graph (ids 0, 1, 2) as main and toolkit
// graph.
epi_CommonDCR vdeLandmarkerCarrier() {
  epi_CommonDCR dcrL = vfrTestCarrier(64, 48);
  const egp_SpatialGraph graphL = vdeTestGraph({{0, 10, 10, 0}, {1, 30, 10, 0}, {2, 20, 30, 0}});
  // Both entries start out equal, so a test can tell which of the two the module has changed.
  dcrL.set(epi_MAIN_SPATIAL_GRAPH, graphL);
  dcrL.set(epi_TOOLKIT_GRAPH, graphL);
  return dcrL;
}

vfr_VdeLandmarker vdeLandmarker(float confA) {
  vfr_VdeLandmarker landmarkerL;
  // The shift (2, 1, 0) moves node 1 from (30, 10) to (32, 11).
  landmarkerL.detectorE.assign(VdeFixedLocalDetector(confA, ets_Float3DVec(2, 1, 0)));
  return landmarkerL;
}

}  // namespace

TEST(VfrVdeLandmarkerTest, RefinesTheMainGraphAndLeavesTheToolkitGraphWithoutTemplate) {
  vfr_VdeLandmarker landmarkerL = vdeLandmarker(0.1f);
  landmarkerL.in(vdeLandmarkerCarrier());
  const epi_CommonDCR outL = landmarkerL.out();
  EXPECT_TRUE(outL.approved());  // even at a low confidence
  EXPECT_FLOAT_EQ(0.1f, outL.confidence());
  EXPECT_FLOAT_EQ(32.0f, outL.spatialGraph(epi_MAIN_SPATIAL_GRAPH).position(1).xE);
  // Without a template the toolkit graph is left alone: its node 1 is still at 30, while the main
  // graph has 32.
  EXPECT_FLOAT_EQ(30.0f, outL.spatialGraph(epi_TOOLKIT_GRAPH).position(1).xE);
  // No pose estimator is attached, so no pose entry may appear.
  EXPECT_FALSE(outL.isId(epi_POSE_INFO));
}

TEST(VfrVdeLandmarkerTest, ConfidenceExponent) {
  struct Case {
    float conf, exp, expected;
  };
  // The negative cases show the rule: exponent 2 keeps the sign and squares it away to 0.25, while
  // exponent 0.5 has no real result and counts as 0.
  const Case casesL[] = {{0.6f, 1.0f, 0.6f}, {0.6f, 2.0f, 0.36f}, {-0.5f, 2.0f, 0.25f},
                         {-0.5f, 0.5f, 0.0f}, {0.25f, 0.5f, 0.5f}};
  for (const Case& c : casesL) {
    vfr_VdeLandmarker landmarkerL = vdeLandmarker(c.conf);
    landmarkerL.confExpE = c.exp;
    landmarkerL.in(vdeLandmarkerCarrier());
    EXPECT_FLOAT_EQ(c.expected, landmarkerL.out().confidence()) << c.conf << " " << c.exp;
    EXPECT_FALSE(std::isnan(vfr_landmarkerConfidence(c.conf, c.exp)));
  }
}

TEST(VfrVdeLandmarkerTest, PoseAndTemplateFit) {
  vfr_VdeLandmarker landmarkerL = vdeLandmarker(0.8f);
  landmarkerL.poseEstimatorE.assign(VdeLandmarkerPose());
  // The template at half the size with an extra node 7 between 0 and 1.
  landmarkerL.sdkGraphE.assign(vdeTestGraph({{0, 0, 0, 0}, {1, 10, 0, 0}, {2, 5, 10, 0}, {7, 5, 0, 0}}));
  landmarkerL.in(vdeLandmarkerCarrier());
  const epi_CommonDCR outL = landmarkerL.out();
  const auto& poseL = static_cast<const ets_FloatVec&>(outL.get(epi_POSE_INFO));
  ASSERT_EQ(3, poseL.size());
  // The entries are tilt, pan and roll, in the order in which the double was given them.
  EXPECT_NEAR(10.0f, poseL[0], 1e-3f);
  EXPECT_NEAR(-20.0f, poseL[1], 1e-3f);
  EXPECT_NEAR(5.0f, poseL[2], 1e-3f);
  const egp_SpatialGraph& toolkitL = outL.spatialGraph(epi_TOOLKIT_GRAPH);
  ASSERT_EQ(4, toolkitL.size());
  EXPECT_NEAR(32.0f, toolkitL.position(1).xE, 1e-3f);
  // Node 7 has no landmark of its own and is carried by the fitted map. It is midway between nodes
  // 0 and 1, which end at (12, 11) and (32, 11), so it belongs at (22, 11). The tolerance is wider
  // because the position is interpolated.
  EXPECT_NEAR(22.0f, toolkitL.position(3).xE, 1e-2f);
  EXPECT_NEAR(11.0f, toolkitL.position(3).yE, 1e-2f);
  const ets_Float3DMat& matL = outL.spatialGraph(epi_MAIN_SPATIAL_GRAPH).principalMatE;
  EXPECT_TRUE(matL == toolkitL.principalMatE);
  // Rules out that the two matrices agree merely because neither was set.
  EXPECT_FALSE(matL == ets_Float3DMat());
}

TEST(VfrVdeLandmarkerTest, Errors) {
  struct Case {
    const char* expected;
    // A plain function pointer is enough, since none of the setup lambdas captures anything.
    void (*setup)(vfr_VdeLandmarker&, epi_CommonDCR&);
  };
  const Case casesL[] = {
      {"detector is missing", [](vfr_VdeLandmarker& l, epi_CommonDCR&) { l.detectorE.clear(); }},
      {"Incorrect detector attached 'egp_SpatialGraph'",
       [](vfr_VdeLandmarker& l, epi_CommonDCR&) { l.detectorE.assign(egp_SpatialGraph()); }},
      {"Incorrect pose estimator attached 'egp_SpatialGraph'",
       [](vfr_VdeLandmarker& l, epi_CommonDCR&) { l.poseEstimatorE.assign(egp_SpatialGraph()); }},
      {"epi_MAIN_SPATIAL_GRAPH missing",
       [](vfr_VdeLandmarker&, epi_CommonDCR& d) { d.remove(epi_MAIN_SPATIAL_GRAPH); }},
  };
  for (const Case& c : casesL) {
    // Each case starts from a working module and carrier and breaks one thing, so the error can
    // have no other cause.
    vfr_VdeLandmarker landmarkerL = vdeLandmarker(0.5f);
    epi_CommonDCR dcrL = vdeLandmarkerCarrier();
    c.setup(landmarkerL, dcrL);
    const std::string errorL = tarselThrownText<ert_Error>([&] { landmarkerL.in(dcrL); });
    EXPECT_NE(errorL.find(c.expected), std::string::npos) << errorL;
    // The module frame puts the module's name into the message, which tells a user of a longer
    // chain where it failed.
    EXPECT_NE(errorL.find("In module 'vfr_VdeLandmarker'"), std::string::npos) << errorL;
  }
}

TEST(VfrVdeLandmarkerTest, StoredFormRoundTripsAndOldCollectionsBecomeSequences) {
  vfr_VdeLandmarker landmarkerL;
  // Values other than the defaults, so that a field lost on the way would show.
  landmarkerL.confExpE = 2.0f;
  landmarkerL.depthSdkGraphE = true;
  landmarkerL.sdkGraphE.assign(vdeTestGraph({{0, 1, 2, 3}}));
  evcTestRoundTrip(landmarkerL);
  const std::string textL = tarselObjectBytes(landmarkerL, esm_IO_ASCII);
  EXPECT_NE(textL.find("depth sdk graph = "), std::string::npos) << textL;
  // A 1.01 file whose detector is a collection of two collections.
  ebs_ObjectList innerL;
  innerL.append(vpf_LocalDetector());
  ebs_ObjectList outerL;
  outerL.append(innerL);
  outerL.append(innerL);
  // Version 1.01 has the detector, the sdk graph and the exponent. The pose estimator, depth and
  // colour fields must be absent from this text, because read does not look for them at that
  // version.
  const std::string oldL = textL.substr(0, textL.find("1.05")) + "1.01\ndetector = " +
                           tarselObjectBytes(outerL, esm_IO_ASCII) +
                           "sdk graph = NULL\nconf exp = 1.5\n";
  vfr_VdeLandmarker readL;
  tarselReadValue(readL, oldL, esm_IO_ASCII);
  EXPECT_FLOAT_EQ(1.5f, readL.confExpE);
  const auto* sequenceL = dynamic_cast<const vde_LocalDetectorSequence*>(readL.detectorE.ptrE.get());
  ASSERT_NE(nullptr, sequenceL);
  // Each of the two inner collections becomes one element, which shows that they are combined
  // separately and not flattened.
  ASSERT_EQ(2, sequenceL->sequenceE.size());
  EXPECT_STREQ("vpf_LocalDetector", sequenceL->sequenceE.classId(1).name());
  // Another element kind is refused.
  ebs_ObjectList badL;
  badL.append(egp_SpatialGraph());
  // Version 1.00 has no exponent either, so the text ends with the sdk graph.
  const std::string badTextL = textL.substr(0, textL.find("1.05")) + "1.00\ndetector = " +
                               tarselObjectBytes(badL, esm_IO_ASCII) + "sdk graph = NULL\n";
  EXPECT_NE(tarselThrownText<ert_Error>([&] { tarselReadValue(readL, badTextL, esm_IO_ASCII); })
                .find("Invalid detector object (egp_SpatialGraph)"),
            std::string::npos);
  // The 1.5 of the earlier read is still there, so the failed read has changed nothing.
  EXPECT_FLOAT_EQ(1.5f, readL.confExpE);
}

// The module keeps the object model's collectivate, which does nothing: the
// objects it refers to are not reached.
TEST(VfrVdeLandmarkerTest, CollectivateIsTheModuleDefault) {
  int countL = 0;
  vfr_VdeLandmarker landmarkerL;
  // The probe would raise countL if the call were passed on, through a clone as well, since clones
  // share the pointer.
  landmarkerL.detectorE.assign(VdeLandmarkerCollectProbe(&countL));
  landmarkerL.collectivate();
  EXPECT_EQ(countL, 0);
}
