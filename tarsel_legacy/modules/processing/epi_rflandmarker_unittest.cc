/*
 * Runs the landmarker on small synthetic images whose landmark positions can be worked out by
 * hand. A helper feature answers the mean grey of its window, so bright dots on a dark ground act
 * as landmarks; shared builders supply the reference graph, a module with that feature at its
 * nodes, and a carrier with an image and a finder graph. The tests send the carrier through in and
 * out and compare graphs and confidence, and also cover the static helpers, the refusals and the
 * stored form. Reference nodes, finder shift and dot corners determine the expected numbers
 * together, so changing one means recomputing them.
 */
#include "tarsel_legacy/modules/processing/epi_rflandmarker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_objectset.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatmat.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatvec.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialnode.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_floatimage.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/cascadefeature/erf_feature.h"
#include "tarsel_legacy/modules/cascadefeature/erf_localfeatureset.h"

namespace {

// A 5 × 5 local feature that answers the window's mean grey, shifted to
// −1 ... 1 around 128: a bright dot on a dark ground is its landmark.
class LandmarkerDotFeature : public erf_Feature {
 public:
  LandmarkerDotFeature() = default;
  LandmarkerDotFeature(const LandmarkerDotFeature&) : ert_RefCounted(), erf_Feature() {}
  ebs_ObjectPtr clone() const override {
    ebs_ObjectPtr ptrL;
    ptrL.adoptNew(new LandmarkerDotFeature(*this));
    return ptrL;
  }
  int32 patchWidth() const override { return 5; }
  int32 patchHeight() const override { return 5; }
  using erf_Feature::activity;
  // The window side is 5 times the scale, rounded to the nearest pixel. A window wholly on a dot
  // of 250 answers (250 - 128) / 128 = 0.95 and one on the ground of 20 answers -0.84, so a window
  // must lie about half on a dot before it answers above 0.
  float activity(const eim_IntImage& satA, int32 xA, int32 yA, float scaleA) const override {
    const int32 sL = static_cast<int32>(5.0f * scaleA + 0.5f);
    // Entry (x, y) of the table includes its own pixel, so the window subtracts the row and column
    // just before it. For a window at the image edge these have index -1 and count as 0.
    const auto atL = [&](int32 x, int32 y) {
      return x < 0 || y < 0 ? 0.0 : static_cast<double>(satA.row(y)[x]);
    };
    const double sumL = atL(xA + sL - 1, yA + sL - 1) - atL(xA - 1, yA + sL - 1) -
                        atL(xA + sL - 1, yA - 1) + atL(xA - 1, yA - 1);
    return static_cast<float>((sumL / (sL * sL) - 128.0) / 128.0);
  }
};

// Ids count up from 0 in list order, so in these graphs a node's id equals its index.
egp_SpatialGraph landmarkerGraph(std::initializer_list<ets_Float3DVec> nodesA) {
  egp_SpatialGraph graphL;
  int32 idL = 0;
  for (const ets_Float3DVec& p : nodesA) {
    auto& nodeL = static_cast<egp_SpatialNode&>(*graphL.addNode());
    nodeL.idE = idL++;
    nodeL.positionE = p;
  }
  return graphL;
}

// Reference face: eyes (10, 10) and (30, 10) (ids 0, 1), mouth (20, 25).
const egp_SpatialGraph& landmarkerReference() {
  static const egp_SpatialGraph graphL =
      landmarkerGraph({{10, 10, 0}, {30, 10, 0}, {20, 25, 0}});
  return graphL;
}

epi_RFLandmarker landmarkerModule() {
  erf_LocalFeatureSet setL;
  setL.refGraphRefE.assign(landmarkerReference());
  // The three landmarks share one kind of feature, so the pixels cannot tell one dot from another;
  // only the place of each search does. Dots for different landmarks must therefore stay well
  // apart.
  for (int32 i = 0; i < 3; ++i) {
    ets_Float3DVec posL = landmarkerReference().position(i);
    posL.zE = 1.0f;
    setL.addLocal(LandmarkerDotFeature(), posL, ets_Float3DVec(6, 6, 0), ets_Float3DVec(1, 1, 0),
                  "");
  }
  epi_RFLandmarker moduleL;
  moduleL.featureRefE.assign(setL);
  return moduleL;
}

// An 80 × 60 dark image with a bright 5 × 5 dot whose corner is at each of
// |cornersA|; the finder's graph is the reference moved by (20, 15).
epi_CommonDCR landmarkerCarrier(const std::vector<ets_Float2DVec>& cornersA) {
  eim_ByteImage imageL(80, 60);
  imageL.fill(20);
  for (const ets_Float2DVec& c : cornersA) {
    // Nothing clips a dot, so a corner must lie within 0 ... 75 in x and 0 ... 55 in y.
    for (int32 y = 0; y < 5; ++y) {
      for (int32 x = 0; x < 5; ++x) {
        imageL.row(static_cast<int32>(c.yE) + y)[static_cast<int32>(c.xE) + x] = 250;
      }
    }
  }
  // The finder's nodes land at (30, 25), (50, 25) and (40, 40). A dot is expected at its corner
  // plus 2.5, half the patch: corner (29, 24) stands for the landmark (31.5, 26.5), 1.5 pixels off
  // the guess in x and y.
  egp_SpatialGraph finderL = landmarkerReference();
  finderL.translate(ets_Float2DVec(20, 15));
  epi_CommonDCR dcrL;
  dcrL.set(epi_MAIN_BYTE_IMAGE, imageL);
  dcrL.set(epi_MAIN_SPATIAL_GRAPH, finderL);
  dcrL.approved(true);
  return dcrL;
}

}  // namespace

TEST(EpiRFLandmarkerTest, ConfidenceAndRepairCount) {
  struct Case {
    int32 n;
    std::vector<float> positive;
    bool soft;
    float confidence;
  };
  const std::vector<float> nineL(9, 0.2f);
  // For nine activities of 0.2 the soft term takes max(0.8, 0.99) = 0.99 and so lowers 9/13 by
  // 0.01/13; for nine of 0.5 it takes 2 and adds a full 1/13. The empty case has no positive
  // activity to average over and must give 0.
  const Case cases[] = {
      {13, nineL, false, 9.0f / 13.0f},
      {13, nineL, true, 9.0f / 13.0f + (0.99f - 1.0f) / 13.0f},
      {13, std::vector<float>(9, 0.5f), true, 10.0f / 13.0f},
      {13, std::vector<float>(13, 0.5f), true, 1.0f},  // 14/13, clamped
      {13, {}, true, 0.0f},
  };
  for (const Case& c : cases) {
    // The positive activities are padded with negative ones up to n, so that the silent landmarks
    // count in n but not in m.
    ebs_FloatArr actL;
    for (float a : c.positive) actL.append(a);
    while (actL.size() < c.n) actL.append(-0.3f);
    EXPECT_NEAR(c.confidence, epi_RFLandmarker::confidence(actL, c.soft), 1e-6f)
        << c.positive.size() << " soft " << c.soft;
  }
  // Half of 13 is 6 in integers: 9 exceeds it and is kept, while 4 and 0 are raised to 6.
  EXPECT_EQ(9, epi_RFLandmarker::repairCount(9, 13));
  EXPECT_EQ(6, epi_RFLandmarker::repairCount(4, 13));
  EXPECT_EQ(6, epi_RFLandmarker::repairCount(0, 13));
}

TEST(EpiRFLandmarkerTest, FindsTheDotsInImageOrNormalisedCoordinates) {
  // The dots sit 1 and 2 pixels off the finder's guesses.
  const std::vector<ets_Float2DVec> cornersL = {{29, 24}, {49, 26}, {40, 38}};
  // The same positions are expected with -1, the image as given, and with 64, the normalised copy,
  // so the second pass also checks the way back into image coordinates.
  for (const int32 workWidthL : {-1, 64}) {
    SCOPED_TRACE(workWidthL);
    epi_RFLandmarker moduleL = landmarkerModule();
    moduleL.workWidthE = workWidthL;
    // 20 is also the distance between the eye nodes in the reference and in the finder's graph.
    moduleL.workEyeDistanceE = 20.0f;
    epi_CommonDCR dcrL = landmarkerCarrier(cornersL);
    dcrL = moduleL.in(dcrL).out();
    // All three landmarks respond and the soft term is off, so the confidence is 3/3.
    EXPECT_FLOAT_EQ(1.0f, dcrL.confidence());
    const egp_SpatialGraph& mainL = dcrL.spatialGraph(epi_MAIN_SPATIAL_GRAPH);
    const egp_SpatialGraph& sdkL = dcrL.spatialGraph(epi_TOOLKIT_GRAPH);
    ASSERT_EQ(3, mainL.size());
    for (int32 i = 0; i < 3; ++i) {
      EXPECT_NEAR(cornersL[i].xE + 2.5f, mainL.position(i).xE, 1e-3f) << i;
      EXPECT_NEAR(cornersL[i].yE + 2.5f, mainL.position(i).yE, 1e-3f) << i;
      // No template is set for either graph, so both must carry the same found landmarks.
      EXPECT_FLOAT_EQ(mainL.position(i).xE, sdkL.position(i).xE);
    }
  }
}

TEST(EpiRFLandmarkerTest, RepairPlacesLandmarksThatDidNotRespond) {
  epi_RFLandmarker moduleL = landmarkerModule();
  egp_SpatialGraph sdkTemplateL = landmarkerReference();
  auto& extraL = static_cast<egp_SpatialNode&>(*sdkTemplateL.addNode());
  // No local feature belongs to id 45, so this node can get its place only by being carried along
  // with the others.
  extraL.idE = 45;
  extraL.positionE = ets_Float3DVec(20, 40, 0);
  moduleL.sdkGraphRefE.assign(sdkTemplateL);
  // No dot for the mouth: it follows the eyes' similarity.
  epi_CommonDCR dcrL = landmarkerCarrier({{29, 24}, {49, 24}});
  dcrL = moduleL.in(dcrL).out();
  EXPECT_TRUE(dcrL.approved());
  // Two of three landmarks respond; the repaired mouth gets a position but does not count as
  // found.
  EXPECT_NEAR(2.0f / 3.0f, dcrL.confidence(), 1e-6f);
  const egp_SpatialGraph& mainL = dcrL.spatialGraph(epi_MAIN_SPATIAL_GRAPH);
  EXPECT_NEAR(41.5f, mainL.position(2).xE, 1e-3f);
  EXPECT_NEAR(41.5f, mainL.position(2).yE, 1e-3f);
  const egp_SpatialGraph& sdkL = dcrL.spatialGraph(epi_TOOLKIT_GRAPH);
  ASSERT_EQ(4, sdkL.size());
  EXPECT_EQ(45, sdkL.spatialNode(3).idE);
  EXPECT_NEAR(41.5f, sdkL.position(3).xE, 1e-3f);
  EXPECT_NEAR(56.5f, sdkL.position(3).yE, 1e-3f);
}

TEST(EpiRFLandmarkerTest, RefusesMissingSetsAndDisagreeingShapeModels) {
  epi_RFLandmarker emptyL;
  EXPECT_THAT(tarselThrownText<ert_Error>([&] { emptyL.in(landmarkerCarrier({})); }),
              ::testing::HasSubstr("no local feature set attached"));
  epi_RFLandmarker moduleL;
  erf_LocalFeatureSet setL;
  setL.refGraphRefE.assign(landmarkerReference());
  moduleL.featureRefE.assign(setL);
  ebs_ObjectSet pcaL;
  ets_FloatMat matL;
  ets_FloatVec meanL;
  meanL.size(4);  // the mean shape has 3 nodes: 6 values
  pcaL.set(0x203, matL);
  pcaL.set(0x204, meanL);
  pcaL.set(2, landmarkerReference());
  moduleL.pcaMapRefE.assign(pcaL);
  EXPECT_THAT(tarselThrownText<ert_Error>([&] { moduleL.in(landmarkerCarrier({})); }),
              ::testing::HasSubstr("shape model sizes differ"));
  // The module still holds the disagreeing shape model, yet the message is about the image, so the
  // image class has to be checked before the model.
  epi_CommonDCR floatL = landmarkerCarrier({});
  floatL.set(epi_MAIN_BYTE_IMAGE, eim_FloatImage(80, 60));
  EXPECT_THAT(tarselThrownText<ert_Error>([&] { moduleL.in(floatL); }),
              ::testing::HasSubstr("main image (eim_FloatImage) must be eim_ByteImage"));
  // Writing does not check the model, which lets the test produce a stored form that only reading
  // refuses.
  const std::string textL = tarselObjectBytes(moduleL, esm_IO_ASCII);
  EXPECT_THAT(textL, ::testing::HasSubstr("work width =        -1\n"));
  epi_RFLandmarker readL;
  EXPECT_THAT(tarselThrownText<ert_Error>([&] { tarselReadValue(readL, textL, esm_IO_ASCII); }),
              ::testing::HasSubstr("shape model sizes differ"));
  // The model has to go before the round trip, or reading would refuse it again. The two values
  // set next differ from their defaults, false and 6, so a field lost on the way would show.
  moduleL.pcaMapRefE.clear();
  moduleL.softConfidenceE = true;
  moduleL.dimPcaSubSpaceE = 4;
  for (const esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    epi_RFLandmarker againL;
    tarselReadValue(againL, tarselObjectBytes(moduleL, typeL), typeL);
    EXPECT_TRUE(againL.softConfidenceE);
    EXPECT_EQ(4, againL.dimPcaSubSpaceE);
    EXPECT_FALSE(againL.featureRefE.empty());
  }
  // A stored work width sizes the square work image: one that is no image
  // side is refused on reading instead of failing or exhausting memory in
  // the first run.
  for (const int32 widthL : {0, -5, 4097, 1 << 30}) {
    // The -1 that means no normalised copy was read back without complaint above, so the range
    // applies to other values only.
    moduleL.workWidthE = widthL;
    epi_RFLandmarker wideL;
    EXPECT_THAT(tarselThrownText<ert_Error>(
                    [&] { tarselReadValue(wideL, tarselObjectBytes(moduleL, esm_IO_ASCII), esm_IO_ASCII); }),
                ::testing::HasSubstr("work width " + std::to_string(widthL) + " outside 1 ... 4096"))
        << widthL;
  }
  // The upper limit itself is still accepted.
  moduleL.workWidthE = 4096;
  epi_RFLandmarker sideL;
  tarselReadValue(sideL, tarselObjectBytes(moduleL, esm_IO_ASCII), esm_IO_ASCII);
  EXPECT_EQ(4096, sideL.workWidthE);
}
