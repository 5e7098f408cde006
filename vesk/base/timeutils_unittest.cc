#include "vesk/base/timeutils.h"

#include <gtest/gtest.h>

#include "platform/clock.h"

namespace vesk_base {
namespace {

struct DiffCase {
  uint32_t later;
  uint32_t earlier;
  int32_t diff;
  bool is_later;  // TimeIsLater(earlier, later)
};

TEST(TimeUtilsTest, DiffAndIsLaterAcrossTheWrap) {
  const DiffCase kCases[] = {
      {0x00000010u, 0xFFFFFFF0u, 32, true},   // just after the wrap
      {0xFFFFFFF0u, 0x00000010u, -32, false},
      {5, 5, 0, false},                        // equal is not later
      {6, 5, 1, true},
      {5, 6, -1, false},
      {0x7FFFFFFFu, 0u, 0x7FFFFFFF, true},     // largest comparable gap
      {0x80000000u, 0u, INT32_MIN, false},     // half the range: reads as past
      {0u, 0xFFFFFFFFu, 1, true},
  };
  for (const DiffCase& c : kCases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.later << " vs "
                                      << c.earlier);
    EXPECT_EQ(TimeDiff(c.later, c.earlier), c.diff);
    EXPECT_EQ(TimeIsLater(c.earlier, c.later), c.is_later);
  }
}

class TimeClockTest : public ::testing::Test {
 protected:
  void TearDown() override { platform::ClearFakeClock(); }
};

TEST_F(TimeClockTest, TimeWrapsAndStampsStillCompare) {
  platform::SetFakeClockMs(0xFFFFFF00u);
  const uint32_t before = Time();
  EXPECT_EQ(before, 0xFFFFFF00u);
  const uint32_t deadline = TimeAfter(0x200);
  EXPECT_EQ(deadline, 0x100u);
  EXPECT_TRUE(TimeIsLater(before, deadline));

  platform::AdvanceFakeClockMs(0x200);
  EXPECT_EQ(Time(), 0x100u);
  EXPECT_EQ(TimeDiff(Time(), before), 0x200);
  EXPECT_EQ(TimeDiff(Time(), deadline), 0);
  EXPECT_EQ(TimeAfter(-0x101), 0xFFFFFFFFu);
}

TEST_F(TimeClockTest, NanosRunOnAcrossTheMillisecondWrap) {
  // The 64-bit clock has no wrap of its own: passing the 32-bit millisecond
  // wrap moves it forward by exactly the elapsed time, once.
  platform::SetFakeClockMs(0xFFFFFF00u);
  const uint64_t before = TimeNanos();
  platform::AdvanceFakeClockMs(0x200);
  EXPECT_EQ(TimeNanos() - before, 0x200ull * 1000000);
  EXPECT_EQ(Time(), static_cast<uint32_t>(TimeNanos() / 1000000));
}

TEST_F(TimeClockTest, RealClockAgreesWithNanos) {
  const uint32_t ms = Time();
  const uint64_t ns = TimeNanos();
  EXPECT_GE(TimeDiff(static_cast<uint32_t>(ns / 1000000), ms), 0);
  EXPECT_LT(TimeDiff(static_cast<uint32_t>(ns / 1000000), ms), 1000);
}

}  // namespace
}  // namespace vesk_base
