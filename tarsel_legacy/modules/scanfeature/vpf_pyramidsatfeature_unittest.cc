/*
 * Checks the pyramid and pose features with a spy in place of a real classifier. The spy writes
 * each table offset it is asked about into a log that its copies share, so a test can see which
 * windows a scan tried and in what order. Turns and mirrors are counted in each copy instead, so a
 * test reads them from the feature held inside the object under test, after init has filled
 * mainFeatureArrE. The remaining tests compare error texts and the bytes of objects written, read
 * and written again.
 */
#include "tarsel_legacy/modules/scanfeature/vpf_pyramidsatfeature.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialnode.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/scanfeature/vpf_posefeature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_rectfeature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_rollestimator.h"
#include "tarsel_legacy/modules/scanfeature/vpf_pyramidsatdetector.h"
#include "tarsel_legacy/modules/scanfeature/vpf_satdetector.h"

namespace {

// Records the table offsets (from *baseE) it is evaluated at and the turns
// and mirrors it received; answers 0.5 at the offset passAtE (any offset
// for -1), else -1.
class PyramidSpyFeature : public vpf_Feature {
 public:
  // baseA points to the test's own table pointer and is followed only when a window is evaluated.
  // That variable must outlive every copy of the spy that is scanned; tests that never scan leave
  // it null.
  PyramidSpyFeature(std::shared_ptr<std::vector<int64>> logA, int64 passAtA,
                    const uint32* const* baseA)
      : logE(std::move(logA)), passAtE(passAtA), baseE(baseA) {}
  // The cast is unchecked, so objectA must be another spy. The counts are copied too, so a copy
  // starts from the turns and mirrors its source already had.
  ebs_Object& operator=(const ebs_Object& objectA) override {
    const auto& otherL = static_cast<const PyramidSpyFeature&>(objectA);
    logE = otherL.logE;
    passAtE = otherL.passAtE;
    baseE = otherL.baseE;
    turnsE = otherL.turnsE;
    mirrorsE = otherL.mirrorsE;
    return *this;
  }
  ebs_ObjectPtr clone() const override {
    ebs_ObjectPtr ptrL;
    auto* copyL = new PyramidSpyFeature(logE, passAtE, baseE);
    // The constructor leaves turnsE and mirrorsE at 0; the assignment that follows carries them
    // over, without which a clone of a turned feature would look unturned.
    ptrL.adoptNew(copyL);
    *copyL = *this;
    return ptrL;
  }
  int32 patchWidth() const override { return 2; }
  int32 patchHeight() const override { return 2; }
  using vpf_Feature::activity;
  // Answers without logging, so the log holds only evaluations made through the summed table.
  float activity(const uint8*, int32, float, float) const override { return 0; }
  float activity(const uint32* iPatchA, int32, float) const override {
    // The offset counts table entries, y * row length + x: with rows of 13 entries the window at x
    // = 4, y = 1 gives 17.
    const int64 offsetL = iPatchA - *baseE;
    logE->push_back(offsetL);
    // The two answers lie on either side of 0, the limit from which a main feature's window is
    // recorded.
    return passAtE < 0 || offsetL == passAtE ? 0.5f : -1.0f;
  }
  // Right and left turns share one signed count that does not wrap at four, so tests compare the
  // net number of quarter turns: 2 and -2 differ although the picture ends up the same.
  void rotateRight90() override { ++turnsE; }
  void rotateLeft90() override { --turnsE; }
  void mirrorX() override { ++mirrorsE; }

  // Shared and not copied, so evaluations by copies deep inside a feature still reach the vector
  // the test holds.
  std::shared_ptr<std::vector<int64>> logE;
  int64 passAtE = -1;
  const uint32* const* baseE = nullptr;
  int32 turnsE = 0;
  int32 mirrorsE = 0;
};

// Each pair is a node id and an x position; y is 3 and z is 0 throughout. Nodes keep the order of
// the list, which lets the tests address them by index.
egp_SpatialGraph pyramidGraph(std::initializer_list<std::pair<int32, float>> nodesA) {
  egp_SpatialGraph graphL;
  for (const auto& nodeL : nodesA) {
    // Must stay a reference: the id and position are written into the node the graph owns.
    auto& newL = static_cast<egp_SpatialNode&>(*graphL.addNode());
    newL.idE = nodeL.first;
    newL.positionE = ets_Float3DVec(nodeL.second, 3, 0);
  }
  return graphL;
}

}  // namespace

// Follows one scan from the coarse grid to the records, then repeats it with the grid switched
// off. The expected offsets are built from the level's real width, so the test holds for both
// sizes the level may have.
TEST(VpfPyramidSatFeatureTest, PreScanTriesTheGridAndScansPassingCells) {
  eim_ByteImage imageL(12, 12);
  for (int32 i = 0; i < 144; ++i) imageL.dataE[i] = static_cast<uint8>((i * 37) % 251);
  vpf_SatScanner scannerL;
  scannerL.patchWidthE = scannerL.patchHeightE = 2;
  scannerL.assign(imageL, ets_IntRect());
  // A level of 11 × 11 (or 12 × 12): x, y ≤ W − 1 − 2 give 1, 4, 7.
  ASSERT_GE(scannerL.scaledWidth(), 11);
  ASSERT_LE(scannerL.scaledWidth(), 12);
  const uint32* baseL = scannerL.sumTable().data();
  // The summed table has one column more than the level, so a step down by one row is the width
  // plus 1.
  const int32 rowL = scannerL.scaledWidth() + 1;
  auto preLogL = std::make_shared<std::vector<int64>>();
  auto mainLogL = std::make_shared<std::vector<int64>>();

  vpf_PyramidSatFeature featureL;
  featureL.preScanStrideE = 3;
  // Only the grid point x = 4, y = 1 passes, so exactly one cell may reach the main feature.
  featureL.preFeatureRefE.assign(PyramidSpyFeature(preLogL, 1 * rowL + 4, &baseL));
  featureL.mainFeatureRefE.assign(PyramidSpyFeature(mainLogL, -1, &baseL));
  featureL.mainPoseListE.size(1);
  featureL.mainPoseListE.dataE[0] = ets_Float3DVec(5, 10, 0);
  featureL.mainGraphListE.append(pyramidGraph({{0, 1}}));
  featureL.mainWeightArrE.size(3);  // mismatched: reset to one weight of 1
  featureL.rollDegE = 270;
  featureL.init();
  ASSERT_EQ(featureL.mainWeightArrE.sizeE, 1);
  EXPECT_EQ(featureL.mainWeightArrE.dataE[0], 1.0f);

  vde_DetInfoArr infoL;
  vde_DetInfo bestL;
  // Starts below the spy's 0.5, so that the first window found can replace it.
  bestL.actE = -1;
  featureL.scan(scannerL, -1.0f, infoL, bestL);
  // The pre feature at x, y = 1, 4, 7; the cell of (4, 1) from (3, 0).
  std::vector<int64> expectedPreL, expectedMainL;
  // Grid points start at 1, the middle of a 3-wide cell, and step by 3. The next one, 10, exceeds
  // the last allowed position, 8 or 9, so both level sizes give the same nine points.
  for (int32 y : {1, 4, 7}) {
    for (int32 x : {1, 4, 7}) expectedPreL.push_back(y * rowL + x);
  }
  // The passing point is the centre of its cell: 4 - 1 = 3 and 1 - 1 = 0 give x from 3 to 5 and y
  // from 0 to 2. The vectors are compared in order, so the cell must be walked row by row; with
  // rows of 13 the offsets are 3, 4, 5, 16, 17, 18, 29, 30, 31.
  for (int32 y = 0; y < 3; ++y) {
    for (int32 x = 3; x < 6; ++x) expectedMainL.push_back(y * rowL + x);
  }
  EXPECT_EQ(*preLogL, expectedPreL);
  EXPECT_EQ(*mainLogL, expectedMainL);
  ASSERT_EQ(infoL.sizeE, 9);
  EXPECT_EQ(infoL.dataE[0].tiltE, 5.0f);
  EXPECT_EQ(infoL.dataE[0].panE, 10.0f);
  EXPECT_EQ(infoL.dataE[0].rollE, -90.0f);  // 270 taken into −180 … 180
  EXPECT_EQ(bestL.actE, 0.5f);

  // Without the pre scan every window is tried.
  mainLogL->clear();
  // A stride of 1 turns the pre scan off even though a pre feature is still attached.
  featureL.preScanStrideE = 1;
  vde_DetInfoArr allL;
  featureL.scan(scannerL, -1.0f, allL, bestL);
  EXPECT_EQ(allL.sizeE, static_cast<int32>(mainLogL->size()));
  // At a width of 11 the positions run from 0 to 8, which makes 81 windows; a width of 12 has
  // more, hence a lower bound.
  EXPECT_GE(allL.sizeE, 9 * 9);
}

// A mirrored feature finds the opposite roll, so it is turned by quarters back towards the roll it
// had. Roll 90 becomes -90 and two right turns bring it to 90 again; roll -50 becomes 50 and one
// left turn gives -40.
TEST(VpfPyramidSatFeatureTest, MirrorTurnsAndSwapsReferenceIds) {
  auto logL = std::make_shared<std::vector<int64>>();
  const uint32* baseL = nullptr;
  vpf_PyramidSatFeature featureL;
  ebs_ObjectArr mainL;
  mainL.append().assign(PyramidSpyFeature(logL, -1, &baseL));
  mainL.append().assign(PyramidSpyFeature(logL, -1, &baseL));
  featureL.mainFeatureRefE.assign(mainL);
  featureL.mainPoseListE.size(2);
  // The vector holds tilt, pan and roll. Mirroring negates the pan, while the roll decides the
  // number of quarter turns.
  featureL.mainPoseListE.dataE[0] = ets_Float3DVec(0, 30, 90);
  featureL.mainPoseListE.dataE[1] = ets_Float3DVec(0, -20, -50);
  featureL.mainGraphListE.append(pyramidGraph({{0, 0.5f}, {1, 1.5f}, {45, 1}}));
  featureL.mainGraphListE.append(pyramidGraph({{240, 0}, {241, 2}, {7, 1}}));
  featureL.mirrorX();
  const auto& firstL = static_cast<const PyramidSpyFeature&>(*featureL.mainFeatureArrE[0]);
  const auto& secondL = static_cast<const PyramidSpyFeature&>(*featureL.mainFeatureArrE[1]);
  EXPECT_EQ(featureL.mainPoseListE.dataE[0].yE, -30.0f);
  EXPECT_EQ(firstL.mirrorsE, 1);
  EXPECT_EQ(firstL.turnsE, 2);    // 90 / 45: right twice
  EXPECT_EQ(secondL.turnsE, -1);  // −50 / 45 towards zero: left once
  const auto& g0L = static_cast<const egp_SpatialGraph&>(*featureL.mainGraphListE[0]);
  const auto& g1L = static_cast<const egp_SpatialGraph&>(*featureL.mainGraphListE[1]);
  EXPECT_EQ(g0L.spatialNode(0).idE, 1);
  // The patch is 2 wide, so x = 0.5 becomes 2 - 0.5 = 1.5. The node keeps its index and only its
  // id changes; id 45 has no partner and stays.
  EXPECT_EQ(g0L.position(0).xE, 1.5f);
  EXPECT_EQ(g0L.spatialNode(1).idE, 0);
  EXPECT_EQ(g0L.spatialNode(2).idE, 45);
  EXPECT_EQ(g1L.spatialNode(0).idE, 241);
  EXPECT_EQ(g1L.spatialNode(1).idE, 240);
  EXPECT_EQ(g1L.spatialNode(2).idE, 7);

  // One graph is already in the list, so the feature's two graphs land at positions 1 and 2, and
  // graphIdArrE must hold these positions, not indices into the feature's own list.
  ebs_ObjectList graphsL;
  graphsL.append(pyramidGraph({{3, 3}}));
  featureL.setGraphId(graphsL);
  EXPECT_EQ(graphsL.size(), 3);
  EXPECT_EQ(featureL.graphIdArrE.dataE[0], 1);
  EXPECT_EQ(featureL.graphIdArrE.dataE[1], 2);
  EXPECT_TRUE(featureL.handlesRoll());
}

TEST(VpfPyramidSatFeatureTest, InitAndReadRefusals) {
  vpf_RectFeature rectL;
  struct Case {
    void (*setUp)(vpf_PyramidSatFeature&, const vpf_RectFeature&);
    const char* error;
  };
  const Case casesL[] = {
      {[](vpf_PyramidSatFeature&, const vpf_RectFeature&) {}, " no main feature attached\n"},
      {[](vpf_PyramidSatFeature& f, const vpf_RectFeature& r) {
         f.mainFeatureRefE.assign(r);
       },
       " mismatch in main feature size with pose and/or graph \n"},
      {[](vpf_PyramidSatFeature& f, const vpf_RectFeature& r) {
         // A collection is refused as pre feature even with a single element. Poses and graphs are
         // missing here as well, so the expected text also fixes that the pre feature is checked
         // before them.
         ebs_ObjectArr preL;
         preL.append().assign(r);
         f.preFeatureRefE.assign(preL);
         f.mainFeatureRefE.assign(r);
       },
       " there can only be one pre feature in \n"},
  };
  for (const Case& c : casesL) {
    vpf_PyramidSatFeature featureL;
    c.setUp(featureL, rectL);
    const std::string errorL = tarselThrownText<ert_Error>([&] { featureL.init(); });
    EXPECT_NE(errorL.find(c.error), std::string::npos) << errorL;
  }
  // The expected text is passed through ert_Error too, so anything the class adds to a message
  // appears on both sides.
  EXPECT_EQ(tarselThrownText<ert_Error>([] { vpf_PyramidSatFeature().patchWidth(); }),
            std::string(ert_Error("int32 vpf_PyramidSatFeature::patchWidth() const:\nmain feature missing").text()));
  EXPECT_EQ(tarselThrownText<ert_Error>([] { vpf_PyramidSatFeature().patchHeight(); }),
            std::string(ert_Error("int32 vpf_PyramidSatFeature::patchHeight() const:\nmain feature missing").text()));

  // The smallest valid feature: one main feature with one pose, one graph and one weight. The
  // weight differs from the default of 1, so finding 0.75 again proves that it was stored.
  vpf_PyramidSatFeature goodL;
  goodL.mainFeatureRefE.assign(rectL);
  goodL.mainPoseListE.size(1);
  goodL.mainGraphListE.append(pyramidGraph({{0, 1}}));
  goodL.mainWeightArrE.size(1);
  goodL.mainWeightArrE.dataE[0] = 0.75f;
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytesL = tarselObjectBytes(goodL, typeL);
    const vpf_PyramidSatFeature readL = tarselValueRead<vpf_PyramidSatFeature>(bytesL, typeL);
    EXPECT_EQ(tarselObjectBytes(readL, typeL), bytesL);
    EXPECT_EQ(readL.mainWeightArrE.dataE[0], 0.75f);
  }
  const std::string textL = tarselObjectBytes(goodL, esm_IO_ASCII);
  EXPECT_NE(textL.find("\npre scan stride =   1\n"), std::string::npos) << textL;

  // A stored scan detector in a feature slot is read as its feature, also
  // inside a collection.
  vpf_SatDetector detectorL;
  detectorL.featureE.assign(rectL);
  vpf_PyramidSatDetector pyramidL;
  pyramidL.featureE.assign(rectL);
  ebs_ObjectArr slotsL;
  slotsL.append().assign(detectorL);
  ebs_ObjectArr pyramidSlotsL;
  pyramidSlotsL.append().assign(pyramidL);
  // Cases 0 and 2 store a detector directly, 1 and 3 store it inside a collection; the first two
  // use the scan detector, the last two the pyramid detector.
  for (int32 collectionL = 0; collectionL < 4; ++collectionL) {
    vpf_PyramidSatFeature storedL = goodL;
    if (collectionL == 1) {
      storedL.mainFeatureRefE.assign(slotsL);
    } else if (collectionL == 2) {
      storedL.mainFeatureRefE.assign(pyramidL);
    } else if (collectionL == 3) {
      storedL.mainFeatureRefE.assign(pyramidSlotsL);
    } else {
      storedL.mainFeatureRefE.assign(detectorL);
    }
    for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
      const vpf_PyramidSatFeature readL =
          tarselValueRead<vpf_PyramidSatFeature>(tarselObjectBytes(storedL, typeL), typeL);
      ASSERT_EQ(readL.mainFeatureArrE.size(), 1);
      EXPECT_NE(dynamic_cast<const vpf_RectFeature*>(readL.mainFeatureArrE[0]), nullptr);
      // The odd cases are collections, which handle roll even with a single element; a lone rect
      // feature does not.
      EXPECT_EQ(readL.handlesRoll(), collectionL % 2 == 1);
    }
  }
  vpf_PyramidSatFeature oddL = goodL;
  // Assigning and writing accept any object; the type is checked only when the reference is read
  // back.
  oddL.mainFeatureRefE.assign(vpf_SatScanner());
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              tarselValueRead<vpf_PyramidSatFeature>(tarselObjectBytes(oddL, esm_IO_ASCII), esm_IO_ASCII);
            }).find("reading feature object (vpf_SatScanner)"),
            std::string::npos);
  vpf_PyramidSatFeature strideL = goodL;
  strideL.preScanStrideE = 2;
  vpf_PyramidSatFeature keptL;
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              tarselReadValue(keptL, tarselObjectBytes(strideL, esm_IO_ASCII), esm_IO_ASCII);
            }).find("preScanStrideE > 1 but no pre feature attached"),
            std::string::npos);
  // The stored stride was 2, so the 1 shows that a failed read leaves the target's stride as it
  // was.
  EXPECT_EQ(keptL.preScanStrideE, 1);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { goodL.activity(nullptr, 0, 0.0f, 0.0f); })
                .find("function is not implemented"),
            std::string::npos);
}

namespace {

// n pyramid features over one spy main feature each.
vpf_PoseFeature pyramidPoseFeature(int32 nA, const std::shared_ptr<std::vector<int64>>& logA,
                                   const uint32* const* baseA) {
  vpf_PoseFeature poseL;
  for (int32 i = 0; i < nA; ++i) {
    vpf_PyramidSatFeature featureL;
    featureL.mainFeatureRefE.assign(PyramidSpyFeature(logA, -1, baseA));
    featureL.mainPoseListE.size(1);
    featureL.mainGraphListE.append(pyramidGraph({{0, 1}}));
    poseL.pyramidFeatureListE.append(featureL);
  }
  return poseL;
}

}  // namespace

TEST(VpfPoseFeatureTest, SelectsAndTurnsFeaturesForTheRollRange) {
  auto logL = std::make_shared<std::vector<int64>>();
  const uint32* baseL = nullptr;
  struct Case {
    int32 n;
    float roll, range;
    std::vector<float> angles;
    std::vector<int32> turns;  // of each element's main feature
    std::vector<int32> shared;  // list index shared, or -1 for a copy
  };
  // The angles are 90 / n apart, and a quarter turn adds or takes 90. With three features for 0,
  // 30 and 60, the angle -30 comes from the third turned left once (60 - 90), while 0 and 30 need
  // no turn and share the list's objects. A range of 360 stops at 90, because 180 would repeat
  // -180.
  const Case casesL[] = {
      {3, -30, 60, {-30, 0, 30}, {-1, 0, 0}, {-1, 0, 1}},
      {1, 0, 0, {0}, {0}, {0}},
      {1, -180, 360, {-180, -90, 0, 90}, {-2, -1, 0, 1}, {-1, -1, 0, -1}},
  };
  for (const Case& c : casesL) {
    const vpf_PoseFeature poseL = pyramidPoseFeature(c.n, logL, &baseL);
    // poseL is const, yet the roll and its range can be set: both are mutable, and init builds
    // rotatedArrE from them.
    poseL.rollE = c.roll;
    poseL.rollRangeE = c.range;
    poseL.init();
    ASSERT_EQ(poseL.rotatedArrE.size(), static_cast<int32>(c.angles.size())) << c.roll;
    for (size_t k = 0; k < c.angles.size(); ++k) {
      const auto& elementL = static_cast<const vpf_PyramidSatFeature&>(*poseL.rotatedArrE[k]);
      EXPECT_EQ(elementL.rollDegE, c.angles[k]);
      // mainFeatureArrE must be filled before its first element is read.
      elementL.init();
      EXPECT_EQ(static_cast<const PyramidSpyFeature&>(*elementL.mainFeatureArrE[0]).turnsE,
                c.turns[k]);
      // For a copy the index -1 is raised to 0 to stay valid; the element must then differ from
      // the list's first object.
      const bool sharedL = poseL.rotatedArrE[k] == poseL.pyramidFeatureListE[std::max(c.shared[k], 0)];
      EXPECT_EQ(sharedL, c.shared[k] >= 0) << k;
    }
    // The list's own features are not turned.
    for (int32 i = 0; i < c.n; ++i) {
      const auto& sourceL = static_cast<const vpf_PyramidSatFeature&>(*poseL.pyramidFeatureListE[i]);
      sourceL.init();
      EXPECT_EQ(static_cast<const PyramidSpyFeature&>(*sourceL.mainFeatureArrE[0]).turnsE, 0);
    }
  }
}

TEST(VpfPoseFeatureTest, RefusalsMirrorAndRoundTrip) {
  vpf_PoseFeature emptyL;
  EXPECT_NE(tarselThrownText<ert_Error>([&] { emptyL.init(); })
                .find("void vpf_PoseFeature::init() const\n:empty pyramidFeatureList\n"),
            std::string::npos);
  vpf_PoseFeature wrongL;
  // The list takes any object, so the wrong type comes to light only when the pose feature uses
  // it.
  wrongL.pyramidFeatureListE.append(vpf_RectFeature());
  EXPECT_NE(tarselThrownText<ert_Error>([&] { wrongL.patchWidth(); })
                .find("int32 vpf_PoseFeature::patchWidth() const\n:only vpf_PyramidSatFeature is "
                      "supported\n"),
            std::string::npos);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { emptyL.activity(nullptr, 0, 0.0f, 0.0f); })
                .find("function is not implemented"),
            std::string::npos);

  vpf_RectFeature rectL;
  vpf_PyramidSatFeature pyramidL;
  pyramidL.mainFeatureRefE.assign(rectL);
  pyramidL.mainPoseListE.size(1);
  pyramidL.mainGraphListE.append(pyramidGraph({{0, 1}}));
  pyramidL.init();  // reading runs init, which sets the missing weight to 1
  vpf_PoseFeature poseL;
  poseL.pyramidFeatureListE.append(pyramidL);
  poseL.refId1E = 0;
  poseL.refId2E = 45;
  poseL.refGraphE = pyramidGraph({{0, 0}, {1, 0}, {241, 0}});
  poseL.mirrorXFlagE = true;
  poseL.refDistScaleE = 0.8f;
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytesL = tarselObjectBytes(poseL, typeL);
    const vpf_PoseFeature readL = tarselValueRead<vpf_PoseFeature>(bytesL, typeL);
    EXPECT_EQ(tarselObjectBytes(readL, typeL), bytesL);
    EXPECT_EQ(readL.refDistScaleE, 0.8f);
  }
  EXPECT_NE(tarselObjectBytes(poseL, esm_IO_ASCII).find("\nref id 2 = 45\n"), std::string::npos);
  // Reference ids change places as graph nodes do: 0 becomes 1, and 241 becomes 240. The flag is
  // toggled, so true turns to false.
  poseL.mirrorX();
  EXPECT_EQ(poseL.refId1E, 1);
  EXPECT_FALSE(poseL.mirrorXFlagE);
  EXPECT_EQ(poseL.refGraphE.spatialNode(0).idE, 1);
  EXPECT_EQ(poseL.refGraphE.spatialNode(2).idE, 240);
}

// A mirrored twin of features trained for rolls 0, 30 and 60: the mirrored
// 30 finds -30 and the mirrored 60 (turned right once) 30, so the twin takes
// the latter as its 30 and turns the former once more to 60; its roll
// estimator is mirrored the same way, the source's left alone. Mirroring
// again restores the order.
TEST(VpfPoseFeatureTest, MirroredTwinKeepsItsFeaturesInRollOrder) {
  auto logL = std::make_shared<std::vector<int64>>();
  const uint32* baseL = nullptr;
  vpf_PoseFeature poseL;
  vpf_RollEstimator estimatorL;
  for (int32 i = 0; i < 3; ++i) {
    vpf_PyramidSatFeature featureL;
    // passAtE serves as a name tag here, since nothing is evaluated: 100 to 102 mark main features
    // and 200 to 202 estimator features, so their order can be followed after mirroring.
    featureL.mainFeatureRefE.assign(PyramidSpyFeature(logL, 100 + i, &baseL));
    featureL.mainPoseListE.size(1);
    featureL.mainPoseListE.dataE[0] = ets_Float3DVec(0, 0, 30.0f * i);
    featureL.mainGraphListE.append(pyramidGraph({{0, 1}}));
    poseL.pyramidFeatureListE.append(featureL);
    estimatorL.featureArrE.append().assign(PyramidSpyFeature(logL, 200 + i, &baseL));
  }
  poseL.rollEstimatorRefE.assign(estimatorL);
  // Kept to show later that mirroring the twin does not replace the source's estimator object.
  const ebs_Object* sourceEstimatorL = poseL.rollEstimatorRefE.ptrE.get();

  // Runs init first, as the main array may not be filled yet. The returned reference points into
  // poseA, which must outlive it.
  const auto mainOf = [](const vpf_PoseFeature& poseA, int32 iA) -> const PyramidSpyFeature& {
    const auto& featureL = static_cast<const vpf_PyramidSatFeature&>(*poseA.pyramidFeatureListE[iA]);
    featureL.init();
    return static_cast<const PyramidSpyFeature&>(*featureL.mainFeatureArrE[0]);
  };
  const auto rollOf = [](const vpf_PoseFeature& poseA, int32 iA) {
    return static_cast<const vpf_PyramidSatFeature&>(*poseA.pyramidFeatureListE[iA])
        .mainPoseListE.dataE[0].zE;
  };
  const auto estimatorOf = [](const vpf_PoseFeature& poseA, int32 iA) -> const PyramidSpyFeature& {
    return static_cast<const PyramidSpyFeature&>(
        *static_cast<const vpf_RollEstimator&>(*poseA.rollEstimatorRefE.ptrE).featureArrE[iA]);
  };

  // The twin starts as a plain copy of the source; the zero mirror counts expected of poseL below
  // require mirrorX to leave the source's features untouched.
  vpf_PoseFeature twinL = poseL;
  twinL.mirrorX();
  // Slot 1 holds the former 60, as -60 + 90 = 30, and slot 2 the former 30, as -30 + 90 = 60. Slot
  // 0 stays, since -0 is 0.
  const int64 tagsL[] = {100, 102, 101};
  const int32 turnsL[] = {0, 1, 1};
  const float rollsL[] = {0, 30, 60};
  const int64 estimatorTagsL[] = {200, 202, 201};
  for (int32 i = 0; i < 3; ++i) {
    EXPECT_EQ(mainOf(twinL, i).passAtE, tagsL[i]) << i;
    EXPECT_EQ(mainOf(twinL, i).mirrorsE, 1) << i;
    EXPECT_EQ(mainOf(twinL, i).turnsE, turnsL[i]) << i;
    EXPECT_EQ(rollOf(twinL, i), rollsL[i]) << i;
    EXPECT_EQ(estimatorOf(twinL, i).passAtE, estimatorTagsL[i]) << i;
    EXPECT_EQ(estimatorOf(twinL, i).mirrorsE, 1) << i;
    EXPECT_EQ(estimatorOf(twinL, i).turnsE, i == 0 ? 0 : 1) << i;
    EXPECT_EQ(mainOf(poseL, i).passAtE, 100 + i) << i;
    EXPECT_EQ(mainOf(poseL, i).mirrorsE, 0) << i;
    EXPECT_EQ(estimatorOf(poseL, i).mirrorsE, 0) << i;
  }
  EXPECT_EQ(poseL.rollEstimatorRefE.ptrE.get(), sourceEstimatorL);

  // Slots 1 and 2 change places again, which restores tags and rolls. The turns are not compared:
  // a right turn, a mirror and another right turn cancel out in the picture, but the spy counts 2.
  twinL.mirrorX();
  for (int32 i = 0; i < 3; ++i) {
    EXPECT_EQ(mainOf(twinL, i).passAtE, 100 + i) << i;
    EXPECT_EQ(rollOf(twinL, i), 30.0f * i) << i;
    EXPECT_EQ(estimatorOf(twinL, i).passAtE, 200 + i) << i;
  }
}
