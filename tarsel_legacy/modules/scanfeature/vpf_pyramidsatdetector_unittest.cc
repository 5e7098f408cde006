/*
 * Runs the detector on small synthetic images with a stub feature whose answers can be worked out
 * by hand, so the expected windows, counts and activities follow from arithmetic. The helpers
 * build the image, a two-node graph, a one-level detector and a pose feature, and each test puts
 * them together before scanning. Tables of cases drive the plain scan, the pose scan, the
 * conversion of face sizes to scales and the refusals. The stored-form test also edits written
 * text into older versions and reads it back.
 */
#include "tarsel_legacy/modules/scanfeature/vpf_pyramidsatdetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialnode.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/scanfeature/vpf_pixelfeature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_posefeature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_pyramidsatfeature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_startup.h"

namespace {

// A window feature of |wE| × |hE| that answers valueE on every window, or
// (blobE) how much darker the centre half of the window is than the whole,
// less 20 grey levels.
class PyramidDetFeature : public vpf_Feature {
 public:
  PyramidDetFeature(int32 wA, int32 hA, bool blobA, float valueA)
      : wE(wA), hE(hA), blobE(blobA), valueE(valueA) {}
  // The cast is unchecked, so the source must be another PyramidDetFeature.
  ebs_Object& operator=(const ebs_Object& objectA) override {
    const auto& otherL = static_cast<const PyramidDetFeature&>(objectA);
    wE = otherL.wE;
    hE = otherL.hE;
    blobE = otherL.blobE;
    valueE = otherL.valueE;
    return *this;
  }
  // A new object with the same four values; the pointer adopts it, so nothing here deletes it.
  ebs_ObjectPtr clone() const override {
    ebs_ObjectPtr ptrL;
    ptrL.adoptNew(new PyramidDetFeature(wE, hE, blobE, valueE));
    return ptrL;
  }
  int32 patchWidth() const override { return wE; }
  int32 patchHeight() const override { return hE; }
  using vpf_Feature::activity;
  float activity(const uint8*, int32, float, float) const override { return 0; }
  // iPatchA points at the table entry of the window's upper-left corner, and table rows are
  // iWidthA entries apart. The unnamed last argument plays no part, so the answer depends on grey
  // sums alone.
  float activity(const uint32* iPatchA, int32 iWidthA, float) const override {
    if (!blobE) return valueE;
    // Sum over columns x1A to x2A − 1 and rows y1A to y2A − 1 from four table entries. The
    // unsigned arithmetic may wrap on the way, but the last addition brings it back, so the result
    // holds as long as the sum itself fits in 32 bits.
    const auto sumL = [&](int32 x1A, int32 y1A, int32 x2A, int32 y2A) {
      return static_cast<float>(iPatchA[y2A * iWidthA + x2A] - iPatchA[y1A * iWidthA + x2A] -
                                iPatchA[y2A * iWidthA + x1A] + iPatchA[y1A * iWidthA + x1A]);
    };
    // Worked for an 8 × 8 window with a 4 × 4 dark square in its centre, on a background of about
    // 151: the whole mean is (48 · 151 + 16 · 40) / 64, about 123, the centre mean is 40, and the
    // answer is about 123 − 40 − 20 = 63. Plain background gives about −20, which is no hit. One
    // pixel off centre still gives about 35, so a square yields several overlapping hits.
    const float allL = sumL(0, 0, wE, hE) / static_cast<float>(wE * hE);
    const float centreL =
        sumL(wE / 4, hE / 4, wE - wE / 4, hE - hE / 4) / static_cast<float>((wE - wE / 4 * 2) * (hE - hE / 4 * 2));
    return allL - centreL - 20.0f;
  }
  // Turning and mirroring change nothing, which suits a pattern that is symmetric anyway: a
  // mirrored twin finds the same window and differs only in pose and graph.
  void rotateRight90() override {}
  void rotateLeft90() override {}
  void mirrorX() override {}

  int32 wE;
  int32 hE;
  bool blobE;
  float valueE;
};

// Grey 160 with 4 × 4 dark squares (40) at the listed upper-left corners;
// a faint ramp keeps every window above a contrast limit of 0.
eim_ByteImage pyramidDetImage(int32 widthA, int32 heightA, const std::vector<ets_Float2DVec>& blobsA) {
  eim_ByteImage imageL(widthA, heightA);
  for (int32 y = 0; y < heightA; ++y) {
    // Background greys cycle through 150, 151 and 152 along both axes, so no window is uniform.
    for (int32 x = 0; x < widthA; ++x) imageL.dataE[y * widthA + x] = static_cast<uint8>(150 + (x + y) % 3);
  }
  for (const ets_Float2DVec& b : blobsA) {
    for (int32 y = 0; y < 4; ++y) {
      for (int32 x = 0; x < 4; ++x) {
        // Nothing clips the square, so a corner must leave at least 4 pixels to the right edge and
        // to the bottom.
        imageL.dataE[(static_cast<int32>(b.yE) + y) * widthA + static_cast<int32>(b.xE) + x] = 40;
      }
    }
  }
  return imageL;
}

// Nodes 0 and 1 lie on one row at x = 2 and x = 2 + distanceA, so the distance between them is
// distanceA itself.
egp_SpatialGraph pyramidDetGraph(float distanceA) {
  egp_SpatialGraph graphL;
  for (int32 i = 0; i < 2; ++i) {
    auto& nodeL = static_cast<egp_SpatialNode&>(*graphL.addNode());
    // The ids matter: 0 and 1 are a pair that vpf_mirrorGraphX swaps.
    nodeL.idE = i;
    nodeL.positionE = ets_Float3DVec(2 + distanceA * static_cast<float>(i), 3, 0);
  }
  return graphL;
}

// A detector of one level (scale 1 only) without borders.
vpf_PyramidSatDetector pyramidDetDetector(const ebs_Object& featureA) {
  vpf_PyramidSatDetector detectorL;
  detectorL.featureE.assign(featureA);
  // Without borders the windows stay inside the image, which is what makes the window counts in
  // the cases computable.
  detectorL.borderWidthE = 0;
  detectorL.borderHeightE = 0;
  // With one level at scale 1, window positions are image pixels and each expected position has 1
  // as its third value.
  detectorL.maxDefScaleE = 1.0f;
  return detectorL;
}

// A pose feature of one pyramid feature with the pose (10, 20, 0).
vpf_PoseFeature pyramidDetPose(const vpf_Feature& mainA, bool mirrorA) {
  vpf_PyramidSatFeature pyramidL;
  pyramidL.mainFeatureRefE.assign(mainA);
  // One main feature needs exactly one pose and one graph; with other counts the pyramid feature's
  // init throws.
  pyramidL.mainPoseListE.size(1);
  // The first value comes back as the tilt of a record and the second as its pan. The third, the
  // roll, is 0, so mirroring adds no turns.
  pyramidL.mainPoseListE.dataE[0] = ets_Float3DVec(10, 20, 0);
  pyramidL.mainGraphListE.append(pyramidDetGraph(4));
  vpf_PoseFeature poseL;
  poseL.pyramidFeatureListE.append(pyramidL);
  // This graph, with distance 10, serves the conversion from face sizes to scales. The one with
  // distance 4 above is what setGraphId hands out.
  poseL.refGraphE = pyramidDetGraph(10);
  poseL.mirrorXFlagE = mirrorA;
  // Halves the lower scale bound in setChannelParameter: 40 / 10 · 0.5 = 2.
  poseL.refDistScaleE = 0.5f;
  return poseL;
}

}  // namespace

TEST(VpfPyramidSatDetectorTest, ProcessMergesLabelsAndSquashes) {
  // The square's corner is at (30, 20) and the centre half of an 8 × 8 window starts 2 pixels in,
  // so the best window starts at (28, 18).
  const eim_ByteImage blobL = pyramidDetImage(64, 48, {{30, 20}});
  eim_ByteImage flatL(20, 16);
  // Every pixel is equal, so the deviation is zero in every window.
  for (int32 i = 0; i < 20 * 16; ++i) flatL.dataE[i] = 100;
  struct Case {
    const char* name;
    std::vector<PyramidDetFeature> channels;
    int32 patchWidth;  // stored, −1 from the feature
    float overlap;
    int32 hitLimit;
    const eim_ByteImage* image;
    ets_IntRect region;
    int32 count;
    ets_Float3DVec first;  // uls of the first record
    int32 gdx;
    float act;  // squashed activity of the first record, NAN: not checked
  };
  const eim_ByteImage smallL = pyramidDetImage(20, 16, {});
  const eim_ByteImage wideL = pyramidDetImage(40, 16, {});
  // An activity a is squashed to tanh(0.01 · a / 2): 5 becomes about 0.025, and a forced −1
  // becomes about −0.005.
  const float fiveL = static_cast<float>(std::tanh(0.01 * 5 / 2));
  const float forcedL = static_cast<float>(std::tanh(-0.01 / 2));
  // In the first case channel 0 answers −3 everywhere, so the single record must come from channel
  // 1 and carry that label. The region cases expect the same (28, 18) as the whole image, which
  // shows that a region is clamped to the image and its offset added back to the records.
  const Case casesL[] = {
      {"blob in channel 1", {{8, 8, false, -3}, {8, 8, true, 0}}, -1, 0.25f, 1, &blobL, {}, 1,
       {28, 18, 1}, 1, NAN},
      {"region partly outside", {{8, 8, true, 0}}, -1, 0.25f, 1, &blobL, {20, 10, 100, 100}, 1,
       {28, 18, 1}, 0, NAN},
      {"region from before the image", {{8, 8, true, 0}}, -1, 0.25f, 1, &blobL, {-5, -5, 50, 40}, 1,
       {28, 18, 1}, 0, NAN},
      // overlap of 1 merges nothing: (19 − 8) · (15 − 8) windows (the
      // level at scale 1 drops the last column and row).
      {"no merging", {{8, 8, false, 5}}, -1, 1.0f, 1, &smallL, {}, 77, {0, 0, 1}, 0, fiveL},
      // The stored width 24 over a feature 20 wide: (39 − 24) · (15 − 8).
      {"stored width", {{20, 8, false, 5}}, 24, 1.0f, 1, &wideL, {}, 105, {0, 0, 1}, 0, fiveL},
      // Every window answers, none has enough hits: the best, forced to −1.
      {"hit limit", {{8, 8, false, 5}}, -1, 0.25f, 1000, &smallL, {}, 1, {0, 0, 1}, 0, forcedL},
      // No window passes the contrast test of a flat image.
      {"flat", {{8, 8, false, 5}}, -1, 0.25f, 1, &flatL, {}, 1, {0, 0, 1}, 0, forcedL},
  };
  for (const Case& c : casesL) {
    ebs_ObjectArr channelsL;
    // The features always go in as a collection, even a single one, so a channel's label is its
    // place in the list.
    for (const PyramidDetFeature& f : c.channels) channelsL.append().assign(f);
    vpf_PyramidSatDetector detectorL = pyramidDetDetector(channelsL);
    detectorL.patchWidthE = c.patchWidth;
    detectorL.overlapThrE = c.overlap;
    detectorL.hitLimitE = c.hitLimit;
    vde_DetInfoArr infoL;
    ASSERT_EQ(detectorL.process(*c.image, c.region, infoL), c.count) << c.name;
    // The scanner takes the stored width when there is one, otherwise the width of the first
    // channel's feature.
    EXPECT_EQ(detectorL.scannerE.patchWidthE, c.patchWidth == -1 ? c.channels[0].wE : c.patchWidth);
    const ebs_IntArr orderL = infoL.sortIndices(1);
    const vde_DetInfo& firstL = c.count == 1 ? infoL[0] : infoL[orderL.dataE[c.count - 1]];
    // In the cases with 77 or 105 records all activities are equal, so which one sorts last says
    // nothing about position; only a single record has its place checked.
    if (c.count == 1) {
      EXPECT_EQ(firstL.ulsE.xE, c.first.xE) << c.name;
      EXPECT_EQ(firstL.ulsE.yE, c.first.yE) << c.name;
      EXPECT_EQ(firstL.gdxE, c.gdx) << c.name;
    }
    // The blob cases leave the exact activity open, since it depends on the background pattern,
    // and check only that it is positive.
    if (!std::isnan(c.act)) {
      EXPECT_NEAR(firstL.actE, c.act, 1e-7) << c.name;
    } else {
      EXPECT_GT(firstL.actE, 0.0f) << c.name;
    }
  }
}

// Channel 0 is a pose feature that asks for a mirrored twin and channel 1 a plain feature, so one
// detector shows the pose scan, the twin and the refusal of a channel without poses.
TEST(VpfPyramidSatDetectorTest, PyramidProcessScansAPoseChannelAndItsMirroredTwin) {
  const eim_ByteImage imageL = pyramidDetImage(64, 48, {{30, 20}});
  ebs_ObjectArr channelsL;
  channelsL.append().assign(pyramidDetPose(PyramidDetFeature(8, 8, true, 0), true));
  channelsL.append().assign(PyramidDetFeature(8, 8, true, 0));
  vpf_PyramidSatDetector detectorL = pyramidDetDetector(channelsL);
  detectorL.init();
  ASSERT_EQ(detectorL.channelArrE.size(), 3);  // the twin after the channels
  ebs_ObjectList graphsL;
  // Numbers follow the order of these calls: channel 0 finds an empty list and gets graph 0, the
  // twin finds one graph and gets 1. The records below carry these numbers as gdxE.
  detectorL.setGraphId(0, graphsL);
  detectorL.setGraphId(2, graphsL);
  detectorL.setGraphId(1, graphsL);  // no pose feature: nothing
  ASSERT_EQ(graphsL.size(), 2);
  // The twin's graph is mirrored on the 8 wide patch, ids 0 and 1 swapped.
  EXPECT_EQ(static_cast<const egp_SpatialGraph&>(*graphsL[1]).spatialNode(0).idE, 1);
  // Node 0 stood at x = 2, so on a patch 8 wide it moves to 8 − 2 = 6.
  EXPECT_EQ(static_cast<const egp_SpatialGraph&>(*graphsL[1]).position(0).xE, 6.0f);

  struct Case {
    int32 channel;
    ets_IntRect region;
    float pan;
    int32 gdx;
  };
  // The twin reports pan −20 because mirroring negates the pan and leaves the tilt. The region
  // case must give the same window in image coordinates.
  const Case casesL[] = {{0, {}, 20, 0}, {2, {}, -20, 1}, {0, {16, 8, 60, 40}, 20, 0}};
  for (const Case& c : casesL) {
    vde_DetInfoArr infoL;
    // Several shifted windows answer above 0 around the square, so a count of 1 also shows that
    // they were merged.
    ASSERT_EQ(detectorL.pyramidProcess(c.channel, imageL, c.region, infoL), 1) << c.channel;
    EXPECT_EQ(infoL[0].ulsE, ets_Float3DVec(28, 18, 1));
    EXPECT_EQ(infoL[0].tiltE, 10.0f);
    EXPECT_EQ(infoL[0].panE, c.pan);
    EXPECT_EQ(infoL[0].rollE, 0.0f);
    EXPECT_EQ(infoL[0].gdxE, c.gdx);
    EXPECT_GT(infoL[0].actE, 0.0f);
  }
  vde_DetInfoArr infoL;
  const std::string errorL =
      tarselThrownText<ert_Error>([&] { detectorL.pyramidProcess(1, imageL, ets_IntRect(), infoL); });
  EXPECT_NE(errorL.find(") const only support vpf_PoseFeature\n"), std::string::npos) << errorL;
  // Index 3 lies past the last channel and meets the same refusal as a channel of the wrong class.
  EXPECT_NE(tarselThrownText<ert_Error>([&] { detectorL.pyramidProcess(3, imageL, ets_IntRect(), infoL); })
                .find("only support vpf_PoseFeature"),
            std::string::npos);
  // An image without a whole window scans no level, so the channel is not
  // looked at: the single record of the lowest activity.
  const eim_ByteImage smallL = pyramidDetImage(8, 8, {});
  // The level loses its last column and row, which leaves 7 × 7 pixels for an 8 × 8 window.
  // Channel 1 would be refused if a level were scanned, so success here shows that none was.
  ASSERT_EQ(detectorL.pyramidProcess(1, smallL, ets_IntRect(), infoL), 1);
  // The lowest activity is so far below zero that the squashing reaches −1 exactly.
  EXPECT_EQ(infoL[0].actE, -1.0f);

  // No window answers: the strongest rejected one (the first of equals) is
  // the record, with its own squashed activity and pose; on a flat image
  // every window is below the contrast limit and answers −1.
  eim_ByteImage flatL(32, 24);
  flatL.fill(100);
  // The value is the activity before squashing: −3 from the feature itself, −1 from a window that
  // fails the contrast test.
  struct Quiet {
    const eim_ByteImage* image;
    float value;
  };
  for (const Quiet& q : {Quiet{&imageL, -3.0f}, Quiet{&flatL, -1.0f}}) {
    vpf_PyramidSatDetector quietL = pyramidDetDetector(pyramidDetPose(PyramidDetFeature(8, 8, false, -3), false));
    ASSERT_EQ(quietL.pyramidProcess(0, *q.image, ets_IntRect(), infoL), 1) << q.value;
    // A later window replaces the best record only when it is strictly stronger, so among equals
    // the window at (0, 0) stays.
    EXPECT_EQ(infoL[0].ulsE, ets_Float3DVec(0, 0, 1));
    EXPECT_NEAR(infoL[0].actE, std::tanh(0.01 * q.value / 2), 1e-7);
    EXPECT_EQ(infoL[0].tiltE, 10.0f);
    EXPECT_EQ(infoL[0].panE, 20.0f);
  }

  // A pre scan of stride 3 over a region: the same face.
  vpf_PoseFeature preL = pyramidDetPose(PyramidDetFeature(8, 8, true, 0), false);
  auto& pyramidL = static_cast<vpf_PyramidSatFeature&>(*preL.pyramidFeatureListE[0]);
  // Stride 3 puts grid points at 1, 4, 7 and so on, each standing for the 3 × 3 windows around it.
  // Counted from the region's corner (16, 8) the face window is at (12, 10), inside the block of
  // grid point (13, 10).
  pyramidL.preScanStrideE = 3;
  // Answers 1 on every window that passes the contrast test, so the pre scan keeps those blocks
  // and the main feature decides.
  pyramidL.preFeatureRefE.assign(PyramidDetFeature(8, 8, false, 1));
  vpf_PyramidSatDetector preDetectorL = pyramidDetDetector(preL);
  ASSERT_EQ(preDetectorL.pyramidProcess(0, imageL, ets_IntRect(16, 8, 60, 40), infoL), 1);
  EXPECT_EQ(infoL[0].ulsE, ets_Float3DVec(28, 18, 1));
}

TEST(VpfPyramidSatDetectorTest, ScaleRangesFromFaceSizes) {
  ebs_ObjectArr channelsL;
  channelsL.append().assign(pyramidDetPose(PyramidDetFeature(8, 8, true, 0), false));
  channelsL.append().assign(PyramidDetFeature(8, 8, true, 0));
  struct Case {
    int32 channel;
    float minDist, maxDist;
    // Worked for {40, 100}: the lower bound is 40 / 10 · 0.5 = 2 and the upper 100 / 10 = 10. For
    // 400 the lower bound would be 20 and is cut to the upper, 10; for 1 it would be 0.05 and is
    // raised to 1.
    float minScale, maxScale;
    // A pose channel brings its own limit of 3; otherwise the detector's limit of 1 stays.
    int32 hitLimit;
  };
  // Reference distance 10, factor 0.5 on the lower bound only.
  const Case casesL[] = {
      {0, 40, 100, 2, 10, 3},
      {0, 40, 0, 2, 7, 3},     // no upper bound: the default largest scale
      {0, 400, 100, 10, 10, 3},
      {0, 1, -1, 1, 7, 3},
      {1, 40, 100, 1, 7, 1},   // no pose feature: nothing changes
      {5, 40, 100, 1, 7, 1},
  };
  for (const Case& c : casesL) {
    vpf_PyramidSatDetector detectorL = pyramidDetDetector(channelsL);
    // Must be set before the call below, which falls back on it when the upper distance is 0 or
    // negative.
    detectorL.maxDefScaleE = 7;
    detectorL.setChannelParameter(c.channel, c.minDist, c.maxDist);
    EXPECT_EQ(detectorL.minScaleE, c.minScale) << c.channel << " " << c.maxDist;
    EXPECT_EQ(detectorL.maxScaleE, c.maxScale) << c.channel << " " << c.maxDist;
    // The scanner must hold the new range as well, or the next scan would still cover the old
    // levels.
    EXPECT_EQ(detectorL.scannerE.maxScaleE, c.maxScale);
    EXPECT_EQ(detectorL.hitLimitE, c.hitLimit);
  }
  vpf_PoseFeature lostL = pyramidDetPose(PyramidDetFeature(8, 8, true, 0), false);
  // No node has id 7, so the reference distance has no second end point.
  lostL.refId2E = 7;
  vpf_PyramidSatDetector lostDetectorL = pyramidDetDetector(lostL);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { lostDetectorL.setChannelParameter(0, 10, 20); })
                .find("Could not determine reference distance in reference graph"),
            std::string::npos);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { lostDetectorL.setRange(10, 20); })
                .find("Could not determine reference distance in reference graph"),
            std::string::npos);
  lostDetectorL.refGraphE.assign(pyramidDetGraph(10));
  // With a graph of its own the detector no longer depends on the pose feature's ids. The bounds
  // are 15 / 10 and 40 / 10; the factor 0.5 belongs to the pose channel and is not applied here.
  lostDetectorL.setRange(15, 40);
  EXPECT_EQ(lostDetectorL.minScaleE, 1.5f);
  EXPECT_EQ(lostDetectorL.maxScaleE, 4.0f);

  // Roll ranges only for a feature that handles roll.
  vpf_PyramidSatDetector plainL = pyramidDetDetector(PyramidDetFeature(8, 8, true, 0));
  // A refused range is stored as zero, not kept for later.
  EXPECT_FALSE(plainL.setRollRange(-45, 90));
  EXPECT_EQ(plainL.rollRangeE, 0.0f);
  EXPECT_TRUE(lostDetectorL.setRollRange(-45, 90));
  EXPECT_EQ(lostDetectorL.rollE, -45.0f);
}

TEST(VpfPyramidSatDetectorTest, StoredFormsAssignmentAndRefusals) {
  vpf_PixelFeature pixelL;
  pixelL.patchWidthE = 8;
  pixelL.patchHeightE = 8;
  pixelL.thrArrE.size(64);
  pixelL.wgtArrE.size(64);
  // One threshold and one weight for each of the 8 × 8 pixels, and every one is set, so the
  // written form is the same on each run.
  for (int32 i = 0; i < 64; ++i) pixelL.thrArrE[i] = pixelL.wgtArrE[i] = 0.25f;
  vpf_PyramidSatDetector detectorL = pyramidDetDetector(pixelL);
  detectorL.refGraphE.assign(pyramidDetGraph(10));
  detectorL.hitLimitE = 3;
  detectorL.minContrastE = 2.5f;
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytesL = tarselObjectBytes(detectorL, typeL);
    const vpf_PyramidSatDetector readL = tarselValueRead<vpf_PyramidSatDetector>(bytesL, typeL);
    // Comparing the bytes of a second write covers every stored field at once, in text and in
    // binary.
    EXPECT_EQ(tarselObjectBytes(readL, typeL), bytesL);
    EXPECT_EQ(readL.minScaleE, 1.0f);  // read, then initialised
  }
  const std::string textL = tarselObjectBytes(detectorL, esm_IO_ASCII);
  EXPECT_EQ(textL.find("vpf_PyramidSatDetector"), 0u) << textL;
  for (const char* lineL : {"\npatch width =   -1\n", "\nborder height = 0\n", "\nref id 1 =  0\n",
                            "\nhit limit = 3\n", "\ncompact features = false\nmin contrast = 2.5"}) {
    EXPECT_NE(textL.find(lineL), std::string::npos) << lineL << textL;
  }
  // Version 1.03 holds a discarded "feature r45 ="; 1.00 has no hit limit.
  std::string v103L = textL;
  v103L.replace(v103L.find("1.06"), 4, "1.03");
  // Each find runs on the text as already edited, so the earlier insertions do not shift the later
  // ones out of place.
  v103L.replace(v103L.find("hit limit"), 0, "pre filter = false\n");
  v103L.replace(v103L.find("compact features"), 0, "feature r45 = NULL\n");
  EXPECT_EQ(tarselValueRead<vpf_PyramidSatDetector>(v103L, esm_IO_ASCII).hitLimitE, 3);
  std::string v100L = textL;
  v100L.replace(v100L.find("1.06"), 4, "1.00");
  const size_t hitL = v100L.find("hit limit");
  // The whole hit limit line, with its line end, gives way to the four fields this version has in
  // that position.
  v100L.replace(hitL, v100L.find('\n', hitL) + 1 - hitL,
                "pre filter = false\npre scan stride = 1\npre scan activity = 0\npre feature = NULL\n");
  // Drops the rest of the text, so the contrast limit is missing too and must come out as 0 below.
  v100L.erase(v100L.find("compact features"));
  const auto oldL = tarselValueRead<vpf_PyramidSatDetector>(v100L, esm_IO_ASCII);
  EXPECT_EQ(oldL.hitLimitE, 1);
  EXPECT_EQ(oldL.minContrastE, 0.0f);

  // From a scan detector: its patch size as it answers it and clones of
  // its graph and feature; the channels are built anew.
  vpf_SatDetector satL;
  satL.featureE.assign(PyramidDetFeature(6, 6, true, 0));
  satL.refGraphE.assign(pyramidDetGraph(3));
  satL.hitLimitE = 4;
  satL.scaleStepE = 1.2f;
  vpf_PyramidSatDetector fromL = detectorL;
  fromL.init();
  // A scale range already in use is not among the parameters taken over, so this value must
  // survive the assignment.
  fromL.minScaleE = 1.5f;
  // The cast selects the general assignment, which has to find out the class of its argument at
  // run time; without it the overload for scan detectors would be called directly.
  static_cast<ebs_Object&>(fromL) = satL;
  EXPECT_EQ(fromL.patchWidthE, 6);
  EXPECT_EQ(fromL.hitLimitE, 4);
  EXPECT_EQ(fromL.scaleStepE, 1.2f);
  EXPECT_EQ(fromL.minScaleE, 1.5f);
  EXPECT_NE(fromL.refGraphE.ptrE.get(), satL.refGraphE.ptrE.get());
  // The channels built before the assignment held the 8 wide pixel feature; a width of 6
  // afterwards proves that they were rebuilt.
  fromL.init();
  ASSERT_EQ(fromL.channelArrE.size(), 1);
  EXPECT_EQ(static_cast<const vpf_Feature&>(*fromL.channelArrE[0]).patchWidth(), 6);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { static_cast<ebs_Object&>(fromL) = pixelL; })
                .find("cannot convert class"),
            std::string::npos);

  struct Refusal {
    // Lambdas without captures convert to this plain function pointer, so a captured variable
    // would not compile here.
    void (*change)(vpf_PyramidSatDetector&);
    const char* error;
  };
  const Refusal refusalsL[] = {
      {[](vpf_PyramidSatDetector& d) { d.featureE.clear(); }, "feature missing"},
      {[](vpf_PyramidSatDetector& d) {
         d.compactFeaturesE = true;
         d.minContrastE = 0.5f;
       },
       "Use of compact features but minContrastE < 1.0When using compact features keep the contrast "
       "limit at or above 1.0 to avoid overflow"},
      {[](vpf_PyramidSatDetector& d) { d.patchHeightE = 4; }, "feature of channel 0 larger than the patch"},
      {[](vpf_PyramidSatDetector& d) { d.scaleStepE = 1.0f; }, "scale step must exceed 1"},
  };
  for (const Refusal& r : refusalsL) {
    // A fresh copy for every case keeps one change from hiding the error of the next.
    vpf_PyramidSatDetector badL = detectorL;
    r.change(badL);
    EXPECT_NE(tarselThrownText<ert_Error>([&] { badL.init(); }).find(r.error), std::string::npos) << r.error;
  }
  // A scan takes the image into the scanner before it looks for a feature,
  // so the scanner's refusal comes first.
  {
    vpf_PyramidSatDetector bareL = detectorL;
    bareL.featureE.clear();
    // With no feature to ask, the detector would answer a patch size of 0, so the size is stored
    // by hand.
    bareL.patchWidthE = 8;
    bareL.patchHeightE = 8;
    eim_ByteImage imageL;
    // The pixel values are never set and do not matter: the calls below either throw or scan no
    // feature.
    imageL.size(16, 16);
    vde_DetInfoArr infoL;
    EXPECT_NE(tarselThrownText<ert_Error>([&] { bareL.process(imageL, ets_IntRect(), infoL); })
                  .find("feature missing"),
              std::string::npos);
    bareL.minDefScaleE = 0.5f;
    bareL.minScaleE = -1.0f;
    // Fields written directly leave the detector believing it is initialised. Clearing the flag,
    // with −1 as the scale in use, makes the next init take the new default scale.
    bareL.initializedE = false;
    for (int32 pyramidL = 0; pyramidL < 2; ++pyramidL) {
      const std::string errorL = tarselThrownText<ert_Error>([&] {
        if (pyramidL == 1) {
          bareL.pyramidProcess(0, imageL, ets_IntRect(), infoL);
        } else {
          bareL.process(imageL, ets_IntRect(), infoL);
        }
      });
      EXPECT_NE(errorL.find("< 1.0 is not allowed"), std::string::npos) << errorL;
    }
    // An empty collection is a feature with no channels: nothing found, the
    // best record reported; a pose scan finds no pose feature.
    bareL.featureE.assign(ebs_ObjectArr());
    bareL.minDefScaleE = 1.0f;
    bareL.minScaleE = -1.0f;
    bareL.initializedE = false;
    EXPECT_EQ(bareL.process(imageL, ets_IntRect(), infoL), 1);
    EXPECT_LT(infoL[0].actE, 0.0f);
    // A 16 × 16 image does have a level to scan, so the channel is looked up and refused, unlike
    // the 8 × 8 image in the pose test.
    EXPECT_NE(tarselThrownText<ert_Error>([&] { bareL.pyramidProcess(0, imageL, ets_IntRect(), infoL); })
                  .find("only support vpf_PoseFeature"),
              std::string::npos);
  }
  // The reference graphs of the channels.
  EXPECT_EQ(&detectorL.refGraph(0), &detectorL.refGraph());
  // The detector has a single channel, so index 1 is past the end; with two channels the same
  // index is valid and the complaint is about the missing graph.
  EXPECT_NE(tarselThrownText<ert_Error>([&] { detectorL.refGraph(1); }).find("indexA is out of range"),
            std::string::npos);
  ebs_ObjectArr twoL;
  twoL.append().assign(pixelL);
  twoL.append().assign(pixelL);
  vpf_PyramidSatDetector twoDetectorL = pyramidDetDetector(twoL);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { twoDetectorL.refGraph(1); }).find("indexed feature has no graph"),
            std::string::npos);
  ebs_Object* createdL = vpf_create(0x41C015);
  ASSERT_NE(createdL, nullptr);
  EXPECT_EQ(createdL->classId().id(), 0x41C015u);
  // The created object belongs to the caller.
  delete createdL;
}
