#include "platform/mmtime.h"

#include <gtest/gtest.h>

#include "platform/clock.h"

namespace platform {
namespace {

TEST(MmTimeTest, MillisecondClockFollowsTheFakeAndWraps) {
  SetFakeClockMs(0xFFFFFFFFu - 4);
  const uint32_t before = timeGetTime();
  AdvanceFakeClockMs(10);
  // Unsigned differences stay right across the 32-bit wrap.
  EXPECT_EQ(10u, timeGetTime() - before);
  EXPECT_LT(timeGetTime(), before);
  ClearFakeClock();
}

TEST(MmTimeTest, NoPerformanceCounterReadsZero) {
  EXPECT_EQ(1000000000, QueryPerformanceFrequency());
  SetPerformanceFrequencyForTesting(0);
  EXPECT_EQ(0, QueryPerformanceFrequency());
  EXPECT_EQ(0, QueryPerformanceCounter());
  SetPerformanceFrequencyForTesting(-1);
  EXPECT_GT(QueryPerformanceCounter(), 0);
}

}  // namespace
}  // namespace platform
