/*
 * Runs the single-object tracker, the multi-object tracker and the single track on scripted
 * doubles, so each test decides what is found, how the flow moves it and how sure the revisor is.
 * The doubles are locals of the set-up code, and the script that their copies share is the link
 * that remains once they are gone. A test changes the script between frames, calls process with
 * chosen time stamps, and then reads the records and the script's counters. The image content
 * plays no part, since the doubles ignore it. The storage tests write an object as text and as
 * binary, read it into a fresh one and damage the text on purpose.
 */
#include "tarsel_legacy/modules/tracker/vtr_stdtracker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/detector/vde_detectormodule.h"
#include "tarsel_legacy/modules/tracker/vtr_multitracker.h"
#include "tarsel_legacy/modules/tracker/vtr_testsupport.h"

namespace {

// The tracker gets a detector, a flow and a revisor but no filter, so positions come out
// unsmoothed and setSmoothness has nobody to take its value.
class StdTrackerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VtrDetectorDouble detectorL;
    detectorE = detectorL.scriptE;
    trackerE.detectorE.assign(detectorL);
    VtrFlowDouble flowL;
    flowE = flowL.scriptE;
    trackerE.flowE.assign(flowL);
    VtrRevisorDouble revisorL;
    revisorE = revisorL.scriptE;
    trackerE.revisorE.assign(revisorL);
  }
  // Each call hands in the same infoE, so a frame without an object has to empty what the frame
  // before it left there.
  int32 frame(double stampA) { return trackerE.process(imageE, stampA, infoE); }

  vtr_StdTracker trackerE;
  eim_ByteImage imageE{16, 16};
  vde_TrackInfoArr infoE;
  std::shared_ptr<VtrDetectorScript> detectorE;
  std::shared_ptr<VtrFlowScript> flowE;
  std::shared_ptr<VtrRevisorScript> revisorE;
};

TEST_F(StdTrackerTest, NegativeStampsAdvanceOneFramePeriodAndBackwardStampsReset) {
  detectorE->dets = {vtrTestDet(20, 30, 0.8f)};
  for (int32 k = 1; k <= 3; ++k) {
    EXPECT_EQ(1, frame(-1.0));
    EXPECT_DOUBLE_EQ(k / 30.0, trackerE.currentTime());
  }
  // Equal ends make the interval 10 whatever the quality is. The stamps 5.0 and 5.1 then lie
  // inside it, and a scan at 4.0 can only come from the reset that the step back from 5.1 causes.
  trackerE.detectionIntervalE = vtr_Range(10.0f, 10.0f);
  trackerE.revisionIntervalE = vtr_Range(10.0f, 10.0f);
  EXPECT_EQ(1, frame(5.0));
  const int32 scansL = detectorE->scans;
  EXPECT_EQ(1, frame(5.1));
  EXPECT_EQ(scansL, detectorE->scans);  // tracked by the flow, no detection
  EXPECT_EQ(1, frame(4.0));             // backward: reset, so detect at once
  EXPECT_EQ(scansL + 1, detectorE->scans);
  EXPECT_DOUBLE_EQ(4.0, trackerE.currentTime());
}

TEST_F(StdTrackerTest, NothingFoundEmptiesTheRecordsAndDetectsAgain) {
  detectorE->dets = {vtrTestDet(20, 30, 0.8f)};
  EXPECT_EQ(1, frame(0.0));
  ASSERT_EQ(1, infoE.size());
  EXPECT_EQ(0, infoE[0].idE);
  EXPECT_FLOAT_EQ(0.8f, infoE[0].confE);
  EXPECT_FLOAT_EQ(20.0f, infoE[0].graphE.position(0).xE);
  detectorE->dets.clear();
  // The flow still answers its default confidence of 1.0, so it is the revisor's 0 together with
  // the empty scan that loses the object.
  revisorE->conf = 0.0f;
  EXPECT_EQ(0, frame(1.0));
  EXPECT_EQ(0, infoE.size());
  EXPECT_DOUBLE_EQ(0.0, trackerE.confidence());
  const int32 scansL = detectorE->scans;
  // Just 0.01 after the last scan another one is made, because a lost object is searched for
  // without waiting for the interval.
  EXPECT_EQ(0, frame(1.01));
  EXPECT_EQ(scansL + 1, detectorE->scans);
  // Candidates with a negative activity are no face.
  detectorE->dets = {vtrTestDet(1, 1, -0.3f)};
  EXPECT_EQ(0, frame(1.02));
}

// The script records what the detector was told. The sensitivity that arrives is the set value
// plus the offset, 0.5 + 0.25 = 0.75, while the ranges arrive unchanged.
TEST_F(StdTrackerTest, DetectionGetsTheSearchSettings) {
  trackerE.setRange(20.0f, 80.0f);
  trackerE.setRollRange(-15.0f, 30.0f);
  trackerE.setPanRange(-10.0f, 20.0f);
  trackerE.setTiltRange(-5.0f, 10.0f);
  trackerE.setSensitivity(0.5f);
  trackerE.detectorSensitivityOffsetE = 0.25f;
  frame(0.0);
  EXPECT_EQ((std::vector<float>{20, 80}), detectorE->range);
  EXPECT_EQ((std::vector<float>{-15, 30}), detectorE->roll);
  EXPECT_EQ((std::vector<float>{-10, 20}), detectorE->pan);
  EXPECT_EQ((std::vector<float>{-5, 10}), detectorE->tilt);
  EXPECT_FLOAT_EQ(0.75f, detectorE->sensitivity);
}

// Both ends of 0.0 ... 1.0 are allowed, and 0.0001 beyond either end throws. The return value is a
// separate matter: it tells whether something took the value, not whether it was in range.
TEST_F(StdTrackerTest, RangeChecksOfQualityAndSmoothness) {
  vtr_MultiTracker multiL;
  for (const float v : {0.0f, 1.0f}) {
    EXPECT_TRUE(trackerE.setQuality(v));
    EXPECT_FALSE(trackerE.setSmoothness(v));  // no filter set
    EXPECT_TRUE(multiL.setQuality(v));
    EXPECT_FALSE(multiL.setSmoothness(v));
  }
  for (const float v : {1.0001f, -0.0001f}) {
    EXPECT_THAT(tarselThrownText<ert_Error>([&] { trackerE.setQuality(v); }),
                ::testing::HasSubstr("bool vtr_StdTracker::setQuality( float qualityA ):\nquality out "
                                     "of range (allowed range is 0.0 ... 1.0)"));
    EXPECT_THAT(tarselThrownText<ert_Error>([&] { trackerE.setSmoothness(v); }),
                ::testing::HasSubstr("smoothness out of range"));
    EXPECT_THAT(tarselThrownText<ert_Error>([&] { multiL.setQuality(v); }),
                ::testing::HasSubstr("bool vtr_MultiTracker::setQuality( float qualityA )"));
    EXPECT_THAT(tarselThrownText<ert_Error>([&] { multiL.setSmoothness(v); }),
                ::testing::HasSubstr("bool vtr_MultiTracker::setSmoothness( float smoothnessA )"));
  }
}

TEST_F(StdTrackerTest, WithoutDetectorNothingAndWrongDetectorFails) {
  vtr_StdTracker emptyL;
  // Two records are put in beforehand to show that a tracker without a detector returns early and
  // leaves the caller's array as it was.
  infoE.size(2);
  EXPECT_EQ(0, emptyL.process(imageE, 0.0, infoE));
  EXPECT_EQ(2, infoE.size());
  // The reference accepts an object of a foreign class; the class is checked when a frame is
  // processed, and the message names the class found.
  emptyL.detectorE.assign(eim_ByteImage(2, 2));
  EXPECT_THAT(tarselThrownText<ert_Error>([&] { emptyL.process(imageE, 0.0, infoE); }),
              ::testing::HasSubstr("wrong detector (eim_ByteImage) attached"));
}

TEST_F(StdTrackerTest, StoredFormsRoundTrip) {
  trackerE.regionE = ets_IntRect(1, 2, 30, 40);
  trackerE.detectionIntervalE = vtr_Range(0.5f, 2.0f);
  trackerE.frameRateE = 25.0f;
  // The doubles bring no reading or writing of their own, so the references are emptied and the
  // stored form holds plain values only.
  trackerE.detectorE.clear();
  trackerE.flowE.clear();
  trackerE.revisorE.clear();
  for (const esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytesL = tarselObjectBytes(trackerE, typeL);
    vtr_StdTracker readL;
    tarselReadValue(readL, bytesL, typeL);
    EXPECT_EQ(30, readL.regionE.x2());
    EXPECT_FLOAT_EQ(2.0f, readL.detectionIntervalE.maxE);
    EXPECT_FLOAT_EQ(25.0f, readL.frameRateE);
    if (typeL != esm_IO_ASCII) continue;
    EXPECT_NE(std::string::npos, bytesL.find("detector sensitivity offset = 0"));
    EXPECT_NE(std::string::npos, bytesL.find("frame rate =          25"));
    // Cuts the whole region line including its newline, so that the next label follows directly.
    // The reader must then keep the 9 that keptL was given, not fall back to a default or take the
    // stored 30.
    std::string noRegionL = bytesL;
    const size_t atL = noRegionL.find("region =");
    noRegionL.erase(atL, noRegionL.find('\n', atL) + 1 - atL);
    vtr_StdTracker keptL;
    keptL.regionE = ets_IntRect(5, 5, 9, 9);
    tarselReadValue(keptL, noRegionL, esm_IO_ASCII);
    EXPECT_EQ(9, keptL.regionE.x2());
    // One wrong letter in a label of the same length is refused; unlike the region, this label may
    // not be missing.
    std::string misspeltL = bytesL;
    misspeltL.replace(misspeltL.find("quality ="), 9, "qualiti =");
    EXPECT_THROW(tarselReadValue(keptL, misspeltL, esm_IO_ASCII), ert_Error);
    // Both texts are six characters long, so the label and its equals sign are gone while the rest
    // of the line stays.
    std::string wrongL = bytesL;
    wrongL.replace(wrongL.find("flow ="), 6, "filter");
    EXPECT_THROW(tarselReadValue(keptL, wrongL, esm_IO_ASCII), ert_Error);
  }
}

TEST(StdTrackerRangeTest, ShortAndFullFormsReadAtAParameter) {
  vtr_Range rangeL;
  tarselReadValue(rangeL, "[ 0.2, 0.8 ]", esm_IO_ASCII);
  EXPECT_FLOAT_EQ(0.2f, rangeL.minE);
  EXPECT_FLOAT_EQ(0.8f, rangeL.maxE);
  // The parameter runs from the maximum down to the minimum: 0.8 - 0.25 * (0.8 - 0.2) = 0.65.
  // Hence 0 gives 0.8 and 1 gives 0.2.
  EXPECT_FLOAT_EQ(0.65f, rangeL.at(0.25f));
  EXPECT_FLOAT_EQ(0.8f, rangeL.at(0.0f));
  EXPECT_FLOAT_EQ(0.2f, rangeL.at(1.0f));
  for (const esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    vtr_Range readL;
    tarselReadValue(readL, tarselObjectBytes(rangeL, typeL), typeL);
    EXPECT_TRUE(readL == rangeL);
  }
  // The separator has to be a comma.
  EXPECT_THROW(tarselReadValue(rangeL, "[ 0.2; 0.8 ]", esm_IO_ASCII), ert_Error);
}

// The prototype track carries the flow and the revisor, and the tracks for found faces are made
// from it. Its revision interval of 100 is far longer than any test runs, so the flow and the
// detector alone decide the outcome.
class MultiTrackerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VtrDetectorDouble detectorL;
    detectorE = detectorL.scriptE;
    trackerE.detectorE.assign(detectorL);
    vtr_StdTrack trackL;
    VtrFlowDouble flowL;
    flowE = flowL.scriptE;
    trackL.flowE.assign(flowL);
    VtrRevisorDouble revisorL;
    trackL.revisorE.assign(revisorL);
    trackL.revisionIntervalE = vtr_Range(100.0f, 100.0f);
    trackerE.trackE.assign(trackL);
    trackerE.matchGraphSimThrE = 0.3f;
    trackerE.identityGraphSimThrE = 0.9f;
  }
  int32 frame(double stampA) { return trackerE.process(imageE, stampA, infoE); }

  vtr_MultiTracker trackerE;
  eim_ByteImage imageE{16, 16};
  vde_TrackInfoArr infoE;
  std::shared_ptr<VtrDetectorScript> detectorE;
  std::shared_ptr<VtrFlowScript> flowE;
};

TEST_F(MultiTrackerTest, NewFacesGetIdsInDetectionOrder) {
  detectorE->dets = {vtrTestDet(10, 10, 0.5f), vtrTestDet(60, 10, 0.9f)};
  EXPECT_EQ(2, frame(0.0));
  ASSERT_EQ(2, infoE.size());
  EXPECT_EQ(0, infoE[0].idE);
  EXPECT_FLOAT_EQ(10.0f, infoE[0].graphE.position(0).xE);
  EXPECT_EQ(1, infoE[1].idE);
  EXPECT_FLOAT_EQ(0.9f, infoE[1].confE);
  // Followed, then found again: the same ids, no duplicate.
  trackerE.detectionIntervalE = vtr_Range(1.0f, 1.0f);
  // The faces come back in reverse order and moved by 1, so equal ids can only come from matching
  // by position. At 0.5 the interval of 1.0 since the scan at 0.0 has not passed; at 2.0 it has.
  detectorE->dets = {vtrTestDet(61, 10, 0.9f), vtrTestDet(11, 10, 0.5f)};
  EXPECT_EQ(2, frame(0.5));
  EXPECT_EQ(2, frame(2.0));
  EXPECT_EQ(0, infoE[0].idE);
  EXPECT_EQ(1, infoE[1].idE);
  // The reset drops the tracks and starts the ids from 0 again.
  trackerE.reset();
  EXPECT_EQ(2, frame(0.0));
  EXPECT_EQ(0, infoE[0].idE);
}

TEST_F(MultiTrackerTest, TwoDetectionsOnOneTrackLeaveNoDuplicate) {
  detectorE->dets = {vtrTestDet(10, 10, 0.5f)};
  EXPECT_EQ(1, frame(0.0));
  // Both lie within half a unit of the face followed at 10, which stays in place because the
  // flow's shift is zero.
  detectorE->dets = {vtrTestDet(10.5f, 10, 0.6f), vtrTestDet(10.2f, 10, 0.7f)};
  EXPECT_EQ(1, frame(0.1));  // the second starts a track that is removed again
  ASSERT_EQ(1, infoE.size());
  EXPECT_EQ(0, infoE[0].idE);
  EXPECT_EQ(1, trackerE.trackCount());
  // The id it took is not given again.
  detectorE->dets = {vtrTestDet(10, 10, 0.5f), vtrTestDet(80, 80, 0.5f)};
  frame(0.2);
  ASSERT_EQ(2, infoE.size());
  // Id 0 is the face still followed and 1 was used up by the removed track, so the face at (80,
  // 80) gets 2.
  EXPECT_EQ(2, infoE[1].idE);
}

// Negative activities start no track, yet they are reported with the id -1 and counted in the
// return value. The single-object tracker answers 0 in the same case.
TEST_F(MultiTrackerTest, WithoutTracksTheCandidatesAreReportedAndCounted) {
  EXPECT_EQ(0, frame(0.0));
  EXPECT_EQ(0, infoE.size());
  detectorE->dets = {vtrTestDet(1, 1, -0.5f), vtrTestDet(30, 1, -0.7f)};
  EXPECT_EQ(2, frame(0.1));
  ASSERT_EQ(2, infoE.size());
  EXPECT_EQ(-1, infoE[0].idE);
  EXPECT_FLOAT_EQ(-0.7f, infoE[1].confE);
  EXPECT_EQ(0, trackerE.trackCount());
}

TEST_F(MultiTrackerTest, BlindRegionsHideFollowedFacesAndKeepUnmatchedTracks) {
  // The double has to answer true to reset before the tracker hands it any blind regions.
  detectorE->resetAnswer = true;
  trackerE.blindRegionE.assign(vde_BoxParam());
  detectorE->dets = {vtrTestDet(10, 10, 0.5f)};
  EXPECT_EQ(1, frame(0.0));
  // No face was followed before the first scan, so there was nothing to hide.
  EXPECT_TRUE(detectorE->blinds.empty());
  detectorE->dets.clear();
  EXPECT_EQ(1, frame(0.1));  // not found again, but kept: its box was blind
  ASSERT_EQ(1u, detectorE->blinds.size());
  EXPECT_GT(detectorE->blinds[0].x2(), detectorE->blinds[0].x1());
  trackerE.blindRegionE.clear();
  EXPECT_EQ(0, frame(0.2));  // without blinds an unmatched track goes
}

TEST_F(MultiTrackerTest, MissingPrototypeFailsWhenATrackIsNeeded) {
  trackerE.trackE.clear();
  // The prototype is needed only when a detection has to become a track, so a frame that finds
  // nothing passes without one.
  EXPECT_EQ(0, frame(0.0));
  detectorE->dets = {vtrTestDet(10, 10, 0.5f)};
  EXPECT_THAT(tarselThrownText<ert_Error>([&] { frame(0.1); }),
              ::testing::HasSubstr("no prototype track"));
}

TEST_F(MultiTrackerTest, StoredFormsRoundTrip) {
  trackerE.detectorE.clear();
  trackerE.blindRegionE.assign(vde_BoxParam());
  // Only the tracker's own field is set and the prototype is left alone, so the 0.25 seen in the
  // read track was handed on by the tracker.
  trackerE.qualityE = 0.25f;
  // The cast relies on SetUp having assigned a vtr_StdTrack as the prototype.
  auto& prototypeL = static_cast<vtr_StdTrack&>(*trackerE.trackE.ptrE);
  prototypeL.flowE.clear();
  prototypeL.revisorE.clear();
  for (const esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytesL = tarselObjectBytes(trackerE, typeL);
    vtr_MultiTracker readL;
    tarselReadValue(readL, bytesL, typeL);
    EXPECT_FLOAT_EQ(0.9f, readL.identityGraphSimThrE);
    EXPECT_FALSE(readL.blindRegionE.empty());
    const auto& trackL = static_cast<const vtr_StdTrack&>(*readL.trackE.ptrE);
    EXPECT_FLOAT_EQ(0.25f, trackL.qualityE);  // passed on after reading
    EXPECT_FLOAT_EQ(100.0f, trackL.revisionIntervalE.maxE);
  }
}

TEST(StdTrackTest, InitNeedsARevisorAndProcessADetector) {
  vtr_StdTrack trackL;
  const eim_ByteImage imageL(8, 8);
  EXPECT_THAT(tarselThrownText<ert_Error>(
                  [&] { trackL.init(nullptr, imageL, vtrTestFace(0, 0), 1.0f, 0.0, 3); }),
              ::testing::HasSubstr("idA ):\nno revisor\n"));
  // No detector has been given to this track, which is the first thing the frame asks for.
  EXPECT_THAT(tarselThrownText<ert_Error>([&] { trackL.process(imageL, 0.0); }),
              ::testing::HasSubstr("float vtr_StdTrack::process( const eim_Image& imageA, double "
                                   "timeA ):\nno detector pointer set"));
}

TEST(StdTrackTest, FlowRevisionAndInjection) {
  vtr_StdTrack trackL;
  VtrFlowDouble flowL;
  // The flow moves along x and the revisor along y, so the graph shows which of the two has run.
  flowL.scriptE->shift = ets_Float3DVec(2, 0, 0);
  flowL.scriptE->conf = 0.5f;
  trackL.flowE.assign(flowL);
  VtrRevisorDouble revisorL;
  revisorL.scriptE->shift = ets_Float3DVec(0, 3, 0);
  revisorL.scriptE->conf = 0.7f;
  trackL.revisorE.assign(revisorL);
  trackL.revisionIntervalE = vtr_Range(1.0f, 1.0f);
  // With a threshold this close to 1, only a practically identical graph counts as the same one
  // when a measurement is injected.
  trackL.graphSimThrE = vtr_Range(0.999f, 0.999f);
  VtrDetectorDouble detectorL;
  const eim_ByteImage imageL(8, 8);
  trackL.init(&detectorL, imageL, vtrTestFace(0, 0), 0.8f, 0.0, 3);
  EXPECT_EQ(&detectorL, revisorL.scriptE->detector);
  EXPECT_EQ(1, flowL.scriptE->inits);
  EXPECT_FLOAT_EQ(0.4f, trackL.process(imageL, 0.5));  // flow only: 0.5 · 0.8
  EXPECT_FLOAT_EQ(2.0f, trackL.graph().position(0).xE);
  EXPECT_EQ(0, revisorL.scriptE->calls);
  // 1.6 has passed since the start at 0.0, more than the interval of 1.0. The revisor's 0.7
  // replaces the flow's confidence, and the flow is started again on the revised graph, hence the
  // second init.
  EXPECT_FLOAT_EQ(0.7f, trackL.process(imageL, 1.6));  // revision due
  EXPECT_FLOAT_EQ(3.0f, trackL.graph().position(0).yE);
  EXPECT_EQ(2, flowL.scriptE->inits);
  EXPECT_EQ(3, trackL.trackInfo().idE);
  // An injection of an equal graph is ignored; a different one is taken.
  trackL.inject(imageL, trackL.graph(), 0.1f, 1.7);
  EXPECT_FLOAT_EQ(0.7f, trackL.confidence());
  // A face 40 further along x falls below the threshold, so its graph and its confidence of 0.9
  // both replace the track's own.
  trackL.inject(imageL, vtrTestFace(40, 0), 0.9f, 1.7);
  EXPECT_FLOAT_EQ(0.9f, trackL.confidence());
  EXPECT_FLOAT_EQ(40.0f, trackL.graph().position(0).xE);
  for (const esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    trackL.flowE.clear();
    trackL.revisorE.clear();
    std::string bytesL = tarselObjectBytes(trackL, typeL);
    vtr_StdTrack readL;
    tarselReadValue(readL, bytesL, typeL);
    EXPECT_FLOAT_EQ(0.999f, readL.graphSimThrE.minE);
    EXPECT_FLOAT_EQ(1.0f, readL.revisionIntervalE.maxE);
    if (typeL != esm_IO_BINARY) continue;
    // The old binary form: version 1.00 and a second version number.
    const size_t atL = bytesL.find(std::string("\x65\x00\x00\x00", 4));
    ASSERT_NE(std::string::npos, atL);
    bytesL.replace(atL, 4, std::string("\x64\x00\x00\x00\x64\x00\x00\x00", 8));
    vtr_StdTrack oldL;
    tarselReadValue(oldL, bytesL, typeL);
    EXPECT_FLOAT_EQ(1.0f, oldL.revisionIntervalE.maxE);
  }
}

}  // namespace
