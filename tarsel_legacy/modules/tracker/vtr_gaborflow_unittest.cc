/*
 * Tests the Gabor flow on synthetic textures with a known shift, and the scan revisor on a
 * scripted detector double. The flow tests start from one shared model and change single fields to
 * reach the case in question. Both classes are also written and read back as text and binary, and
 * their older 1.00 forms are made by editing the current text.
 */
#include "tarsel_legacy/modules/tracker/vtr_gaborflow.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/image/eim_floatimage.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/tracker/vtr_scanrevisor.h"
#include "tarsel_legacy/modules/tracker/vtr_testsupport.h"

namespace {

// A smooth texture of blobs, shifted by (dx, dy).
eim_ByteImage gaborFlowTexture(int32 wA, int32 hA, float dxA, float dyA) {
  // The fixed seed gives the same blobs for every call of the same size, so two images differ just
  // by the shift asked for.
  std::mt19937 rngL(7);
  std::uniform_real_distribution<float> uL(0.0f, 1.0f);
  struct Blob {
    float x, y, r, a;
  };
  std::vector<Blob> blobsL;
  for (int32 i = 0; i < 160; ++i) {
    // Braced initialisers are evaluated left to right, which fixes the order of the random draws.
    // Radii run from 3 to 9 and amplitudes from -1 to 1.
    blobsL.push_back({uL(rngL) * wA, uL(rngL) * hA, 3.0f + 6.0f * uL(rngL), uL(rngL) * 2.0f - 1.0f});
  }
  eim_ByteImage imageL(wA, hA);
  for (int32 y = 0; y < hA; ++y) {
    for (int32 x = 0; x < wA; ++x) {
      float vL = 128.0f;
      for (const Blob& b : blobsL) {
        // Subtracting the shift moves the texture forwards: a blob at x = 50 with a shift of 3
        // peaks at 53.
        const float ex = x - dxA - b.x, ey = y - dyA - b.y;
        vL += 90.0f * b.a * std::exp(-(ex * ex + ey * ey) / (2.0f * b.r * b.r));
      }
      // Overlapping blobs can leave 0 ... 255, and converting such a float to uint8 is undefined,
      // so the value is clamped first.
      imageL.dataE[y * wA + x] = static_cast<uint8>(std::fmin(255.0f, std::fmax(0.0f, vL)));
    }
  }
  return imageL;
}

// A complete model that init accepts: a reference graph, two reference nodes to be 20 work pixels
// apart, and a width within the allowed range. The cluster holds nine points, a count that tests
// below rely on.
vtr_GaborFlow gaborFlowModel() {
  vtr_GaborFlow flowL;
  flowL.gaborParamE.init(5, 8, 1.5708, 0.7071, 6.2832, 10);
  flowL.refGraphE.assign(vtrTestFace(0, 0));
  flowL.refDistanceE.set(0, 1, 20.0f);
  flowL.workWidthE = 64;
  flowL.initClusterE.grid(22.0f, 22.0f, 3, 3, 10.0f);
  flowL.dispIterationsE = 3;
  flowL.simThrE = 0.5f;
  flowL.confOffsetE = -0.5f;
  return flowL;
}

TEST(GaborFlowTest, FollowsAShiftedFace) {
  vtr_GaborFlow flowL = gaborFlowModel();
  const egp_SpatialGraph faceL = vtrTestFace(100, 90, 4.0f);
  flowL.init(gaborFlowTexture(240, 200, 0, 0), faceL);
  egp_SpatialGraph outL;
  const float confL = flowL.process(gaborFlowTexture(240, 200, 3.0f, -2.0f), outL);
  // The model's offset is -0.5, so a positive confidence means a mean jet similarity above 0.5.
  EXPECT_GT(confL, 0.0f);
  ASSERT_EQ(faceL.size(), outL.size());
  // The texture moved by (3, -2), and every node has to move with it. The tolerance of half an
  // image pixel is a quarter of a work pixel here.
  for (int32 i = 0; i < faceL.size(); ++i) {
    // The jets are taken at whole work pixels (two image pixels here).
    EXPECT_NEAR(faceL.position(i).xE + 3.0f, outL.position(i).xE, 0.5f) << i;
    EXPECT_NEAR(faceL.position(i).yE - 2.0f, outL.position(i).yE, 0.5f) << i;
  }
}

TEST(GaborFlowTest, WorkGraphCentreAndUnfoundPoints) {
  vtr_GaborFlow flowL = gaborFlowModel();
  flowL.workWidthE = 33;
  flowL.yOffsE = 4;
  const egp_SpatialGraph faceL = vtrTestFace(50, 40, 2.0f);
  const eim_ByteImage imageL = gaborFlowTexture(120, 100, 0, 0);
  // The cue image refuses an odd side; the placement is made before.
  EXPECT_THAT(tarselThrownText<ert_Error>([&] { flowL.init(imageL, faceL); }),
              ::testing::HasSubstr("cannot allocate pyramid"));
  const ets_Float3DVec cL = faceL.center();
  // The face centre must land on (16, 20): 33 / 2 is 16 in integers, and y adds the offset of 4.
  // This can be read after the failed init because the transform is set before the cue image is
  // built.
  const ets_Float2DVec mappedL = flowL.initialTransform() * ets_Float2DVec(cL.xE, cL.yE);
  EXPECT_NEAR(16.0f, mappedL.xE, 1e-3);
  EXPECT_NEAR(20.0f, mappedL.yE, 1e-3);
  // No point found: none moves, and the graph stays.
  flowL.workWidthE = 64;
  // A threshold this high is meant to reject every point. The fit then has no pairs and stays the
  // identity, so points and graph keep their places although the texture moves by 2.
  flowL.simThrE = 2.0f;
  flowL.init(imageL, faceL);
  egp_SpatialGraph outL;
  flowL.process(gaborFlowTexture(120, 100, 2.0f, 0.0f), outL);
  ASSERT_EQ(9, flowL.points().size());
  for (int32 i = 0; i < flowL.initClusterE.size(); ++i) {
    EXPECT_NEAR(flowL.initClusterE[i].xE, flowL.points()[i].xE, 1e-4);
  }
  EXPECT_NEAR(faceL.position(1).xE, outL.position(1).xE, 1e-3);
  // Without points the confidence is the offset.
  flowL.initClusterE.size(0);
  // process counts the points copied by init, so emptying the cluster takes effect only after a
  // new init.
  flowL.init(imageL, faceL);
  EXPECT_FLOAT_EQ(-0.5f, flowL.process(imageL, outL));
}

TEST(GaborFlowTest, BadImagesAndModelsAreRefused) {
  vtr_GaborFlow flowL = gaborFlowModel();
  egp_SpatialGraph outL;
  // A float image is neither of the two accepted kinds. The messages differ in their first line
  // because each method passes its own signature to the shared check.
  const eim_FloatImage floatL(16, 16);
  EXPECT_THAT(tarselThrownText<ert_Error>([&] { flowL.init(floatL, vtrTestFace(0, 0)); }),
              ::testing::HasSubstr("void vtr_GaborFlow::init( const eim_Image& imageA, const "
                                   "egp_SpatialGraph& inGraphA ) const:\neim_ByteImage or "
                                   "eim_SegmLCByteImage required"));
  // No init is needed here: the image type is tested before process looks at its points.
  EXPECT_THAT(tarselThrownText<ert_Error>([&] { flowL.process(floatL, outL); }),
              ::testing::HasSubstr("float vtr_GaborFlow::process( const eim_Image& imageA, "
                                   "egp_SpatialGraph& outGraphA ) const:\neim_ByteImage"));
  vtr_GaborFlow noRefL = gaborFlowModel();
  noRefL.refGraphE.clear();
  // The image has an accepted type, so the check for the reference graph is the one that fails.
  EXPECT_THAT(tarselThrownText<ert_Error>([&] { noRefL.init(eim_ByteImage(8, 8), vtrTestFace(0, 0)); }),
              ::testing::HasSubstr("reference graph missing"));
  // 0, -4 and 7 lie below the minimum of 8, with 7 next to it; 4096 lies above the maximum of
  // 1024. write does not test the width, which lets a bad model produce its own bad text.
  for (const int32 widthL : {0, -4, 7, 4096}) {
    vtr_GaborFlow badL = gaborFlowModel();
    badL.workWidthE = widthL;
    std::string textL = tarselObjectBytes(badL, esm_IO_ASCII);
    vtr_GaborFlow readL;
    EXPECT_THAT(tarselThrownText<ert_Error>([&] { tarselReadValue(readL, textL, esm_IO_ASCII); }),
                ::testing::HasSubstr("work width " + std::to_string(widthL) + " out of range"));
  }
}

TEST(GaborFlowTest, StoredFormsRoundTripWithTheOldReferenceDistance) {
  vtr_GaborFlow flowL = gaborFlowModel();
  // Differs from the default ets_LINEAR, so a track type lost on the way would show.
  flowL.trackTypeE = ets_RIGID;
  for (const esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytesL = tarselObjectBytes(flowL, typeL);
    vtr_GaborFlow readL;
    tarselReadValue(readL, bytesL, typeL);
    EXPECT_EQ(64, readL.workWidthE);
    EXPECT_EQ(9, readL.initClusterE.size());
    EXPECT_EQ(ets_RIGID, readL.trackTypeE);
    EXPECT_FLOAT_EQ(20.0f, readL.refDistanceE.valueE);
    EXPECT_TRUE(readL.gaborParamE == flowL.gaborParamE);
    // The edits that follow search for labels, which the text form has.
    if (typeL != esm_IO_ASCII) continue;
    // The label takes 12 characters and is padded with 6 blanks to 18.
    EXPECT_NE(std::string::npos, bytesL.find("track type =      ets_RIGID"));
    // 1.00: a plain reference distance and no track type.
    std::string oldL = bytesL;
    // 28 is the length of the replaced text, and both versions are equally long.
    oldL.replace(oldL.find("vtr_GaborFlow version = 1.01"), 28, "vtr_GaborFlow version = 1.00");
    // Cuts from one label up to the next, so the whole newer reference distance goes, whatever its
    // length.
    const size_t atL = oldL.find("ref distance =");
    const size_t endL = oldL.find("work width =");
    oldL.replace(atL, endL - atL, "ref distance = 12.5\n");
    // The track type is written last, so erasing to the end removes just this field.
    oldL.erase(oldL.find("track type ="));
    vtr_GaborFlow oldReadL;
    // Set before reading, to show that a 1.00 form leaves the object's own track type in place.
    oldReadL.trackTypeE = ets_TRANS;
    tarselReadValue(oldReadL, oldL, esm_IO_ASCII);
    EXPECT_FLOAT_EQ(12.5f, oldReadL.refDistanceE.valueE);
    EXPECT_EQ(1, oldReadL.refDistanceE.id2E);
    EXPECT_EQ(ets_TRANS, oldReadL.trackTypeE);
  }
}

// Connects a revisor with a detector double whose detections are scripted and whose search
// settings can be inspected. googletest builds a new fixture for each test, so no script carries
// over.
class ScanRevisorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    revisorE.setDetector(&detectorE);
  }
  vtr_ScanRevisor revisorE;
  VtrDetectorDouble detectorE;
  eim_ByteImage imageE{16, 16};
};

TEST_F(ScanRevisorTest, BestDetectionOrNothing) {
  egp_SpatialGraph outL = vtrTestFace(1, 1);
  EXPECT_FLOAT_EQ(0.0f, revisorE.process(imageE, vtrTestFace(5, 5), outL));
  detectorE.scriptE->dets = {vtrTestDet(9, 9, -0.2f), vtrTestDet(30, 9, 0.9f)};
  // A negative first detection means nothing was found, even with a 0.9 behind it; the answer is
  // -1 and the graph keeps its old content.
  EXPECT_FLOAT_EQ(-1.0f, revisorE.process(imageE, vtrTestFace(5, 5), outL));
  EXPECT_FLOAT_EQ(1.0f, outL.position(0).xE);  // unchanged
  // Two detections tie at 0.9, and the earlier one, at x = 30, must win over the one at 40.
  detectorE.scriptE->dets = {vtrTestDet(9, 9, 0.2f), vtrTestDet(30, 9, 0.9f), vtrTestDet(40, 9, 0.9f)};
  EXPECT_FLOAT_EQ(0.9f, revisorE.process(imageE, vtrTestFace(5, 5), outL));
  EXPECT_FLOAT_EQ(30.0f, outL.position(0).xE);
  vtr_ScanRevisor noneL;
  EXPECT_THAT(tarselThrownText<ert_Error>([&] { noneL.process(imageE, outL, outL); }),
              ::testing::HasSubstr("outGraphA ) const:\nno detector specified"));
}

TEST_F(ScanRevisorTest, SearchBandsAroundTheGraph) {
  revisorE.sizeRatioE = 4.0f;
  revisorE.rollRangeE = 0.2f;
  revisorE.panRangeE = 10.0f;
  egp_SpatialGraph graphL;
  vde_appendNode(graphL, 0, ets_Float3DVec(0, 0, 0));
  vde_appendNode(graphL, 1, ets_Float3DVec(30, 40, 0));  // distance 50
  graphL.principalMatE = vde_poseMat(ets_Float3DVec(0, 0, 0.3f), vde_EULER_ROLL_TILT_PAN);
  egp_SpatialGraph outL;
  revisorE.process(imageE, graphL, outL);
  // Ratio 4 spans a factor of 2 to either side of the distance 50: 50 / 2 = 25 and 50 · 2 = 100.
  EXPECT_EQ((std::vector<float>{25, 100}), detectorE.scriptE->range);
  ASSERT_EQ(2u, detectorE.scriptE->roll.size());
  // The band begins half the range below the graph's roll, 0.3 - 0.1 = 0.2; the second entry is
  // its width, also 0.2. Pan likewise begins at 0 - 5.
  EXPECT_NEAR(0.2f, detectorE.scriptE->roll[0], 1e-4);
  EXPECT_FLOAT_EQ(0.2f, detectorE.scriptE->roll[1]);
  EXPECT_NEAR(-5.0f, detectorE.scriptE->pan[0], 1e-4);
  // No tilt range was set, so the detector must not be given one.
  EXPECT_TRUE(detectorE.scriptE->tilt.empty());
}

TEST_F(ScanRevisorTest, StoredFormsRoundTrip) {
  revisorE.sizeRatioE = 2.0f;
  revisorE.refDistanceE.set(3, 4, 1.0f);
  for (const esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytesL = tarselObjectBytes(revisorE, typeL);
    vtr_ScanRevisor readL;
    tarselReadValue(readL, bytesL, typeL);
    EXPECT_FLOAT_EQ(2.0f, readL.sizeRatioE);
    EXPECT_EQ(4, readL.refDistanceE.id2E);
    if (typeL != esm_IO_ASCII) continue;
    std::string oldL = bytesL;
    // Here the replaced text is 30 characters long. The 1.00 form of this class has no reference
    // distance at all, so its entry is cut out as well.
    oldL.replace(oldL.find("vtr_ScanRevisor version = 1.01"), 30, "vtr_ScanRevisor version = 1.00");
    const size_t atL = oldL.find("ref distance =");
    oldL.erase(atL, oldL.find("size ratio =") - atL);
    vtr_ScanRevisor oldReadL;
    tarselReadValue(oldReadL, oldL, esm_IO_ASCII);
    // The second node is 1 again and not the 4 that was written, since the old form doesn't hold
    // it.
    EXPECT_EQ(1, oldReadL.refDistanceE.id2E);
    EXPECT_FLOAT_EQ(2.0f, oldReadL.sizeRatioE);
  }
}

}  // namespace
