#include "vesk/session/phone/mediamonitor.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "vesk/base/thread.h"
#include "vesk/base/timeutils.h"
#include "vesk/session/phone/fakevoicemediachannel_testutil.h"

namespace phone {
namespace {

class MediaMonitorTest : public ::testing::Test, public sig::has_slots<> {
 public:
  void OnUpdate(VoiceMediaChannel* channel, const VoiceMediaInfo& info) {
    EXPECT_EQ(&media_, channel);
    EXPECT_EQ(1u, info.senders.size());
    EXPECT_TRUE(main_->IsCurrent());
    times_.push_back(vesk_base::Time());
  }

 protected:
  void SetUp() override { worker_.Start(); }
  void TearDown() override { worker_.Stop(); }
  void Pump(int ms) {
    uint32_t start = vesk_base::Time();
    while (vesk_base::TimeDiff(vesk_base::Time(), start) < ms) {
      main_->ProcessMessages(10);
    }
  }

  vesk_base::Thread* main_ = vesk_base::Thread::Current();
  vesk_base::Thread worker_;
  FakeVoiceMediaChannel media_;
  std::vector<uint32_t> times_;
};

TEST_F(MediaMonitorTest, ShortPeriodsPollEvery100Ms) {
  for (int period : {0, 50}) {
    SCOPED_TRACE(period);
    times_.clear();
    VoiceMediaMonitor monitor(&media_, &worker_, main_);
    monitor.SignalUpdate.connect(this, &MediaMonitorTest::OnUpdate);
    monitor.Start(static_cast<uint32_t>(period));
    Pump(560);
    monitor.Stop();
    Pump(200);  // the stop has run: no poll any more
    // The polls themselves, on the worker, are a period apart.
    const std::vector<uint32_t> polls = media_.stats_times;
    media_.stats_times.clear();
    ASSERT_GE(polls.size(), 3u);
    EXPECT_LE(polls.size(), 7u);
    for (size_t i = 1; i < polls.size(); ++i) {
      EXPECT_GE(vesk_base::TimeDiff(polls[i], polls[i - 1]), 95);
    }
    EXPECT_EQ(polls.size(), times_.size());
  }
}

TEST_F(MediaMonitorTest, StopThenStartBeforeTheStopRanStaysStopped) {
  VoiceMediaMonitor monitor(&media_, &worker_, main_);
  monitor.SignalUpdate.connect(this, &MediaMonitorTest::OnUpdate);
  monitor.Start(100);
  Pump(150);
  const size_t seen = times_.size();
  ASSERT_GE(seen, 1u);
  {
    // Both posted from the worker itself, so both are queued before the
    // stop runs: the stop removes the start.
    struct Blocker : public vesk_base::MessageHandler {
      MediaMonitor* monitor;
      void OnMessage(vesk_base::Message*) override {
        monitor->Stop();
        monitor->Start(100);
      }
    } blocker;
    blocker.monitor = &monitor;
    worker_.Send(&blocker);
  }
  Pump(400);
  // At most an update already on its way.
  EXPECT_LE(times_.size(), seen + 1);
  const int polls = media_.stats_polls;
  Pump(250);
  EXPECT_EQ(polls, media_.stats_polls);
}

// A monitor destroyed while the worker runs its poll waits for the poll:
// the poll calls into the monitor's derived part.
TEST_F(MediaMonitorTest, DestroyingWaitsForTheRunningPoll) {
  struct SlowMedia : public FakeVoiceMediaChannel {
    bool GetStats(VoiceMediaInfo* info) override {
      inside = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      inside = false;
      return FakeVoiceMediaChannel::GetStats(info);
    }
    std::atomic<bool> inside{false};
  } media;
  auto monitor = std::make_unique<VoiceMediaMonitor>(&media, &worker_, main_);
  monitor->Start(100);
  while (!media.inside) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  monitor.reset();
  EXPECT_FALSE(media.inside);
  // Nothing of the destroyed monitor runs afterwards.
  const int polls = media.stats_polls;
  Pump(250);
  EXPECT_EQ(polls, media.stats_polls);
}

}  // namespace
}  // namespace phone
