/*
 * Checks the motion prediction of epi_MotionCor with a scripted double as its tracking module. The
 * double records each graph it is handed, so a test sees the node positions after prediction and
 * before tracking, and it answers with graphs laid down beforehand. The fixture chains frames,
 * feeding each tracked graph back as the next incoming one, so the step between two answers is the
 * motion to be predicted. Further tests cover the collective motion fit, the error texts, and the
 * stored forms of the module and its state.
 */
#include "tarsel_legacy/modules/processing/epi_motioncor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_imageinfo.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/detector/vde_pose.h"

namespace {

// What the tracking double saw and is to answer, shared by its clones.
struct MotionCorScript {
  // Grows by one per tracked frame; its size also picks the next answer, so emptying the script
  // restarts the answers at 0.
  std::vector<egp_SpatialGraph> seen;     // the graph before tracking
  std::vector<egp_SpatialGraph> answers;  // the tracked graph per frame
};

class MotionCorTracker : public epi_Module {
 public:
  MotionCorTracker() : scriptE(std::make_shared<MotionCorScript>()) {}
  // Copies share the script pointer, so a test can set answers and read graphs through its own
  // tracker while the module runs a copy. The base parts are default-constructed, so nothing else
  // of the source tracker carries over.
  MotionCorTracker(const MotionCorTracker& otherA)
      : ert_RefCounted(), epi_Module(), scriptE(otherA.scriptE) {}
  ebs_ObjectPtr clone() const override {
    ebs_ObjectPtr ptrL;
    ptrL.adoptNew(new MotionCorTracker(*this));
    return ptrL;
  }
  // Records before it answers, so seen holds the predicted graph and not the tracked one.
  void inProcess() const override {
    scriptE->seen.push_back(dcrE.spatialGraph(epi_MAIN_SPATIAL_GRAPH));
    const size_t kL = scriptE->seen.size() - 1;
    // Once the answers run out the graph stays as it came in, as if tracking had found no
    // movement.
    if (kL < scriptE->answers.size()) dcrE.set(epi_MAIN_SPATIAL_GRAPH, scriptE->answers[kL]);
  }
  std::shared_ptr<MotionCorScript> scriptE;
};

// Two nodes at x0 and x0 + 10 (y 0); node 1 in group 2, node 0 in group 1.
// |moduleA| holding a copy of the double (sharing its script).
void motionCorAttach(epi_MotionCor& moduleA, const MotionCorTracker& trackerA) {
  ebs_ObjectPtr ptrL;
  ptrL.adoptNew(new MotionCorTracker(trackerA));
  moduleA.processModuleE.ptrE = ebs_ObjectFRPtr(ptrL);
}

egp_SpatialGraph motionCorGraph(float xA) {
  egp_SpatialGraph graphL;
  vde_appendNode(graphL, 0, ets_Float3DVec(xA, 0, 0));
  vde_appendNode(graphL, 1, ets_Float3DVec(xA + 10.0f, 5.0f, 0));
  graphL.node(0)->groupsE = ebs_Flags32(1u);
  graphL.node(1)->groupsE = ebs_Flags32(2u);
  return graphL;
}

class MotionCorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    motionCorAttach(motionE, trackerE);
    motionE.factorE = 1.0f;
  }
  // Frame at |timeA| whose incoming graph is the last tracked one.
  epi_CommonDCR frame(double timeA, const egp_SpatialGraph& graphA) {
    epi_CommonDCR carrierL;
    eim_ImageInfo infoL;
    infoL.acquisitionTimeE = ebs_Time(timeA);
    carrierL.set(epi_MAIN_IMAGE_INFO, infoL);
    carrierL.set(epi_MAIN_SPATIAL_GRAPH, graphA);
    carrierL.approved(true);
    motionE.in(carrierL);
    return motionE.out();
  }
  // Runs the answers through, each frame starting from the previous answer.
  void run(const std::vector<double>& timesA) {
    egp_SpatialGraph lastL = motionCorGraph(0.0f);
    for (double t : timesA) lastL = frame(t, lastL).spatialGraph(epi_MAIN_SPATIAL_GRAPH);
  }
  MotionCorTracker trackerE;
  epi_MotionCor motionE;
};

TEST_F(MotionCorTest, PredictsConstantVelocityScaledByTheFrameIntervals) {
  struct Case {
    const char* name;
    bool stamps;
    std::vector<double> times;
    float expectedShift;  // of the third frame's graph before tracking
  };
  // The answers move x from 0 to 4, so the last movement is 4 in 0.04 s. A next interval of 0.12 -
  // 0.04 = 0.08 s doubles it to 8; a next interval of 0 leaves it at 4, as does turning the stamps
  // off.
  const Case cases[] = {
      {"no time stamps", false, {0.0, 0.04, 0.12}, 4.0f},
      {"0.04 s then 0.08 s: twice", true, {0.0, 0.04, 0.12}, 8.0f},
      {"equal stamps: no scaling", true, {0.0, 0.04, 0.04}, 4.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    *trackerE.scriptE = MotionCorScript();
    trackerE.scriptE->answers = {motionCorGraph(0), motionCorGraph(4), motionCorGraph(8)};
    motionCorAttach(motionE, trackerE);
    motionE.useTimeStampsE = c.stamps;
    // Each case is a new sequence; otherwise its first frame would continue the case before.
    motionE.reset();
    run(c.times);
    ASSERT_EQ(3u, trackerE.scriptE->seen.size());
    EXPECT_FLOAT_EQ(0.0f, trackerE.scriptE->seen[1].position(0).xE);  // frame 2: not yet
    // Frame 3 arrives at 4, the second answer, and the shift is added to that: 8 without scaling,
    // 12 when doubled.
    EXPECT_FLOAT_EQ(4.0f + c.expectedShift, trackerE.scriptE->seen[2].position(0).xE);
    EXPECT_FLOAT_EQ(5.0f, trackerE.scriptE->seen[2].position(1).yE);
  }
}

TEST_F(MotionCorTest, MaskedNodesStayButGetAMomentumAndTheStateResumes) {
  motionE.selectGroupMaskE = ebs_Flags32(1u);
  motionE.factorE = 0.5f;
  trackerE.scriptE->answers = {motionCorGraph(0), motionCorGraph(4), motionCorGraph(8),
                               motionCorGraph(12)};
  motionCorAttach(motionE, trackerE);
  run({0.0, 0.04, 0.08});
  // This refers into the script and is gone once the loop below replaces it, so it has to be read
  // before that.
  const egp_SpatialGraph& seenL = trackerE.scriptE->seen[2];
  EXPECT_FLOAT_EQ(4.0f + 2.0f, seenL.position(0).xE);  // damped: 0.5 · 4
  // Node 1 arrives at 4 + 10 = 14 and is handed on unshifted, yet its momentum of 0.5 · 4 = 2 is
  // still kept in the state.
  EXPECT_FLOAT_EQ(14.0f, seenL.position(1).xE);        // outside the mask
  EXPECT_FLOAT_EQ(2.0f, motionE.state().momentumArrE.dataE[1].xE);
  // Saved and read into a fresh module, the sequence goes on.
  for (const esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    epi_MotionCorState savedL;
    // The previous positions are not among the written fields; read rebuilds them from the stored
    // graph, which the checks on their size and value rely on.
    tarselReadValue(savedL, tarselObjectBytes(motionE.state(), typeL), typeL);
    EXPECT_EQ(3, savedL.seqCountE);
    ASSERT_EQ(2, savedL.previousPositionsE.sizeE);
    EXPECT_FLOAT_EQ(4.0f, savedL.previousPositionsE.dataE[0].xE);  // as frame 3 arrived
    epi_MotionCor resumedL = motionE;
    resumedL.state() = savedL;
    *trackerE.scriptE = MotionCorScript();
    trackerE.scriptE->answers = {motionCorGraph(12)};
    motionCorAttach(resumedL, trackerE);
    epi_CommonDCR carrierL;
    carrierL.set(epi_MAIN_IMAGE_INFO, eim_ImageInfo());
    carrierL.set(epi_MAIN_SPATIAL_GRAPH, motionCorGraph(8));
    carrierL.approved(true);
    resumedL.in(carrierL);
    // The incoming 8 lies 4 beyond the saved 4, and half of that is added: 8 + 2 = 10.
    EXPECT_FLOAT_EQ(10.0f, trackerE.scriptE->seen[0].position(0).xE);
  }
}

TEST_F(MotionCorTest, CollectiveMotionFitsAnAffineField) {
  ets_Float3DVecArr momentaL, positionsL;
  const float pts[][2] = {{0, 0}, {10, 0}, {0, 10}, {10, 10}};
  for (const auto& p : pts) {
    positionsL.size(positionsL.sizeE + 1, true);
    positionsL.dataE[positionsL.sizeE - 1] = ets_Float3DVec(p[0], p[1], 0);
    momentaL.size(momentaL.sizeE + 1, true);
    // A rotation field of 0.1 about the centre plus a shift (1, 2).
    momentaL.dataE[momentaL.sizeE - 1] = ets_Float3DVec(1.0f - 0.1f * (p[1] - 5), 2.0f + 0.1f * (p[0] - 5), 3);
  }
  // The result replaces the momenta. The input is already an affine field, so the fit must hand it
  // back: at (0, 0) x is 1 - 0.1 · (0 - 5) = 1.5 and y is 2 + 0.1 · (0 - 5) = 1.5.
  epi_collectiveMotion(momentaL, positionsL);
  EXPECT_NEAR(1.5f, momentaL.dataE[0].xE, 1e-5);
  EXPECT_NEAR(1.5f, momentaL.dataE[0].yE, 1e-5);
  EXPECT_FLOAT_EQ(3.0f, momentaL.dataE[0].zE);
  // Collinear positions: the mean momentum.
  ets_Float3DVecArr lineL = positionsL, moveL = momentaL;
  for (int32 i = 0; i < 4; ++i) lineL.dataE[i].yE = 0.0f;
  moveL.dataE[0] = ets_Float3DVec(4, 0, 0);
  moveL.dataE[1] = ets_Float3DVec(0, 0, 0);
  moveL.dataE[2] = ets_Float3DVec(0, 0, 0);
  moveL.dataE[3] = ets_Float3DVec(0, 0, 0);
  epi_collectiveMotion(moveL, lineL);
  // The mean of 4, 0, 0 and 0 is 1, and it reaches node 3 as well, whose own momentum was 0.
  EXPECT_FLOAT_EQ(1.0f, moveL.dataE[3].xE);
}

TEST_F(MotionCorTest, BadCarriersAndTrackersAreRefused) {
  epi_CommonDCR carrierL;
  carrierL.set(epi_MAIN_SPATIAL_GRAPH, motionCorGraph(0));
  carrierL.approved(true);
  EXPECT_THAT(tarselThrownText<ert_Error>([&] { motionE.in(carrierL); }),
              ::testing::HasSubstr("void epi_MotionCor::initDCR() const: input image info "
                                   "'epi_MAIN_IMAGE_INFO' not found in data carrier"));
  carrierL.set(epi_MAIN_IMAGE_INFO, eim_ImageInfo());
  carrierL.remove(epi_MAIN_SPATIAL_GRAPH);
  EXPECT_THAT(tarselThrownText<ert_Error>([&] { motionE.in(carrierL); }),
              ::testing::HasSubstr("input graph 'epi_MAIN_SPATIAL_GRAPH' not found"));
  carrierL.set(epi_MAIN_SPATIAL_GRAPH, motionCorGraph(0));
  epi_MotionCor otherL = motionE;
  otherL.outGraphIdE = epi_TOOLKIT_GRAPH;
  EXPECT_THAT(tarselThrownText<ert_Error>([&] { otherL.in(carrierL); }),
              ::testing::HasSubstr("cannot write result to graph object of type 'epi_TOOLKIT_GRAPH'"));
  epi_MotionCor noneL;
  EXPECT_THAT(tarselThrownText<ert_Error>([&] { noneL.in(carrierL); }),
              ::testing::HasSubstr("cannot do motion correction, no tracking module accessible"));
  // A tracker that changes the nodes: from the second frame on.
  egp_SpatialGraph moreL = motionCorGraph(1);
  vde_appendNode(moreL, 7, ets_Float3DVec(0, 0, 0));
  // The double picks answers by the number of graphs seen, so answer 0 reaches the next frame only
  // if the refused calls above ended before tracking.
  trackerE.scriptE->answers = {motionCorGraph(0), moreL};
  motionCorAttach(motionE, trackerE);
  motionE.in(carrierL);
  EXPECT_THAT(tarselThrownText<ert_Error>([&] { motionE.in(carrierL); }),
              ::testing::HasSubstr("graph in DCR has new topology"));
  // A sequence with momenta goes on after such a frame with the tracker's
  // nodes: the momenta follow the node count of that frame.
  MotionCorTracker growL;
  // growL has a script of its own, so its count starts at 0 whatever trackerE has seen. Its third
  // answer has three nodes where two went in.
  growL.scriptE->answers = {motionCorGraph(0), motionCorGraph(1), moreL};
  epi_MotionCor seqL;
  motionCorAttach(seqL, growL);
  carrierL.set(epi_MAIN_SPATIAL_GRAPH, motionCorGraph(0));
  seqL.in(carrierL);
  seqL.in(carrierL);
  EXPECT_THAT(tarselThrownText<ert_Error>([&] { seqL.in(carrierL); }),
              ::testing::HasSubstr("graph in DCR has new topology"));
  carrierL.set(epi_MAIN_SPATIAL_GRAPH, moreL);
  // A fourth frame is past the answers, so the three nodes go through the tracker unchanged and
  // the node counts agree.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { seqL.in(carrierL); }), "(nothing thrown)");
}

TEST_F(MotionCorTest, StoredFormsRoundTripAndOlderFormsRead) {
  motionE.processModuleE.ptrE.clear();
  motionE.processModuleE.ptrE.setFileName("track_std.txt");
  motionE.factorE = 0.75f;
  motionE.estimateCollectiveMotionE = true;
  motionE.selectGroupMaskE = ebs_Flags32(0x30u);
  for (const esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytesL = tarselObjectBytes(motionE, typeL);
    epi_MotionCor readL;
    tarselReadValue(readL, bytesL, typeL);
    EXPECT_FLOAT_EQ(0.75f, readL.factorE);
    EXPECT_TRUE(readL.estimateCollectiveMotionE);
    EXPECT_EQ(0x30u, readL.selectGroupMaskE.value());
    EXPECT_STREQ("track_std.txt", readL.processModuleE.ptrE.fileNameE.cStr());
    if (typeL != esm_IO_ASCII) continue;
    EXPECT_NE(std::string::npos, bytesL.find("#### END OF epi_MotionCor ####"));
    // 2.00: the mode after the mask, no collective switch, the old reference.
    std::string oldL = bytesL;
    // 28 is the length of the version text, replaced by one just as long. The later positions are
    // looked up after each edit, because inserting and erasing lines moves the text behind them.
    oldL.replace(oldL.find("epi_MotionCor version = 2.03"), 28, "epi_MotionCor version = 2.00");
    const size_t maskEndL = oldL.find('\n', oldL.find("select group mask =")) + 1;
    oldL.insert(maskEndL, "motion correction mode = FlxMomentum\n");
    const size_t collectiveL = oldL.find("estimate collective motion =");
    oldL.erase(collectiveL, oldL.find('\n', collectiveL) + 1 - collectiveL);
    const size_t refL = oldL.find("process module =");
    oldL.replace(refL, oldL.find('\n', refL) - refL, "process module file = old_track.txt");
    epi_MotionCor oldReadL;
    tarselReadValue(oldReadL, oldL, esm_IO_ASCII);
    // The 2.00 text has no such line, so the switch reads as off although the written module had
    // it on.
    EXPECT_FALSE(oldReadL.estimateCollectiveMotionE);
    EXPECT_FLOAT_EQ(0.75f, oldReadL.factorE);
    EXPECT_STREQ("old_track.txt", oldReadL.processModuleE.ptrE.fileNameE.cStr());
  }
}

}  // namespace
