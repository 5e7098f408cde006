/*
 * Tests the detector module against a double that returns a preset list of detections and notes
 * the settings it is given. The fixture supplies a carrier with a byte image and builds modules
 * around the double, while a shared record lets a test see what the attached detector was told.
 * The cases follow a detection from in to out, commands to the setters, and settings through the
 * stored form. The box calculation is checked separately on graphs small enough to work out by
 * hand.
 */
#include "tarsel_legacy/modules/detector/vde_detectormodule.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/detector/vde_startup.h"
#include "tarsel_legacy/modules/detector/vde_testsupport.h"
#include "tarsel_legacy/modules/processing/epi_types.h"

namespace {

// What the detector double was told.
struct DetectorModuleCalls {
  // An empty vector means that the setter was not called since the record was last reset.
  std::vector<float> range, roll;
  ets_IntRect region;
};

// Hands out a set list of detections; its graph is one node at the
// detection's corner, its confidence the activity.
class DetectorModuleDouble : public vde_Detector {
 public:
  explicit DetectorModuleDouble(std::vector<vde_DetInfo> detsA)
      : detsE(std::move(detsA)), callsE(std::make_shared<DetectorModuleCalls>()) {}
  // The record is shared through its pointer while the list is copied. What a clone is told
  // therefore still shows up in the record of the double it came from.
  DetectorModuleDouble(const DetectorModuleDouble& otherA)
      : ert_RefCounted(), vde_Detector(), detsE(otherA.detsE), callsE(otherA.callsE) {}
  // Goes through the copy constructor above, so a clone keeps both the preset list and the link to
  // the call record.
  ebs_ObjectPtr clone() const override {
    ebs_ObjectPtr ptrL;
    ptrL.adoptNew(new DetectorModuleDouble(*this));
    return ptrL;
  }
  // Width and height differ so that a mix-up of the two would show in the box.
  int32 patchWidth() const override { return 20; }
  int32 patchHeight() const override { return 10; }
  using vde_Detector::templateGraph;
  const egp_SpatialGraph& templateGraph() const override { return graphE; }
  using vde_Detector::process;
  int32 process(const eim_Image&, const ets_IntRect& regionA,
                vde_DetInfoArr& infoArrA) const override {
    callsE->region = regionA;
    for (const vde_DetInfo& infoL : detsE) infoArrA.append(infoL);
    // The size of the whole list, which equals the number found because the module empties the
    // list before each scan.
    return infoArrA.size();
  }
  bool createGraph(const vde_DetInfo& infoA, const eim_Image&, egp_SpatialGraph& graphA,
                   float* confA) const override {
    graphA = vdeTestGraph({{0, infoA.ulsE.xE, infoA.ulsE.yE, 0.0f}});
    if (confA != nullptr) *confA = infoA.actE;
    return true;
  }
  void setRange(float minA, float maxA) override { callsE->range = {minA, maxA}; }
  bool setRollRange(float startA, float widthA) override {
    callsE->roll = {startA, widthA};
    return true;
  }

  std::vector<vde_DetInfo> detsE;
  egp_SpatialGraph graphE;
  std::shared_ptr<DetectorModuleCalls> callsE;
};

// Only x, activity and roll vary. The corner's y is 5, the scale 2, the tilt 1 and the pan 2, and
// the expected boxes and poses below rest on these.
vde_DetInfo detectorModuleDet(float xA, float actA, float rollA = 0.0f) {
  return vde_DetInfo(ets_Float3DVec(xA, 5.0f, 2.0f), actA, 1.0f, 2.0f, rollA, 0, 1);
}

class DetectorModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vde_init();
    carrierE.set(epi_MAIN_BYTE_IMAGE, eim_ByteImage(32, 24));
    // Approved from the start, so that an unapproved result can only come from the module.
    carrierE.approved(true);
  }
  // A module over the double with |detsA|; its calls in |callsA|.
  vde_DetectorModule module(std::vector<vde_DetInfo> detsA) {
    DetectorModuleDouble doubleL(std::move(detsA));
    // The local double ends with this function; keeping its record here lets the test go on
    // reading what the module's detector was told.
    callsE = doubleL.callsE;
    vde_DetectorModule moduleL;
    moduleL.detectorE.assign(doubleL);
    return moduleL;
  }
  epi_CommonDCR carrierE;
  std::shared_ptr<DetectorModuleCalls> callsE;
};

TEST_F(DetectorModuleTest, HandsDetectionsOutBestFirstWithBoxPoseAndGraph) {
  struct Case {
    const char* name;
    // The position of an activity in this list is also the x of its detection, so x tells which
    // one came out.
    std::vector<float> acts;
    // (x of the detection, approved) per out, then one unapproved out.
    std::vector<std::pair<float, bool>> outs;
  };
  const Case cases[] = {
      {"nothing found", {}, {}},
      {"best -0.2: one unapproved", {-0.2f, -0.5f}, {{0.0f, false}}},
      {"best exactly 0: all", {0.0f, -0.5f}, {{0.0f, false}, {1.0f, false}}},
      {"best first", {0.1f, 0.7f, -0.3f}, {{1.0f, true}, {0.0f, true}, {2.0f, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<vde_DetInfo> detsL;
    for (size_t i = 0; i < c.acts.size(); ++i) {
      detsL.push_back(detectorModuleDet(static_cast<float>(i), c.acts[i]));
    }
    vde_DetectorModule moduleL = module(detsL);
    // One in serves all the outs that follow; each out moves on by one detection.
    moduleL.in(carrierE);
    for (const auto& [x, approved] : c.outs) {
      epi_CommonDCR outL = moduleL.out();
      EXPECT_EQ(approved, outL.approved());
      const egp_SpatialGraph& graphL = outL.spatialGraph(epi_MAIN_SPATIAL_GRAPH);
      ASSERT_EQ(1, graphL.size());
      EXPECT_FLOAT_EQ(x, graphL.position(0).xE);
      EXPECT_EQ(1, outL.spatialGraph(epi_TOOLKIT_GRAPH).size());
      // x is turned back into an index to find the activity, which the double also reports as its
      // confidence.
      const float actL = c.acts[static_cast<size_t>(x)];
      EXPECT_FLOAT_EQ((actL + 1.0f) * 0.5f, outL.confidence());
      const auto& boxL = static_cast<const ets_FloatRect&>(outL.get(epi_TOOLKIT_BOUNDING_BOX));
      EXPECT_FLOAT_EQ(x, boxL.xMin());
      EXPECT_FLOAT_EQ(5.0f, boxL.yMin());
      // Patch width 20 times scale 2 is 40; the lower edge is 5 + 10 · 2 = 25.
      EXPECT_FLOAT_EQ(x + 40.0f, boxL.xMax());
      EXPECT_FLOAT_EQ(25.0f, boxL.vecMaxE.yE);
      ebs_FloatArr poseL;
      poseL = outL.get(epi_POSE_INFO);
      ASSERT_EQ(3, poseL.size());
      EXPECT_FLOAT_EQ(1.0f, poseL[0]);
      EXPECT_FLOAT_EQ(2.0f, poseL[1]);
    }
    // One call more than there are detections to hand out must come back unapproved in each case.
    epi_CommonDCR lastL = moduleL.out();
    EXPECT_FALSE(lastL.approved());
    // The absence of the result ids is checked only where no earlier out could have set them.
    if (c.outs.empty()) {
      EXPECT_FALSE(lastL.isId(epi_MAIN_SPATIAL_GRAPH));
      EXPECT_FALSE(lastL.isId(epi_TOOLKIT_BOUNDING_BOX));
      EXPECT_FALSE(lastL.isId(epi_POSE_INFO));
    }
  }
}

TEST_F(DetectorModuleTest, CommandsReachTheDetectorWhenTheirSwitchIsOn) {
  vde_DetectorModule moduleL = module({});
  // The other switches keep their default of off, which the loop over refused commands further
  // down relies on.
  moduleL.allowRollChangeE = true;
  struct Case {
    const char* command;
    std::vector<float> args;
    std::vector<float> range, roll;
  };
  // An empty range or roll column says that this setter must stay uncalled. The rows with a
  // negative roll or reversed bounds check that the width never drops below 0 and the upper bound
  // never below the lower.
  const Case cases[] = {
      {"set roll", {15.0f}, {}, {-15.0f, 30.0f}},
      {"set roll", {-15.0f}, {}, {15.0f, 0.0f}},
      {"set roll range", {20.0f, -10.0f}, {}, {20.0f, 0.0f}},
      {"set range", {40.0f, 20.0f}, {40.0f, 40.0f}, {}},
      {"set scale range", {10.0f, 30.0f}, {10.0f, 30.0f}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    *callsE = DetectorModuleCalls();
    // execute() takes a pointer to non-const data, so the constant row is copied first.
    std::vector<float> argsL = c.args;
    EXPECT_TRUE(moduleL.canExecute(c.command));
    EXPECT_EQ(nullptr, moduleL.execute(c.command, argsL.data()));
    EXPECT_EQ(c.range, callsE->range);
    EXPECT_EQ(c.roll, callsE->roll);
  }
  // The switch is read at each call, so turning it off takes effect on the same module at once.
  moduleL.allowRollChangeE = false;
  float rollL = 15.0f;
  EXPECT_FALSE(moduleL.canExecute("set roll"));
  EXPECT_THAT(tarselThrownText<ert_Error>([&] { moduleL.execute("set roll", &rollL); }),
              ::testing::HasSubstr("no function matches command 'set roll'"));
  for (const char* offL : {"set pan range", "set tilt range", "set sensitivity", "set other"}) {
    EXPECT_FALSE(moduleL.canExecute(offL)) << offL;
  }
  // The module has a detector here, so the null argument is the only reason to fail.
  EXPECT_THAT(tarselThrownText<ert_Error>([&] { moduleL.execute("set range", nullptr); }),
              ::testing::HasSubstr("argument missing"));
  // "set range" needs no switch, so the command is accepted and fails only when the detector is
  // looked up.
  vde_DetectorModule emptyL;
  float rangeL[2] = {1.0f, 2.0f};
  EXPECT_THAT(tarselThrownText<ert_Error>([&] { emptyL.execute("set range", rangeL); }),
              ::testing::HasSubstr("detector is missing"));
}

TEST_F(DetectorModuleTest, ScanRegionIsCheckedAndPassedOn) {
  vde_DetectorModule moduleL = module({detectorModuleDet(0.0f, 0.5f)});
  // The region command reads int32 values, unlike the float arguments of the other commands.
  int32 regionL[4] = {1, 2, 30, 20};
  moduleL.execute("set region", regionL);
  // Only the x bounds are reversed (10 > 5); the y bounds are valid, so one bad axis is enough for
  // a refusal.
  int32 badL[4] = {10, 10, 5, 20};
  EXPECT_THAT(tarselThrownText<ert_Error>([&] { moduleL.execute("set region", badL); }),
              ::testing::HasSubstr("Invalid scan region: xMin = 10, yMin = 10, xMax = 5, yMax = 20"));
  moduleL.in(carrierE);
  // Still the first region: the refused command threw before it could store anything.
  EXPECT_EQ(1, callsE->region.x1());
  EXPECT_EQ(30, callsE->region.x2());
  // All bounds equal is a valid region and replaces the earlier one.
  int32 wholeL[4] = {0, 0, 0, 0};
  moduleL.execute("set region", wholeL);
  moduleL.in(carrierE);
  EXPECT_EQ(0, callsE->region.x2());
}

TEST_F(DetectorModuleTest, MissingOrWrongDetectorFails) {
  vde_DetectorModule emptyL;
  EXPECT_THAT(tarselThrownText<ert_Error>([&] { emptyL.in(carrierE); }),
              ::testing::HasSubstr("detector is missing"));
  vde_DetectorModule wrongL;
  // Any object can be attached; its class matters only when the module runs.
  wrongL.detectorE.assign(ebs_FloatArr());
  EXPECT_THAT(tarselThrownText<ert_Error>([&] { wrongL.in(carrierE); }),
              ::testing::HasSubstr("incorrect detector attached (ebs_FloatArr); must be vde_Detector"));
  // A stored module with such an object reads; running it names the class.
  for (const esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    vde_DetectorModule readL;
    // The wrong object has to survive the round trip in both forms, since the error must still
    // name its class.
    tarselReadValue(readL, tarselObjectBytes(wrongL, typeL), typeL);
    EXPECT_THAT(tarselThrownText<ert_Error>([&] { readL.in(carrierE); }),
                ::testing::HasSubstr("incorrect detector attached (ebs_FloatArr); must be vde_Detector"));
  }
}

TEST_F(DetectorModuleTest, StoredFormRoundTripsAndScanRegionLineIsOptional) {
  vde_DetectorModule moduleL;
  // Four different values, so that a mix-up of the edges would show; x2 is the third.
  moduleL.scanRegionE.set(1, 2, 3, 4);
  moduleL.allowRollChangeE = true;
  moduleL.allowSensitivityChangeE = true;
  moduleL.detectorE.clear();
  for (const esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytesL = tarselObjectBytes(moduleL, typeL);
    vde_DetectorModule readL;
    tarselReadValue(readL, bytesL, typeL);
    EXPECT_EQ(3, readL.scanRegionE.x2());
    EXPECT_TRUE(readL.allowRollChangeE);
    // The pan switch lies between two that are on, so a shift among the stored flags would be
    // noticed here.
    EXPECT_FALSE(readL.allowPanChangeE);
    EXPECT_TRUE(readL.allowSensitivityChangeE);
    // The binary form has no labelled line that could be cut out, so the rest applies to text
    // only.
    if (typeL != esm_IO_ASCII) continue;
    EXPECT_NE(std::string::npos, bytesL.find("allow sensitivity change = true"));
    std::string shortL = bytesL;
    const size_t atL = shortL.find("scan region =");
    // Removes the line together with its line break, so that the next label follows directly.
    shortL.erase(atL, shortL.find('\n', atL) + 1 - atL);
    vde_DetectorModule noRegionL;
    tarselReadValue(noRegionL, shortL, esm_IO_ASCII);
    // A new module has an empty region, and that is what must remain when the line is missing. The
    // switch after it shows that reading went on correctly past the gap.
    EXPECT_EQ(0, noRegionL.scanRegionE.x2());
    EXPECT_TRUE(noRegionL.allowRollChangeE);
  }
}

TEST(DetectorModuleBoxParamTest, BoxAboutTheNodes) {
  vde_BoxParam paramL;
  egp_SpatialGraph graphL;
  // Without nodes the box is all zeros.
  EXPECT_FLOAT_EQ(0.0f, paramL.box(graphL).xMax());
  // A single node has distance 0 from the mean, so the box shrinks to that point.
  graphL = vdeTestGraph({{0, 7.0f, 9.0f, 0.0f}});
  const ets_FloatRect oneL = paramL.box(graphL);
  EXPECT_FLOAT_EQ(7.0f, oneL.xMin());
  EXPECT_FLOAT_EQ(7.0f, oneL.xMax());
  EXPECT_FLOAT_EQ(9.0f, oneL.yMin());
  EXPECT_FLOAT_EQ(9.0f, oneL.vecMaxE.yE);
  graphL = vdeTestGraph({{0, 0.0f, 0.0f, 0.0f}, {1, 4.0f, 0.0f, 0.0f}});  // r = 2
  // Radius 2 times scale 2 is 4. The centre moves from x = 2 by 0.5 · 4 to 4, the width is 4 · 2 =
  // 8 and the height 4 / 2 = 2, so the box runs from (0, -1) to (8, 1).
  paramL.scaleE = 2.0f;
  paramL.aspectRatioE = 2.0f;
  paramL.offsetE = ets_Float2DVec(0.5f, 0.0f);
  const ets_FloatRect boxL = paramL.box(graphL);  // centre (4, 0), 8 by 2
  EXPECT_FLOAT_EQ(0.0f, boxL.xMin());
  EXPECT_FLOAT_EQ(8.0f, boxL.xMax());
  EXPECT_FLOAT_EQ(-1.0f, boxL.yMin());
  const std::string textL = tarselObjectBytes(paramL, esm_IO_ASCII);
  // The padding after the label is part of the written text, while reading passes the label
  // without it.
  EXPECT_NE(std::string::npos, textL.find("scale =        2"));
  vde_BoxParam readL;
  tarselReadValue(readL, textL, esm_IO_ASCII);
  EXPECT_FLOAT_EQ(2.0f, readL.aspectRatioE);
  EXPECT_FLOAT_EQ(0.5f, readL.offsetE.xE);
}

}  // namespace
