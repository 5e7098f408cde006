/*
 * Checks the multi-pose face detector module on a synthetic scene: a textured 64 × 48 image with
 * one dark square, scanned by a blob feature wrapped into pose channels. The helpers build on each
 * other: the feature goes into a pose feature, that into a pyramid detector and that into the
 * module, while a carrier brings the image. The ranking function is tested on hand-made records
 * first, then the module as a whole, its refusals and roll setting, and its stored form.
 */
#include "tarsel_legacy/modules/facefinder/vfr_multiposefacedetector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/cue/evc_cuetestsupport.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatrect.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/detector/vde_testsupport.h"
#include "tarsel_legacy/modules/processing/epi_types.h"
#include "tarsel_legacy/modules/scanfeature/vpf_posefeature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_pyramidsatdetector.h"
#include "tarsel_legacy/modules/scanfeature/vpf_pyramidsatfeature.h"

namespace {

// An 8 × 8 window feature answering how much darker the centre half of the
// window is than the whole, less 20 grey levels.
class MultiPoseBlobFeature : public vpf_Feature {
 public:
  // There are no fields to copy, so neither assignment nor clone needs anything from the source
  // object.
  ebs_Object& operator=(const ebs_Object&) override { return *this; }
  ebs_ObjectPtr clone() const override {
    ebs_ObjectPtr ptrL;
    ptrL.adoptNew(new MultiPoseBlobFeature());
    return ptrL;
  }
  int32 patchWidth() const override { return 8; }
  int32 patchHeight() const override { return 8; }
  using vpf_Feature::activity;
  // The blob response is in the summed-area overload below; this one answers a constant.
  float activity(const uint8*, int32, float, float) const override { return 0; }
  // |iPatchA| is read as a summed-area table with |iWidthA| entries per row, so an 8 × 8 window
  // needs entries up to row 8 and column 8. For a square of 40 centred on grey 150 the whole
  // averages (48 · 150 + 16 · 40) / 64 = 122.5 and the centre 40, which gives 122.5 - 40 - 20 =
  // 62.5; a uniform window gives -20.
  float activity(const uint32* iPatchA, int32 iWidthA, float) const override {
    const auto sumL = [&](int32 x1A, int32 y1A, int32 x2A, int32 y2A) {
      // The corners are combined as uint32 before the cast: an intermediate value below zero wraps
      // around and the last addition brings it back.
      return static_cast<float>(iPatchA[y2A * iWidthA + x2A] - iPatchA[y1A * iWidthA + x2A] -
                                iPatchA[y2A * iWidthA + x1A] + iPatchA[y1A * iWidthA + x1A]);
    };
    return sumL(0, 0, 8, 8) / 64.0f - sumL(2, 2, 6, 6) / 16.0f - 20.0f;
  }
  // The window and its centre half look the same after a quarter turn or a mirroring, so there is
  // nothing to change.
  void rotateRight90() override {}
  void rotateLeft90() override {}
  void mirrorX() override {}
};

// Grey 150 with a 4 × 4 dark square at (30, 20).
eim_ByteImage multiPoseImage() {
  eim_ByteImage imageL(64, 48);
  // The background is a diagonal texture of 150 to 152, not one flat grey: pixel (1, 1) gets 150 +
  // 2 = 152.
  for (int32 i = 0; i < 64 * 48; ++i) imageL.dataE[i] = static_cast<uint8>(150 + (i % 64 + i / 64) % 3);
  for (int32 y = 20; y < 24; ++y) {
    for (int32 x = 30; x < 34; ++x) imageL.dataE[y * 64 + x] = 40;
  }
  return imageL;
}

// A pose channel of the blob feature at (tilt, pan, 0), its graph two nodes.
vpf_PoseFeature multiPosePose(float tiltA, float panA) {
  vpf_PyramidSatFeature pyramidL;
  pyramidL.mainFeatureRefE.assign(MultiPoseBlobFeature());
  pyramidL.mainPoseListE.size(1);
  pyramidL.mainPoseListE.dataE[0] = ets_Float3DVec(tiltA, panA, 0);
  // Node 1 lies at x = 6 of the window; the whole-module test finds it again at 28 + 6 = 34.
  pyramidL.mainGraphListE.append(vdeTestGraph({{0, 2, 3, 0}, {1, 6, 3, 0}}));
  vpf_PoseFeature poseL;
  poseL.pyramidFeatureListE.append(pyramidL);
  poseL.refGraphE = vdeTestGraph({{0, 2, 3, 0}, {1, 12, 3, 0}});
  poseL.refDistScaleE = 0.5f;
  return poseL;
}

// Takes any object as the feature, because the tests attach an array of channels, a single pose
// feature and the bare blob feature.
vpf_PyramidSatDetector multiPoseDetector(const ebs_Object& featureA) {
  vpf_PyramidSatDetector detectorL;
  detectorL.featureE.assign(featureA);
  detectorL.borderWidthE = 0;
  detectorL.borderHeightE = 0;
  detectorL.maxDefScaleE = 1.0f;
  return detectorL;
}

epi_CommonDCR multiPoseCarrier() {
  epi_CommonDCR dcrL;
  dcrL.set(epi_MAIN_BYTE_IMAGE, multiPoseImage());
  dcrL.approved(true);
  return dcrL;
}

// The y position and the third value are the same in all records, so the cases place them by x
// alone, and x also identifies a record in the expected output.
vde_DetInfo multiPoseRecord(float xA, float actA, float panA) {
  vde_DetInfo infoL;
  infoL.ulsE = ets_Float3DVec(xA, 10, 1);
  infoL.actE = actA;
  infoL.panE = panA;
  return infoL;
}

}  // namespace

TEST(VfrMultiPoseFaceDetectorTest, RankingFavoursFrontalAndMergesOverlaps) {
  struct Case {
    const char* name;
    std::vector<vde_DetInfo> records;
    bool takeOver;
    std::vector<float> keptX;  // in output order
    // Activities after weighting, not those given in |records|.
    std::vector<float> keptAct;
  };
  // With the factor 2, a frontal 0.3 becomes 0.6 and passes the profile's 0.5, while a frontal 0.4
  // becomes 0.8 and loses to an overlapping 0.9. Take-over then puts that 0.8 frontal first, in
  // the place the 0.9 had won, ahead of 0.5. A frontal of -0.1 does not take over. When all are
  // negative a single record remains, although x = 0 and x = 100 do not overlap: -0.1 · 2 = -0.2
  // beats -0.4.
  const Case casesL[] = {
      {"frontal 0.3 above profile 0.5", {multiPoseRecord(100, 0.5f, 30), multiPoseRecord(0, 0.3f, 0)},
       false, {0, 100}, {0.6f, 0.5f}},
      {"overlap keeps the more active", {multiPoseRecord(0, 0.4f, 0), multiPoseRecord(5, 0.9f, 30)},
       false, {5}, {0.9f}},
      {"take-over puts the frontal in its place",
       {multiPoseRecord(0, 0.4f, 0), multiPoseRecord(5, 0.9f, 30), multiPoseRecord(100, 0.5f, 30)},
       true, {0, 100}, {0.8f, 0.5f}},
      {"no take-over by a negative frontal",
       {multiPoseRecord(0, -0.1f, 0), multiPoseRecord(5, 0.9f, 30)}, true, {5}, {0.9f}},
      {"only negative candidates", {multiPoseRecord(0, -0.4f, 30), multiPoseRecord(100, -0.1f, 0)},
       false, {100}, {-0.2f}},
      {"nothing", {}, false, {}, {}},
  };
  for (const Case& c : casesL) {
    vde_DetInfoArr infoL;
    for (const vde_DetInfo& r : c.records) infoL.append(r);
    ebs_IntArr rankL;
    // The weighted activities are written back into |infoL|, and |rankL| receives indices into it
    // in rank order, so the checks below go through both.
    vfr_rankPoseDetections(infoL, 2.0f, c.takeOver, 0.25f, rankL);
    // Must stop the test on a mismatch, since the loop indexes the expected values by the size of
    // |rankL|.
    ASSERT_EQ(static_cast<int32>(c.keptX.size()), rankL.size()) << c.name;
    for (int32 i = 0; i < rankL.size(); ++i) {
      EXPECT_FLOAT_EQ(c.keptX[i], infoL[rankL[i]].ulsE.xE) << c.name;
      EXPECT_FLOAT_EQ(c.keptAct[i], infoL[rankL[i]].actE) << c.name;
    }
  }
}

// Both channels hold the same blob feature and therefore respond to the same square; the weighting
// has to decide for the channel at pose (0, 0), and the overlap has to leave one face.
TEST(VfrMultiPoseFaceDetectorTest, ChannelsOfOneBlobMergeIntoOneFrontalFace) {
  ebs_ObjectArr channelsL;
  channelsL.append().assign(multiPosePose(0, 0));
  channelsL.append().assign(multiPosePose(10, 20));
  vfr_MultiPoseFaceDetector moduleL;
  moduleL.detectorE.assign(multiPoseDetector(channelsL));
  moduleL.refDistanceScaleE.append(1.0f);  // wrong length: ignored
  moduleL.in(multiPoseCarrier());
  EXPECT_EQ(2, moduleL.channelCountE);
  EXPECT_EQ(2, moduleL.graphListE.size());
  ASSERT_EQ(1, moduleL.rankArrE.size());
  // The channel records as the detector gave them: the frontal one is kept,
  // weighted by the factor.
  ASSERT_GE(moduleL.recordArrE.size(), 2);
  // The best raw activity among the records of the frontal channel; exact comparison works because
  // the pose was given as literal zeros.
  float frontalL = -1.0f;
  for (int32 k = 0; k < moduleL.recordArrE.size(); ++k) {
    const vde_DetInfo& rL = moduleL.recordArrE[k];
    if (rL.tiltE == 0.0f && rL.panE == 0.0f) frontalL = std::max(frontalL, rL.actE);
  }
  // |recordArrE| keeps the unweighted activities, |detInfoArrE| the weighted ones.
  EXPECT_FLOAT_EQ(frontalL * moduleL.frontalAdjustFactorE, moduleL.detInfoArrE[0].actE);
  const epi_CommonDCR outL = moduleL.out();
  EXPECT_TRUE(outL.approved());
  const auto& poseL = static_cast<const ebs_FloatArr&>(outL.get(epi_POSE_INFO));
  // The other channel has tilt 10 and pan 20, so a zero here tells that the pose comes from the
  // frontal one.
  EXPECT_FLOAT_EQ(0.0f, poseL[1]);
  const auto& boxL = static_cast<const ets_FloatRect&>(outL.get(epi_TOOLKIT_BOUNDING_BOX));
  EXPECT_FLOAT_EQ(28.0f, boxL.xMin());
  EXPECT_FLOAT_EQ(56.0f, boxL.xMax());
  const egp_SpatialGraph& graphL = outL.spatialGraph(epi_MAIN_SPATIAL_GRAPH);
  ASSERT_EQ(2, graphL.size());
  // The window that centres the square, which begins at x = 30, starts at 28; node 1 adds its 6.
  EXPECT_FLOAT_EQ(34.0f, graphL.position(1).xE);
  EXPECT_EQ(2, outL.spatialGraph(epi_TOOLKIT_GRAPH).size());
}

// The refusals are reached one after another: each step repairs what the previous message
// complained about, so their order follows the module's own checks.
TEST(VfrMultiPoseFaceDetectorTest, DetectorErrorsAndExternalRoll) {
  vfr_MultiPoseFaceDetector moduleL;
  EXPECT_NE(tarselThrownText<ert_Error>([&] { moduleL.in(multiPoseCarrier()); })
                .find("detector is missing"),
            std::string::npos);
  moduleL.detectorE.assign(egp_SpatialGraph());
  EXPECT_NE(tarselThrownText<ert_Error>([&] { moduleL.in(multiPoseCarrier()); })
                .find("incorrect detector attached (egp_SpatialGraph); must be vpf_PyramidSatDetector"),
            std::string::npos);
  moduleL.detectorE.assign(vpf_PyramidSatDetector());
  EXPECT_NE(tarselThrownText<ert_Error>([&] { moduleL.in(multiPoseCarrier()); })
                .find("void vfr_MultiPoseFaceDetector::init(), detector has no feature. \n"),
            std::string::npos);
  // A plain feature cannot scan a roll range.
  moduleL.detectorE.assign(multiPoseDetector(MultiPoseBlobFeature()));
  float rollL = 45.0f;
  moduleL.execute("set roll", &rollL);
  // The roll setting takes effect on the steps at once, before a run.
  EXPECT_EQ(5, moduleL.slantStepsE);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { moduleL.in(multiPoseCarrier()); })
                .find("void vfr_MultiPoseFaceDetector::inProcess() const: external roll handling "
                      "is not implemented\n"),
            std::string::npos);
  // Without the reset to 0 the next run would still ask for a roll range and be refused.
  rollL = 0.0f;
  moduleL.execute("set roll", &rollL);
  moduleL.detectorE.assign(multiPoseDetector(multiPosePose(0, 0)));
  moduleL.in(multiPoseCarrier());
  EXPECT_EQ(1, moduleL.rankArrE.size());
  float rangeL[2] = {40.0f, 20.0f};
  moduleL.execute("set range", rangeL);
  EXPECT_FLOAT_EQ(20.0f, moduleL.maxRefDistanceE);  // not reordered
}

// The detector stays unset on purpose: a null reference must be written, read back as null and
// still be refused by a run.
TEST(VfrMultiPoseFaceDetectorTest, StoredFormRoundTripsAndNullDetectorReads) {
  vfr_MultiPoseFaceDetector moduleL;
  moduleL.refDistanceScaleE.append(1.5f);
  moduleL.frontalTakeOverE = true;
  moduleL.maxRefDistanceE = 80.0f;
  evcTestRoundTrip(moduleL);
  const std::string textL = tarselObjectBytes(moduleL, esm_IO_ASCII);
  EXPECT_NE(textL.find("vfr_MultiPoseFaceDetector version = 1.03"), std::string::npos);
  EXPECT_NE(textL.find("detector ref = ebs_ObjectRef to NULL"), std::string::npos);
  vfr_MultiPoseFaceDetector readL;
  tarselReadValue(readL, textL, esm_IO_ASCII);
  EXPECT_TRUE(readL.frontalTakeOverE);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { readL.in(multiPoseCarrier()); })
                .find("detector is missing"),
            std::string::npos);
}
