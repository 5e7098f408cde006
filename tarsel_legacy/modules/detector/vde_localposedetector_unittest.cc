#include "tarsel_legacy/modules/detector/vde_localposedetector.h"

#include <gtest/gtest.h>

#include <string>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/detector/vde_testsupport.h"

namespace {

// Node 3 the left, node 7 the right eye, node 5 without partner, at a pose.
egp_SpatialGraph poseDetectorGraph(float tiltA, float panA) {
  // Each entry is the node id followed by x, y and z. The nodes sit at indices 0, 1 and 2, which
  // the tests use to follow a node while its id changes.
  egp_SpatialGraph graphL = vdeTestGraph({{3, 10, 20, 0}, {7, 30, 20, 0}, {5, 20, 40, 0}});
  graphL.principalMatE = vde_poseMat(ets_Float3DVec(tiltA, panA, 0), vde_EULER_ROLL_PAN_TILT);
  return graphL;
}

vde_LocalPoseDetector poseDetectorAround(const VdeFixedLocalDetector& innerA, bool symmetryA) {
  vde_LocalPoseDetector detectorL;
  detectorL.detectorE.assign(innerA);
  // One pair, 3 with 7. Node 5 is left out on purpose, so it must come through mirroring
  // unchanged.
  ebs_IntArr mapL;
  mapL.append(3);
  mapL.append(7);
  detectorL.nodeIdMapE.assign(mapL);
  detectorL.enforcePanSymmetryE = symmetryA;
  detectorL.tiltDevE = 10.0f;
  detectorL.panDevE = 10.0f;
  return detectorL;
}

}  // namespace

// Each row picks one path through process(). Tilt 25 differs from 0 by more than 10 and ends the
// call at once. Pan 25 is 5 away from 30 and runs directly. Pan -25 is 55 away and runs only as
// its mirror image, and only with symmetry on. The last row runs once, since its mirrored pan is
// 55 away, and its -0.4 is turned into 0.
TEST(VdeLocalPoseDetectorTest, GatesByTiltAndPanAndMirrorsForTheOtherSide) {
  eim_ByteImage imageL;
  imageL.size(8, 8);
  struct Case {
    float tilt, pan;  // of the graph
    bool symmetry;
    float conf;  // of the inner detector
    float wantResult;
    int32 wantCalls;
    bool wantMirrored;  // the detector saw the mirrored graph
  };
  // The inner detector is made for tilt 0, pan 30.
  for (const Case& c : {
           Case{25, 30, false, 0.7f, 0.0f, 0, false},  // tilt outside tilt dev
           Case{5, 25, false, 0.7f, 0.7f, 1, false},   // direct use
           Case{0, -25, false, 0.7f, 0.0f, 0, false},  // mirrored pan, no symmetry
           Case{0, -25, true, 0.7f, 0.7f, 1, true},    // mirrored use only
           Case{0, 25, true, -0.4f, 0.0f, 1, false},   // found nothing: input kept
       }) {
    // The shift of 1 in x is what tells a placed graph from a returned input: node 0 then stands
    // at 11 instead of 10.
    VdeFixedLocalDetector innerL(c.conf, ets_Float3DVec(1, 0, 0), ets_Float2DVec(0, 30));
    const vde_LocalPoseDetector detectorL = poseDetectorAround(innerL, c.symmetry);
    const egp_SpatialGraph inL = poseDetectorGraph(c.tilt, c.pan);
    egp_SpatialGraph outL;
    const float resultL = detectorL.process(imageL, inL, outL);
    SCOPED_TRACE(testing::Message() << c.tilt << "/" << c.pan << " " << c.symmetry);
    EXPECT_FLOAT_EQ(resultL, c.wantResult);
    // Counting through innerL works only because its log is shared with the object that the
    // detector under test runs.
    EXPECT_EQ(innerL.logE->calls, c.wantCalls);
    const bool movedL = c.wantResult > 0.0f;
    // The placed nodes keep their own ids (mirrored back) and moved by the
    // shift; otherwise the input comes back as it was.
    ASSERT_EQ(outL.size(), 3);
    EXPECT_EQ(outL.spatialNode(0).idE, 3);
    EXPECT_EQ(outL.spatialNode(1).idE, 7);
    EXPECT_FLOAT_EQ(outL.position(0).xE, movedL ? 11.0f : 10.0f);
    const ets_Float3DVec outPoseL = vde_poseVec(outL.principalMatE, vde_EULER_ROLL_PAN_TILT);
    // Holds for the mirrored row as well, since the pan is negated a second time after the run.
    EXPECT_NEAR(outPoseL.yE, c.pan, 1e-3f);
    // Without a call there is no recorded graph to look at.
    if (c.wantCalls == 0) continue;
    const VdeLocalDetectorLog& logL = *innerL.logE;
    // The log holds the graph as the inner detector saw it, before mirroring back: for pan -25
    // node 0 carries id 7 and the pan is 25.
    EXPECT_EQ(logL.lastIn.spatialNode(0).idE, c.wantMirrored ? 7 : 3);
    EXPECT_NEAR(vde_poseVec(logL.lastIn.principalMatE, vde_EULER_ROLL_PAN_TILT).yE,
                c.wantMirrored ? -c.pan : c.pan, 1e-3f);
  }
  // Symmetry sets the reported pan to 0 but leaves the tilt of 4 alone.
  VdeFixedLocalDetector innerL(0.5f, ets_Float3DVec(), ets_Float2DVec(4, 30));
  EXPECT_EQ(poseDetectorAround(innerL, true).pose().yE, 0.0f);
  EXPECT_EQ(poseDetectorAround(innerL, false).pose().yE, 30.0f);
  EXPECT_EQ(poseDetectorAround(innerL, true).pose().xE, 4.0f);
}

// The detector is checked before any pose is compared, so the default limits of 0 play no part
// here.
TEST(VdeLocalPoseDetectorTest, RefusesAMissingDetectorAndABadMap) {
  eim_ByteImage imageL;
  imageL.size(8, 8);
  egp_SpatialGraph outL;
  vde_LocalPoseDetector emptyL;
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              emptyL.process(imageL, poseDetectorGraph(0, 0), outL);
            }).find("Missing or incorrect detector object"),
            std::string::npos);
  // An object is present this time, but it is no local detector; it has to fail just like an empty
  // reference.
  emptyL.detectorE.assign(ebs_IntArr());
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              emptyL.process(imageL, poseDetectorGraph(0, 0), outL);
            }).find("Missing or incorrect detector object"),
            std::string::npos);

  VdeFixedLocalDetector innerL(0.5f, ets_Float3DVec());
  vde_LocalPoseDetector detectorL = poseDetectorAround(innerL, true);
  egp_SpatialGraph graphL = poseDetectorGraph(0, 20);
  // An odd map leaves the last id without a partner; no map at all.
  ebs_IntArr oddL;
  for (int32 idL : {3, 7, 5}) oddL.append(idL);
  detectorL.nodeIdMapE.assign(oddL);
  // Compared as a whole, so the signature and the line break in the message are fixed by this test
  // too.
  const std::string wantL =
      "ert_Error void vde_LocalPoseDetector::mirrorNodeIds( egp_SpatialGraph& graphA ) "
      "const:\ninvalid node "
      "id map";
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { detectorL.mirrorNodeIds(graphL); }), wantL);
  // An empty reference fails the cast to ebs_IntArr and gives the same message as the odd list.
  detectorL.nodeIdMapE.clear();
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { detectorL.mirrorNodeIds(graphL); }), wantL);
}

// Covers a name with both words, a plain pair, a name with neither word and a left name whose
// partner is absent.
TEST(VdeLocalPoseDetectorTest, IdMapPairsLeftAndRightNames) {
  vde_LocalPoseDetector detectorL;
  ebs_IntAssoc assocL;
  assocL.add("LeftEye", 3);
  assocL.add("RightEye", 7);
  assocL.add("Nose", 5);
  assocL.add("EyeLeftRight", 11);
  assocL.add("EyeRightLeft", 12);
  assocL.add("LeftEar", 20);  // no partner: skipped
  const ebs_IntArr mapL = detectorL.idMap(assocL);
  // Names in registry order: EyeLeftRight, EyeRightLeft, LeftEar, LeftEye, ...
  ASSERT_EQ(mapL.sizeE, 4);
  // EyeLeftRight adds 11 and 12. EyeRightLeft then yields the same two ids the other way round and
  // adds nothing, which is why the size is 4 and not 6.
  EXPECT_EQ(mapL[0], 11);
  EXPECT_EQ(mapL[1], 12);
  EXPECT_EQ(mapL[2], 3);
  EXPECT_EQ(mapL[3], 7);

  detectorL.nodeIdMapE.assign(mapL);
  egp_SpatialGraph graphL = poseDetectorGraph(10, 20);
  detectorL.mirrorNodeIds(graphL);
  // In the map 11, 12, 3, 7 the id 3 is at index 2 and its partner at 3, so nodes 0 and 1 trade
  // ids while node 5 is not found and stays.
  EXPECT_EQ(graphL.spatialNode(0).idE, 7);
  EXPECT_EQ(graphL.spatialNode(1).idE, 3);
  EXPECT_EQ(graphL.spatialNode(2).idE, 5);
  const ets_Float3DVec poseL = vde_poseVec(graphL.principalMatE, vde_EULER_ROLL_PAN_TILT);
  EXPECT_NEAR(poseL.xE, 10.0f, 1e-3f);
  EXPECT_NEAR(poseL.yE, -20.0f, 1e-3f);

  ebs_IntAssoc badL;
  // "Left" has to be in the name, as names without it are skipped before the placeholder is looked
  // for.
  badL.add("Left####", 1);
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              detectorL.idMap(badL);
            }).find("partial string '####' is used as indentifyer in node registry"),
            std::string::npos);
}

TEST(VdeLocalPoseDetectorTest, StoredFormsRoundTripAndTurnARegistryIntoAMap) {
  // The inner detector is a pose detector itself, so the nested stored form is exercised along
  // with the outer one.
  vde_LocalPoseDetector inner1L;
  inner1L.tiltDevE = 3.0f;
  vde_LocalPoseDetector detectorL;
  detectorL.detectorE.assign(inner1L);
  ebs_IntAssoc assocL;
  assocL.add("LeftEye", 3);
  assocL.add("RightEye", 7);
  detectorL.nodeIdMapE.assign(assocL);
  detectorL.enforcePanSymmetryE = true;
  detectorL.tiltDevE = 12.5f;
  detectorL.panDevE = 7.0f;
  const std::string textL = tarselObjectBytes(detectorL, esm_IO_ASCII);
  EXPECT_NE(textL.find("enforce pan symmetry = "), std::string::npos);
  // The leading line break shows that the label starts a line, and the blanks that it is padded.
  EXPECT_NE(textL.find("\ntilt dev =             "), std::string::npos);
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    vde_LocalPoseDetector readL;
    tarselReadValue(readL, tarselObjectBytes(detectorL, typeL), typeL);
    EXPECT_TRUE(readL.enforcePanSymmetryE);
    EXPECT_EQ(readL.tiltDevE, 12.5f);
    EXPECT_EQ(readL.panDevE, 7.0f);
    // The registry went out as it was; it is reading that turns it into the pair 3, 7.
    const auto* mapL = dynamic_cast<const ebs_IntArr*>(readL.nodeIdMapE.ptrE.get());
    ASSERT_NE(mapL, nullptr) << typeL;
    ASSERT_EQ(mapL->sizeE, 2);
    EXPECT_EQ((*mapL)[0], 3);
    EXPECT_EQ((*mapL)[1], 7);
    EXPECT_TRUE(readL.detectorE == inner1L);
    // Written again, it reads back equal.
    vde_LocalPoseDetector againL;
    // The second round starts from a map that is already a list of pairs, so nothing is converted.
    // The comparison is with readL because detectorL still holds the registry.
    tarselReadValue(againL, tarselObjectBytes(readL, typeL), typeL);
    EXPECT_TRUE(againL == readL);
  }
}
