/*
 * Checks vfr_VdeFaceFinder against a detector double, so the expected windows are known numbers.
 * The double hands back canned records or scores the bright blob of the image it receives, and
 * notes each scan and setting in a log. A test fills the double, attaches it through vdeFinder,
 * sends settings with execute, feeds a carrier with in and takes faces with out. Records and modes
 * are copied with a double while the log is shared, so the double has to be set up before it is
 * attached, and its log can be read afterwards.
 */
#include "tarsel_legacy/modules/facefinder/vfr_vdefacefinder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/cue/evc_cuetestsupport.h"
#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectlist.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatrect.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_segmlcbyteimage.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/detector/vde_testsupport.h"
#include "tarsel_legacy/modules/facefinder/vfr_facefindertestsupport.h"
#include "tarsel_legacy/modules/processing/epi_types.h"

namespace {

// What the detector double saw.
struct VdeFinderLog {
  // The float fields start at -1, which none of the tests expects as a logged value, so an
  // expectation on them fails when the setter was not reached.
  int32 processCalls = 0;
  std::string lastImageClass;
  float rollStart = -1, rollRange = -1;
  float rangeMin = -1, rangeMax = -1;
  float sensitivity = -1;
};

// A 20 × 20 detector with a two-node template ((5, 5) id 0, (15, 5) id
// 1): it answers canned records, or (blob mode) one window centred on the
// bright pixels whose activity is their share of their bounding box less
// 0.5, so an upright rectangle scores best.
class VdeFinderDetector : public vde_Detector {
 public:
  VdeFinderDetector() : logE(std::make_shared<VdeFinderLog>()) {
    templateE = vdeTestGraph({{0, 5, 5, 0}, {1, 15, 5, 0}});
  }
  // Copies the log pointer and not the log, so calls on a clone show up in the source's log. Both
  // bases are built afresh, which leaves their state out of the copy.
  VdeFinderDetector(const VdeFinderDetector& otherA)
      : ert_RefCounted(),
        vde_Detector(),
        recordsE(otherA.recordsE),
        acceptRollE(otherA.acceptRollE),
        blobE(otherA.blobE),
        templateE(otherA.templateE),
        logE(otherA.logE) {}
  ebs_ObjectPtr clone() const override {
    ebs_ObjectPtr ptrL;
    ptrL.adoptNew(new VdeFinderDetector(*this));
    return ptrL;
  }
  int32 patchWidth() const override { return 20; }
  int32 patchHeight() const override { return 20; }
  using vde_Detector::templateGraph;
  const egp_SpatialGraph& templateGraph() const override { return templateE; }
  // Index 1 has a graph of its own (one node (2, 3) id 7).
  const egp_SpatialGraph& refGraph(int32 indexA) const override {
    // Static because the graph is handed out by reference and has to outlive the call.
    static const egp_SpatialGraph secondL = vdeTestGraph({{7, 2, 3, 0}});
    return indexA == 1 ? secondL : templateE;
  }
  using vde_Detector::process;
  // Ignores the region and appends without clearing, so the returned count includes records that
  // were already in the array.
  int32 process(const eim_Image& imageA, const ets_IntRect&, vde_DetInfoArr& infoArrA) const override {
    // Counting works in a const method because the log sits behind a pointer.
    ++logE->processCalls;
    logE->lastImageClass = imageA.classId().name();
    if (!blobE) {
      for (const vde_DetInfo& infoL : recordsE) infoArrA.append(infoL);
      return infoArrA.size();
    }
    const auto* greyL = dynamic_cast<const eim_ByteImage*>(&imageA);
    // Blob mode needs a byte image; any other image class yields no record.
    if (greyL == nullptr) return 0;
    const VfrBlob blobL = vfrBrightBlob(*greyL);
    vde_DetInfo infoL;
    // Half the 20 pixel patch is taken off the blob centre at scale 1: a blob at (70, 55) gives
    // the corner (60, 45).
    infoL.ulsE = ets_Float3DVec(blobL.cx - 10.0f, blobL.cy - 10.0f, 1.0f);
    // A filled box scores 1 - 0.5 = 0.5, while a square turned by 45 degrees fills about half its
    // box and scores near 0. That difference is what lets the roll search find the upright step.
    infoL.actE = blobL.fill - 0.5f;
    infoArrA.append(infoL);
    return infoArrA.size();
  }
  void setRange(float minA, float maxA) override {
    logE->rangeMin = minA;
    logE->rangeMax = maxA;
  }
  bool setRollRange(float startA, float rangeA) override {
    logE->rollStart = startA;
    logE->rollRange = rangeA;
    // The answer picks the path of the finder: on true the detector covers the roll range in one
    // scan, on false the finder turns the image itself.
    return acceptRollE;
  }
  bool setSensitivity(float valueA) override {
    logE->sensitivity = valueA;
    return true;
  }

  std::vector<vde_DetInfo> recordsE;
  bool acceptRollE = false;
  bool blobE = false;
  egp_SpatialGraph templateE;
  std::shared_ptr<VdeFinderLog> logE;
};

vde_DetInfo vdeFinderRecord(float xA, float yA, float sA, float actA, float panA = 0) {
  vde_DetInfo infoL;
  infoL.ulsE = ets_Float3DVec(xA, yA, sA);
  infoL.actE = actA;
  infoL.panE = panA;
  return infoL;
}

// Set records and modes before this call; a copy of the double would share nothing but the log
// with detectorA afterwards.
vfr_VdeFaceFinder vdeFinder(const VdeFinderDetector& detectorA) {
  vfr_VdeFaceFinder finderL;
  finderL.detectorE.assign(detectorA);
  return finderL;
}

}  // namespace

TEST(VfrVdeFaceFinderTest, HandsOutRankedFacesWithGraphBoxPoseAndGraphList) {
  VdeFinderDetector detectorL;
  // The records are out of order on purpose: the ranking has to bring the activities into the
  // order 0.6, 0.2, -0.3.
  detectorL.recordsE = {vdeFinderRecord(10, 10, 1, 0.2f), vdeFinderRecord(60, 20, 2, 0.6f, 30.0f),
                        vdeFinderRecord(100, 60, 1, -0.3f)};
  vfr_VdeFaceFinder finderL = vdeFinder(detectorL);
  finderL.placeGraphListIntoDcrE = true;
  finderL.in(vfrTestCarrier(160, 120));
  struct Expected {
    float x, y, s, act, pan;
    bool approved;
  };
  // Falling activity gives the order, and approval follows the sign of the activity.
  const Expected expectedL[] = {{60, 20, 2, 0.6f, 30, true}, {10, 10, 1, 0.2f, 0, true},
                                {100, 60, 1, -0.3f, 0, false}};
  for (const Expected& e : expectedL) {
    const epi_CommonDCR outL = finderL.out();
    EXPECT_EQ(e.approved, outL.approved());
    // Activity from -1 to 1 maps to confidence from 0 to 1: 0.6 gives 0.8, 0.2 gives 0.6 and -0.3
    // gives 0.35.
    EXPECT_FLOAT_EQ((e.act + 1) / 2, outL.confidence());
    const egp_SpatialGraph& graphL = outL.spatialGraph(epi_MAIN_SPATIAL_GRAPH);
    ASSERT_EQ(2, graphL.size());
    // Node 1 lies at (15, 5) in the template, so the first face puts it at 60 + 15 * 2 = 90 and 20
    // + 5 * 2 = 30.
    EXPECT_FLOAT_EQ(e.x + 15 * e.s, graphL.position(1).xE);
    EXPECT_FLOAT_EQ(e.y + 5 * e.s, graphL.position(1).yE);
    EXPECT_EQ(2, outL.spatialGraph(epi_TOOLKIT_GRAPH).size());
    const auto& boxL = static_cast<const ets_FloatRect&>(outL.get(epi_TOOLKIT_BOUNDING_BOX));
    // The box is the 20 pixel patch times the scale; for the first face it ends at 60 + 20 * 2 =
    // 100.
    EXPECT_FLOAT_EQ(e.x + 20 * e.s, boxL.xMax());
    const auto& poseL = static_cast<const ebs_FloatArr&>(outL.get(epi_POSE_INFO));
    ASSERT_EQ(4, poseL.size());
    EXPECT_FLOAT_EQ(e.pan, poseL[1]);
    EXPECT_FLOAT_EQ(1.0f, poseL[3]);
    const auto& listL = static_cast<const ebs_ObjectList&>(outL.get(epi_GRAPH_LIST));
    EXPECT_EQ(2, listL.size());  // the positive faces only
  }
  // The ranking is used up: the carrier stays as the last out left it.
  const epi_CommonDCR restL = finderL.out();
  // 0.35 is (-0.3 + 1) / 2, the value of the third face, which a fourth out repeats.
  EXPECT_FLOAT_EQ(0.35f, restL.confidence());
  EXPECT_FALSE(restL.approved());
}

// Without a graph placed by the detector, a record's graph index picks the
// detector's graph for that index.
TEST(VfrVdeFaceFinderTest, RecordGraphIndexPicksTheDetectorsGraph) {
  VdeFinderDetector detectorL;
  vde_DetInfo infoL = vdeFinderRecord(10, 20, 2, 0.5f);
  infoL.gdxE = 1;
  detectorL.recordsE = {infoL};
  vfr_VdeFaceFinder finderL = vdeFinder(detectorL);
  finderL.in(vfrTestCarrier(160, 120));
  const egp_SpatialGraph& graphL = finderL.out().spatialGraph(epi_MAIN_SPATIAL_GRAPH);
  ASSERT_EQ(1, graphL.size());
  EXPECT_EQ(7, graphL.spatialNode(0).idE);
  // Node (2, 3) at scale 2 from the corner (10, 20) lands on 10 + 4 = 14 and 20 + 6 = 26.
  EXPECT_FLOAT_EQ(14.0f, graphL.position(0).xE);
  EXPECT_FLOAT_EQ(26.0f, graphL.position(0).yE);
}

TEST(VfrVdeFaceFinderTest, NegativeCandidatesAndEmptyScans) {
  VdeFinderDetector detectorL;
  detectorL.recordsE = {vdeFinderRecord(10, 10, 1, -0.4f), vdeFinderRecord(60, 20, 1, -0.2f)};
  vfr_VdeFaceFinder finderL = vdeFinder(detectorL);
  finderL.in(vfrTestCarrier(160, 120));
  const epi_CommonDCR firstL = finderL.out();
  EXPECT_FALSE(firstL.approved());
  // The better of the two negatives wins: (-0.2 + 1) / 2 = 0.4. It is handed out, though not
  // approved.
  EXPECT_FLOAT_EQ(0.4f, firstL.confidence());
  EXPECT_FLOAT_EQ(65.0f, firstL.spatialGraph(epi_MAIN_SPATIAL_GRAPH).position(0).xE);
  // Of several negative records only the best is ranked, so the second out has no further face to
  // give.
  EXPECT_EQ(1, finderL.rankArrE.size());
  EXPECT_FLOAT_EQ(0.4f, finderL.out().confidence());  // nothing added

  VdeFinderDetector emptyL;
  vfr_VdeFaceFinder emptyFinderL = vdeFinder(emptyL);
  emptyFinderL.in(vfrTestCarrier(160, 120));
  const epi_CommonDCR outL = emptyFinderL.out();
  // A scan without records leaves the carrier with its image but without a main graph, so a caller
  // has to test for the graph before reading it.
  EXPECT_FALSE(outL.isId(epi_MAIN_SPATIAL_GRAPH));
  EXPECT_TRUE(outL.isId(epi_MAIN_BYTE_IMAGE));
}

TEST(VfrVdeFaceFinderTest, RollRangeGoesToTheDetectorWhenItAcceptsIt) {
  VdeFinderDetector detectorL;
  detectorL.acceptRollE = true;
  detectorL.recordsE = {vdeFinderRecord(10, 10, 1, 0.5f)};
  vfr_VdeFaceFinder finderL = vdeFinder(detectorL);
  float rollL = 45.0f;
  finderL.execute("set roll", &rollL);
  finderL.in(vfrTestCarrier(160, 120));
  // One maximum angle stands for a symmetric range: 45 becomes the start -45 and the width 90.
  EXPECT_FLOAT_EQ(-45.0f, detectorL.logE->rollStart);
  EXPECT_FLOAT_EQ(90.0f, detectorL.logE->rollRange);
  EXPECT_EQ(1, detectorL.logE->processCalls);
  EXPECT_EQ(1, finderL.detInfoArrE.size());
}

// Rectangles rolled by 0, ±20 and ±40 degrees: the module turns the image in 5
// steps from −45 to 45, maps each window back, and the best one sits on the
// square within 1 px with the roll within one step.
TEST(VfrVdeFaceFinderTest, ExternalRollFindsRolledRectanglesAndMapsWindowsBack) {
  // The five steps stand at -45, -22.5, 0, 22.5 and 45 degrees. A roll of 20 is nearest to 22.5
  // and one of 40 nearest to 45.
  for (float rollL : {0.0f, 20.0f, -20.0f, 40.0f, -40.0f}) {
    VdeFinderDetector detectorL;
    detectorL.blobE = true;
    vfr_VdeFaceFinder finderL = vdeFinder(detectorL);
    float maxRollL = 45.0f;
    finderL.execute("set roll", &maxRollL);
    finderL.in(vfrRolledRectCarrier(160, 120, 70.0f, 55.0f, 30.0f, rollL));
    EXPECT_EQ(5, detectorL.logE->processCalls);
    // Each step's records stay as found on its turned image: the upright
    // step's (no turn) are the detections of roll 0 unchanged.
    ASSERT_EQ(5u, finderL.slantResultArrE.size());
    int32 recordsL = 0;
    for (const vde_DetInfoArr& stepL : finderL.slantResultArrE) recordsL += stepL.size();
    // Joining the steps may drop records but must not add any.
    EXPECT_GE(recordsL, finderL.detInfoArrE.size());
    // Index 2 is the middle step: -45 + 2 * 22.5 = 0 degrees.
    const vde_DetInfoArr& uprightL = finderL.slantResultArrE[2];
    for (int32 j = 0; j < finderL.detInfoArrE.size(); ++j) {
      const vde_DetInfo& dL = finderL.detInfoArrE[j];
      if (dL.rollE != 0.0f) continue;
      bool foundL = false;
      for (int32 k = 0; k < uprightL.size(); ++k) {
        // Exact comparison is meant here, since a window of the unturned step needs no mapping
        // back and so picks up no rounding.
        foundL = foundL || (dL.ulsE.xE == uprightL[k].ulsE.xE && dL.ulsE.yE == uprightL[k].ulsE.yE &&
                            dL.actE == uprightL[k].actE);
      }
      EXPECT_TRUE(foundL) << rollL;
    }
    const epi_CommonDCR outL = finderL.out();
    const auto& boxL = static_cast<const ets_FloatRect&>(outL.get(epi_TOOLKIT_BOUNDING_BOX));
    // The box is 20 wide at scale 1, so its corner plus 10 is its centre, which has to meet the
    // centre of the drawn shape.
    EXPECT_NEAR(70.0f, boxL.xMin() + 10.0f, 1.0f) << rollL;
    EXPECT_NEAR(55.0f, boxL.vecMinE.yE + 10.0f, 1.0f) << rollL;
    const auto& poseL = static_cast<const ebs_FloatArr&>(outL.get(epi_POSE_INFO));
    EXPECT_NEAR(rollL, poseL[2], 22.5f) << rollL;
    // Half a step is the tightest bound a search over fixed steps can promise: 20 degrees answered
    // by 22.5 is off by 2.5.
    EXPECT_NEAR(rollL, poseL[2], 11.25f) << rollL;
  }
}

TEST(VfrVdeFaceFinderTest, ExternalRollRefusesColourAndSubRegionsBeforeScanning) {
  float rollL = 45.0f;
  VdeFinderDetector colourL;
  vfr_VdeFaceFinder colourFinderL = vdeFinder(colourL);
  colourFinderL.allowColorE = true;
  colourFinderL.execute("set roll", &rollL);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { colourFinderL.in(vfrTestCarrier(64, 48, true)); })
                .find("do not support color. Set allowColorE = false"),
            std::string::npos);
  // A count of 0 shows that the refusal comes before any turned image is scanned.
  EXPECT_EQ(0, colourL.logE->processCalls);

  VdeFinderDetector regionL;
  vfr_VdeFaceFinder regionFinderL = vdeFinder(regionL);
  regionFinderL.execute("set roll", &rollL);
  int32 rectL[4] = {0, 0, 10, 10};
  regionFinderL.execute("set region", rectL);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { regionFinderL.in(vfrTestCarrier(64, 48)); })
                .find("do not support scan-sub-regions. Set region to (0,0,0,0)"),
            std::string::npos);
  EXPECT_EQ(0, regionL.logE->processCalls);

  // Without slant steps the colour image goes to the detector.
  VdeFinderDetector plainL;
  vfr_VdeFaceFinder plainFinderL = vdeFinder(plainL);
  plainFinderL.allowColorE = true;
  plainFinderL.in(vfrTestCarrier(64, 48, true));
  // The class name shows that the detector received the combined colour image and not the grey
  // plane alone.
  EXPECT_EQ("eim_SegmLCByteImage", plainL.logE->lastImageClass);
  // The width is 0 and no longer -1, so the finder sends a roll range even when no roll was asked
  // for.
  EXPECT_FLOAT_EQ(0.0f, plainL.logE->rollRange);
}

TEST(VfrVdeFaceFinderTest, DetectorErrorsAndDetectorCommands) {
  vfr_VdeFaceFinder finderL;
  float rangeL[2] = {30.0f, 100.0f};
  // Commands meant for the detector need one attached, just as in does.
  EXPECT_NE(tarselThrownText<ert_Error>([&] { finderL.execute("set range", rangeL); })
                .find("detector is missing"),
            std::string::npos);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { finderL.in(vfrTestCarrier(32, 32)); })
                .find("detector is missing"),
            std::string::npos);
  finderL.detectorE.assign(egp_SpatialGraph());
  EXPECT_NE(tarselThrownText<ert_Error>([&] { finderL.in(vfrTestCarrier(32, 32)); })
                .find("incorrect detector attached (egp_SpatialGraph); must be vde_Detector"),
            std::string::npos);

  VdeFinderDetector detectorL;
  finderL.detectorE.assign(detectorL);
  // With the minimum above the maximum, the maximum is raised to the minimum, so (100, 30) arrives
  // as (100, 100).
  float invertedL[2] = {100.0f, 30.0f};
  finderL.execute("set range", invertedL);
  EXPECT_FLOAT_EQ(100.0f, detectorL.logE->rangeMin);
  EXPECT_FLOAT_EQ(100.0f, detectorL.logE->rangeMax);
  float sensitivityL = 0.7f;
  finderL.execute("set sensitivity", &sensitivityL);
  EXPECT_FLOAT_EQ(0.7f, detectorL.logE->sensitivity);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { finderL.execute("set colour", rangeL); })
                .find("no function matches command 'set colour'"),
            std::string::npos);
  EXPECT_FALSE(finderL.canExecute("set colour"));
}

TEST(VfrVdeFaceFinderTest, StoredFormRoundTripsAndOlderVersionsRead) {
  vfr_VdeFaceFinder finderL;
  finderL.slantStepsE = 5;
  finderL.slantStartAngleDegE = -45.0f;
  finderL.allowColorE = true;
  finderL.scanRegionE = ets_IntRect(1, 2, 30, 40);
  evcTestRoundTrip(finderL);
  const std::string textL = tarselObjectBytes(finderL, esm_IO_ASCII);
  EXPECT_NE(textL.find("slant start angle deg = -45"), std::string::npos);
  EXPECT_NE(textL.find("place graph list into dcr = "), std::string::npos);
  // A 1.00 form holds the detector only.
  std::string oldL = textL.substr(0, textL.find("1.04"));
  oldL += "1.00\ndetector =  NULL\n";
  vfr_VdeFaceFinder readL;
  tarselReadValue(readL, oldL, esm_IO_ASCII);
  // Fields the old form lacks keep their defaults: no slant steps and a step angle of 22.5.
  EXPECT_EQ(0, readL.slantStepsE);
  EXPECT_FLOAT_EQ(22.5f, readL.slantStepAngleDegE);
}
