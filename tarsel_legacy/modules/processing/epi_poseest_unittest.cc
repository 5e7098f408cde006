/*
 * Checks the pose estimator against faces whose pose is known. The helpers load a stored
 * estimator, turn its 3D reference graph into 2D landmarks by a chosen rotation, and run the
 * module on a data carrier, from which the angles are read back. The tests vary noise, node order,
 * group masks and setups on copies of that estimator, so each case changes only what it is about.
 * The last test works on the stored text instead and edits it into older and newer versions.
 */
#include "tarsel_legacy/modules/processing/epi_poseest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_transformmat.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/detector/vde_pose.h"

namespace {

// The 13 nodes of the master graph's eyes, brows, nose and mouth with 12
// triangles over them.
epi_PoseEst poseEstFromFixture() {
  // Without VESK_SOURCE_DIR the path starts at ".", so the tests then have to run from the source
  // root.
  const char* sourceL = std::getenv("VESK_SOURCE_DIR");
  const std::string fileL = std::string(sourceL != nullptr ? sourceL : ".") +
                            "/tarsel_legacy/modules/processing/testdata/pose13.txt";
  epi_PoseEst estL;
  estL.ebs_Object::load(fileL.c_str());
  return estL;
}

// The reference nodes rotated by the pose, scaled by 60, projected and
// moved to (160, 120), with |noiseA| pixels of uniform noise.
egp_SpatialGraph poseEstImageGraph(const egp_SpatialGraph& refA, const ets_Float3DVec& poseA,
                                   float noiseA, uint32 seedA) {
  const ets_Float3DMat rotL = vde_poseMat(poseA, vde_EULER_ROLL_PAN_TILT);
  std::mt19937 rngL(seedA);
  std::uniform_real_distribution<float> noiseL(-noiseA, noiseA);
  egp_SpatialGraph graphL;
  for (int32 i = 0; i < refA.size(); ++i) {
    // Dropping z after the rotation makes this a parallel projection. A node rotated to (1, -0.5,
    // z) lands at (60 + 160, -30 + 120) = (220, 90) before noise, whatever its z.
    const ets_Float3DVec pL = rotL * refA.position(i) * 60.0f;
    // One draw after the other (y first): the order of a call's arguments
    // is the compiler's.
    const float dyL = noiseL(rngL);
    const float dxL = noiseL(rngL);
    // The node keeps its reference id, which is what still pairs it with its reference node when a
    // graph lists the nodes in another order.
    vde_appendNode(graphL, refA.spatialNode(i).idE,
                   ets_Float3DVec(pL.xE + 160 + dxL, pL.yE + 120 + dyL, 0));
  }
  return graphL;
}

// Runs the estimator on a fresh carrier holding only the main graph, and reads the result from
// that same id. An estimator with another input id finds nothing here. |matA|, if given, receives
// the matrix as the module left it, scale included.
ets_Float3DVec poseEstRun(const epi_PoseEst& estA, const egp_SpatialGraph& graphA,
                          ets_Float3DMat* matA = nullptr) {
  epi_CommonDCR dcrL;
  dcrL.set(epi_MAIN_SPATIAL_GRAPH, graphA);
  dcrL.approved(true);
  epi_runModule(estA, dcrL);
  const ets_Float3DMat matL = dcrL.spatialGraph(epi_MAIN_SPATIAL_GRAPH).principalMatE;
  if (matA != nullptr) *matA = matL;
  // The matrix carries the image scale of about 60 besides the rotation, so its columns are
  // brought to unit length before the angles are taken.
  return vde_poseVec(matL.normalizedColumns(), vde_EULER_ROLL_PAN_TILT);
}

}  // namespace

TEST(EpiPoseEstTest, RecoversRotatedProjectedFaces) {
  const epi_PoseEst fixtureL = poseEstFromFixture();
  const egp_SpatialGraph& refL =
      static_cast<const egp_SpatialGraph&>(*fixtureL.refGraphE.ptrE.object());
  ASSERT_EQ(refL.size(), 13);
  ASSERT_EQ(fixtureL.triangleArrE.sizeE, 12);
  for (const ets_Float3DVec& poseL :
       {ets_Float3DVec(0, 0, 0), ets_Float3DVec(10, -20, 30), ets_Float3DVec(-25, 15, -40),
        ets_Float3DVec(15, 30, 10), ets_Float3DVec(-10, -35, 60)}) {
    // Five poses, two deviation limits and two noise levels make 20 runs. Noise of 2 pixels per
    // axis moves a node by at most about 2.83 pixels.
    for (float devL : {0.0f, 4.0f}) {
      for (float noiseL : {0.0f, 2.0f}) {
        epi_PoseEst estL = fixtureL;
        estL.maxAvgNodeDevE = devL;
        const ets_Float3DVec gotL = poseEstRun(estL, poseEstImageGraph(refL, poseL, noiseL, 7));
        const float tolL = noiseL > 0.0f ? 3.0f : 0.5f;
        // All runs share the three checks below, so the trace is what tells which pose, limit and
        // noise level failed.
        SCOPED_TRACE(testing::Message() << poseL.xE << "/" << poseL.yE << "/" << poseL.zE << " dev "
                                        << devL << " noise " << noiseL);
        EXPECT_NEAR(gotL.xE, poseL.xE, tolL);
        EXPECT_NEAR(gotL.yE, poseL.yE, tolL);
        EXPECT_NEAR(gotL.zE, poseL.zE, tolL);
      }
    }
  }
}

TEST(EpiPoseEstTest, FollowsTheNodeOrderOfEachFrame) {
  const epi_PoseEst fixtureL = poseEstFromFixture();
  const egp_SpatialGraph& refL =
      static_cast<const egp_SpatialGraph&>(*fixtureL.refGraphE.ptrE.object());
  // One estimator over two frames of one pose whose graphs list the same
  // nodes in opposite orders: a node map kept from the first frame would
  // pair the reference nodes with the wrong landmarks in the second.
  const ets_Float3DVec poseL(10, -20, 30);
  const egp_SpatialGraph inOrderL = poseEstImageGraph(refL, poseL, 0.0f, 7);
  egp_SpatialGraph reversedL;
  for (int32 i = inOrderL.size() - 1; i >= 0; --i) {
    // Ids and positions travel together, only the index changes: the last of the 13 nodes, index
    // 12, becomes index 0 here.
    vde_appendNode(reversedL, inOrderL.spatialNode(i).idE, inOrderL.position(i));
  }
  // The estimator is copied once, outside the loop, so that whatever it caches in the first run is
  // still there in the second. A copy per frame would hide a stale node map.
  epi_PoseEst estL = fixtureL;
  const egp_SpatialGraph* graphsL[] = {&inOrderL, &reversedL};
  for (const egp_SpatialGraph* graphL : graphsL) {
    const ets_Float3DVec gotL = poseEstRun(estL, *graphL);
    EXPECT_NEAR(gotL.xE, poseL.xE, 0.5f);
    EXPECT_NEAR(gotL.yE, poseL.yE, 0.5f);
    EXPECT_NEAR(gotL.zE, poseL.zE, 0.5f);
  }
}

TEST(EpiPoseEstTest, EvaluatesNodesThatShareABitWithEachMask) {
  const epi_PoseEst fixtureL = poseEstFromFixture();
  const egp_SpatialGraph& refL =
      static_cast<const egp_SpatialGraph&>(*fixtureL.refGraphE.ptrE.object());
  // Every node in groups 1 and 2; the select mask names group 1, the
  // evaluation mask group 2. One landmark is far off: the triangles'
  // candidates are judged on the nodes and keep the pose, where the fit
  // over all nodes would be pulled away by it.
  const ets_Float3DVec poseL(10, -20, 30);
  egp_SpatialGraph graphL = poseEstImageGraph(refL, poseL, 0.0f, 7);
  // The value 3 has bits 1 and 2 set: 3 & 1 = 1 and 3 & 2 = 2, so each node meets both masks
  // although it equals neither.
  for (int32 i = 0; i < graphL.size(); ++i) graphL.node(i)->groupsE = ebs_Flags32(3u);
  // The shift is 75 pixels long (60 and 45 along the axes), more than one reference unit at the
  // scale of 60.
  graphL.position(graphL.size() - 1) += ets_Float3DVec(60.0f, -45.0f, 0.0f);
  epi_PoseEst estL = fixtureL;
  estL.selectGroupMaskE = ebs_Flags32(1u);
  estL.evaluationGroupMaskE = ebs_Flags32(2u);
  const ets_Float3DVec gotL = poseEstRun(estL, graphL);
  EXPECT_NEAR(gotL.xE, poseL.xE, 1.0f);
  EXPECT_NEAR(gotL.yE, poseL.yE, 1.0f);
  EXPECT_NEAR(gotL.zE, poseL.zE, 1.0f);
}

TEST(EpiPoseEstTest, FallsBackToTheFitOverAllNodes) {
  const epi_PoseEst fixtureL = poseEstFromFixture();
  const egp_SpatialGraph& refL =
      static_cast<const egp_SpatialGraph&>(*fixtureL.refGraphE.ptrE.object());
  const egp_SpatialGraph noisyL = poseEstImageGraph(refL, ets_Float3DVec(10, -20, 30), 12.0f, 3);
  ets_Float3DVecArr srcL, dstL;
  srcL.size(13);
  dstL.size(13);
  // Pairing by index is right here because poseEstImageGraph appends the nodes in reference order.
  for (int32 i = 0; i < 13; ++i) {
    srcL[i] = refL.position(i);
    dstL[i] = noisyL.position(i);
  }
  // The expected matrix comes from a direct call of the fit on all 13 pairs, without the
  // estimator.
  ets_Float3DMat wantL;
  egp_transformMat(wantL, srcL, dstL, true);
  // No usable triangle (no node in the select mask); every candidate
  // beyond the deviation.
  epi_PoseEst unselectedL = fixtureL;
  unselectedL.selectGroupMaskE = 0x1u;
  epi_PoseEst strictL = fixtureL;
  strictL.maxAvgNodeDevE = 2.0f;
  for (const epi_PoseEst* estL : {&unselectedL, &strictL}) {
    ets_Float3DMat gotL;
    poseEstRun(*estL, noisyL, &gotL);
    // The comparison is exact, not within a tolerance: the fallback has to make the same fit from
    // the same pairs, and a small numerical difference fails the test.
    EXPECT_TRUE(gotL == wantL);
  }
  // Coinciding image nodes give no rotation: nothing becomes NaN.
  egp_SpatialGraph pointL = noisyL;
  // With all landmarks at (5, 5) every triangle edge in the image has length zero, while the
  // reference triangles remain valid.
  for (int32 i = 0; i < pointL.size(); ++i) pointL.position(i) = ets_Float3DVec(5, 5, 0);
  ets_Float3DMat gotL;
  poseEstRun(fixtureL, pointL, &gotL);
  for (float vL : {gotL.a11E, gotL.a12E, gotL.a13E, gotL.a21E, gotL.a22E, gotL.a23E, gotL.a31E,
                   gotL.a32E, gotL.a33E}) {
    EXPECT_FALSE(std::isnan(vL));
  }
}

TEST(EpiPoseEstTest, RefusesBadSetups) {
  const epi_PoseEst fixtureL = poseEstFromFixture();
  const egp_SpatialGraph& refL =
      static_cast<const egp_SpatialGraph&>(*fixtureL.refGraphE.ptrE.object());
  const egp_SpatialGraph graphL = poseEstImageGraph(refL, ets_Float3DVec(), 0.0f, 1);
  // Gives the text of the ert_Error a run throws. A run that throws nothing yields a text without
  // the expected words, so the searches below fail for it too.
  auto errorOf = [&](const epi_PoseEst& estA, const egp_SpatialGraph& inA) {
    return tarselThrownText<ert_Error>([&] { poseEstRun(estA, inA); });
  };
  // Node 4 moved onto the line through the eyes, nodes 0 and 1.
  epi_PoseEst collinearL = fixtureL;
  egp_SpatialGraph lineL = refL;
  // The midpoint makes the edge from node 0 to node 4 exactly half the edge to node 1, so the two
  // span no plane. The landmarks in graphL still come from the unchanged reference, which leaves
  // the reference triangle as the cause of the error.
  lineL.position(4) = (lineL.position(0) + lineL.position(1)) * 0.5f;
  collinearL.refGraphE = lineL;
  collinearL.triangleArrE[0] = ets_Int3DVec(0, 1, 4);
  EXPECT_NE(errorOf(collinearL, graphL).find("because vectors are colinear"), std::string::npos);
  epi_PoseEst emptyL = fixtureL;
  emptyL.triangleArrE.size(0);
  EXPECT_NE(errorOf(emptyL, graphL).find("because triangle array is empty"), std::string::npos);
  epi_PoseEst outsideL = fixtureL;
  // With 13 nodes the valid indices are 0 to 12, so 13 is the first one outside.
  outsideL.triangleArrE[0] = ets_Int3DVec(0, 1, 13);
  EXPECT_NE(errorOf(outsideL, graphL).find("refers to node 13 of a reference graph of 13 nodes"),
            std::string::npos);
  epi_PoseEst toolkitL = fixtureL;
  toolkitL.outGraphIdE = epi_TOOLKIT_GRAPH;
  EXPECT_NE(errorOf(toolkitL, graphL)
                .find("cannot write result to graph object of type 'epi_TOOLKIT_GRAPH'"),
            std::string::npos);
  epi_PoseEst noRefL = fixtureL;
  noRefL.refGraphE.ptrE.clear();
  EXPECT_NE(errorOf(noRefL, graphL).find("no reference graph specified"), std::string::npos);
  epi_PoseEst otherInL = fixtureL;
  // poseEstRun fills only the main graph, so this input id is absent from the carrier.
  otherInL.inGraphIdE = epi_AUX1_SPATIAL_GRAPH;
  EXPECT_NE(errorOf(otherInL, graphL)
                .find("input graph 'epi_AUX1_SPATIAL_GRAPH' not found in data carrier"),
            std::string::npos);
  // Another output id: the input graph stays as it was.
  epi_PoseEst movedL = fixtureL;
  // The same input id as in the case before, but now the carrier is filled under it. The output id
  // keeps its default, the main graph, which does not exist until the module writes it.
  movedL.inGraphIdE = epi_AUX1_SPATIAL_GRAPH;
  epi_CommonDCR dcrL;
  dcrL.set(epi_AUX1_SPATIAL_GRAPH, poseEstImageGraph(refL, ets_Float3DVec(0, 20, 0), 0.0f, 1));
  dcrL.approved(true);
  epi_runModule(movedL, dcrL);
  // The input was built without a principal matrix of its own, so identity shows that the result
  // went only to the other graph.
  EXPECT_TRUE(dcrL.spatialGraph(epi_AUX1_SPATIAL_GRAPH).principalMatE ==
              ets_Float3DMat().setIdentity());
  EXPECT_NEAR(
      vde_poseVec(dcrL.spatialGraph(epi_MAIN_SPATIAL_GRAPH).principalMatE.normalizedColumns(),
                  vde_EULER_ROLL_PAN_TILT)
          .yE,
      20.0f, 0.5f);
}

TEST(EpiPoseEstTest, StoredFormsAndTheOlderVersions) {
  const epi_PoseEst fixtureL = poseEstFromFixture();
  epi_PoseEst estL = fixtureL;
  estL.maxAvgNodeDevE = 2.5f;
  // The highest and the lowest bit are set, so the mask also covers the sign bit of a 32-bit value
  // on its way through the text.
  estL.selectGroupMaskE = 0x80000001u;
  const std::string textL = tarselObjectBytes(estL, esm_IO_ASCII);
  // The parts include labels, padding and line ends, so a changed layout fails here even if read()
  // could still cope with it.
  for (const char* partL :
       {"epi_PoseEst version = 2.02\nin graph id =                    epi_MAIN_SPATIAL_GRAPH\n",
        "select group mask =              0X80000001\n",
        "pose estimation mode =           epi_LINEAR_RANSAC\nreference graph ebs_ObjectFRef to ",
        "maximal average node deviation = 2.5\n#### END OF epi_PoseEst ####\n"}) {
    EXPECT_NE(textL.find(partL), std::string::npos) << partL << "\n" << textL;
  }
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    epi_PoseEst readL;
    tarselReadValue(readL, tarselObjectBytes(estL, typeL), typeL);
    EXPECT_TRUE(readL == estL) << typeL;
  }
  // Version 1.05: "trafo threshold" and the reference graph inline after
  // "data:".
  std::string oldL = textL;
  // The counts are the lengths of the searched texts, 26 and 34 characters. They must change along
  // with the texts, or parts of the old line stay behind.
  oldL.replace(oldL.find("epi_PoseEst version = 2.02"), 26, "epi_PoseEst version = 1.05");
  oldL.replace(oldL.find("reference graph ebs_ObjectFRef to "), 34, "reference graph data: ");
  // The old field has to stand directly before the deviation, where read() meets it. Its value has
  // no counterpart in the class, and the equality below shows that it does not disturb the other
  // fields.
  oldL.insert(oldL.find("maximal average"), "trafo threshold = 0.75\n");
  epi_PoseEst readL;
  tarselReadValue(readL, oldL, esm_IO_ASCII);
  EXPECT_TRUE(readL == estL);
  std::string newerL = textL;
  // A version one step above the current 2.02 has to be refused, since its fields are unknown to
  // this reader.
  newerL.replace(newerL.find("epi_PoseEst version = 2.02"), 26, "epi_PoseEst version = 2.03");
  EXPECT_NE(tarselThrownText<ert_Error>([&] { tarselReadValue(readL, newerL, esm_IO_ASCII); }),
            "(nothing thrown)");
}
