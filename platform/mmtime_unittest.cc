/*
 * Drives both clocks through the fake clock and the frequency override, undoing each afterwards
 * because they outlive a single test.
 */
#include "platform/mmtime.h"

#include <gtest/gtest.h>

#include "platform/clock.h"

namespace platform {
namespace {

TEST(MmTimeTest, MillisecondClockFollowsTheFakeAndWraps) {
  // Starts at 4294967291; 10 ms more passes 2^32 and reads 5, which is below the first reading.
  SetFakeClockMs(0xFFFFFFFFu - 4);
  const uint32_t before = timeGetTime();
  AdvanceFakeClockMs(10);
  // Unsigned differences stay right across the 32-bit wrap.
  EXPECT_EQ(10u, timeGetTime() - before);
  EXPECT_LT(timeGetTime(), before);
  ClearFakeClock();
}

TEST(MmTimeTest, PerformanceCounterFollowsTheClockOrReadsZeroWithoutOne) {
  int64_t frequency = 0;
  int64_t count = 0;
  EXPECT_TRUE(QueryPerformanceFrequency(&frequency));
  EXPECT_EQ(1000000000, frequency);
  SetFakeClockMs(5000);
  EXPECT_TRUE(QueryPerformanceCounter(&count));
  AdvanceFakeClockMs(10);
  int64_t later = 0;
  EXPECT_TRUE(QueryPerformanceCounter(&later));
  // 10 ms is 10,000,000 ns at the 10^9 frequency.
  EXPECT_EQ(10000000, later - count);
  ClearFakeClock();
  EXPECT_FALSE(QueryPerformanceCounter(nullptr));
  EXPECT_FALSE(QueryPerformanceFrequency(nullptr));

  SetPerformanceFrequencyForTesting(0);
  EXPECT_FALSE(QueryPerformanceFrequency(&frequency));
  EXPECT_EQ(0, frequency);
  EXPECT_FALSE(QueryPerformanceCounter(&count));
  EXPECT_EQ(0, count);
  // Takes the override away again, so the counter runs on the real clock.
  SetPerformanceFrequencyForTesting(-1);
  EXPECT_TRUE(QueryPerformanceCounter(&count));
  EXPECT_GT(count, 0);
}

}  // namespace
}  // namespace platform
