/*
 * These tests drive the rate tracker, the frame rate tracker and the clock rate tracker, mostly
 * with explicit nanosecond times so that the expected numbers can be worked out by hand. The rate
 * tracker tests share a fixture with a tracker of one second, and some read its fields directly to
 * check the ring itself. Log messages and a failing allocator are used to check the paths where a
 * call does nothing or gives up.
 */
#include "dez/session/dezratetracker.h"

#include "dez/session/dezclockratetracker.h"
#include "dez/session/dezframeratetracker.h"
#include "dez/session/deztestlog.h"
#include "gtest/gtest.h"
#include "platform/dez/deztimer.h"

namespace dez {
namespace {

constexpr int64_t kRateTestMs = 1000000;
constexpr int64_t kRateTestSecond = 1000000000;

// The window of one second makes each bucket 20 ms long, which the sample times in the tests below
// rely on. The test bodies start with no buckets allocated.
class DezRateTrackerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(nullptr, DezRateTrackerConstruct(&tracker_, kRateTestSecond,
                                               platform::DezGetDefaultAllocator()));
  }
  void TearDown() override { DezRateTrackerDestruct(&tracker_); }
  DezRateTracker tracker_;
};

TEST_F(DezRateTrackerTest, BucketsOfThreeSamplesGiveTheRateOverTheWindow) {
  // 1,000 bits every 10 ms; buckets of 20 ms start at 0, 30, 60, ... ms.
  const int64_t start = 5 * kRateTestSecond;
  uint32_t rate = 0;
  // These are 103 samples in 35 buckets of up to three. The bucket of 0 ms is dropped once the
  // time passes 1,000 ms, which leaves 100 samples of 1,000 in the last result.
  for (int64_t ms = 0; ms <= 1020; ms += 10) {
    rate = DezRateTrackerUpdateAndGetRate(&tracker_, 1000, start + ms * kRateTestMs);
  }
  // The sample at 1,020 ms opened a bucket; the one of 0 ms fell out.
  EXPECT_EQ(100000u, rate);
  // The oldest bucket left started at 30 ms and holds 30, 40 and 50 ms.
  EXPECT_EQ(start + 30 * kRateTestMs, tracker_.sample_bucket[tracker_.head_idx].start_time);
  EXPECT_EQ(3u, tracker_.sample_bucket[tracker_.head_idx].num_samples);
  // Buckets starting at 30, 60, ... 1,020 ms are left, 34 in all; the last holds a single sample.
  EXPECT_EQ(34u, tracker_.bucket_count.load());
  EXPECT_EQ(1000u, DezRateTrackerGetAverageAt(&tracker_, start + 1020 * kRateTestMs));
  EXPECT_EQ(kRateTestSecond, DezRateTrackerGetWindow(&tracker_));
}

TEST_F(DezRateTrackerTest, SmallStepsBackAreKeptLargeOnesEmptyIt) {
  DezTestLog log;
  const int64_t t = 10 * kRateTestSecond;
  DezRateTrackerUpdate(&tracker_, 500, t);
  // 15 ms back is less than a bucket, so the sample joins the newest bucket and sets its last_time
  // to this earlier time.
  DezRateTrackerUpdate(&tracker_, 500, t - 15 * kRateTestMs);
  EXPECT_EQ(1000u, DezRateTrackerGetRateAt(&tracker_, t));
  EXPECT_FALSE(log.Has("Time has gone back"));
  // The step is measured from the previous call at t - 15 ms, hence 25 ms and not 40. That exceeds
  // 20 ms, so both samples of 500 are discarded before the 700 is added.
  DezRateTrackerUpdate(&tracker_, 700, t - 40 * kRateTestMs);
  EXPECT_TRUE(log.Has("2 DezRateTracker: Time has gone back by 25.000 ms"));
  EXPECT_EQ(700u, DezRateTrackerGetRateAt(&tracker_, t - 40 * kRateTestMs));
}

TEST_F(DezRateTrackerTest, QueriesAfterTheWindowFindItEmpty) {
  const int64_t t = 3 * kRateTestSecond;
  DezRateTrackerUpdate(&tracker_, 800, t);
  // The newest sample is 1.5 s old, so the query itself empties the ring; the bucket count read
  // next shows that.
  EXPECT_EQ(0u, DezRateTrackerGetRateAt(&tracker_, t + 1500 * kRateTestMs));
  EXPECT_EQ(0u, tracker_.bucket_count.load());
  EXPECT_EQ(0u, DezRateTrackerGetAverageAt(&tracker_, t + 1500 * kRateTestMs));
}

TEST_F(DezRateTrackerTest, MaxIgnoresTheNewestBucket) {
  const int64_t t = 2 * kRateTestSecond;
  DezRateTrackerUpdate(&tracker_, 5, t);
  EXPECT_EQ(0u, DezRateTrackerGetMaxAt(&tracker_, t));  // one bucket only
  // Each 30 ms step opens a bucket, while the sample of 20 comes 5 ms after the third one opened
  // and stays in it. The maximum is therefore taken from 5 and 9.
  DezRateTrackerUpdate(&tracker_, 9, t + 30 * kRateTestMs);
  DezRateTrackerUpdate(&tracker_, 7, t + 60 * kRateTestMs);
  DezRateTrackerUpdate(&tracker_, 20, t + 65 * kRateTestMs);  // newest bucket
  EXPECT_EQ(9u, DezRateTrackerGetMaxAt(&tracker_, t + 65 * kRateTestMs));
}

TEST_F(DezRateTrackerTest, FiftyBucketsAtMostAndAWideRateSaturates) {
  DezRateTracker short_window;
  // 50 ms over 50 buckets is 1 ms each, so samples 2 ms apart get a bucket of their own, and the
  // last 10 of the 60 overwrite the oldest.
  ASSERT_NE(nullptr, DezRateTrackerConstruct(&short_window, 50 * kRateTestMs,
                                             platform::DezGetDefaultAllocator()));
  const int64_t t = kRateTestSecond;
  for (int i = 0; i < 60; ++i) DezRateTrackerUpdate(&short_window, 0xFFFFFFu, t + i * 2 * kRateTestMs);
  // Read before any query, because updates alone do not drop by age. The rate query that follows
  // keeps the 26 samples from 68 to 118 ms; their sum of 436,207,590 times 20 is about 8.7 * 10^9,
  // which saturates.
  EXPECT_EQ(DEZ_RATE_TRACKER_NumSampleBuckets, short_window.bucket_count.load());
  // 16.7 M per 50 ms is over 32 bits per second.
  EXPECT_EQ(UINT32_MAX, DezRateTrackerGetRateAt(&short_window, t + 118 * kRateTestMs));
  DezRateTrackerDestruct(&short_window);
}

TEST_F(DezRateTrackerTest, InertBeforeUseAndAfterDestruction) {
  DezTestLog log;
  EXPECT_EQ(0u, DezRateTrackerGetRate(&tracker_));
  EXPECT_EQ(nullptr, tracker_.sample_bucket);  // buckets come with the first update
  DezRateTrackerUpdateNow(&tracker_, 10);
  EXPECT_NE(nullptr, tracker_.sample_bucket);
  // Reset empties the buckets but keeps their memory, so the count is 0 without another
  // allocation.
  DezRateTrackerReset(&tracker_);
  EXPECT_EQ(0u, DezRateTrackerGetCount(&tracker_));
  // TearDown destructs the same tracker again, so this also covers a repeated destruct.
  DezRateTrackerDestruct(&tracker_);
  EXPECT_EQ(0u, DezRateTrackerUpdate(&tracker_, 10, kRateTestSecond));
  EXPECT_EQ(0u, DezRateTrackerGetRateAt(&tracker_, kRateTestSecond));
  EXPECT_TRUE(log.Has("Rate Tracker internal construction failed: the object is being destructed"));
}

TEST_F(DezRateTrackerTest, CountIsTheRateOverTheCoveredTime) {
  // DezRateTrackerGetCount reads the clock itself, so the samples are placed in the real past. The
  // first is already 500 ms old and has to be still within the window when the count is taken.
  const int64_t now = platform::DezTimeGetCurrentMonotonicTime();
  DezRateTrackerUpdate(&tracker_, 1000, now - 500 * kRateTestMs);
  DezRateTrackerUpdate(&tracker_, 1000, now - 250 * kRateTestMs);
  // 2,000 over 250 ms.
  EXPECT_EQ(8000u, DezRateTrackerGetCount(&tracker_));
}

TEST(DezRateTrackerAllocTest, FailedBucketAllocationLeavesItInert) {
  platform::DezTestAllocator test;
  platform::DezTestAllocatorInit(&test, 0);
  platform::DezTestAllocatorFailAt(&test, 1);
  DezRateTracker tracker;
  ASSERT_NE(nullptr, DezRateTrackerConstruct(&tracker, kRateTestSecond, &test.allocator));
  // The allocation fails here, and the amount is lost instead of being held for later. That is why
  // the rate after the retry is 5 and not 10.
  DezRateTrackerUpdate(&tracker, 5, kRateTestSecond);
  EXPECT_EQ(0u, DezRateTrackerGetRateAt(&tracker, kRateTestSecond));
  DezRateTrackerUpdate(&tracker, 5, kRateTestSecond);  // the second allocation works
  EXPECT_EQ(5u, DezRateTrackerGetRateAt(&tracker, kRateTestSecond));
  DezRateTrackerDestruct(&tracker);
  // The buckets must have gone back to the allocator given at construction.
  EXPECT_EQ(0, test.live_blocks.load());
}

TEST(DezFrameRateTrackerTest, CountsDistinctFramesOfTheLastSecond) {
  DezTestLog log;
  DezFrameRateTracker tracker;
  ASSERT_NE(nullptr, DezFrameRateTrackerConstruct(&tracker, platform::DezGetDefaultAllocator()));
  const int64_t t = 7 * kRateTestSecond;
  // The frames lie at 0, 33, ... 957 ms, and each id is sent twice. The repeat must still return
  // true but not be counted, or the rate would be 60.
  for (uint32_t id = 0; id < 30; ++id) {
    for (int twice = 0; twice < 2; ++twice) {
      EXPECT_TRUE(DezFrameRateTrackerUpdateWithTime(&tracker, id, t + id * 33 * kRateTestMs));
    }
  }
  EXPECT_TRUE(log.Has("FrameRate Buffer update: frame [29] was found in the buffer, not added"));
  EXPECT_EQ(30u, DezFrameRateTrackerGetFrameRateAt(&tracker, t + 990 * kRateTestMs));
  // 500 ms later the first half has gone.
  EXPECT_EQ(15u, DezFrameRateTrackerGetFrameRateAt(&tracker, t + 1490 * kRateTestMs));
  EXPECT_EQ(0u, DezFrameRateTrackerGetFrameRateAt(&tracker, t + 5 * kRateTestSecond));
  // More than 120 frames: the oldest make room.
  for (uint32_t id = 100; id < 300; ++id) {
    // All 200 frames carry the same time, so age cannot remove any of them and the result shows
    // the capacity limit alone.
    EXPECT_TRUE(DezFrameRateTrackerUpdateWithTime(&tracker, id, t + 6 * kRateTestSecond));
  }
  EXPECT_EQ(kDezFrameRateTrackerEntries,
            DezFrameRateTrackerGetFrameRateAt(&tracker, t + 6 * kRateTestSecond));
  DezFrameRateTrackerDestruct(&tracker);

  platform::DezTestAllocator test;
  platform::DezTestAllocatorInit(&test, 1);
  // A failed construction must return null and leave no block behind. The tracker was destructed
  // above, so it can be used again here.
  EXPECT_EQ(nullptr, DezFrameRateTrackerConstruct(&tracker, &test.allocator));
  EXPECT_EQ(0, test.live_blocks.load());
}

TEST(DezClockRateTrackerTest, EstimatesTheClockFromItsHistory) {
  DezTestLog log;
  DezClockRateTracker tracker;
  ASSERT_NE(nullptr, DezClockRateTrackerConstruct(&tracker, 2, platform::DezGetDefaultAllocator()));
  const int64_t t = 10 * kRateTestSecond;
  const uint32_t ts = 0xFFFF0000u;  // wraps between the samples
  // With no history there is nothing to compare with, so the rate is 0.
  EXPECT_EQ(0u, DezClockRateTrackerGetRate(&tracker, ts, t));
  EXPECT_TRUE(DezClockRateTrackerUpdate(&tracker, ts - 180000, t - 2 * kRateTestSecond));
  EXPECT_TRUE(DezClockRateTrackerUpdate(&tracker, ts - 90000, t - kRateTestSecond));
  // Both stored samples agree: 180,000 ticks over 2 s and 90,000 over 1 s.
  EXPECT_EQ(90000u, DezClockRateTrackerGetRate(&tracker, ts, t));
  // A third sample drops the first: only (ts - 90000, t - 1 s) and (ts, t) stay.
  EXPECT_TRUE(DezClockRateTrackerUpdate(&tracker, ts, t));
  EXPECT_EQ(2u, platform::DezDequeSize(&tracker.samples));
  // Again both agree: 99,000 ticks over 1.1 s and 9,000 over 0.1 s.
  EXPECT_EQ(90000u, DezClockRateTrackerGetRate(&tracker, ts + 9000, t + 100 * kRateTestMs));
  EXPECT_FALSE(log.Has("time resolution problem"));
  // The newest stored sample has this same time, so no time has elapsed to divide by; the tracker
  // is expected to log that.
  DezClockRateTrackerGetRate(&tracker, ts + 1, t);
  EXPECT_TRUE(log.Has("Clock rate tracker previous sample 4294901760 and current sample 4294901761 "
                      "are both at monotonic time 10.000000000 -- time resolution problem?"));
  DezClockRateTrackerDestruct(&tracker);
}

TEST(DezClockRateTrackerTest, PeerTimeStampsNeitherWrapTheSumNorGoNegative) {
  DezClockRateTracker tracker;
  ASSERT_NE(nullptr, DezClockRateTrackerConstruct(&tracker, 8, platform::DezGetDefaultAllocator()));
  // Jumps of 2^31 - 1 ticks within a millisecond: each rate is far above
  // 32 bits; a 32-bit sum would wrap.
  for (int i = 0; i < 8; ++i) DezClockRateTrackerUpdate(&tracker, 0, kRateTestSecond + i);
  // 2^31 - 1 ticks in about 1 ms is some 2.1 * 10^12 per second for each of the eight samples.
  EXPECT_EQ(UINT32_MAX, DezClockRateTrackerGetRate(&tracker, 0x7FFFFFFFu, kRateTestSecond + kRateTestMs));
  // Time stamps running backwards give no rate rather than a huge one.
  EXPECT_EQ(0u, DezClockRateTrackerGetRate(&tracker, 0xFFFF0000u, kRateTestSecond + kRateTestMs));
  // Clearing must remove the history, so the next query answers 0 as on a new tracker.
  DezClockRateTrackerClear(&tracker);
  EXPECT_EQ(0u, DezClockRateTrackerGetRate(&tracker, 5, kRateTestSecond));
  DezClockRateTrackerDestruct(&tracker);
}

}  // namespace
}  // namespace dez
