#include "morva/video_modules/video_coding/vcmtiming.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "morva/system/tracetestsupport.h"
#include "morva/video_modules/video_coding/test/vcmtestclock.h"
#include "morva/video_modules/video_coding/vcmcodectimer.h"
#include "morva/video_modules/video_coding/vcmtimestampextrapolator.h"

namespace morva {
namespace {

class VCMTimingTest : public ::testing::Test {
 protected:
  // The current delay: with no arrival seen, render times are now plus it.
  int64_t CurrentDelay() {
    const int64_t now = clock_.MillisecondTimestamp();
    return timing_.RenderTimeMs(0, now) - now;
  }

  VCMTestClock clock_;
  VCMTiming timing_{&clock_, 1, 1};
};

TEST_F(VCMTimingTest, CurrentDelayMovesATenthOfTheMediaTime) {
  timing_.SetRequiredDelay(30);  // target 30 + 10 ms render delay
  timing_.UpdateCurrentDelay(uint32_t{3000});
  EXPECT_EQ(40, CurrentDelay());
  timing_.SetRequiredDelay(90);
  EXPECT_EQ(100u, timing_.TargetVideoDelay());
  uint32_t ts = 3000;
  for (int frame = 1; frame <= 5; ++frame) {
    ts += 3000;
    timing_.UpdateCurrentDelay(ts);
    EXPECT_EQ(40 + 3 * frame, CurrentDelay());
  }
  // A reordered frame allows no change and keeps the previous time stamp.
  timing_.UpdateCurrentDelay(ts - 3000);
  EXPECT_EQ(55, CurrentDelay());
  timing_.UpdateCurrentDelay(ts + 3000);
  EXPECT_EQ(58, CurrentDelay());
  // Across the wrap, and down again towards a lower target.
  timing_.Reset();
  timing_.SetRequiredDelay(90);
  timing_.UpdateCurrentDelay(0xFFFFF000u);
  timing_.SetRequiredDelay(0);
  timing_.UpdateCurrentDelay(uint32_t{0x1000});  // 8192 ticks later
  EXPECT_EQ(100 - 9, CurrentDelay());
  // The minimum total delay raises the target.
  timing_.SetMinimumTotalDelay(200);
  timing_.UpdateCurrentDelay(uint32_t{0x1000 + 90000});
  EXPECT_EQ(191, CurrentDelay());
}

// A reset (each flush) starts over: the render delay returns to 10 ms and
// the minimum, required and current delays to 0.
TEST_F(VCMTimingTest, ResetReturnsToTheStartingDelays) {
  timing_.SetRenderDelay(25);
  timing_.SetMinimumTotalDelay(120);
  timing_.SetRequiredDelay(30);
  timing_.UpdateCurrentDelay(uint32_t{3000});
  EXPECT_EQ(120, CurrentDelay());
  timing_.Reset();
  EXPECT_EQ(0, CurrentDelay());
  EXPECT_EQ(10u, timing_.TargetVideoDelay());  // render delay only
  timing_.UpdateCurrentDelay(uint32_t{6000});
  EXPECT_EQ(10, CurrentDelay());
}

TEST_F(VCMTimingTest, LateDecodeRaisesTheDelayUpToTheTarget) {
  timing_.SetRequiredDelay(50);
  timing_.UpdateCurrentDelay(uint32_t{3000});
  timing_.SetRequiredDelay(150);  // target 160
  // Due at 1000 less the 10 ms render delay; decoded at 1030.
  timing_.UpdateCurrentDelay(int64_t{1000}, int64_t{1030});
  EXPECT_EQ(60 + 40, CurrentDelay());
  timing_.UpdateCurrentDelay(int64_t{1000}, int64_t{985});  // in time
  EXPECT_EQ(100, CurrentDelay());
  timing_.UpdateCurrentDelay(int64_t{1000}, int64_t{1500});
  EXPECT_EQ(160, CurrentDelay());
}

TEST(VCMCodecTimerTest, FirstDecodeIgnoredAndALongOneHeldForTwentySeconds) {
  VCMCodecTimer timer;
  int64_t now = 0;
  timer.StopTimer(now - 500, now);
  EXPECT_EQ(0, timer.RequiredDecodeTimeMs(kDeltaFrame));
  for (; now < 5000; now += 33) timer.StopTimer(now - 10, now);
  EXPECT_EQ(10, timer.RequiredDecodeTimeMs(kDeltaFrame));
  const int64_t longAt = now;
  timer.StopTimer(now - 80, now);
  for (now += 33; now < longAt + 25000; now += 33) {
    timer.StopTimer(now - 10, now);
    const int32_t expected = now - longAt < 19000 ? 80 : 10;
    if (now - longAt < 19000 || now - longAt > 22000) {
      ASSERT_EQ(expected, timer.RequiredDecodeTimeMs(kDeltaFrame))
          << now - longAt;
    }
  }
  timer.Reset();
  timer.StopTimer(now - 70, now);
  EXPECT_EQ(0, timer.RequiredDecodeTimeMs(kDeltaFrame));
}

TEST_F(VCMTimingTest, DecodeTimesEnterTheWaitingTime) {
  int64_t now = clock_.MillisecondTimestamp();
  timing_.StopDecodeTimer(0, now - 200, now);  // ignored
  EXPECT_EQ(10u, timing_.TargetVideoDelay());
  timing_.StopDecodeTimer(0, now - 25, now);
  EXPECT_EQ(35u, timing_.TargetVideoDelay());
  EXPECT_EQ(1000u - 25 - 10, timing_.MaxWaitingTime(now + 1000, now));
  EXPECT_EQ(0u, timing_.MaxWaitingTime(now + 20, now));
  timing_.ResetDecodeTime();
  timing_.StopDecodeTimer(0, now - 25, now);  // ignored again
  EXPECT_EQ(10u, timing_.TargetVideoDelay());
}

TEST_F(VCMTimingTest, DecodeTimeOfAClockGoneBackIsAnError) {
  TraceLines traces;
  const int64_t now = clock_.MillisecondTimestamp();
  timing_.StopDecodeTimer(0, now, now);
  timing_.StopDecodeTimer(0, now + 50, now);
  // The allowance does not go below nothing.
  EXPECT_EQ(10u, timing_.TargetVideoDelay());
  const std::vector<std::string> lines = traces.Drain();
  EXPECT_EQ(1, TraceLines::Count(lines, "Codec timer error: -50"));
}

TEST_F(VCMTimingTest, RenderTimesFollowArrivalsAndRefuseEarlyOnes) {
  const int64_t now = clock_.MillisecondTimestamp();
  timing_.IncomingTimestamp(90000, now);
  // Before the second update: the arrival plus the ticks / 90.
  EXPECT_EQ(now + 100, timing_.RenderTimeMs(99000, now));
  EXPECT_EQ(now + 2000, timing_.RenderTimeMs(90000 + 180000, now));
  EXPECT_EQ(-1, timing_.RenderTimeMs(90000 + 180090, now));  // 2001 ms ahead
  timing_.IncomingTimestamp(93000, now + 33);
  timing_.IncomingTimestamp(96000, now + 66);
  EXPECT_NEAR(static_cast<double>(now + 100),
              static_cast<double>(timing_.RenderTimeMs(99000, now + 66)), 1.0);
}

TEST(VCMTimestampExtrapolatorTest,
     ChangeDetectorAlarmsOnThe151stLargeResidual) {
  VCMTestClock clock;
  VCMTimestampExtrapolator extrapolator(&clock);
  for (double residual : {10000.0, -10000.0}) {
    for (int i = 1; i <= 150; ++i) {
      ASSERT_FALSE(extrapolator.DelayChangeDetection(residual, false)) << i;
    }
    EXPECT_TRUE(extrapolator.DelayChangeDetection(residual, false));
    // Cleared: it takes another 151.
    EXPECT_FALSE(extrapolator.DelayChangeDetection(residual, false));
    extrapolator.Reset();
  }
  // Residuals within the drift never add up.
  for (int i = 0; i < 1000; ++i) {
    ASSERT_FALSE(extrapolator.DelayChangeDetection(6600, false));
  }
}

TEST(VCMTimestampExtrapolatorTest, TenSecondGapStartsOver) {
  // A stream across the wrap, then a gap and a stream of another time stamp
  // base: only a gap of more than 10 s starts over from the new arrival.
  for (int64_t gapMs : {10000, 10001}) {
    VCMTestClock clock(50000);
    VCMTimestampExtrapolator extrapolator(&clock);
    EXPECT_EQ(-1, extrapolator.ExtrapolateLocalTime(1234));
    int64_t t = 50000;
    uint32_t ts = 0xFFFF0000u;
    for (int i = 0; i < 300; ++i, t += 33, ts += 3000) {
      extrapolator.Update(t, ts, false);
    }
    EXPECT_NEAR(static_cast<double>(t),
                static_cast<double>(extrapolator.ExtrapolateLocalTime(ts)),
                2.0);
    t += gapMs - 33;
    clock.SetTimeMs(t);
    extrapolator.Update(t, 777, false);
    const int64_t local = extrapolator.ExtrapolateLocalTime(777 + 900);
    if (gapMs > 10000) {
      EXPECT_EQ(t + 10, local);
    } else {
      EXPECT_GT(std::abs(local - (t + 10)), 1000) << local;
    }
  }
}

}  // namespace
}  // namespace morva
