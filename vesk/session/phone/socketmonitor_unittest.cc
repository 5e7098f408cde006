#include "vesk/session/phone/socketmonitor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "vesk/base/thread.h"
#include "vesk/base/timeutils.h"
#include "vesk/p2p/base/recordingimplchannel_testutil.h"

namespace phone {
namespace {

// A channel whose statistics are one connection carrying the poll count as
// its round-trip time; it notes when and where it is polled.
class PolledChannel : public p2p::RecordingImplChannel {
 public:
  bool GetStats(p2p::ConnectionInfos* infos) override {
    entered.fetch_add(1);
    if (hold_ms > 0) vesk_base::Thread::SleepMs(hold_ms);
    std::lock_guard<std::mutex> lock(mutex);
    left.fetch_add(1);
    poll_times.push_back(std::chrono::steady_clock::now());
    if (vesk_base::Thread::Current() != worker) off_worker = true;
    p2p::ConnectionInfo info;
    info.rtt = static_cast<unsigned>(poll_times.size());
    infos->push_back(info);
    return true;
  }

  size_t polls() {
    std::lock_guard<std::mutex> lock(mutex);
    return poll_times.size();
  }
  // Shortest gap between two polls, in ms.
  long shortest_gap_ms() {
    std::lock_guard<std::mutex> lock(mutex);
    long shortest = 1L << 30;
    for (size_t i = 1; i < poll_times.size(); ++i) {
      shortest = std::min<long>(
          shortest, std::chrono::duration_cast<std::chrono::milliseconds>(
                        poll_times[i] - poll_times[i - 1])
                        .count());
    }
    return shortest;
  }

  std::mutex mutex;
  std::vector<std::chrono::steady_clock::time_point> poll_times;
  vesk_base::Thread* worker = nullptr;
  bool off_worker = false;
  std::atomic<int> hold_ms{0};
  std::atomic<int> entered{0};
  std::atomic<int> left{0};
};

class SocketMonitorTest : public ::testing::Test, public sig::has_slots<> {
 protected:
  void SetUp() override {
    worker_.Start();
    channel_.worker = &worker_;
    monitor_ = std::make_unique<SocketMonitor>(&channel_, &worker_, &main_);
    monitor_->SignalUpdate.connect(this, &SocketMonitorTest::OnUpdate);
  }
  void TearDown() override {
    monitor_->Stop();
    vesk_base::Thread::SleepMs(50);
    worker_.Stop();
    monitor_.reset();
  }
  void OnUpdate(SocketMonitor* monitor,
                const std::vector<p2p::ConnectionInfo>& infos) {
    EXPECT_EQ(monitor_.get(), monitor);
    EXPECT_EQ(main_id_, std::this_thread::get_id());
    ASSERT_EQ(1u, infos.size());
    rtts_.push_back(infos[0].rtt);
  }
  // Runs the main thread's queue for |ms|.
  void RunMain(int ms) {
    const uint32_t start = vesk_base::Time();
    for (uint32_t spent = 0; spent < static_cast<uint32_t>(ms);
         spent = vesk_base::Time() - start) {
      main_.ProcessMessages(ms - static_cast<int>(spent));
    }
  }

  vesk_base::AutoThread main_;
  const std::thread::id main_id_ = std::this_thread::get_id();
  vesk_base::Thread worker_;
  PolledChannel channel_;
  std::unique_ptr<SocketMonitor> monitor_;
  std::vector<unsigned> rtts_;
};

TEST_F(SocketMonitorTest, PollsOnTheWorkerAtLeastEvery250MsAndSignalsOnMain) {
  monitor_->Start(100);
  EXPECT_EQ(250u, monitor_->period_ms());
  RunMain(900);  // polls at about 0, 250, 500 and 750 ms
  EXPECT_FALSE(channel_.off_worker);
  const size_t polls = channel_.polls();
  EXPECT_GE(polls, 3u);
  EXPECT_LE(polls, 4u);
  EXPECT_GE(channel_.shortest_gap_ms(), 240);
  // Every poll reached the main thread in order, each with its own infos.
  ASSERT_GE(rtts_.size(), polls - 1);
  for (size_t i = 0; i < rtts_.size(); ++i) EXPECT_EQ(i + 1, rtts_[i]);
}

TEST_F(SocketMonitorTest, SecondStartChangesThePeriodOnly) {
  // The worker is held until both starts are posted, so its first poll
  // already sees the second period.
  struct Gate : public vesk_base::MessageHandler {
    void OnMessage(vesk_base::Message*) override { open.get_future().wait(); }
    std::promise<void> open;
  } gate;
  worker_.Post(&gate, 0);
  monitor_->Start(400);
  monitor_->Start(600);
  gate.open.set_value();
  EXPECT_EQ(600u, monitor_->period_ms());
  RunMain(1400);  // one loop: about 0, 600 and 1200 ms
  EXPECT_EQ(3u, channel_.polls());
  EXPECT_GE(channel_.shortest_gap_ms(), 590);
}

TEST_F(SocketMonitorTest, StopEndsPollingButQueuedUpdateStillFires) {
  monitor_->Start(250);
  for (int i = 0; i < 200 && channel_.polls() == 0; ++i) {
    vesk_base::Thread::SleepMs(5);
  }
  ASSERT_EQ(1u, channel_.polls());
  monitor_->Stop();
  vesk_base::Thread::SleepMs(50);  // the worker takes the stop
  RunMain(600);
  EXPECT_EQ(1u, channel_.polls());
  EXPECT_EQ(std::vector<unsigned>{1u}, rtts_);

  // Started again, it polls again.
  monitor_->Start(250);
  RunMain(100);
  EXPECT_EQ(2u, channel_.polls());
}

TEST_F(SocketMonitorTest, DestroyedMonitorLeavesNothingQueued) {
  monitor_->Start(250);
  for (int i = 0; i < 200 && channel_.polls() == 0; ++i) {
    vesk_base::Thread::SleepMs(5);
  }
  monitor_->Stop();
  vesk_base::Thread::SleepMs(50);
  monitor_.reset();  // its update is still queued on main
  RunMain(50);
  EXPECT_TRUE(rtts_.empty());
  monitor_ = std::make_unique<SocketMonitor>(&channel_, &worker_, &main_);
}

TEST_F(SocketMonitorTest, DestroyedFromMainWhileTheWorkerPollsWaitsForThePoll) {
  channel_.hold_ms = 100;
  monitor_->Start(250);
  for (int i = 0; i < 200 && channel_.entered.load() == 0; ++i) {
    vesk_base::Thread::SleepMs(2);
  }
  ASSERT_EQ(1, channel_.entered.load());
  monitor_.reset();  // the worker is inside the first poll
  EXPECT_EQ(1, channel_.left.load());
  vesk_base::Thread::SleepMs(300);  // no later poll of the gone monitor
  EXPECT_EQ(1, channel_.entered.load());
  channel_.hold_ms = 0;
  monitor_ = std::make_unique<SocketMonitor>(&channel_, &worker_, &main_);
}

}  // namespace
}  // namespace phone
