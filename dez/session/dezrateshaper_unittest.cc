#include "dez/session/dezrateshaper.h"

#include <condition_variable>
#include <mutex>
#include <vector>

#include "dez/session/deztestlog.h"
#include "gtest/gtest.h"
#include "platform/clock.h"
#include "platform/deztimer.h"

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
  // An unsupported media type and a stopped one refuse.
  EXPECT_FALSE(DezRateShaperFeed(&shaper_, 1, ShPacket(1), 100, 1, 1, kDezShaperNorm, 0, 1));
  DezRateShaperStop(&shaper_, 0);
  EXPECT_FALSE(DezRateShaperFeed(&shaper_, 0, ShPacket(1), 100, 1, 1, kDezShaperNorm, 0, 1));
  EXPECT_TRUE(log.Has("(Rate Shaper is stopped)"));
  DezRateShaperStart(&shaper_, 0);
  // Data at drop level 3 drops category 3 at feeding; at level 4 it is queued.
  Data()->drop_level = 3;
  EXPECT_FALSE(DezRateShaperFeed(&shaper_, 2, ShPacket(2), 100, 1, 1, kDezShaperNorm, 3, 1));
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
    s->queues[kDezShaperLow].ring[0] = DezRateShaperPacket{ShPacket(99), 75000, 1, 0, Now(), 1, 1, 1};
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
    EXPECT_TRUE(DezRateShaperFeed(&shaper_, 0, ShPacket(i + 1), 100, i, static_cast<uint16_t>(i + 1),
                                  kDezShaperNorm, i % 2 ? 3 : 0, 1));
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
    EXPECT_TRUE(DezRateShaperFeed(&shaper_, 0, ShPacket(i + 1), 100, 1, static_cast<uint16_t>(i + 1),
                                  kDezShaperNorm, 0, 1));
  }
  sink_.destroy_on_send = &shaper_;
  DezRateShaperSection* video = Video();
  DezRateShaperRunTimer(video);  // ASan catches any touch after the callback
  built_ = false;
  EXPECT_EQ(sink_.sent.size(), 1u);
  EXPECT_EQ(sink_.dropped.size(), 2u);  // flushed by the destruction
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
