#include "vesk/base/ratelimiter.h"

#include "gtest/gtest.h"

namespace vesk_base {
namespace {

TEST(RateLimiterTest, UnitsFitWhatIsLeftOfThePeriod) {
  RateLimiter limiter(100, 1.0);  // 100 units per second; first period ends at 1.0
  EXPECT_TRUE(limiter.CanUse(100, 0.5));
  EXPECT_FALSE(limiter.CanUse(101, 0.5));

  limiter.Use(60, 0.5);
  EXPECT_TRUE(limiter.CanUse(40, 0.6));
  EXPECT_FALSE(limiter.CanUse(41, 0.6));

  // A use exactly at the end still counts into the current period.
  limiter.Use(40, 1.0);
  EXPECT_EQ(100u, limiter.used_in_period());
  EXPECT_FALSE(limiter.CanUse(1, 1.0));

  // Past the end a whole period is available again...
  EXPECT_TRUE(limiter.CanUse(100, 1.01));
  // ...and more than the maximum never is.
  EXPECT_FALSE(limiter.CanUse(101, 1.01));
  EXPECT_FALSE(limiter.CanUse(101, 50.0));

  // Using after the end starts a new period at that time (ends at 2.5).
  limiter.Use(30, 1.5);
  EXPECT_EQ(30u, limiter.used_in_period());
  EXPECT_TRUE(limiter.CanUse(70, 2.5));
  EXPECT_FALSE(limiter.CanUse(71, 2.5));
  EXPECT_TRUE(limiter.CanUse(100, 2.6));
}

TEST(RateLimiterTest, HugeCountsDoNotWrapIntoFitting) {
  RateLimiter limiter(1000, 1.0);
  limiter.Use(900, 0.1);
  EXPECT_FALSE(limiter.CanUse(0xFFFFFFFFu, 0.2));
  limiter.Use(0xFFFFFFFFu, 0.2);
  EXPECT_FALSE(limiter.CanUse(1, 0.3));
  EXPECT_EQ(0xFFFFFFFFu, limiter.used_in_period());
}

}  // namespace
}  // namespace vesk_base
