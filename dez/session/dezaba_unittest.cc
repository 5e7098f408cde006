#include "dez/session/dezaba.h"

#include <vector>

#include "dez/session/deztestlog.h"
#include "gtest/gtest.h"
#include "platform/clock.h"
#include "platform/dez/dezrtcpfeedback.h"
#include "platform/dez/deztimer.h"

namespace dez {
namespace {

constexpr int64_t kAbaMs = 1000000;

// A computation at |t| ms with the given averages.
bool AbaCalc(DezAbaAlgorithm* alg, uint32_t a, uint32_t b, uint32_t* out, int64_t t_ms,
             int64_t dd_ms, int64_t ad_ms, const char* role = "sender") {
  return DezAbaAlgorithmCalculateBandwidth(alg, a, b, "t", out, role, t_ms * kAbaMs, dd_ms * kAbaMs,
                                           static_cast<uint64_t>(ad_ms * kAbaMs), 0);
}

TEST(DezAbaAlgorithmTest, WorkedDecisions) {
  struct Case {
    const char* name;
    uint32_t a, b;
    int64_t dd_ms, ad_ms;
    bool decided;
    uint32_t expected;
  } cases[] = {
      // First computation, stable: probing caps at max(1.2 a, b) = b.
      {"first stays at 100,000,000", 1000000, 100000000, 0, 100, true, 100000000},
      {"30 ms over 400 ms lowers by 8 %", 1000000, 2000000, 30, 400, true, 920000},
      {"200 ms over 300 ms capped at 25 %", 1000000, 2000000, 200, 300, true, 750000},
      {"floor of 50,000", 40000, 60000, 30, 400, true, 50000},
      {"20 ms is not congestion", 1000000, 2000000, 20, 400, false, 0},
      {"10 ms dead zone", 1000000, 2000000, 10, 400, false, 0},
      {"-10 ms dead zone", 1000000, 2000000, -10, 400, false, 0},
      {"9 ms probes", 1000000, 1000000, 9, 400, true, 1100000},
      {"zero arrival difference uses 1 s", 1000000, 2000000, 100, 0, true, 890000},
  };
  for (const Case& c : cases) {
    DezAbaAlgorithm alg;
    DezAbaAlgorithmConstruct(&alg);
    uint32_t out = 0;
    EXPECT_EQ(AbaCalc(&alg, c.a, c.b, &out, 10000, c.dd_ms, c.ad_ms), c.decided) << c.name;
    if (c.decided) {
      EXPECT_EQ(out, c.expected) << c.name;
    }
  }
}

TEST(DezAbaAlgorithmTest, DecisionSpacingAndLines) {
  DezTestLog log;
  DezAbaAlgorithm alg;
  DezAbaAlgorithmConstruct(&alg);
  uint32_t out = 0;
  EXPECT_TRUE(AbaCalc(&alg, 1000000, 100000000, &out, 10000, 0, 100));
  EXPECT_EQ(out, 100000000u);
  EXPECT_FALSE(log.Has("No congestion"));  // the rate did not change
  // Within 500 ms: no decision; congestion may follow at once.
  EXPECT_FALSE(AbaCalc(&alg, 1000000, 1000000, &out, 10400, 0, 100));
  EXPECT_TRUE(AbaCalc(&alg, 1000000, 1000000, &out, 10450, 50, 100));
  EXPECT_TRUE(log.Has("3 DezAbaAlgorithm: [t  sender]: Congestion : sample 3, avgDD 50 ms"));
  EXPECT_TRUE(log.Has("bw lowered by 25 percent"));
  // A second congestion within 500 ms waits.
  EXPECT_FALSE(AbaCalc(&alg, 1000000, 750000, &out, 10900, 50, 100));
  EXPECT_TRUE(AbaCalc(&alg, 1000000, 750000, &out, 10951, 50, 100));
  // Without a role the lines are debug lines.
  log.Clear();
  EXPECT_TRUE(AbaCalc(&alg, 1000000, 1000000, &out, 12000, 1, 100, nullptr));
  EXPECT_TRUE(log.Has("4 DezAbaAlgorithm: [t ]: No congestion"));
  // A zero arrival difference is logged.
  EXPECT_TRUE(AbaCalc(&alg, 1000000, 1000000, &out, 13000, 100, 0));
  EXPECT_TRUE(log.Has("1 DezAbaAlgorithm: average_arrival_difference is zero!!!"));
}

// A new algorithm state through twelve computations a second apart; |*t|
// the time of the next.
void AbaWarmUp(DezAbaAlgorithm* alg, uint32_t a, uint32_t b, int64_t dd_ms, int64_t* t) {
  DezAbaAlgorithmConstruct(alg);
  uint32_t out = 0;
  *t = 1000;
  for (int i = 0; i < 12; ++i, *t += 1000) AbaCalc(alg, a, b, &out, *t, dd_ms, 400);
}

TEST(DezAbaAlgorithmTest, LongTermAverageFloorAndRecovery) {
  DezAbaAlgorithm alg;
  int64_t t;
  AbaWarmUp(&alg, 100000, 200000, 30, &t);
  uint32_t out = 0;
  EXPECT_EQ(alg.avg_long_term_bandwidth, 250000u);
  // A high measured rate raises the long-term average; well above b it
  // recovers a quarter of the way.
  AbaCalc(&alg, 3000000, 1000000, &out, t += 1000, 0, 400);
  EXPECT_EQ(alg.avg_long_term_bandwidth, 3000000u);
  EXPECT_EQ(alg.probing, 0);
  EXPECT_EQ(out, 3010000u);  // max(b + (3,000,000 - b) / 4, max(a, b) + 10,000)
}

// Recovery towards the long-term average after a warm-up at a stable delay,
// then decisions a second apart (a congestion decision at 50 ms of delay
// difference lowers the rate by 13 %). After a congestion decision, while
// the average still holds the capacity from before it, recovery goes no
// higher than 120 % of the measured rate, nor below the old rate; without
// one, or once the average has come down, it takes its quarter steps.
TEST(DezAbaAlgorithmTest, RecoveryIsBoundedByTheMeasuredRateAfterADrop) {
  struct Step {
    uint32_t a, b;  // b 0: the rate the step before set
    int64_t dd_ms;
    uint32_t expected;
  };
  const struct {
    const char* name;
    uint32_t warm_a, warm_b;
    std::vector<Step> steps;
  } cases[] = {
      // An encoder making 80 % of its rate: up towards the average's floor,
      // 100,000 + (250,000 - 100,000) / 4.
      {"undershooting encoder at the floor", 80000, 100000, {{80000, 100000, 0, 137500}}},
      // The same above the floor, where 120 % of what arrives is the old
      // rate: 3,000,000 + (3,944,000 - 3,000,000) / 4.
      {"undershooting encoder at 3 Mbit/s", 4000000, 4000000, {{2400000, 3000000, 0, 3236000}}},
      // The path's capacity dropped to 1 Mbit/s, the rate was cut to
      // 870,000: a quarter of the way back towards the average of 3,717,000
      // would be 1,581,750; it stays at 1,200,000 while more is not measured.
      {"drop to 1 Mbit/s",
       4000000,
       4000000,
       {{1000000, 4000000, 50, 870000}, {1000000, 0, 0, 1200000}, {1000000, 0, 0, 1200000}}},
      // Less arrives than is sent: the rate stays.
      {"drop, less arrives than is sent",
       4000000,
       4000000,
       {{1000000, 4000000, 50, 870000}, {400000, 600000, 0, 600000}}},
      // After a short dip what arrives follows what is sent: the quarter
      // step, 3,000,000 + (3,931,000 - 3,000,000) / 4, is within the bound.
      {"short dip",
       4000000,
       4000000,
       {{3000000, 4000000, 50, 2610000}, {3000000, 3000000, 0, 3232750}}},
      // 3.5 Mbit/s arrive against an average of 3,975,000: the average no
      // longer holds an old capacity, and the undershooting encoder that
      // follows recovers, 3,510,000 + (3,896,250 - 3,510,000) / 4.
      {"average down to what arrives",
       4000000,
       4000000,
       {{3900000, 4000000, 50, 3393000}, {3500000, 2000000, 0, 3510000}, {2000000, 0, 0, 3606562}}},
      // The average at its floor holds no measured capacity: after a
      // congestion decision an undershooting encoder recovers towards it,
      // 69,600 + (250,000 - 69,600) / 4.
      {"undershooting encoder at the floor after congestion",
       80000,
       100000,
       {{80000, 100000, 50, 69600}, {50000, 0, 0, 114700}}},
  };
  for (const auto& c : cases) {
    DezAbaAlgorithm alg;
    int64_t t;
    AbaWarmUp(&alg, c.warm_a, c.warm_b, 0, &t);
    uint32_t out = 0;
    for (size_t i = 0; i < c.steps.size(); ++i, t += 1000) {
      const Step& step = c.steps[i];
      const uint32_t b = step.b != 0 ? step.b : out;
      EXPECT_TRUE(AbaCalc(&alg, step.a, b, &out, t, step.dd_ms, 400)) << c.name << " step " << i;
      EXPECT_EQ(out, step.expected) << c.name << " step " << i;
    }
  }
}

TEST(DezDelayDiffTrackerTest, SamplingRules) {
  DezTestLog log;
  DezDelayDiffTracker tr;
  ASSERT_NE(DezDelayDiffTrackerConstruct(&tr, platform::DezGetDefaultAllocator()), nullptr);
  EXPECT_GE(tr.samples.capacity, kDezDelayDiffInitialRoom);
  // First packet: reference only.
  EXPECT_FALSE(DezDelayDiffTrackerCalculateDelayDiff(&tr, 0, "n", 1000 * kAbaMs, nullptr));
  // Closer than 10 ms or earlier: not sampled.
  EXPECT_FALSE(DezDelayDiffTrackerAddPacket_(&tr, 5000, 1009 * kAbaMs, nullptr));
  EXPECT_FALSE(DezDelayDiffTrackerAddPacket_(&tr, 5000, 999 * kAbaMs, nullptr));
  // 50 ms inside the system: discarded and logged.
  DezPacketReceiveInfo late{1000 * kAbaMs};
  EXPECT_FALSE(DezDelayDiffTrackerAddPacket_(&tr, 51000, 1051 * kAbaMs, &late));
  EXPECT_TRUE(log.Has("Packet discarded due to system delay of 51 ms"));
  // Samples every 50 ms: five samples and 200 ms span are needed.
  bool usable[5];
  for (int i = 1; i <= 5; ++i) {
    usable[i - 1] = DezDelayDiffTrackerCalculateDelayDiff(
        &tr, static_cast<uint32_t>(i * 50000), "n", (1000 + i * 50) * kAbaMs, nullptr);
  }
  EXPECT_FALSE(usable[0]);
  EXPECT_FALSE(usable[2]);  // 4 samples
  EXPECT_TRUE(usable[3]);   // 5 samples over 200 ms
  EXPECT_TRUE(usable[4]);
  EXPECT_EQ(tr.sample_count, 2u);
  EXPECT_EQ(tr.avg_delay_diff, 0);  // constant delay
  // A send time 3 s behind the reference: logged and counted as 1 s.
  EXPECT_TRUE(DezDelayDiffTrackerCalculateDelayDiff(&tr, static_cast<uint32_t>(-3000000), "n",
                                                    1300 * kAbaMs, nullptr));
  EXPECT_TRUE(log.Has("2 DezDelayDiffTracker: [n]: Delay difference is too large"));
  EXPECT_EQ(tr.avg_delay_diff, 1000000000 / 16);
  // Samples older than the 1 s window go; the oldest left is the reference.
  EXPECT_TRUE(DezDelayDiffTrackerCalculateDelayDiff(&tr, 1100000, "n", 2100 * kAbaMs, nullptr));
  EXPECT_EQ(tr.reference.arrival_time, 1100 * kAbaMs);
  EXPECT_EQ(platform::DezDequeSize(&tr.samples), 6u);
  // Reset keeps the samples.
  DezDelayDiffTrackerReset(&tr);
  EXPECT_EQ(tr.sample_count, 0u);
  EXPECT_EQ(platform::DezDequeSize(&tr.samples), 6u);
  DezDelayDiffTrackerDestruct(&tr);
}

struct AbaReports {
  std::vector<uint32_t> remote;
  std::vector<uint32_t> mode;
};

void AbaRecord(void* user, uint32_t, uint32_t delay, uint32_t, uint32_t, uint32_t remote, int32_t,
               uint32_t, uint32_t mode) {
  EXPECT_EQ(delay, 0u);
  static_cast<AbaReports*>(user)->remote.push_back(remote);
  static_cast<AbaReports*>(user)->mode.push_back(mode);
}

class DezAbaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetFakeClockMs(100000);
    ASSERT_NE(DezAbaConstruct(&aba_, &AbaRecord, "s2", &reports_, platform::DezGetDefaultAllocator()),
              nullptr);
  }
  void TearDown() override {
    DezAbaDestruct(&aba_);
    platform::ClearFakeClock();
  }
  // One packet every |step| ms for |count| packets at constant delay.
  void Feed(int count, int step, uint32_t rtt_us) {
    for (int i = 0; i < count; ++i) {
      const int64_t now = platform::DezTimeGetCurrentMonotonicTime();
      DezTfrcValues tfrc{rtt_us, static_cast<uint32_t>(now / 1000 - 25000)};
      uint32_t seq = ++seq_;
      DezAbaRtpPacketReceived(&aba_, &tfrc, &seq, now, 1000000, nullptr);
      platform::AdvanceFakeClockMs(step);
    }
  }
  DezAba aba_;
  AbaReports reports_;
  uint32_t seq_ = 0;
};

TEST_F(DezAbaTest, WarmUpThenOneReportPerRoundTrip) {
  Feed(100, 10, 100000);  // 1 s of warm-up
  EXPECT_TRUE(reports_.remote.empty());
  Feed(20, 10, 100000);  // 200 ms at an RTT of 100 ms: two reports
  EXPECT_EQ(reports_.remote.size(), 2u);
  EXPECT_EQ(reports_.remote[0], kDezAbaInitialRate);
  EXPECT_EQ(reports_.mode[0], DEZ_ABA_FEEDBACK_ABAFB);
  reports_.remote.clear();
  Feed(10, 10, 0);  // no RTT yet: a report for every packet
  EXPECT_EQ(reports_.remote.size(), 10u);
  // A reset starts the warm-up again.
  EXPECT_TRUE(DezAbaReset(&aba_));
  reports_.remote.clear();
  Feed(50, 10, 0);
  EXPECT_TRUE(reports_.remote.empty());
}

TEST_F(DezAbaTest, SendSideFeedback) {
  DezTestLog log;
  const int64_t now = platform::DezTimeGetCurrentMonotonicTime();
  const uint32_t now_us = static_cast<uint32_t>(now / 1000);
  platform::DezRtcpPacket fb;
  platform::DezRtcpAbaFeedbackConstruct(&fb, 1, now_us - 80000, 30000, 1000000, 0, 900000, 0,
                                        100000);
  EXPECT_TRUE(DezAbaFeedbackReceived(&aba_, &fb));
  EXPECT_EQ(DezAbaGetRoundTripTime(&aba_), 50000u);
  EXPECT_EQ(DezAbaGetLocalRate(&aba_), kDezAbaInitialRate);
  EXPECT_TRUE(log.Has("local ABA data rate 100000000 bps"));
  // A ts ahead of our clock wraps: stored as 0.
  platform::DezRtcpAbaFeedbackConstruct(&fb, 1, now_us + 1000, 1, 1000000, 0, 0, 0, 100000);
  EXPECT_TRUE(DezAbaFeedbackReceived(&aba_, &fb));
  EXPECT_EQ(DezAbaGetRoundTripTime(&aba_), 0u);
  // Congestion 600 ms later lowers the local rate.
  platform::AdvanceFakeClockMs(600);
  platform::DezRtcpAbaFeedbackConstruct(&fb, 1, now_us, 1, 1000000, 0, 0, 30000, 400000);
  EXPECT_TRUE(DezAbaFeedbackReceived(&aba_, &fb));
  EXPECT_EQ(DezAbaGetLocalRate(&aba_), 920000u);
  EXPECT_TRUE(log.Has("new local ABA data rate 920000 bps"));

  platform::DezRtcpPacket old;
  platform::DezRtcpOldAbaFeedbackConstruct(&old, 1, now_us, 1, 0, 0, 640000);
  EXPECT_TRUE(DezAbaOldFeedbackReceived(&aba_, &old));
  EXPECT_EQ(DezAbaGetLocalRate(&aba_), 640000u);
  EXPECT_TRUE(log.Has("Old ABA Feedback received with bandwidth 640000"));
  DezAbaAlbrReceived(&aba_, 1234);
  EXPECT_EQ(DezAbaGetLocalRate(&aba_), 1234u);
}

TEST_F(DezAbaTest, SessionSequenceWrapsAt24Bits) {
  EXPECT_EQ(DezAbaGetNextSessionSeq(&aba_), 1u);
  aba_.session_seq = 0xFFFFFE;
  EXPECT_EQ(DezAbaGetNextSessionSeq(&aba_), 0xFFFFFFu);
  EXPECT_EQ(DezAbaGetNextSessionSeq(&aba_), 0u);
}

}  // namespace
}  // namespace dez
