#include "dez/session/dezlosseventtracker.h"

#include <vector>

#include "dez/session/deztestlog.h"
#include "gtest/gtest.h"

namespace dez {
namespace {

constexpr int64_t kLossTestMs = 1000000;

// Feeds packets 10 ms apart with a round-trip time of 50 ms; the out flags
// of every call, in order.
std::vector<int> DezLossFeed(DezLossEventTracker* t, const std::vector<uint32_t>& seqs,
                             int64_t start_ms = 1000) {
  std::vector<int> flags;
  int64_t ms = start_ms;
  for (uint32_t s : seqs) {
    uint8_t out = 7;
    DezLossEventTrackerUpdate(t, s, 50000, ms * kLossTestMs, &out);
    flags.push_back(out);
    ms += 10;
  }
  return flags;
}

TEST(DezLossEventTrackerTest, LossesAreCountedAfterThreeLaterPackets) {
  struct Case {
    const char* name;
    std::vector<uint32_t> seqs;
    std::vector<int> flags;
    uint32_t intervals;
    uint32_t current_start;
  };
  const Case cases[] = {
      {"4 lost on 7", {1, 2, 3, 5, 6, 7}, {0, 0, 0, 0, 0, 1}, 2, 4},
      {"3 fills its hole", {1, 2, 4, 3}, {0, 0, 0, 0}, 1, 1},
      {"3 lost at once", {1, 2, 6}, {0, 0, 1}, 2, 3},
      {"wrap without loss", {0xFFFFFE, 0xFFFFFF, 0, 1, 2}, {0, 0, 0, 0, 0}, 1, 0xFFFFFE},
      {"duplicates and old packets", {1, 2, 2, 1, 5, 1, 3, 4}, {0, 0, 0, 0, 0, 0, 0, 0}, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DezLossEventTracker t;
    DezLossEventTrackerConstruct(&t);
    EXPECT_EQ(c.flags, DezLossFeed(&t, c.seqs));
    EXPECT_EQ(c.intervals, t.num_intervals);
    EXPECT_EQ(c.current_start, t.intervals[t.current_interval].start);
  }
}

TEST(DezLossEventTrackerTest, LossesWithinOneRoundTripMakeOneEvent) {
  DezTestLog log;
  DezLossEventTracker t;
  DezLossEventTrackerConstruct(&t);
  // 10 ms apart, round trip 50 ms: losses of 5 and 8 (30 ms later) are one
  // event; 20 (150 ms later) another.
  const std::vector<int> flags =
      DezLossFeed(&t, {1, 2, 3, 4, 6, 7, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 21, 22, 23});
  int events = 0;
  for (int f : flags) events += f;
  EXPECT_EQ(2, events);
  EXPECT_EQ(3u, t.num_intervals);
  EXPECT_EQ(20u, t.intervals[t.current_interval].start);
  EXPECT_EQ(5u, t.intervals[(t.current_interval + 8) % 9].start);
  EXPECT_EQ(19u, t.intervals[(t.current_interval + 8) % 9].end);
  // The duplicate is ignored with a line.
  DezLossFeed(&t, {22});
  EXPECT_TRUE(log.Has("3 DezTfrcLoss: t="));
  EXPECT_TRUE(log.Has("ignoring out-of-order or duplicate packet 22"));
}

TEST(DezLossEventTrackerTest, RateIsTheInverseWeightedMeanInterval) {
  DezLossEventTracker t;
  DezLossEventTrackerConstruct(&t);
  EXPECT_EQ(0u, DezLossEventTrackerGetLossEventRate(&t));
  t.num_intervals = 2;
  t.current_interval = 1;
  t.intervals[0] = {1000, 1049, 0};  // 50 packets
  t.intervals[1] = {2000, 2099, 0};  // 100 packets, still open
  EXPECT_EQ(0x28F5C28u, DezLossEventTrackerGetLossEventRate(&t));
  t.intervals[0] = {5, 5, 0};
  t.intervals[1] = {6, 6, 0};
  EXPECT_EQ(0xFFFFFFFFu, DezLossEventTrackerGetLossEventRate(&t));
}

TEST(DezLossEventTrackerTest, AHugeJumpIsOneLossEventNotAWalk) {
  DezTestLog log;
  DezLossEventTracker t;
  DezLossEventTrackerConstruct(&t);
  DezLossFeed(&t, {10, 11, 12});
  // Nearly 2^23 ahead: one call, one event, the window starts again there.
  const uint32_t far = 12 + 0x7FFFF0;
  EXPECT_EQ(std::vector<int>({1, 0, 0}), DezLossFeed(&t, {far, far + 1, far + 2}, 2000));
  EXPECT_TRUE(log.Has("2 DezTfrcLoss: Session sequence number gap of 8388592 (> 65535)"));
  EXPECT_EQ(2u, t.num_intervals);
  EXPECT_EQ(13u, t.intervals[t.current_interval].start);
  EXPECT_EQ(far + 2, t.intervals[t.current_interval].end);
  EXPECT_EQ(0u, t.num_recent);
  EXPECT_EQ(far + 2, t.before_recent.seq);
  // Exactly half way round is neither before nor after: a jump too.
  EXPECT_EQ(std::vector<int>({1}), DezLossFeed(&t, {(far + 2 + 0x800000) & 0xFFFFFF}, 3000));
  EXPECT_EQ(3u, t.num_intervals);
  // Reconstructing resets it.
  DezLossEventTrackerConstruct(&t);
  EXPECT_EQ(0u, t.num_intervals);
  EXPECT_FALSE(t.before_recent_valid);
}

}  // namespace
}  // namespace dez
