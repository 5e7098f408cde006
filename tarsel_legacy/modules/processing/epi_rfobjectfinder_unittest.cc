/*
 * Tests the object finder with a fake scan feature whose answers are set per window, so that every
 * hit, its rank and its geometry are known beforehand. The feature ignores the pixels; a map from
 * window corner to activity decides where it fires. Most tests build a finder around it, send a
 * blank image through in and read the detections from successive calls of out. The remaining
 * checks cover the range command, the refusals and the stored form.
 */
#include "tarsel_legacy/modules/processing/epi_rfobjectfinder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <map>
#include <string>
#include <utility>

#include "tarsel_legacy/Kernel/common/src/ebs_floatobj.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatrect.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_floatimage.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/cascadefeature/erf_slantdetector.h"

namespace {

// A 20 × 10 scan feature with reference points (5, 5) and (15, 5) (ids 7
// and 8) that fires at set table windows and answers |restE| elsewhere.
class ObjectFinderFeature : public erf_ScanFeature {
 public:
  ObjectFinderFeature() {
    clusterE.append(ets_Float2DVec(5, 5));
    clusterE.append(ets_Float2DVec(15, 5));
    idsE.append(7);
    idsE.append(8);
    preferredE.minRefDistanceE = 10.0f;
    preferredE.scaleStepFactorE = 1.5f;
  }
  // The clone is made through this constructor, so a field left out here would be lost in every
  // clone, and the clone would answer differently from the feature a test has set up.
  ObjectFinderFeature(const ObjectFinderFeature& otherA)
      : ert_RefCounted(),
        erf_ScanFeature(),
        clusterE(otherA.clusterE),
        idsE(otherA.idsE),
        preferredE(otherA.preferredE),
        hotE(otherA.hotE),
        restE(otherA.restE) {}
  ebs_ObjectPtr clone() const override {
    ebs_ObjectPtr ptrL;
    ptrL.adoptNew(new ObjectFinderFeature(*this));
    return ptrL;
  }
  const ege_Cluster2D& refCluster() const override { return clusterE; }
  const ebs_IntArr& refIdArr() const override { return idsE; }
  int32 patchWidth() const override { return 20; }
  int32 patchHeight() const override { return 10; }
  const erf_ScanParam& preferredScanParam() const override { return preferredE; }
  using erf_ScanFeature::activity;
  // Keys are window corners in table coordinates, border included. The scale is ignored, so a hot
  // corner would fire at every scale scanned.
  float activity(const eim_IntImage&, int32 xA, int32 yA, float) const override {
    const auto itL = hotE.find({xA, yA});
    return itL == hotE.end() ? restE : itL->second;
  }

  ege_Cluster2D clusterE;
  ebs_IntArr idsE;
  erf_ScanParam preferredE;
  // Activity by window corner (x, y); corners not listed answer restE.
  std::map<std::pair<int32, int32>, float> hotE;
  float restE = -0.5f;
};

epi_RFObjectFinder objectFinder(const ObjectFinderFeature& featureA) {
  epi_RFObjectFinder finderL;
  finderL.featureRefE.assign(featureA);
  // The reference points are 10 apart, so a distance of 10 means scale 1. A further step by 1.5
  // would reach 15, beyond the maximum of 12.
  finderL.scanParamE.minRefDistanceE = 10.0f;  // one scale: 1
  finderL.scanParamE.maxRefDistanceE = 12.0f;
  return finderL;
}

epi_CommonDCR objectFinderCarrier(int32 widthA, int32 heightA) {
  epi_CommonDCR dcrL;
  // The size is all that matters here, as the fake feature never looks at the pixels.
  dcrL.set(epi_MAIN_BYTE_IMAGE, eim_ByteImage(widthA, heightA));
  dcrL.approved(true);
  return dcrL;
}

}  // namespace

TEST(EpiRFObjectFinderTest, HandsOutDetectionsBestFirstAsGraphBoxAndConfidence) {
  ObjectFinderFeature featureL;
  // Of the two overlapping windows the weaker one, with 0.2, must vanish, which leaves two hits.
  featureL.hotE = {{{4, 6}, 0.3f}, {{40, 20}, 0.8f}, {{5, 6}, 0.2f}};  // (5, 6) overlaps (4, 6)
  epi_RFObjectFinder finderL = objectFinder(featureL);
  finderL.in(objectFinderCarrier(64, 48));
  // Corner and activity of each hit in the order expected: 0.8 comes first although its window
  // lies further down the image. The confidences are 0.9 and 0.65.
  const float expectedL[2][3] = {{40, 20, 0.8f}, {4, 6, 0.3f}};
  for (const auto& e : expectedL) {
    epi_CommonDCR outL = finderL.out();
    EXPECT_TRUE(outL.approved());
    EXPECT_FLOAT_EQ((e[2] + 1.0f) * 0.5f, outL.confidence());
    const egp_SpatialGraph& graphL = outL.spatialGraph(epi_MAIN_SPATIAL_GRAPH);
    ASSERT_EQ(2, graphL.size());
    // Node 1 is the reference point (15, 5) at scale 1, so the first hit puts it at (55, 25); the
    // 20 x 10 patch ends at (60, 30).
    EXPECT_FLOAT_EQ(e[0] + 15.0f, graphL.position(1).xE);
    EXPECT_FLOAT_EQ(e[1] + 5.0f, graphL.position(1).yE);
    EXPECT_EQ(8, graphL.spatialNode(1).idE);
    EXPECT_EQ(0x80000008u, graphL.spatialNode(0).groupsE.valueE);
    EXPECT_EQ(2, outL.spatialGraph(epi_TOOLKIT_GRAPH).size());
    const auto& boxL = static_cast<const ets_FloatRect&>(outL.get(epi_TOOLKIT_BOUNDING_BOX));
    EXPECT_FLOAT_EQ(e[0] + 20.0f, boxL.xMax());
    EXPECT_FLOAT_EQ(e[1] + 10.0f, boxL.vecMaxE.yE);
  }
  // Both hits are used up, so a third out must not pass as a detection.
  EXPECT_FALSE(finderL.out().approved());
}

TEST(EpiRFObjectFinderTest, SlantTurnsTheGraphAboutTheSlantPatchCentre) {
  ObjectFinderFeature featureL;
  featureL.hotE = {{{30, 20}, 0.6f}};
  epi_RFObjectFinder finderL = objectFinder(featureL);
  // Without features the slant detector answers its first angle.
  erf_SlantDetector slantL;
  // The size differs from the feature's 20 x 10 on purpose: the turn is about (38, 26), while the
  // box is centred on (40, 25), so a turn about the wrong centre would fail.
  slantL.patchWidthE = 16;
  slantL.patchHeightE = 12;
  slantL.angleArrE.append(0.5f);
  finderL.slantDetectorRefE.assign(slantL);
  finderL.in(objectFinderCarrier(64, 48));
  const epi_CommonDCR outL = finderL.out();
  const egp_SpatialGraph& graphL = outL.spatialGraph(epi_MAIN_SPATIAL_GRAPH);
  // Node 1 at (45, 25) turned by 0.5 about (38, 26).
  const float dxL = 7.0f, dyL = -1.0f;
  // The offset (7, -1) from the centre turns into about (6.62, 2.48), which puts the node near
  // (44.62, 28.48).
  EXPECT_NEAR(38.0f + dxL * std::cos(0.5f) - dyL * std::sin(0.5f), graphL.position(1).xE, 1e-4f);
  EXPECT_NEAR(26.0f + dxL * std::sin(0.5f) + dyL * std::cos(0.5f), graphL.position(1).yE, 1e-4f);
  // The box keeps its upright extent of 30 ... 50, as only the graph is turned.
  const auto& boxL = static_cast<const ets_FloatRect&>(outL.get(epi_TOOLKIT_BOUNDING_BOX));
  EXPECT_FLOAT_EQ(30.0f, boxL.xMin());
  EXPECT_FLOAT_EQ(50.0f, boxL.xMax());
}

TEST(EpiRFObjectFinderTest, FallbackBorderAndSmallImages) {
  struct Case {
    const char* name;
    int32 width, height;
    float border;
    std::map<std::pair<int32, int32>, float> hot;
    float rest;
    // The one detection: corner in image pixels and activity.
    float x, y, act;
    bool approved;
  };
  // With no positive window the best one is still handed out, unapproved, with confidence 0.45. An
  // image 15 wide cannot hold the 20 wide window and yields one entry at (0, 0) with the lowest
  // float as activity. In the last case the border is 32 and 24 pixels, so table corner (40, 30)
  // is image corner (8, 6).
  const Case cases[] = {
      {"no positive window", 40, 30, 0.0f, {{{3, 4}, -0.1f}}, -0.5f, 3, 4, -0.1f, false},
      {"image smaller than the window", 15, 30, 0.0f, {}, -0.5f, 0, 0, -FLT_MAX, false},
      {"border 0.1 of 320 x 240", 320, 240, 0.1f, {{{40, 30}, 0.5f}}, -0.5f, 8, 6, 0.5f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ObjectFinderFeature featureL;
    featureL.hotE = c.hot;
    featureL.restE = c.rest;
    epi_RFObjectFinder finderL = objectFinder(featureL);
    finderL.imageBorderFractionE = c.border;
    finderL.in(objectFinderCarrier(c.width, c.height));
    epi_CommonDCR outL = finderL.out();
    EXPECT_EQ(c.approved, outL.approved());
    // The confidence is compared unclamped, which for the small image is a huge negative number.
    EXPECT_FLOAT_EQ((c.act + 1.0f) * 0.5f, outL.confidence());
    const auto& boxL = static_cast<const ets_FloatRect&>(outL.get(epi_TOOLKIT_BOUNDING_BOX));
    EXPECT_FLOAT_EQ(c.x, boxL.xMin());
    EXPECT_FLOAT_EQ(c.y, boxL.yMin());
    // After the single detection a further out may still carry a box, but not together with an
    // approval. The second call runs only if the first result has a box.
    EXPECT_FALSE(finderL.out().isId(epi_TOOLKIT_BOUNDING_BOX) &&
                 finderL.out().approved());
  }
  // A main image of another class is refused, not read as bytes.
  epi_RFObjectFinder finderL = objectFinder(ObjectFinderFeature());
  // The finder has a valid feature here, so the image class is the only thing left to refuse.
  epi_CommonDCR floatL;
  floatL.set(epi_MAIN_BYTE_IMAGE, eim_FloatImage(40, 30));
  floatL.approved(true);
  EXPECT_THAT(tarselThrownText<ert_Error>([&] { finderL.in(floatL); }),
              ::testing::HasSubstr("main image (eim_FloatImage) must be eim_ByteImage"));
}

TEST(EpiRFObjectFinderTest, SetRangeAndCommands) {
  ObjectFinderFeature featureL;
  // Lies between the 5 and 10 requested below, so the minimum is raised to 8 while the maximum
  // stays at 10.
  featureL.preferredE.minRefDistanceE = 8.0f;
  epi_RFObjectFinder finderL = objectFinder(featureL);
  float goodL[2] = {5.0f, 10.0f};
  EXPECT_EQ(nullptr, finderL.execute("set range", goodL));
  EXPECT_FLOAT_EQ(8.0f, finderL.scanParamE.minRefDistanceE);
  EXPECT_FLOAT_EQ(10.0f, finderL.scanParamE.maxRefDistanceE);
  // Minimum and maximum are swapped. The call must fail without changing the range, so the minimum
  // is still 8 afterwards.
  float badL[2] = {10.0f, 5.0f};
  EXPECT_THAT(tarselThrownText<ert_Error>([&] { finderL.execute("set range", badL); }),
              ::testing::HasSubstr("Function 'set range'\nmaxRefDistanceL < minRefDistanceL"));
  EXPECT_FLOAT_EQ(8.0f, finderL.scanParamE.minRefDistanceE);
  // A list of one float reaches the argument check, which the pointer form cannot fail because it
  // always builds two.
  ebs_ObjectList oneL;
  oneL.append(ebs_FloatObj(1.0f));
  EXPECT_THAT(tarselThrownText<ert_Error>([&] { finderL.execute("set range", oneL); }),
              ::testing::HasSubstr("Two float arguments needed: (min distance, max distance)"));
  EXPECT_TRUE(finderL.canExecute("set range"));
  EXPECT_FALSE(finderL.canExecute("set roll"));
  epi_RFObjectFinder emptyL;
  EXPECT_THAT(tarselThrownText<ert_Error>([&] { emptyL.in(objectFinderCarrier(40, 30)); }),
              ::testing::HasSubstr("no feature attached"));
}

TEST(EpiRFObjectFinderTest, StoredFormAndItsChecks) {
  // No feature or slant detector is attached, so this also shows that empty references survive
  // writing and reading. The fields set below differ from their defaults, so one that was not read
  // would be noticed.
  epi_RFObjectFinder finderL;
  finderL.scanParamE.maxRefDistanceE = 50.0f;
  finderL.mirrorArrE.append(1);
  finderL.denseSearchIfNoDetectionE = true;
  finderL.imageBorderFractionE = 0.25f;
  for (const esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    epi_RFObjectFinder readL;
    tarselReadValue(readL, tarselObjectBytes(finderL, typeL), typeL);
    EXPECT_FLOAT_EQ(50.0f, readL.scanParamE.maxRefDistanceE);
    EXPECT_EQ(1, readL.mirrorArrE.size());
    EXPECT_TRUE(readL.denseSearchIfNoDetectionE);
    EXPECT_FLOAT_EQ(0.25f, readL.imageBorderFractionE);
  }
  const std::string textL = tarselObjectBytes(finderL, esm_IO_ASCII);
  EXPECT_THAT(textL, ::testing::HasSubstr("epi_RFObjectFinder version = 1.03\n"));
  EXPECT_THAT(textL, ::testing::HasSubstr("image border fraction =        0.25"));
  // 1 is the excluded upper end, -0.1 lies below the range and 1e30 far above it.
  for (const char* fractionL : {"1", "-0.1", "1e30"}) {
    std::string badL = textL;
    // Replaces the first 0.25 in the text, so no field written before the fraction may print that
    // value.
    badL.replace(badL.find("0.25"), 4, fractionL);
    epi_RFObjectFinder readL;
    EXPECT_THAT(tarselThrownText<ert_Error>([&] { tarselReadValue(readL, badL, esm_IO_ASCII); }),
                ::testing::HasSubstr("outside [0, 1)"))
        << fractionL;
    // The refused value must not have reached the target, which still holds its default.
    EXPECT_FLOAT_EQ(0.0f, readL.imageBorderFractionE);
  }
}
