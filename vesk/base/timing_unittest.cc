/*
 * Checks the wall clock against std::time and the monotonic clock against a fake one.
 */
#include "vesk/base/timing.h"

#include <cmath>
#include <ctime>

#include "gtest/gtest.h"
#include "platform/clock.h"

namespace vesk_base {
namespace {

TEST(TimingTest, WallClockIsUnixTimeToTheMillisecond) {
  Timing timing;
  const double before = static_cast<double>(std::time(nullptr));
  const double now = timing.WallClockSeconds();
  const double after = static_cast<double>(std::time(nullptr));
  EXPECT_GE(now, before);
  // std::time drops the fraction, so now may exceed after by almost a second.
  EXPECT_LT(now, after + 1.0);
  // Whole milliseconds.
  const double ms = (now - std::floor(now)) * 1000.0;
  EXPECT_NEAR(ms, std::round(ms), 1e-3);
}

TEST(TimingTest, MonotonicSecondsFollowTheSystemClock) {
  Timing timing;
  platform::SetFakeClockMs(123456);
  EXPECT_DOUBLE_EQ(123.456, timing.MonotonicSeconds());
  // 123456 + 1544 = 125000 ms.
  platform::AdvanceFakeClockMs(1544);
  EXPECT_DOUBLE_EQ(125.0, timing.MonotonicSeconds());
  // The fake clock is process-wide; later tests need the real one.
  platform::ClearFakeClock();
}

}  // namespace
}  // namespace vesk_base
