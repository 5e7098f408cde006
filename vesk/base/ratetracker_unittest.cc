#include "vesk/base/ratetracker.h"

#include "gtest/gtest.h"
#include "platform/clock.h"

namespace vesk_base {
namespace {

class RateTrackerTest : public ::testing::Test {
 protected:
  void TearDown() override { platform::ClearFakeClock(); }
};

TEST_F(RateTrackerTest, RateCountsWholeSecondsAndCarriesTheRest) {
  platform::SetFakeClockMs(10000);
  RateTracker tracker;
  tracker.Update(700);
  // The first reading only starts the measurement.
  EXPECT_EQ(0u, tracker.units_second());

  tracker.Update(5000);
  platform::AdvanceFakeClockMs(999);
  EXPECT_EQ(0u, tracker.units_second());  // not a whole second yet

  // 5000 units over 2500 ms: 4000 in the two whole seconds, 1000 carried.
  platform::AdvanceFakeClockMs(1501);
  EXPECT_EQ(2000u, tracker.units_second());
  platform::AdvanceFakeClockMs(999 - 500);
  EXPECT_EQ(2000u, tracker.units_second());  // unchanged within the second

  // The carried 1000 units and 500 ms count into the next second.
  platform::AdvanceFakeClockMs(1);
  EXPECT_EQ(1000u, tracker.units_second());
  EXPECT_EQ(5700u, tracker.total_units());
}

TEST_F(RateTrackerTest, LargeCountsAndClockWrap) {
  struct Case {
    const char* name;
    uint32_t start_ms;
    uint32_t units;
    int32_t elapsed_ms;
    uint32_t expected;
  } cases[] = {
      // 10 M units over 5.5 s: units x leftover ms needs more than 32 bits.
      {"ten million units", 5000, 10000000, 5500, 1818182},
      {"a full 32-bit count in one interval", 5000, 4000000000u, 4000, 1000000000},
      {"across the clock's wrap", 0xFFFFFC00u, 3000, 3000, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::SetFakeClockMs(c.start_ms);
    RateTracker tracker;
    EXPECT_EQ(0u, tracker.units_second());
    tracker.Update(c.units);
    platform::AdvanceFakeClockMs(c.elapsed_ms);
    EXPECT_EQ(c.expected, tracker.units_second());
  }
}

}  // namespace
}  // namespace vesk_base
