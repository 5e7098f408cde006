#include "morva/system/ticktime.h"

#include <cstdint>

#include "gtest/gtest.h"
#include "platform/clock.h"

namespace morva {
namespace {

class TickTimeTest : public ::testing::Test {
 protected:
  void TearDown() override { platform::ClearFakeClock(); }
};

TEST_F(TickTimeTest, FollowsTheTickAndCountsOnlyRealWraps) {
  struct Case {
    uint32_t from;
    uint32_t to;
    int64_t expected_step;
  };
  const Case cases[] = {
      // Across the wrap the 64-bit clock keeps growing.
      {0xFFFFFF00u, 0x00000100u, 512},
      {0xF0000001u, 0x0FFFFFFEu, 0x1FFFFFFDll},
      // A smaller reading away from the ends is a race between threads, not
      // a wrap: it is not counted.
      {0x80000000u, 0x7FFFFF00u, -256},
      {0xF0000000u, 0x00000100u, 0x00000100ll - 0xF0000000ll},
      {0xFFFFFF00u, 0x0FFFFFFFu, 0x0FFFFFFFll - 0xFFFFFF00ll},
      // Plain progress.
      {1000u, 1016u, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.from << " -> " << c.to);
    platform::SetFakeClockMs(c.from);
    TickTime::Now();  // whatever the earlier reading was, start from |from|
    const int64_t before = TickTime::Now();
    EXPECT_EQ(static_cast<uint32_t>(before), c.from);
    platform::SetFakeClockMs(c.to);
    const int64_t after = TickTime::Now();
    EXPECT_EQ(after - before, c.expected_step);
    EXPECT_EQ(TickTime::TickCount32(), c.to);
  }
}

TEST_F(TickTimeTest, RealClockDoesNotGoBack) {
  int64_t last = TickTime::Now();
  for (int i = 0; i < 1000; ++i) {
    const int64_t now = TickTime::Now();
    ASSERT_GE(now, last);
    last = now;
  }
}

}  // namespace
}  // namespace morva
