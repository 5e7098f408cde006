#include "platform/audio/soundserverlatency.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

using Change = SoundServerLatency::Change;

constexpr uint64_t kSecond = 1000000000ull;
constexpr uint32_t kRate = 48000, kPeriod = 480, kBuffer = 960;

TEST(SoundServerLatencyTest, AsksForTenMillisecondPeriods) {
  SoundServerLatency render(AudioFlow::kRender, kRate, kBuffer);
  const SoundServerLatency::Attributes asked = render.Asked();
  EXPECT_EQ(asked.target, kBuffer);
  EXPECT_EQ(asked.request, kPeriod / 2);
  EXPECT_EQ(asked.prebuffer, kPeriod);
  EXPECT_EQ(render.KeptFrames(), kBuffer);
  EXPECT_EQ(render.HiddenFrames(), 0u);
  EXPECT_EQ(render.Describe(asked),
            "a target of 20 ms, requests of 5 ms, 10 ms before it plays");

  SoundServerLatency capture(AudioFlow::kCapture, 16000, 3200);
  EXPECT_EQ(capture.Asked().target, 160u);
  EXPECT_EQ(capture.Describe(capture.Asked()), "fragments of 10 ms");
  // A microphone's latency is the server's: underruns are a speaker's.
  EXPECT_EQ(capture.OnUnderrun(kSecond), Change::kNone);
  EXPECT_EQ(capture.HiddenFrames(), 0u);
}

// Each run of underruns raises the latency a period, the first of a spell
// being the one worth a line; a minute without one lowers it a period, and
// each underrun starts the minute again. The clock is the caller's.
TEST(SoundServerLatencyTest, RaisedByUnderrunsAndLoweredAfterAQuietMinute) {
  SoundServerLatency latency(AudioFlow::kRender, kRate, kBuffer);
  struct Step {
    enum { kUnderrun, kTime } what;
    uint64_t at_ns;
    Change change;
    uint32_t kept;  // frames after it
  } steps[] = {
      {Step::kTime, 100 * kSecond, Change::kNone, kBuffer},
      {Step::kUnderrun, 100 * kSecond, Change::kRaised, kBuffer + kPeriod},
      {Step::kUnderrun, 100 * kSecond + kSecond / 2, Change::kRaisedAgain,
       kBuffer + 2 * kPeriod},
      {Step::kUnderrun, 101 * kSecond, Change::kRaisedAgain, kBuffer + 3 * kPeriod},
      // 59.9 s after the last underrun: not yet.
      {Step::kTime, 160 * kSecond + kSecond * 9 / 10, Change::kNone,
       kBuffer + 3 * kPeriod},
      {Step::kTime, 161 * kSecond, Change::kLowered, kBuffer + 2 * kPeriod},
      // The next step down waits a minute after the last one.
      {Step::kTime, 200 * kSecond, Change::kNone, kBuffer + 2 * kPeriod},
      {Step::kTime, 221 * kSecond, Change::kLowered, kBuffer + kPeriod},
      // Underruns again: a new spell, told again; the minute starts anew.
      {Step::kUnderrun, 230 * kSecond, Change::kRaised, kBuffer + 2 * kPeriod},
      {Step::kTime, 281 * kSecond, Change::kNone, kBuffer + 2 * kPeriod},
      {Step::kTime, 290 * kSecond, Change::kLowered, kBuffer + kPeriod},
      {Step::kTime, 350 * kSecond, Change::kLowered, kBuffer},
      // Never below the client's buffer.
      {Step::kTime, 500 * kSecond, Change::kNone, kBuffer},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << (s.what == Step::kUnderrun ? "underrun" : "time")
                                    << " at " << s.at_ns / 1e9 << " s");
    const Change change = s.what == Step::kUnderrun ? latency.OnUnderrun(s.at_ns)
                                                    : latency.OnTime(s.at_ns);
    EXPECT_EQ(change, s.change);
    EXPECT_EQ(latency.KeptFrames(), s.kept);
    EXPECT_EQ(latency.HiddenFrames(), s.kept - kBuffer);
    EXPECT_EQ(latency.Asked().target, s.kept);
  }
}

TEST(SoundServerLatencyTest, RaisedNoFurtherThanItsTop) {
  SoundServerLatency latency(AudioFlow::kRender, kRate, kBuffer);
  for (uint32_t i = 0; i < SoundServerLatency::kMostSteps; ++i)
    EXPECT_NE(latency.OnUnderrun(kSecond + i), Change::kNone);
  EXPECT_EQ(latency.OnUnderrun(2 * kSecond), Change::kNone);
  EXPECT_EQ(latency.KeptFrames(), kBuffer + SoundServerLatency::kMostSteps * kPeriod);
  // Underruns at the top still hold the minute back.
  EXPECT_EQ(latency.OnTime(61 * kSecond), Change::kNone);
  EXPECT_EQ(latency.OnTime(62 * kSecond), Change::kLowered);
}

// What the server grants is what the stream keeps when it is more than the
// step asks for; less changes nothing. Only more is worth a line.
TEST(SoundServerLatencyTest, RunsOnWhatTheServerGrants) {
  struct Case {
    const char* what;
    SoundServerLatency::Attributes granted;
    uint32_t kept;
    bool differs;
  } cases[] = {
      {"as asked", {kBuffer, kPeriod / 2, kPeriod}, kBuffer, false},
      {"rounded", {kBuffer + 20, kPeriod / 2 - 3, kPeriod + 40}, kBuffer + 20, false},
      {"less", {kBuffer - kPeriod, kPeriod / 4, kPeriod / 2}, kBuffer, false},
      {"a longer target", {3 * kBuffer, kPeriod / 2, kPeriod}, 3 * kBuffer, true},
      {"a longer prebuffer", {kBuffer, kPeriod / 2, 4 * kPeriod}, 4 * kPeriod, true},
      {"longer requests", {kBuffer, 2 * kPeriod, kPeriod}, kBuffer, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SoundServerLatency latency(AudioFlow::kRender, kRate, kBuffer);
    latency.Grant(c.granted);
    EXPECT_EQ(latency.KeptFrames(), c.kept);
    EXPECT_EQ(latency.HiddenFrames(), c.kept - kBuffer);
    EXPECT_EQ(latency.GrantDiffers(), c.differs);
  }
  // A step above a grant of more keeps the more of the two.
  SoundServerLatency latency(AudioFlow::kRender, kRate, kBuffer);
  latency.Grant({kBuffer + kPeriod, kPeriod / 2, kPeriod});
  ASSERT_EQ(latency.OnUnderrun(kSecond), Change::kRaised);
  EXPECT_EQ(latency.KeptFrames(), kBuffer + kPeriod);
  EXPECT_FALSE(latency.GrantDiffers());
  ASSERT_EQ(latency.OnUnderrun(2 * kSecond), Change::kRaisedAgain);
  EXPECT_EQ(latency.KeptFrames(), kBuffer + 2 * kPeriod);

  SoundServerLatency capture(AudioFlow::kCapture, kRate, kRate / 5);
  capture.Grant({kPeriod * 5 / 2, 0, 0});
  EXPECT_TRUE(capture.GrantDiffers());
  EXPECT_EQ(capture.Describe(capture.granted()), "fragments of 25 ms");
}

// What a client is told it has queued never falls below what waits in the
// ring: after an underrun the server holds less than the frames the stream
// keeps hidden, and a client told of room the ring does not have would
// count the audio it wrote there as taken.
TEST(SoundServerLatencyTest, TheClientIsToldAtLeastWhatItsRingHolds) {
  struct Case {
    const char* what;
    uint32_t ring;
    uint64_t at_server;
    uint32_t hidden;
    uint32_t queued;
  } cases[] = {
      {"nothing anywhere", 0, 0, kPeriod, 0},
      {"server keeps the hidden part", 0, kBuffer + kPeriod, kPeriod, kBuffer},
      {"ring and server beyond the hidden part", 100, kPeriod + 200, kPeriod, 300},
      {"ring full, server ran dry", kBuffer, 0, kPeriod, kBuffer},
      {"ring part full, server below the hidden part", 300, 100, kPeriod, 300},
      {"more than the client's buffer", kBuffer, 3 * kBuffer, kPeriod, kBuffer},
      {"nothing hidden", 200, 300, 0, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SoundServerLatency::ClientQueued(c.ring, c.at_server, c.hidden, kBuffer),
              c.queued);
  }
}

}  // namespace
}  // namespace platform
