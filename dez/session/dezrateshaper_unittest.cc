#include "dez/session/dezrateshaper.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "dez/session/deztestlog.h"
#include "gtest/gtest.h"
#include "platform/clock.h"
#include "platform/dez/deztimer.h"

namespace dez {
namespace {

constexpr int64_t kShMs = 1000000;

struct ShaperSink {
  std::vector<intptr_t> sent;
  std::vector<intptr_t> dropped;
  DezRateShaper* destroy_on_send = nullptr;
};

bool ShaperSinkSend(void* user, void* packet, int, uint32_t) {
  ShaperSink* sink = static_cast<ShaperSink*>(user);
  sink->sent.push_back(reinterpret_cast<intptr_t>(packet));
  if (sink->destroy_on_send != nullptr) {
    DezRateShaper* shaper = sink->destroy_on_send;
    sink->destroy_on_send = nullptr;
    DezRateShaperDestruct(shaper);
  }
  return true;
}

void ShaperSinkDrop(void* user, void* packet) {
  static_cast<ShaperSink*>(user)->dropped.push_back(reinterpret_cast<intptr_t>(packet));
}

void* ShPacket(intptr_t id) { return reinterpret_cast<void*>(id); }

class DezRateShaperTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetFakeClockMs(100000); }
  void TearDown() override {
    if (built_) DezRateShaperDestruct(&shaper_);
    platform::ClearFakeClock();
  }
  void Build(const uint32_t* video, const uint32_t* data) {
    const uint32_t* params[5] = {video, nullptr, data, nullptr, nullptr};
    ASSERT_NE(DezRateShaperConstruct(&shaper_, platform::DezGetDefaultAllocator(), nullptr, &sink_,
                                     &ShaperSinkSend, &ShaperSinkDrop, params),
              nullptr);
    built_ = true;
  }
  int64_t Now() { return platform::DezTimeGetCurrentMonotonicTime(); }
  DezRateShaperSection* Video() { return shaper_.sections[0]; }
  DezRateShaperSection* Data() { return shaper_.sections[2]; }
  DezRateShaper shaper_;
  ShaperSink sink_;
  bool built_ = false;
};

TEST_F(DezRateShaperTest, PacesOnePacketAtTheBandwidth) {
  Build(kDezShaperVideoParams, nullptr);
  DezRateShaperSetBandwidth(&shaper_, 0, 1000000);
  const int64_t e = Now();
  EXPECT_TRUE(DezRateShaperFeed(&shaper_, 0, ShPacket(1), 1250, 90, 1, kDezShaperNorm, 0, 1));
  EXPECT_EQ(DezRateShaperGetEstimatedWakeUp(&shaper_, 0), e);
  DezRateShaperRunTimer(Video());
  EXPECT_EQ(sink_.sent, std::vector<intptr_t>{1});
  // 1,250 bytes at 1 Mbit/s: due at E + 10 ms, woken 50 us early.
  EXPECT_EQ(DezRateShaperGetEstimatedWakeUp(&shaper_, 0), e + 10 * kShMs - 50000);
  EXPECT_EQ(DezRateShaperGetExpiry(&shaper_, 0), e + 10 * kShMs - 50000);
  // The pace runs on from the estimate: the next packet is due 10 ms after
  // the previous due time, again 50 us early.
  EXPECT_TRUE(DezRateShaperFeed(&shaper_, 0, ShPacket(2), 1250, 90, 2, kDezShaperNorm, 0, 1));
  platform::AdvanceFakeClockMs(10);
  DezRateShaperRunTimer(Video());
  EXPECT_EQ(sink_.sent.size(), 2u);
  EXPECT_EQ(DezRateShaperGetExpiry(&shaper_, 0), e + 20 * kShMs - 100000);
  // The queues are empty: the next run stops the timer.
  DezTestLog log;
  platform::AdvanceFakeClockMs(10);
  DezRateShaperRunTimer(Video());
  EXPECT_TRUE(log.Has("Timer not reset: no more packets to send"));
  EXPECT_EQ(DezRateShaperGetEstimatedWakeUp(&shaper_, 0), 0);
}

TEST_F(DezRateShaperTest, ZeroBandwidthPolls) {
  Build(kDezShaperVideoParams, nullptr);
  DezRateShaperSetBandwidth(&shaper_, 0, 0);
  EXPECT_TRUE(DezRateShaperFeed(&shaper_, 0, ShPacket(1), 1000, 1, 1, kDezShaperHigh, 0, 1));
  const int64_t now = Now();
  DezRateShaperRunTimer(Video());
  EXPECT_TRUE(sink_.sent.empty());
  EXPECT_EQ(DezRateShaperGetExpiry(&shaper_, 0), now + 10 * kShMs - 50000);
  EXPECT_EQ(DezRateShaperGetQueueCount(&shaper_, 0, kDezShaperHigh), 1u);
}

TEST_F(DezRateShaperTest, ScaledThresholds) {
  Build(kDezShaperVideoParams, nullptr);
  DezRateShaperScaleThresholds(Video(), 100);
  const uint64_t expected[] = {333, 250, 200, 167, 133, 100};
  for (int c = 2; c < 8; ++c) EXPECT_EQ(Video()->thresholds[c], expected[c - 2]) << c;
  // The never-threshold's percentage is computed in 64 bits.
  EXPECT_EQ(Video()->percentages[0], (uint64_t{0xFFFFFFFFu} * 100 + 30) / 60);
}

TEST_F(DezRateShaperTest, FeedRefusals) {
  DezTestLog log;
  Build(kDezShaperVideoParams, kDezShaperDataParams);
  // Category 8: refused with an error, no category record touched.
  EXPECT_FALSE(DezRateShaperFeed(&shaper_, 0, ShPacket(1), 100, 1, 1, kDezShaperNorm, 8, 1));
  EXPECT_TRUE(log.Has("1 DezRateShaperFeed: [Video] :  Invalid drop category 8"));
  for (int c = 0; c < 8; ++c) EXPECT_EQ(Video()->cat_active[c], 0);
  // It still counts for raising a lowered drop level, but starts no timer.
  Video()->drop_level = 3;
  EXPECT_FALSE(DezRateShaperFeed(&shaper_, 0, ShPacket(1), 100, 1, 1, kDezShaperNorm, 9, 1));
  EXPECT_EQ(Video()->raise_timer, Now());
  EXPECT_FALSE(Video()->timer_running);
  Video()->drop_level = 8;
  // An unsupported media type and a stopped one refuse.
  EXPECT_FALSE(DezRateShaperFeed(&shaper_, 1, ShPacket(1), 100, 1, 1, kDezShaperNorm, 0, 1));
  DezRateShaperStop(&shaper_, 0);
  EXPECT_FALSE(DezRateShaperFeed(&shaper_, 0, ShPacket(1), 100, 1, 1, kDezShaperNorm, 0, 1));
  EXPECT_TRUE(log.Has("(Rate Shaper is stopped)"));
  DezRateShaperStart(&shaper_, 0);
  // Data at drop level 3 drops category 3 at feeding; at level 4 it is queued.
  Data()->drop_level = 3;
  EXPECT_FALSE(DezRateShaperFeed(&shaper_, 2, ShPacket(2), 100, 1, 1, kDezShaperNorm, 3, 1));
  // A packet dropped at feeding still starts the timer, which then finds
  // nothing to send.
  EXPECT_TRUE(Data()->timer_running);
  EXPECT_TRUE(log.Has("[Data ] :  Timer started"));
  DezRateShaperRunTimer(Data());
  EXPECT_FALSE(Data()->timer_running);
  Data()->drop_level = 4;
  EXPECT_TRUE(DezRateShaperFeed(&shaper_, 2, ShPacket(3), 100, 1, 2, kDezShaperNorm, 3, 1));
  EXPECT_TRUE(sink_.dropped.empty());  // refused packets stay the caller's
}

TEST_F(DezRateShaperTest, LowQueueFeedTimeDropping) {
  Build(kDezShaperVideoParams, kDezShaperDataParams);
  for (int m : {0, 2}) {
    DezRateShaperSection* s = shaper_.sections[m];
    DezRateShaperSetBandwidth(&shaper_, m, 1000000);
    // tx 96 % of avBw over the last second.
    DezRateTrackerUpdate(&s->tx, 960000, Now() - 500 * kShMs);
    // 600 ms of LOW bytes queued at 1 Mbit/s.
    s->queues[kDezShaperLow].len = 75000;
    s->queues[kDezShaperLow].tail = 1;
    s->queues[kDezShaperLow].ring[0] =
        DezRateShaperPacket{ShPacket(99), 75000, 1, 0, Now(), 1, 1, 1};
  }
  EXPECT_TRUE(DezRateShaperFeed(&shaper_, 0, ShPacket(1), 100, 2, 1, kDezShaperLow, 0, 1));
  EXPECT_FALSE(DezRateShaperFeed(&shaper_, 2, ShPacket(2), 100, 2, 1, kDezShaperLow, 0, 1));
}

TEST_F(DezRateShaperTest, ThinningAboveEightyPercent) {
  uint32_t params[kDezShaperParams];
  for (int i = 0; i < kDezShaperParams; ++i) params[i] = kDezShaperVideoParams[i];
  params[0] = 10;
  Build(params, nullptr);
  DezRateShaperSetBandwidth(&shaper_, 0, 0);
  for (int i = 0; i < 9; ++i) {
    EXPECT_TRUE(DezRateShaperFeed(&shaper_, 0, ShPacket(i + 1), 100, i,
                                  static_cast<uint16_t>(i + 1), kDezShaperNorm, i % 2 ? 3 : 0, 1));
  }
  // 90 % full: the category-3 packets are erased before the next is queued.
  EXPECT_TRUE(DezRateShaperFeed(&shaper_, 0, ShPacket(10), 100, 9, 10, kDezShaperNorm, 0, 1));
  EXPECT_EQ(Video()->queues[kDezShaperNorm].cat_count[3], 0u);
  EXPECT_EQ(Video()->queues[kDezShaperNorm].len, 600u);
  // The erased ones go to the drop callback when popped.
  DezRateShaperSetBandwidth(&shaper_, 0, 100000000);
  platform::AdvanceFakeClockMs(100);
  DezRateShaperRunTimer(Video());
  EXPECT_EQ(sink_.dropped.size(), 4u);
  EXPECT_EQ(sink_.sent.size(), 6u);
}

TEST_F(DezRateShaperTest, LongQueueDelayIsComputedInSixtyFourBits) {
  Build(kDezShaperVideoParams, nullptr);
  DezRateShaperSetBandwidth(&shaper_, 0, 2000000);
  // 600,000 bytes: 2,400 ms to drain (bytes x 8,000 overflows 32 bits and
  // would read as 252 ms), the head 300 ms old: thinned.
  for (int i = 0; i < 10; ++i) {
    EXPECT_TRUE(DezRateShaperFeed(&shaper_, 0, ShPacket(i + 1), 60000, i,
                                  static_cast<uint16_t>(i + 1), kDezShaperNorm, 3, 1));
  }
  platform::AdvanceFakeClockMs(300);
  EXPECT_TRUE(DezRateShaperFeed(&shaper_, 0, ShPacket(11), 100, 11, 11, kDezShaperNorm, 0, 1));
  EXPECT_EQ(Video()->queues[kDezShaperNorm].cat_count[3], 0u);
  EXPECT_EQ(Video()->queues[kDezShaperNorm].len, 100u);
}

TEST_F(DezRateShaperTest, DropLevelFallsAfterAgeDropsAndRises) {
  Build(kDezShaperVideoParams, nullptr);
  DezRateShaperSetBandwidth(&shaper_, 0, 100000000);
  EXPECT_EQ(DezRateShaperGetDropLevel(&shaper_, 0), 8u);
  // Three category-7 frames and a category-0 one per round, the NORM head
  // 100 ms old at send (threshold 60 ms): the category-7 packets go for age.
  uint16_t seq = 1;
  for (int round = 0; round < 4; ++round) {
    for (int i = 0; i < 4; ++i, ++seq) {
      EXPECT_TRUE(DezRateShaperFeed(&shaper_, 0, ShPacket(seq), 100, seq, seq, kDezShaperNorm,
                                    i < 3 ? 7 : 0, 1));
    }
    platform::AdvanceFakeClockMs(100);
    DezRateShaperRunTimer(Video());
  }
  // Drops of category h = 7 for more than 250 ms: the level fell once.
  EXPECT_EQ(DezRateShaperGetDropLevel(&shaper_, 0), 7u);
  EXPECT_FALSE(sink_.dropped.empty());
  // With a fresh queue the level rises again after 250 ms.
  DezRateShaperRunTimer(Video());
  for (int i = 0; i < 4; ++i) {
    platform::AdvanceFakeClockMs(100);
    EXPECT_TRUE(DezRateShaperFeed(&shaper_, 0, ShPacket(100 + i), 100, 1000 + i,
                                  static_cast<uint16_t>(seq++), kDezShaperNorm, 2, 1));
    DezRateShaperRunTimer(Video());
  }
  EXPECT_EQ(DezRateShaperGetDropLevel(&shaper_, 0), 8u);
}

TEST_F(DezRateShaperTest, SectionDestroyedFromItsSendCallback) {
  Build(kDezShaperVideoParams, nullptr);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(DezRateShaperFeed(&shaper_, 0, ShPacket(i + 1), 100, 1,
                                  static_cast<uint16_t>(i + 1), kDezShaperNorm, 0, 1));
  }
  sink_.destroy_on_send = &shaper_;
  DezRateShaperSection* video = Video();
  DezRateShaperRunTimer(video);  // ASan catches any touch after the callback
  built_ = false;
  EXPECT_EQ(sink_.sent.size(), 1u);
  EXPECT_EQ(sink_.dropped.size(), 2u);  // flushed by the destruction
}

struct ShaperThresholdSink {
  std::vector<std::pair<uint32_t, uint32_t>> notes;  // (type, crossed)
};

void ShaperThresholdNote(void* user, uint32_t type, uint32_t crossed) {
  static_cast<ShaperThresholdSink*>(user)->notes.emplace_back(type, crossed);
}

TEST_F(DezRateShaperTest, UserThresholdsFollowTheNormalQueue) {
  uint32_t params[kDezShaperParams];
  for (int i = 0; i < kDezShaperParams; ++i) params[i] = kDezShaperVideoParams[i];
  params[0] = 10;
  Build(params, nullptr);
  DezTestLog log;
  ShaperThresholdSink sink;
  ASSERT_TRUE(DezRateShaperRegisterThreshold(&shaper_, 0, 0, 250, &ShaperThresholdNote, &sink));
  ASSERT_TRUE(DezRateShaperRegisterThreshold(&shaper_, 0, 1, 2, &ShaperThresholdNote, &sink));
  ASSERT_TRUE(DezRateShaperRegisterThreshold(&shaper_, 0, 2, 50, &ShaperThresholdNote, &sink));
  EXPECT_FALSE(DezRateShaperRegisterThreshold(&shaper_, 0, 3, 1, &ShaperThresholdNote, &sink));
  EXPECT_TRUE(log.Has("4 DezRateShaperThresh: [Video] :  Threshold registered: type 0, value 250"));
  // 100-byte packets of time stamps 1, 1, 2, 3, 3: bytes, frames and fill
  // cross 250, 2 and 50 % at the third, third and fifth packet.
  const uint32_t ts[] = {1, 1, 2, 3, 3};
  for (uint16_t i = 0; i < 5; ++i) {
    ASSERT_TRUE(
        DezRateShaperFeed(&shaper_, 0, ShPacket(i + 1), 100, ts[i], i + 1, kDezShaperNorm, 0, 1));
    // Other queues leave the thresholds alone.
    ASSERT_TRUE(
        DezRateShaperFeed(&shaper_, 0, ShPacket(50 + i), 100, ts[i], i + 1, kDezShaperHigh, 0, 2));
  }
  using Notes = std::vector<std::pair<uint32_t, uint32_t>>;
  EXPECT_EQ(sink.notes, (Notes{{0, 1}, {1, 1}, {2, 1}}));
  // Draining: each drop below its value, then every threshold once more as
  // not crossed when the queue is empty.
  sink.notes.clear();
  platform::AdvanceFakeClockMs(10);
  DezRateShaperRunTimer(Video());
  EXPECT_EQ(sink_.sent.size(), 10u);
  EXPECT_EQ(sink.notes, (Notes{{2, 0}, {0, 0}, {1, 0}, {0, 0}, {1, 0}, {2, 0}}));
  EXPECT_TRUE(log.Has("Threshold notified: type 2, value 50, crossed 1 -> 0, changeOnly 1"));
  EXPECT_TRUE(log.Has("Threshold notified: type 2, value 50, crossed 0 -> 0, changeOnly 0"));
  // Reset: a line for each registered one, no notes afterwards.
  EXPECT_TRUE(DezRateShaperResetThreshold(&shaper_, 0, kDezShaperAllThresholds));
  EXPECT_TRUE(
      log.Has("4 DezRateShaperThresh: [Video] :  Threshold reset: type 1, value 2, crossed 0"));
  sink.notes.clear();
  for (uint16_t i = 0; i < 5; ++i) {
    ASSERT_TRUE(
        DezRateShaperFeed(&shaper_, 0, ShPacket(10 + i), 100, i, 6 + i, kDezShaperNorm, 0, 1));
  }
  EXPECT_TRUE(sink.notes.empty());
}

struct ShaperThresholdDestroyer {
  DezRateShaper* shaper = nullptr;
  int calls = 0;
};

void ShaperThresholdDestroy(void* user, uint32_t, uint32_t crossed) {
  ShaperThresholdDestroyer* d = static_cast<ShaperThresholdDestroyer*>(user);
  ++d->calls;
  if (!crossed && d->shaper != nullptr) {
    DezRateShaper* shaper = d->shaper;
    d->shaper = nullptr;
    DezRateShaperDestruct(shaper);
  }
}

TEST_F(DezRateShaperTest, SectionDestroyedFromAThresholdCallback) {
  Build(kDezShaperVideoParams, nullptr);
  ShaperThresholdDestroyer destroyer{&shaper_, 0};
  ASSERT_TRUE(
      DezRateShaperRegisterThreshold(&shaper_, 0, 0, 1, &ShaperThresholdDestroy, &destroyer));
  for (uint16_t i = 1; i <= 3; ++i) {
    ASSERT_TRUE(DezRateShaperFeed(&shaper_, 0, ShPacket(i), 100, i, i, kDezShaperNorm, 0, 1));
  }
  EXPECT_EQ(1, destroyer.calls);  // crossed at the first packet
  // The run sends the three; the emptied queue's note destroys the section
  // after the last send, and the run touches nothing more (ASan watches).
  platform::AdvanceFakeClockMs(10);
  DezRateShaperRunTimer(Video());
  built_ = false;
  EXPECT_EQ(2, destroyer.calls);
  EXPECT_EQ(sink_.sent.size(), 3u);
}

TEST_F(DezRateShaperTest, RemoveSourceSparesTheProtectedPackets) {
  Build(kDezShaperVideoParams, nullptr);
  DezTestLog log;
  struct Row {
    int queue;
    uint32_t src, cat, ts;
    uint16_t seq;
    bool erased_protected;  // erased with time stamp 20 and sequence 5 protected
    bool erased_after;      // erased by the later call without protection
  };
  const Row rows[] = {
      {kDezShaperNorm, 1, 0, 10, 1, false, false},   // category 0 always stays
      {kDezShaperNorm, 1, 2, 10, 2, true, false},    // before the protected sequence
      {kDezShaperNorm, 1, 3, 20, 3, false, true},    // the protected time stamp
      {kDezShaperNorm, 1, 3, 30, 5, false, true},    // the protected sequence
      {kDezShaperNorm, 1, 3, 30, 6, false, true},    // after it
      {kDezShaperNorm, 2, 3, 10, 1, false, false},   // another source
      {kDezShaperHigh, 1, 4, 5, 0, true, false},     // every queue
      {kDezShaperLow, 1, 4, 5, 65530, true, false},  // before 5 across the wrap
  };
  intptr_t id = 1;
  for (const Row& r : rows) {
    ASSERT_TRUE(
        DezRateShaperFeed(&shaper_, 0, ShPacket(id++), 100, r.ts, r.seq, r.queue, r.cat, r.src));
  }
  EXPECT_EQ(DezRateShaperRemoveSource(&shaper_, 0, 1, 20, 5), 3u);
  EXPECT_TRUE(
      log.Has("[Video] :  Packet erased from queue 1. Reason SOURCE, srcId 1, seq# 2, category 2"));
  EXPECT_TRUE(
      log.Has("[Video] :  1 packets (src 1) removed from queue 1. Protected: rtpTs 20, dropCat 0, "
              "seqNum 5. Size: 600 -> 500, p-delay: 0 -> 0"));
  EXPECT_EQ(DezRateShaperRemoveSource(&shaper_, 0, 1, kDezShaperNoProtectedTs, 0), 3u);
  EXPECT_EQ(DezRateShaperRemoveSource(&shaper_, 1, 1, kDezShaperNoProtectedTs, 0), 0u);
  platform::AdvanceFakeClockMs(10);
  DezRateShaperRunTimer(Video());
  std::vector<intptr_t> dropped, sent;
  id = 1;
  for (const Row& r : rows) (r.erased_protected || r.erased_after ? dropped : sent).push_back(id++);
  std::sort(sink_.dropped.begin(), sink_.dropped.end());
  std::sort(sink_.sent.begin(), sink_.sent.end());
  EXPECT_EQ(sink_.dropped, dropped);
  EXPECT_EQ(sink_.sent, sent);
}

TEST_F(DezRateShaperTest, QueueDelaysAndTheirStatistics) {
  Build(kDezShaperVideoParams, nullptr);
  DezRateShaperSetBandwidth(&shaper_, 0, 1000000);
  EXPECT_EQ(DezRateShaperGetDelay(&shaper_, 0, kDezShaperNorm, kDezShaperHeadAge, kDezShaperCurrent,
                                  Now()),
            0u);
  // Two 1,250-byte packets: 20 ms to drain at 1 Mbit/s.
  ASSERT_TRUE(DezRateShaperFeed(&shaper_, 0, ShPacket(1), 1250, 1, 1, kDezShaperNorm, 0, 1));
  ASSERT_TRUE(DezRateShaperFeed(&shaper_, 0, ShPacket(2), 1250, 2, 2, kDezShaperNorm, 0, 1));
  platform::AdvanceFakeClockMs(30);
  struct Case {
    int kind, statistic;
    uint32_t expected;
  };
  // Each query adds a sample: the head's age was 0 at both feeds, 30 from
  // the first query on (average (0 + 0 + 30) / 3, then (0 + 0 + 30 + 30) / 4).
  const Case cases[] = {
      {kDezShaperHeadAge, kDezShaperAverage, 10}, {kDezShaperHeadAge, kDezShaperAverage, 15},
      {kDezShaperPDelay, kDezShaperCurrent, 20},  {kDezShaperHeadAge, kDezShaperCurrent, 30},
      {kDezShaperHeadAge, kDezShaperPeak, 30},    {kDezShaperPDelay, kDezShaperPeak, 20}};
  for (const Case& c : cases) {
    EXPECT_EQ(DezRateShaperGetDelay(&shaper_, 0, kDezShaperNorm, c.kind, c.statistic, Now()),
              c.expected)
        << c.kind << " " << c.statistic;
  }
  // Bad arguments and an empty queue answer 0.
  EXPECT_EQ(DezRateShaperGetDelay(&shaper_, 0, 3, kDezShaperPDelay, kDezShaperCurrent, Now()), 0u);
  EXPECT_EQ(DezRateShaperGetDelay(&shaper_, 0, kDezShaperNorm, 2, kDezShaperCurrent, Now()), 0u);
  EXPECT_EQ(DezRateShaperGetDelay(&shaper_, 0, kDezShaperNorm, kDezShaperPDelay, 4, Now()), 0u);
  EXPECT_EQ(DezRateShaperGetDelay(&shaper_, 0, kDezShaperHigh, kDezShaperPDelay, kDezShaperCurrent,
                                  Now()),
            0u);

  uint32_t delay = 9, packets = 9, drops = 9, level = 9;
  DezRateShaperGetDelayStats(&shaper_, 0, kDezShaperNorm, kDezShaperHeadAge, kDezShaperCurrent,
                             &delay, &packets, &drops, &level);
  EXPECT_EQ(delay, 30u);
  EXPECT_EQ(packets, 2u);
  EXPECT_EQ(drops, 0u);
  EXPECT_EQ(level, 8u);
  // Without bandwidth the p-delay has no figure.
  DezRateShaperSetBandwidth(&shaper_, 0, 0);
  delay = packets = 9;
  DezRateShaperGetDelayStats(&shaper_, 0, kDezShaperNorm, kDezShaperPDelay, kDezShaperCurrent,
                             &delay, &packets, &drops, &level);
  EXPECT_EQ(delay, 0u);
  EXPECT_EQ(packets, 0u);
  // Stopped and flushed: only the drop counter answers.
  DezRateShaperStop(&shaper_, 0);
  DezRateShaperRunTimer(Video());
  EXPECT_EQ(sink_.dropped.size(), 2u);
  delay = packets = 9;
  DezRateShaperGetDelayStats(&shaper_, 0, kDezShaperNorm, kDezShaperHeadAge, kDezShaperCurrent,
                             &delay, &packets, &drops, &level);
  EXPECT_EQ(delay, 0u);
  EXPECT_EQ(packets, 0u);
  EXPECT_EQ(drops, 2u);
}

TEST_F(DezRateShaperTest, StatusLinesNameTheHighAndLowQueues) {
  Build(kDezShaperVideoParams, nullptr);
  DezRateShaperSetBandwidth(&shaper_, 0, 1000000);
  ASSERT_TRUE(DezRateShaperFeed(&shaper_, 0, ShPacket(1), 1250, 1, 1, kDezShaperHigh, 0, 1));
  ASSERT_TRUE(DezRateShaperFeed(&shaper_, 0, ShPacket(2), 1250, 1, 2, kDezShaperHigh, 0, 1));
  ASSERT_TRUE(DezRateShaperFeed(&shaper_, 0, ShPacket(3), 1250, 1, 3, kDezShaperNorm, 0, 1));
  platform::AdvanceFakeClockMs(40);
  ASSERT_TRUE(DezRateShaperFeed(&shaper_, 0, ShPacket(4), 1250, 1, 4, kDezShaperLow, 0, 1));
  platform::AdvanceFakeClockMs(60);
  DezTestLog log;
  DezRateShaperRunTimer(Video());
  EXPECT_TRUE(log.Has(
      "4 DezRateShaper: [Video] :   NORM packets   1, p-delay   30, a-delay  100\t BR: av 1000"));
  EXPECT_TRUE(log.Has("4 DezRateShaper: [Video] :   HIGH packets   2, p-delay   20, a-delay  100"));
  EXPECT_TRUE(log.Has("4 DezRateShaper: [Video] :   LOW  packets   1, p-delay   40, a-delay   60"));
}

struct ShaperTimerSink {
  std::mutex mutex;
  std::condition_variable done;
  int sent = 0;
};

bool ShaperTimerSinkSend(void* user, void*, int, uint32_t) {
  ShaperTimerSink* sink = static_cast<ShaperTimerSink*>(user);
  std::lock_guard<std::mutex> hold(sink->mutex);
  ++sink->sent;
  sink->done.notify_all();
  return true;
}

void ShaperTimerSinkDrop(void*, void*) { ADD_FAILURE() << "nothing is dropped"; }

TEST(DezRateShaperTimerTest, TheTimerDrainsTheQueues) {
  const platform::DezAllocator* a = platform::DezGetDefaultAllocator();
  platform::DezTimerManager manager;
  ASSERT_TRUE(platform::DezTimerManagerConstruct(&manager, "shapertest", 1, 0, a));
  ShaperTimerSink sink;
  DezRateShaper shaper;
  const uint32_t* params[5] = {kDezShaperVideoParams, nullptr, nullptr, nullptr, nullptr};
  ASSERT_NE(DezRateShaperConstruct(&shaper, a, &manager, &sink, &ShaperTimerSinkSend,
                                   &ShaperTimerSinkDrop, params),
            nullptr);
  DezRateShaperSetBandwidth(&shaper, 0, 10000000);
  for (int i = 0; i < 20; ++i) {
    EXPECT_TRUE(DezRateShaperFeed(&shaper, 0, &sink, 1200, static_cast<uint32_t>(i),
                                  static_cast<uint16_t>(i + 1), i % 3, 0, 1));
  }
  {
    std::unique_lock<std::mutex> hold(sink.mutex);
    sink.done.wait(hold, [&] { return sink.sent == 20; });
  }
  DezRateShaperShutdown(&shaper, kDezShaperAllMedia);
  DezRateShaperDestruct(&shaper);
  platform::DezTimerManagerDestruct(&manager);
}

}  // namespace
}  // namespace dez
