/*
 * Checks the process clock with and without the fake: real readings never decrease, and fake ones
 * move just by the amounts they are advanced, with the fixture clearing the process-wide fake
 * after each test so that it cannot leak into the next.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

constexpr uint64_t kNsPerMs = 1000000;

class FakeClockTest : public ::testing::Test {
 protected:
  void TearDown() override { ClearFakeClock(); }
};

TEST_F(FakeClockTest, RealClockNeverGoesBack) {
  ASSERT_FALSE(IsFakeClockSet());
  uint64_t prev = MonotonicNanos();
  EXPECT_GT(prev, 0u);
  for (int i = 0; i < 1000; ++i) {
    uint64_t now = MonotonicNanos();
    ASSERT_GE(now, prev);
    prev = now;
  }
}

TEST_F(FakeClockTest, SetAdvanceAndClear) {
  SetFakeClockMs(1000);
  EXPECT_TRUE(IsFakeClockSet());
  EXPECT_EQ(MonotonicNanos(), 1000 * kNsPerMs);
  EXPECT_EQ(MonotonicNanos(), 1000 * kNsPerMs) << "a fake clock stands still";
  AdvanceFakeClockMs(150);
  EXPECT_EQ(MonotonicNanos(), 1150 * kNsPerMs);
  AdvanceFakeClockMs(-50);
  EXPECT_EQ(MonotonicNanos(), 1100 * kNsPerMs);
  ClearFakeClock();
  EXPECT_FALSE(IsFakeClockSet());
}

TEST_F(FakeClockTest, AdvancePastThe32BitMillisecondRangeKeepsCounting) {
  SetFakeClockMs(0xFFFFFFF0u);
  // 0xFFFFFFF0 + 0x20 is 0x100000010, which needs 33 bits; a count that wrapped at 32 bits would
  // read 0x10 ms.
  AdvanceFakeClockMs(0x20);
  EXPECT_EQ(MonotonicNanos(), (0xFFFFFFF0ull + 0x20) * kNsPerMs);
}

TEST_F(FakeClockTest, AdvanceWithoutSetStartsFromTheRealReading) {
  uint64_t before = MonotonicNanos();
  AdvanceFakeClockMs(10);
  ASSERT_TRUE(IsFakeClockSet());
  // Just a lower bound can be checked, since real time passes between the two calls.
  EXPECT_GE(MonotonicNanos(), before + 10 * kNsPerMs);
}

}  // namespace
}  // namespace platform
