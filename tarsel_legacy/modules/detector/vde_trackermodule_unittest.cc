/*
 * Checks the tracker module against a double that reports a fixed list of tracks and records what
 * it is told. The fixture builds a carrier with a byte image and a module around the double; tests
 * then drive in, out and execute and compare the carrier's items or the recorded calls. The
 * recorder is held by shared pointer, so the fixture can read it whichever copy of the double the
 * module runs. Further tests cover error texts and the stored forms of the module and of a track
 * array.
 */
#include "tarsel_legacy/modules/detector/vde_trackermodule.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_doubleobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intobj.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/detector/vde_testsupport.h"
#include "tarsel_legacy/modules/processing/epi_types.h"

namespace {

// What the tracker double was told.
struct TrackerModuleCalls {
  std::vector<double> stamps;
  // Grows with each setter call, whereas args below holds the values of the latest call only.
  std::vector<std::string> setters;
  std::vector<float> args;
  ets_IntRect region;
};

// Reports a set list of tracks on every frame.
class TrackerModuleDouble : public vde_Tracker {
 public:
  explicit TrackerModuleDouble(std::vector<vde_TrackInfo> tracksA)
      : tracksE(std::move(tracksA)), callsE(std::make_shared<TrackerModuleCalls>()) {}
  // Copies share the recorder instead of getting a fresh one; otherwise calls made on a clone
  // would never show up in the fixture's callsE.
  TrackerModuleDouble(const TrackerModuleDouble& otherA)
      : ert_RefCounted(), vde_Tracker(), tracksE(otherA.tracksE), callsE(otherA.callsE) {}
  ebs_ObjectPtr clone() const override {
    ebs_ObjectPtr ptrL;
    ptrL.adoptNew(new TrackerModuleDouble(*this));
    return ptrL;
  }
  void reset() override {}
  int32 process(const eim_Image&, double timeStampA, vde_TrackInfoArr& infoArrA) const override {
    callsE->stamps.push_back(timeStampA);
    // Sizing the array to the list makes the count right whatever the caller's array held before,
    // and an empty list gives 0 records.
    infoArrA.size(static_cast<int32>(tracksE.size()));
    for (size_t i = 0; i < tracksE.size(); ++i) infoArrA[static_cast<int32>(i)] = tracksE[i];
    return infoArrA.size();
  }
  bool setRegion(const ets_IntRect& rA) override {
    callsE->setters.push_back("region");
    callsE->region = rA;
    return true;
  }
  bool setRange(float aA, float bA) override { return note("range", {aA, bA}); }
  bool setRollRange(float aA, float bA) override { return note("roll", {aA, bA}); }
  bool setPanRange(float aA, float bA) override { return note("pan", {aA, bA}); }
  bool setTiltRange(float aA, float bA) override { return note("tilt", {aA, bA}); }
  bool setSensitivity(float aA) override { return note("sensitivity", {aA}); }
  bool setSmoothness(float aA) override { return note("smoothness", {aA}); }
  bool setQuality(float aA) override { return note("quality", {aA}); }

  std::vector<vde_TrackInfo> tracksE;
  std::shared_ptr<TrackerModuleCalls> callsE;

 private:
  // Shared by the setters that take floats; setRegion records its rectangle itself because it does
  // not fit the float list.
  bool note(const char* nameA, std::vector<float> argsA) const {
    callsE->setters.push_back(nameA);
    callsE->args = std::move(argsA);
    return true;
  }
};

// Builds a track with two nodes 4 apart on the x axis, which makes the expected box easy to work
// out: for xA = 1 the nodes lie at 1 and 5, their mean is 3 and the box runs from 2 to 4.
vde_TrackInfo trackerModuleTrack(float xA, int32 idA, float confA) {
  return vde_TrackInfo(vdeTestGraph({{0, xA, 0.0f, 0.0f}, {1, xA + 4.0f, 0.0f, 0.0f}}), idA, confA);
}

class TrackerModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vde_init();
    carrierE.set(epi_MAIN_BYTE_IMAGE, eim_ByteImage(32, 24));
    // The input starts out approved, so a false answer after out shows that the module cleared the
    // flag and did not merely leave it unset.
    carrierE.approved(true);
  }
  vde_TrackerModule module(std::vector<vde_TrackInfo> tracksA) {
    TrackerModuleDouble doubleL(std::move(tracksA));
    // Taken before the local double goes out of scope. A later call of module() points callsE at
    // the new double's recorder, so a test has to finish with one module before it builds the
    // next.
    callsE = doubleL.callsE;
    vde_TrackerModule moduleL;
    moduleL.trackerE.assign(doubleL);
    return moduleL;
  }
  epi_CommonDCR carrierE;
  std::shared_ptr<TrackerModuleCalls> callsE;
};

TEST_F(TrackerModuleTest, HandsTracksOutInTrackerOrderThenClearsApproval) {
  struct Case {
    const char* name;
    std::vector<vde_TrackInfo> tracks;
    std::vector<std::pair<float, bool>> outs;  // confidence, approved
  };
  // The expected pairs follow (conf + 1) / 2 and conf > 0: -0.4 gives 0.3, 0 gives 0.5 without
  // approval, and 0.6 gives 0.8 with it. The last case mixes high and low values to show that
  // tracks are neither sorted nor filtered by confidence, as the one at -1 still comes out.
  const Case cases[] = {
      {"no tracks", {}, {}},
      {"conf -0.4 and 0", {trackerModuleTrack(1, 3, -0.4f), trackerModuleTrack(2, 4, 0.0f)},
       {{0.3f, false}, {0.5f, false}}},
      {"three tracks",
       {trackerModuleTrack(1, 7, 0.6f), trackerModuleTrack(2, 8, -1.0f), trackerModuleTrack(3, 9, 1.0f)},
       {{0.8f, true}, {0.0f, false}, {1.0f, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vde_TrackerModule moduleL = module(c.tracks);
    moduleL.in(carrierE);
    // Calls out exactly once per track, so that the call after the loop is the first one past the
    // end. In the case without tracks that is the very first out.
    for (size_t k = 0; k < c.outs.size(); ++k) {
      epi_CommonDCR outL = moduleL.out();
      EXPECT_FLOAT_EQ(c.outs[k].first, outL.confidence());
      EXPECT_EQ(c.outs[k].second, outL.approved());
      const egp_SpatialGraph& graphL = outL.spatialGraph(epi_MAIN_SPATIAL_GRAPH);
      ASSERT_EQ(2, graphL.size());
      EXPECT_FLOAT_EQ(c.tracks[k].graphE.position(0).xE, graphL.position(0).xE);
      EXPECT_EQ(2, outL.spatialGraph(epi_TOOLKIT_GRAPH).size());
      EXPECT_EQ(c.tracks[k].idE, static_cast<const ebs_IntObj&>(outL.get(epi_TRACK_ID)).valueE);
      // Two nodes 4 apart: r = 2 about their mean.
      const auto& boxL = static_cast<const ets_FloatRect&>(outL.get(epi_TOOLKIT_BOUNDING_BOX));
      // The left edge is the mean minus half the box width, x + 2 - 1, using the default box
      // parameters.
      EXPECT_FLOAT_EQ(c.tracks[k].graphE.position(0).xE + 1.0f, boxL.xMin());
      EXPECT_FLOAT_EQ(2.0f, boxL.xMax() - boxL.xMin());
      ebs_FloatArr poseL;
      poseL = outL.get(epi_POSE_INFO);
      ASSERT_EQ(3, poseL.size());
      EXPECT_FLOAT_EQ(0.0f, poseL[2]);
    }
    epi_CommonDCR lastL = moduleL.out();
    EXPECT_FALSE(lastL.approved());
    EXPECT_FLOAT_EQ(0.0f, lastL.confidence());
  }
}

TEST_F(TrackerModuleTest, TimeStampIsTheAcquisitionTimeOrMinusOne) {
  // An empty track list is enough, since the tracker is still called once per in. The first
  // carrier has no acquisition time and the second has 2.5, so the recorded order matters.
  vde_TrackerModule moduleL = module({});
  moduleL.in(carrierE);
  carrierE.set(epi_ACQUISITION_TIME, ebs_DoubleObj(2.5));
  moduleL.in(carrierE);
  EXPECT_EQ((std::vector<double>{-1.0, 2.5}), callsE->stamps);
}

TEST_F(TrackerModuleTest, CommandsReachTheTrackerWhenTheirSwitchIsOn) {
  vde_TrackerModule moduleL = module({});
  struct Case {
    const char* command;
    // The switch that guards the command, as a pointer to member; null for the scale range
    // commands, which work without one.
    bool vde_TrackerModule::*allow;
    std::vector<float> in;
    const char* setter;
    std::vector<float> out;
  };
  // The rows include reversed pairs: 40, 20 has its upper bound raised to 40, and 20, -10 ends
  // with width 0. For roll, pan and tilt the second expected value is a width, so -5, 5 turns into
  // -5, 10.
  const Case cases[] = {
      {"set range", nullptr, {40, 20}, "range", {40, 40}},
      {"set scale range", nullptr, {10, 30}, "range", {10, 30}},
      {"set roll", &vde_TrackerModule::allowRollChangeE, {15}, "roll", {-15, 30}},
      {"set roll range", &vde_TrackerModule::allowRollChangeE, {20, -10}, "roll", {20, 0}},
      {"set pan range", &vde_TrackerModule::allowPanChangeE, {-10, 30}, "pan", {-10, 40}},
      {"set tilt range", &vde_TrackerModule::allowTiltChangeE, {-5, 5}, "tilt", {-5, 10}},
      {"set sensitivity", &vde_TrackerModule::allowSensitivityChangeE, {0.5f}, "sensitivity", {0.5f}},
      {"set smoothness", &vde_TrackerModule::allowSmoothnessChangeE, {0.25f}, "smoothness", {0.25f}},
      {"set quality", &vde_TrackerModule::allowQualityChangeE, {0.75f}, "quality", {0.75f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    std::vector<float> argsL = c.in;
    // The refusal is tried only while the switch is still off. "set roll" turns on the switch it
    // shares with "set roll range", so the later row skips this part and goes straight to the
    // accepted call.
    if (c.allow != nullptr && !(moduleL.*(c.allow))) {
      EXPECT_FALSE(moduleL.canExecute(c.command));
      EXPECT_THAT(tarselThrownText<ert_Error>([&] { moduleL.execute(c.command, argsL.data()); }),
                  ::testing::HasSubstr(std::string("no function matches command '") + c.command));
      moduleL.*(c.allow) = true;
    }
    *callsE = TrackerModuleCalls();
    EXPECT_TRUE(moduleL.canExecute(c.command));
    EXPECT_EQ(nullptr, moduleL.execute(c.command, argsL.data()));
    // Comparing the whole list, on a recorder emptied just before, shows that one setter was
    // called once and no other was touched.
    EXPECT_EQ(std::vector<std::string>{c.setter}, callsE->setters);
    EXPECT_EQ(c.out, callsE->args);
  }
  EXPECT_FALSE(moduleL.canExecute("set other"));
  vde_TrackerModule emptyL;
  // A real argument is passed so that the missing tracker causes the error; a null pointer would
  // be refused earlier with a different text.
  float rangeL[2] = {1.0f, 2.0f};
  EXPECT_THAT(tarselThrownText<ert_Error>([&] { emptyL.execute("set range", rangeL); }),
              ::testing::HasSubstr("detector is missing"));
}

TEST_F(TrackerModuleTest, SetRegionNeedsItsSwitchAndAnOrderedRectangle) {
  vde_TrackerModule moduleL = module({});
  // The same all-zero rectangle is used twice: it is refused while the switch is off and accepted
  // afterwards, because equal edges count as ordered.
  int32 zeroL[4] = {0, 0, 0, 0};
  EXPECT_THAT(tarselThrownText<ert_Error>([&] { moduleL.execute("set region", zeroL); }),
              ::testing::HasSubstr("no function matches command 'set region'"));
  moduleL.allowRegionChangeE = true;
  moduleL.execute("set region", zeroL);
  EXPECT_EQ(std::vector<std::string>{"region"}, callsE->setters);
  int32 regionL[4] = {1, 2, 30, 20};
  moduleL.execute("set region", regionL);
  // Shows that the third value arrives as the right edge, 30, and is not taken as a width added to
  // xMin.
  EXPECT_EQ(30, callsE->region.x2());
  // Only the x edges are reversed, 10 against 5, while y is in order, so one bad axis has to be
  // enough for the refusal.
  int32 badL[4] = {10, 10, 5, 20};
  callsE->setters.clear();
  EXPECT_THAT(tarselThrownText<ert_Error>([&] { moduleL.execute("set region", badL); }),
              ::testing::HasSubstr("Invalid scan region: xMin = 10, yMin = 10, xMax = 5, yMax = 20"));
  // The list was cleared before the bad call, so an empty list shows that the error came before
  // the tracker was reached.
  EXPECT_TRUE(callsE->setters.empty());
}

TEST_F(TrackerModuleTest, MissingOrWrongTrackerFails) {
  vde_TrackerModule emptyL;
  EXPECT_THAT(tarselThrownText<ert_Error>([&] { emptyL.in(carrierE); }),
              ::testing::HasSubstr("void vde_TrackerModule::inProcess() const:\ndetector is missing"));
  vde_TrackerModule wrongL;
  // A float array is a valid object for the reference but no tracker, so attaching it works and
  // the error appears only when the module runs.
  wrongL.trackerE.assign(ebs_FloatArr());
  EXPECT_THAT(tarselThrownText<ert_Error>([&] { wrongL.in(carrierE); }),
              ::testing::HasSubstr("incorrect tracker attached (ebs_FloatArr); must be vde_Tracker"));
}

TEST_F(TrackerModuleTest, StoredFormRoundTripsAndRefusesNewerVersions) {
  // Two of the switches are set and the others left off, so a value read into the wrong field
  // would show. No tracker is attached, so the empty reference goes through the stored form as
  // well.
  vde_TrackerModule moduleL;
  moduleL.allowRegionChangeE = true;
  moduleL.allowQualityChangeE = true;
  moduleL.boxParamE.scaleE = 2.5f;
  for (const esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytesL = tarselObjectBytes(moduleL, typeL);
    vde_TrackerModule readL;
    tarselReadValue(readL, bytesL, typeL);
    EXPECT_TRUE(readL.allowRegionChangeE);
    EXPECT_FALSE(readL.allowSmoothnessChangeE);
    EXPECT_TRUE(readL.allowQualityChangeE);
    EXPECT_FLOAT_EQ(2.5f, readL.boxParamE.scaleE);
    // The edits below search for readable labels, so they apply to the text form only.
    if (typeL != esm_IO_ASCII) continue;
    EXPECT_NE(std::string::npos, bytesL.find("allow smoothness change =  false"));
    std::string newerL = bytesL;
    const size_t atL = newerL.find("vde_TrackerModule version = 1.01");
    ASSERT_NE(std::string::npos, atL);
    // Old and new text are both 32 characters long, so nothing but the version changes; 1.02 is
    // read as 102, which is above the supported 101.
    newerL.replace(atL, 32, "vde_TrackerModule version = 1.02");
    vde_TrackerModule refusedL;
    EXPECT_THAT(tarselThrownText<ert_Error>([&] { tarselReadValue(refusedL, newerL, esm_IO_ASCII); }),
                ::testing::HasSubstr("newer than version number '101'"));
    std::string misspeltL = bytesL;
    // Changes one letter of a label within its 16 characters, to show that a wrong label stops the
    // read instead of being skipped.
    misspeltL.replace(misspeltL.find("allow pan change"), 16, "allow pen change");
    EXPECT_THROW(tarselReadValue(refusedL, misspeltL, esm_IO_ASCII), ert_Error);
  }
}

TEST(TrackerModuleInfoTest, RecordsRoundTrip) {
  vde_init();
  vde_TrackInfoArr arrL;
  arrL.size(2);
  arrL[0] = trackerModuleTrack(1.5f, 4, 0.25f);
  arrL[1] = trackerModuleTrack(-3.0f, 5, -0.5f);
  for (const esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    vde_TrackInfoArr readL;
    // Starts with more records than are stored, so the read has to shrink the array to 2 and
    // cannot just append or fill in place.
    readL.size(5);
    tarselReadValue(readL, tarselObjectBytes(arrL, typeL), typeL);
    ASSERT_EQ(2, readL.size());
    EXPECT_TRUE(readL[0] == arrL[0]);
    EXPECT_TRUE(readL[1] == arrL[1]);
    EXPECT_EQ(5, readL[1].idE);
  }
}

}  // namespace
