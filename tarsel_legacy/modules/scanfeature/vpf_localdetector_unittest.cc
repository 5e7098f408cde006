/*
 * Tests a detector that moves graph nodes onto landmarks by scanning a small window around each
 * one. The helpers build a small world: a three-node reference shape, a grey image with dark dots
 * at chosen points, a feature that answers high on such dots, and a detector joining them. Most
 * tests start from that detector, change a few fields and then scan an image, combine detectors or
 * pass the detector through its text or binary form. Refusals are checked by the thrown text, and
 * often also by what the target still holds afterwards.
 */
#include "tarsel_legacy/modules/scanfeature/vpf_localdetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_floatobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectlist.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialnode.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/scanfeature/vpf_compactrectfeature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_feature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_localscanner.h"
#include "tarsel_legacy/modules/scanfeature/vpf_pixelfeature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_rectfeature.h"

namespace {

// Side of the square patch, shared by the features and the detector. It is odd so that one pixel
// is the centre: 5 / 2 = 2, with two pixels on either side.
constexpr int32 localDetPatch = 5;

// Answers how much darker the patch's centre pixel is than the patch mean,
// read from the summed-area table.
class LocalDotFeature : public vpf_Feature {
 public:
  // The feature has no fields, so assignment has nothing to copy and clone can hand out a fresh
  // object.
  ebs_Object& operator=(const ebs_Object&) override { return *this; }
  ebs_ObjectPtr clone() const override {
    ebs_ObjectPtr ptrL;
    ptrL.adoptNew(new LocalDotFeature);
    return ptrL;
  }
  int32 patchWidth() const override { return localDetPatch; }
  int32 patchHeight() const override { return localDetPatch; }
  using vpf_Feature::activity;
  // The byte overload answers a constant, so a detector using this feature finds dots only through
  // the summed-area overload below.
  float activity(const uint8*, int32, float, float) const override { return 0; }
  // Entry (x, y) of the table holds the sum of the pixels above and left of it, so a 5 by 5 patch
  // needs 6 by 6 entries and iWidthA is the table's row length, not the patch width.
  float activity(const uint32* iPatchA, int32 iWidthA, float) const override {
    const auto atL = [&](int32 xA, int32 yA) { return static_cast<float>(iPatchA[yA * iWidthA + xA]); };
    const float sumL = atL(localDetPatch, localDetPatch) - atL(localDetPatch, 0) -
                       atL(0, localDetPatch) + atL(0, 0);
    // The centre pixel is the one-pixel box between entries 2 and 3 in both directions, taken from
    // four corners just like the whole patch.
    const int32 cL = localDetPatch / 2;
    const float centreL = atL(cL + 1, cL + 1) - atL(cL + 1, cL) - atL(cL, cL + 1) + atL(cL, cL);
    // Positive only when the centre is more than 5 grey levels darker than the mean, since 8 * 5 =
    // 40. A flat patch gives -40. A dot of localDetImage under the centre has a mean near 118 and
    // a centre of 40, so about 8 * 78 - 40 = 584.
    return 8.0f * (sumL / (localDetPatch * localDetPatch) - centreL) - 40.0f;
  }
};

// Node ids with their positions relative to the face centre. The tests compare output nodes with
// this table by index, so its order matters as well as its ids.
const std::vector<std::pair<int32, ets_Float2DVec>> localDetRefE = {
    {0, {-10, 0}}, {1, {10, 0}}, {45, {0, 12}}};

// Adds the nodes in the order given and moves each by shiftA, so the same table serves as
// reference shape with shift (0, 0) and as a placed graph with the face centre as shift.
egp_SpatialGraph localDetGraph(const std::vector<std::pair<int32, ets_Float2DVec>>& nodesA,
                               ets_Float2DVec shiftA) {
  egp_SpatialGraph graphL;
  for (const auto& nodeL : nodesA) {
    auto& newL = static_cast<egp_SpatialNode&>(*graphL.addNode());
    newL.idE = nodeL.first;
    newL.positionE = ets_Float3DVec(nodeL.second + shiftA);
  }
  return graphL;
}

// Dark smooth dots at |dotsA| on a grey ground.
eim_ByteImage localDetImage(const std::vector<ets_Float2DVec>& dotsA) {
  // The 80 by 80 size is repeated in the loops and in the row offset y * 80 below, so all of them
  // must change together.
  eim_ByteImage imageL(80, 80);
  for (int32 y = 0; y < 80; ++y) {
    for (int32 x = 0; x < 80; ++x) {
      float vL = 160;
      for (const ets_Float2DVec& d : dotsA) {
        const float r2L = (x - d.xE) * (x - d.xE) + (y - d.yE) * (y - d.yE);
        // At the dot itself the exponential is 1 and the pixel falls to 160 - 120 = 40. Three
        // pixels away exp(-3) leaves about 154, so a dot stays well inside a 5 by 5 patch.
        vL -= 120.0f * std::exp(-r2L / 3.0f);
      }
      // Overlapping dots can push the sum below zero, 160 - 240 = -80 for two at one point. It is
      // limited to 0 before the cast, which would otherwise wrap to a bright value. No upper limit
      // is needed because dots only subtract.
      imageL.dataE[y * 80 + x] = static_cast<uint8>(std::lround(std::max(vL, 0.0f)));
    }
  }
  return imageL;
}

// Builds the base detector with its parallel arrays in step: node i of the cluster owns feature i
// and entry i of each of the three string lists. A test that changes the number of nodes has to
// change all of them, unless it wants a refusal.
vpf_LocalDetector localDetDetector() {
  vpf_LocalDetector detectorL;
  detectorL.patchWidthE = localDetPatch;
  detectorL.patchHeightE = localDetPatch;
  // With patch 5 and scan 9 the half width is 7, so a node at a whole position c is searched from
  // c - 7 to c + 7, which holds 14 - 5 + 1 = 10 window positions per axis.
  detectorL.scanWidthE = 9;
  detectorL.scanHeightE = 9;
  detectorL.refGraphE.assign(localDetGraph(localDetRefE, {0, 0}));
  ebs_ObjectArr featuresL;
  for (const auto& nodeL : localDetRefE) {
    detectorL.nodeClusterE.append(nodeL.second);
    featuresL.append().assign(LocalDotFeature());
  }
  detectorL.featureArrE.assign(featuresL);
  for (const char* nameL : {"left eye", "right eye", "mouth"}) {
    detectorL.nodeStr1ListE.append(nameL);
    detectorL.nodeStr2ListE.append("a");
    detectorL.nodeStr3ListE.append("b");
  }
  // The lowest limit that init accepts in this test file together with compact features; 0.5 is
  // refused there.
  detectorL.minContrastE = 1.0f;
  return detectorL;
}

// Counts the windows it is evaluated on.
class LocalCountingFeature : public vpf_Feature {
 public:
  // The counter belongs to the test and must outlive the feature and its copies.
  explicit LocalCountingFeature(int32* countA) : countE(countA) {}
  ebs_Object& operator=(const ebs_Object& objectA) override {
    // Assignment and clone pass on the pointer, not the count, so copies of the feature add to the
    // same counter in the test.
    countE = static_cast<const LocalCountingFeature&>(objectA).countE;
    return *this;
  }
  ebs_ObjectPtr clone() const override {
    ebs_ObjectPtr ptrL;
    ptrL.adoptNew(new LocalCountingFeature(countE));
    return ptrL;
  }
  int32 patchWidth() const override { return localDetPatch; }
  int32 patchHeight() const override { return localDetPatch; }
  using vpf_Feature::activity;
  float activity(const uint8*, int32, float, float) const override { return 0; }
  float activity(const uint32*, int32, float) const override {
    // Counts one per evaluated window. The answer is a constant 0, so the pixels have no influence
    // on it.
    ++*countE;
    return 0;
  }

  int32* countE;
};

}  // namespace

// The search window of a node reaches from round(c - h) to round(c + h),
// h = (patch + scan) / 2, halves rounded to even: with patch 5 and scan 10
// the node half a pixel right of a whole one spans 10.5 → 10 to 25.5 → 26,
// 12 window columns (rounding halves up would give 11); the other node
// spans 1 to 16, 11 columns; both 11 rows.
TEST(VpfLocalDetectorTest, SearchWindowsRoundHalvesToEven) {
  eim_ByteImage imageL(80, 80);
  // A varied pattern, so the image is not flat. The remainder stays below 251 and fits a byte.
  for (int32 i = 0; i < 80 * 80; ++i) imageL.dataE[i] = static_cast<uint8>((i * 37 + (i / 80) * 11) % 251);
  vpf_LocalDetector detectorL = localDetDetector();
  detectorL.scanWidthE = 10;
  detectorL.scanHeightE = 10;
  detectorL.minContrastE = 0.0f;
  // Declared before the features that point into it, one counter per node, so the two window
  // widths can be told apart.
  int32 countsL[2] = {0, 0};
  ebs_ObjectArr featuresL;
  featuresL.append().assign(LocalCountingFeature(&countsL[0]));
  featuresL.append().assign(LocalCountingFeature(&countsL[1]));
  detectorL.featureArrE.assign(featuresL);
  // The cluster is rebuilt with two nodes, matching the two features above and the string lists
  // cut below. The reference graph keeps its three nodes, as does the placed graph handed to
  // process.
  detectorL.nodeClusterE = ege_Cluster2D();
  detectorL.nodeClusterE.append(ets_Float2DVec(-10, 0));
  detectorL.nodeClusterE.append(ets_Float2DVec(-0.5f, 0));
  for (ebs_StringList* listL : {&detectorL.nodeStr1ListE, &detectorL.nodeStr2ListE, &detectorL.nodeStr3ListE}) {
    listL->size(2);
  }
  egp_SpatialGraph outL;
  detectorL.process(imageL, localDetGraph(localDetRefE, {40, 38}), outL);
  // The number of windows along an axis is span - patch + 1: 16 - 1 - 5 + 1 = 11 for the first
  // node and 26 - 10 - 5 + 1 = 12 columns for the second.
  EXPECT_EQ(countsL[0], 11 * 11);
  EXPECT_EQ(countsL[1], 12 * 11);
}

// Places each node a few pixels off its dot and expects it back within one pixel, with and without
// weighted positions and with the outlier distance at its default of -1 and at 4.
TEST(VpfLocalDetectorTest, MovesNodesOntoTheLandmarks) {
  const ets_Float2DVec centreL(40, 38);
  std::vector<ets_Float2DVec> truthL;
  for (const auto& nodeL : localDetRefE) truthL.push_back(nodeL.second + centreL);
  const eim_ByteImage imageL = localDetImage(truthL);
  // Each node off by up to 3 pixels.
  const std::vector<std::pair<int32, ets_Float2DVec>> placedL = {
      {0, truthL[0] + ets_Float2DVec(3, -2)},
      {1, truthL[1] + ets_Float2DVec(-2, 3)},
      {45, truthL[2] + ets_Float2DVec(2, 2)}};
  for (const bool weightedL : {false, true}) {
    for (const float outlierL : {-1.0f, 4.0f}) {
      vpf_LocalDetector detectorL = localDetDetector();
      detectorL.weightedPositionE = weightedL;
      detectorL.outlierDistanceE = outlierL;
      egp_SpatialGraph outL;
      const float confidenceL = detectorL.process(imageL, localDetGraph(placedL, {0, 0}), outL);
      ASSERT_EQ(outL.size(), 3);
      for (int32 i = 0; i < 3; ++i) {
        // The output keeps the ids and the order of the input graph.
        EXPECT_EQ(outL.spatialNode(i).idE, localDetRefE[i].first);
        EXPECT_NEAR(outL.position(i).xE, truthL[i].xE, 1.0) << i << " " << weightedL;
        EXPECT_NEAR(outL.position(i).yE, truthL[i].yE, 1.0) << i << " " << weightedL;
      }
      const ebs_FloatArr actL = detectorL.activities();
      ASSERT_EQ(actL.sizeE, 3);
      // A positive activity means that the winning windows were centred on something clearly
      // darker than their surroundings; flat ground would answer -40.
      for (int32 i = 0; i < 3; ++i) EXPECT_GT(actL.dataE[i], 0.0f);
      EXPECT_GT(confidenceL, 0.0f);
    }
  }
}

// Attaches an object that is no shape map and expects process to throw only after the nodes have
// been scanned, so activities() already holds this run's values when the error arrives.
TEST(VpfLocalDetectorTest, WrongShapeMapFailsAfterTheScan) {
  const ets_Float2DVec centreL(40, 38);
  std::vector<ets_Float2DVec> truthL;
  for (const auto& nodeL : localDetRefE) truthL.push_back(nodeL.second + centreL);
  const eim_ByteImage imageL = localDetImage(truthL);
  vpf_LocalDetector detectorL = localDetDetector();
  // A valid object of an unsuitable class; the error text must name that class.
  detectorL.shapeMapE.assign(ebs_FloatObj(1.0f));
  egp_SpatialGraph outL;
  const std::string textL = tarselThrownText<ert_Error>(
      [&] { detectorL.process(imageL, localDetGraph(localDetRefE, centreL), outL); });
  EXPECT_NE(textL.find(":\nwrong shape map attached (ebs_FloatObj)"), std::string::npos) << textL;
  const ebs_FloatArr actL = detectorL.activities();
  ASSERT_EQ(actL.sizeE, 3);
  for (int32 i = 0; i < 3; ++i) EXPECT_GT(actL.dataE[i], 0.0f);
}

// With no contrast anywhere no node is detected: each activity is -1, the confidence is 0 and the
// graph comes back at its input positions.
TEST(VpfLocalDetectorTest, FlatImageLeavesNodesUndetected) {
  eim_ByteImage flatL(80, 80);
  for (int32 i = 0; i < 80 * 80; ++i) flatL.dataE[i] = 90;
  vpf_LocalDetector detectorL = localDetDetector();
  detectorL.resetUndetectedE = true;
  egp_SpatialGraph outL;
  const egp_SpatialGraph inL = localDetGraph(localDetRefE, {30, 30});
  const float confidenceL = detectorL.process(flatL, inL, outL);
  // d = 0, m = 1: (0 − 0) / 3.
  EXPECT_EQ(confidenceL, 0.0f);
  const ebs_FloatArr actL = detectorL.activities();
  for (int32 i = 0; i < 3; ++i) EXPECT_EQ(actL.dataE[i], -1.0f);
  ASSERT_EQ(outL.size(), 3);
  for (int32 i = 0; i < 3; ++i) {
    // Compared with a small tolerance rather than exactly, which leaves room for float rounding in
    // the positions.
    EXPECT_NEAR(outL.position(i).xE, inL.position(i).xE, 1e-3);
    EXPECT_NEAR(outL.position(i).yE, inL.position(i).yE, 1e-3);
  }
}

TEST(VpfLocalDetectorTest, MergeCreateAndInitRefusals) {
  const vpf_LocalDetector baseL = localDetDetector();
  struct Case {
    void (*change)(vpf_LocalDetector&);
    const char* error;
  };
  // Each entry changes one setting of an otherwise equal detector, and merge must refuse the pair
  // with the given text.
  const Case casesL[] = {
      {[](vpf_LocalDetector& d) { d.scanHeightE = 3; }, "scanWidthE differs"},
      {[](vpf_LocalDetector& d) { d.patchWidthE = 7; }, "patchWidthE differs"},
      {[](vpf_LocalDetector& d) { d.patchHeightE = 7; }, "patchHeightE differs"},
      {[](vpf_LocalDetector& d) { d.interpolatedWarpingE = false; }, "interpolatedWarpingE differs"},
      {[](vpf_LocalDetector& d) { d.warpScaleThresholdE = 3; }, "warpScaleThresholdE differs"},
  };
  for (const Case& c : casesL) {
    vpf_LocalDetector otherL = localDetDetector();
    c.change(otherL);
    vpf_LocalDetector targetL = localDetDetector();
    const std::string errorL = tarselThrownText<ert_Error>([&] { targetL.merge(otherL); });
    EXPECT_NE(errorL.find(c.error), std::string::npos) << errorL;
    // A refused merge leaves the target with its own three nodes, so the settings have to be
    // compared before anything is appended.
    EXPECT_EQ(targetL.nodeClusterE.size(), 3);
  }
  vpf_LocalDetector targetL = localDetDetector();
  // A plain base-class detector converts to the parameter type, so it is refused only at run time,
  // by its class.
  EXPECT_NE(tarselThrownText<ert_Error>([&] { targetL.merge(vde_LocalDetector()); })
                .find("Incorrect detector (vde_LocalDetector)"),
            std::string::npos);

  // create: merged, "-" nodes removed with their features.
  ebs_ObjectArr arrL;
  EXPECT_NE(tarselThrownText<ert_Error>([&] { targetL.create(arrL); }).find("array is empty"),
            std::string::npos);
  vpf_LocalDetector secondL = localDetDetector();
  secondL.nodeStr1ListE[1] = "-";
  arrL.append().assign(baseL);
  arrL.append().assign(secondL);
  targetL.create(arrL);
  // Three nodes plus three, less the one marked "-", give 5. The target held three nodes of its
  // own before the call, so create replaces its content; adding to it would give 8.
  EXPECT_EQ(targetL.nodeClusterE.size(), 5);
  EXPECT_EQ(targetL.nodeStr1ListE.countE, 5);
  // The order is kept while the marked node drops out: left eye, right eye, mouth, left eye,
  // mouth, so index 4 is the last mouth.
  EXPECT_EQ(targetL.nodeStr1ListE.at(4), "mouth");
  EXPECT_EQ(static_cast<const ebs_ObjectCollection&>(*targetL.featureArrE.ptrE).size(), 5);
  arrL.append().assign(vpf_LocalScanner());
  EXPECT_NE(tarselThrownText<ert_Error>([&] { targetL.create(arrL); })
                .find("invalid detector in array (vpf_LocalScanner)"),
            std::string::npos);

  // init: a feature short of the nodes, another object in place of the array.
  vpf_LocalDetector shortL = localDetDetector();
  // Two features for three nodes: the first node without one is index 2, and the error gives the
  // index together with the node's first string.
  ebs_ObjectArr twoL;
  twoL.append().assign(LocalDotFeature());
  twoL.append().assign(LocalDotFeature());
  shortL.featureArrE.assign(twoL);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { shortL.init(); }).find("feature missing for node 2 (mouth)"),
            std::string::npos);
  vpf_LocalDetector wrongL = localDetDetector();
  wrongL.featureArrE.assign(vpf_LocalScanner());
  EXPECT_NE(tarselThrownText<ert_Error>([&] { wrongL.init(); })
                .find("featureArrE contains wrong object (vpf_LocalScanner)"),
            std::string::npos);
  vpf_LocalDetector bigL = localDetDetector();
  // The features are 5 rows high, so a patch of 4 rows cannot hold them, and node 0 is the first
  // to be reported.
  bigL.patchHeightE = 4;
  EXPECT_NE(tarselThrownText<ert_Error>([&] { bigL.init(); }).find("feature of node 0 (left eye) exceeds the patch"),
            std::string::npos);
  vpf_LocalDetector compactL = localDetDetector();
  compactL.compactFeaturesE = true;
  compactL.minContrastE = 0.5f;
  EXPECT_NE(tarselThrownText<ert_Error>([&] { compactL.init(); }).find("minContrastE < 1.0"),
            std::string::npos);

  // With the contrast limit at 1 the rectangle features become compact in
  // the detector's own feature array; other features stay.
  vpf_RectFeature rectL;
  rectL.patchWidthE = localDetPatch;
  rectL.patchHeightE = localDetPatch;
  // Taken as offsets into a table of six entries per row, one more than the patch width, 0, 5, 30
  // and 35 are the four corners of the whole patch, since 5 * 6 + 5 = 35. The two activities below
  // match the table size of 2.
  rectL.tblSizeE = 2;
  rectL.idxArrE = tarselArrayOf<ebs_ShortArr>({0, 5, 30, 35});
  rectL.cntArrE = tarselArrayOf<ebs_ShortArr>({1});
  rectL.wgtArrE = tarselArrayOf<ebs_FloatArr>({1.0f});
  rectL.thrArrE = tarselArrayOf<ebs_FloatArr>({0.0f});
  rectL.actArrE = tarselArrayOf<ebs_FloatArr>({-1.0f, 1.0f});
  ebs_ObjectArr mixedL;
  mixedL.append().assign(rectL);
  mixedL.append().assign(LocalDotFeature());
  mixedL.append().assign(rectL);
  compactL.featureArrE.assign(mixedL);
  compactL.minContrastE = 1.0f;
  // The same detector was refused above with a limit of 0.5. A failed init therefore must not
  // count as the one-time preparation, or this call would convert nothing.
  compactL.init();
  const auto& keptL = static_cast<const ebs_ObjectCollection&>(*compactL.featureArrE.ptrE);
  ASSERT_EQ(keptL.size(), 3);
  EXPECT_EQ(keptL[0]->classId().idE, vpf_CompactRectFeature::staticClassId().idE);
  // LocalDotFeature has no class id of its own, so its type is checked by a cast instead.
  EXPECT_NE(dynamic_cast<const LocalDotFeature*>(keptL[1]), nullptr);
  EXPECT_EQ(keptL[2]->classId().idE, vpf_CompactRectFeature::staticClassId().idE);
}

// Writes and rereads a detector in both stream types, then edits the text into the form of version
// 1.00, and last reads a body with too few strings.
TEST(VpfLocalDetectorTest, RoundTripsAndReadsOlderVersions) {
  vpf_LocalDetector detectorL = localDetDetector();
  // LocalDotFeature overrides neither read, write nor classId, so the features are left out before
  // the detector is written.
  detectorL.featureArrE.clear();
  detectorL.refPoseE = ets_Float3DVec(0, 30, 0);
  detectorL.outlierDistanceE = 2.5f;
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytesL = tarselObjectBytes(detectorL, typeL);
    const vpf_LocalDetector readL = tarselValueRead<vpf_LocalDetector>(bytesL, typeL);
    // Writing the detector again must give identical bytes, which also covers the fields not
    // compared one by one below.
    EXPECT_EQ(tarselObjectBytes(readL, typeL), bytesL);
    EXPECT_EQ(readL.nodeClusterE.size(), 3);
    EXPECT_EQ(readL.nodeStr1ListE.at(2), "mouth");
    EXPECT_EQ(readL.refPoseE.yE, 30.0f);
  }
  const std::string textL = tarselObjectBytes(detectorL, esm_IO_ASCII);
  EXPECT_NE(textL.find("\npatch width =          5\n"), std::string::npos) << textL;
  EXPECT_NE(textL.find("\nnodes = 3\n"), std::string::npos) << textL;
  EXPECT_NE(textL.find("\nmin contrast =               1\n"), std::string::npos) << textL;

  // Version 1.00: the old projection map, no contrast lines, no pose;
  // nodes as a "scan nodes:" block.
  std::string oldL = textL;
  oldL.replace(oldL.find("1.03"), 4, "1.00");
  const size_t shapeL = oldL.find("shape map =");
  // Replaces the line up to but not including its line break, so the two old lines end with the
  // break that was already there.
  oldL.replace(shapeL, oldL.find('\n', shapeL) - shapeL, "pca map = NULL\ndim pca sub space = 4");
  const size_t nodesL = oldL.find("nodes = 3\n");
  // The length 10 covers "nodes = 3" and its line break. The block form has no count, so the end
  // marker inserted next tells the reader where the nodes stop.
  oldL.replace(nodesL, 10, "scan nodes:\n");
  oldL.replace(oldL.find("weighted position"), 0, "end_of_nodes\n");
  // Cuts everything from this line to the end of the text, the contrast limit and the pose
  // included.
  oldL.erase(oldL.find("compact features"));
  vpf_LocalDetector oldReadL;
  tarselReadValue(oldReadL, oldL, esm_IO_ASCII);
  EXPECT_EQ(oldReadL.nodeClusterE.size(), 3);
  // The old text has no contrast line, so the value is the field's default of 0, not the 1 of the
  // detector that was written.
  EXPECT_EQ(oldReadL.minContrastE, 0.0f);
  EXPECT_TRUE(oldReadL.shapeMapE.empty());

  // Strings short of the nodes are refused; the detector keeps its fields.
  vpf_LocalDetector shortL = detectorL;
  shortL.nodeStr3ListE.size(2);
  vpf_LocalDetector keptL = localDetDetector();
  const std::string errorL = tarselThrownText<ert_Error>([&] {
    tarselReadValue(keptL, tarselObjectBytes(shortL, esm_IO_BINARY), esm_IO_BINARY);
  });
  EXPECT_NE(errorL.find("three strings per node"), std::string::npos) << errorL;
  EXPECT_EQ(keptL.minContrastE, 1.0f);
  // The body being read was written without features, while this detector had some. Finding them
  // still here shows that the failed read did not store its fields; the contrast above is 1 in
  // both detectors.
  EXPECT_FALSE(keptL.featureArrE.empty());
}

// Reads a body that starts with an object list, in the newest and the oldest version, and checks
// that the parts are merged, the "-" nodes dropped and the lines after the list applied to the
// result.
TEST(VpfLocalDetectorTest, ReadsAListOfDetectorsAsTheirCombination) {
  vpf_PixelFeature pixelL;
  pixelL.patchWidthE = localDetPatch;
  pixelL.patchHeightE = localDetPatch;
  // One threshold and one weight per pixel, 25 of each. This feature class goes through the
  // streams with its detector, unlike the dot feature it replaces here.
  pixelL.thrArrE.size(localDetPatch * localDetPatch);
  pixelL.wgtArrE.size(localDetPatch * localDetPatch);
  for (int32 i = 0; i < localDetPatch * localDetPatch; ++i) pixelL.thrArrE[i] = pixelL.wgtArrE[i] = 0.5f;
  ebs_ObjectList listL;
  for (const char* droppedL : {"right eye", "mouth"}) {
    vpf_LocalDetector partL = localDetDetector();
    ebs_ObjectArr featuresL;
    for (int32 i = 0; i < 3; ++i) featuresL.append().assign(pixelL);
    partL.featureArrE.assign(featuresL);
    // Marks one node per part: the first part keeps left eye and mouth, the second left eye and
    // right eye.
    partL.nodeStr1ListE[partL.nodeStr1ListE.index(droppedL)] = "-";
    listL.append(partL);
  }
  // The header of a detector, the list, then the lines after the nodes.
  vpf_LocalDetector posedL = localDetDetector();
  // This detector serves only for its text: the part before the patch width becomes the header and
  // the part from the pose line on ends the body.
  posedL.refPoseE = ets_Float3DVec(0, 20, 0);
  const std::string plainL = tarselObjectBytes(posedL, esm_IO_ASCII);
  const std::string headL = plainL.substr(0, plainL.find("patch width ="));
  // These values differ from those of the parts, which have both flags off and a contrast limit of
  // 1, so the checks below can tell which source won.
  const std::string tailL =
      "weighted position = 1\nreset undetected positions = 1\nkeep input nodes = 0\n"
      "compact features = 0\nmin contrast = 2.5\nshape map = NULL\n" +
      plainL.substr(plainL.find("ref pose ="));
  for (const int32 versionL : {103, 100}) {
    std::string textL = headL + tarselObjectBytes(listL, esm_IO_ASCII) + tailL;
    if (versionL == 100) {
      // Replaces the first match only, which leaves any later version number in the text as it is,
      // those of the list elements included.
      textL.replace(textL.find("1.03"), 4, "1.00");
      // The search runs from the end because the parts in the list have a line of the same name.
      // The last one belongs to the tail, and everything from there on gives way to the two old
      // lines.
      textL.replace(textL.rfind("compact features"), std::string::npos,
                    "pca map = NULL\ndim pca sub space = 3\n");
    }
    vpf_LocalDetector readL;
    tarselReadValue(readL, textL, esm_IO_ASCII);
    // Two nodes remain from each part, in the order left eye, mouth, left eye, right eye.
    ASSERT_EQ(readL.nodeClusterE.size(), 4) << textL;
    EXPECT_EQ(readL.nodeStr1ListE.at(1), "mouth");
    EXPECT_EQ(readL.nodeStr1ListE.at(3), "right eye");
    EXPECT_EQ(static_cast<const ebs_ObjectCollection&>(*readL.featureArrE.ptrE).size(), 4);
    EXPECT_TRUE(readL.weightedPositionE);
    EXPECT_TRUE(readL.resetUndetectedE);
    // Version 1.00 has no contrast line after the list, so the limit of 1 from the combined parts
    // remains; in 1.03 the line's 2.5 replaces it. The pose likewise stays zero without its line.
    EXPECT_EQ(readL.minContrastE, versionL == 103 ? 2.5f : 1.0f);
    EXPECT_EQ(readL.refPoseE.yE, versionL == 103 ? 20.0f : 0.0f);
  }
  // A list element of another class is refused; the detector keeps its fields.
  ebs_ObjectList wrongL = listL;
  // The two valid parts come first, so the refusal is reached with usable elements already in the
  // list.
  wrongL.append(vpf_LocalScanner());
  vpf_LocalDetector keptL = localDetDetector();
  const std::string errorL = tarselThrownText<ert_Error>([&] {
    tarselReadValue(keptL, headL + tarselObjectBytes(wrongL, esm_IO_ASCII) + tailL, esm_IO_ASCII);
  });
  EXPECT_NE(errorL.find("invalid detector in array (vpf_LocalScanner)"), std::string::npos) << errorL;
  // A combination of the valid parts would have 4 nodes; 3 shows that the detector still has its
  // own.
  EXPECT_EQ(keptL.nodeClusterE.size(), 3);
}
