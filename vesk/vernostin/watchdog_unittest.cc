#include "vesk/vernostin/watchdog.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "gtest/gtest.h"
#include "vesk/base/thread.h"

namespace ostin {
namespace {

// Counts the signals and remembers the OS thread each ran on.
class WatchdogRecorder : public sig::has_slots<> {
 public:
  void OnTimeout() {
    std::lock_guard<std::mutex> lock(mu_);
    ++timeouts_;
    timeout_thread_ = std::this_thread::get_id();
    cv_.notify_all();
  }
  void OnPing() {
    std::lock_guard<std::mutex> lock(mu_);
    ++pings_;
    ping_thread_ = std::this_thread::get_id();
    cv_.notify_all();
  }
  // Waits (generously) until |done| holds.
  template <class Pred>
  bool WaitFor(Pred done) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return done(*this); });
  }
  int timeouts() {
    std::lock_guard<std::mutex> lock(mu_);
    return timeouts_;
  }
  int pings() {
    std::lock_guard<std::mutex> lock(mu_);
    return pings_;
  }
  std::thread::id timeout_thread() {
    std::lock_guard<std::mutex> lock(mu_);
    return timeout_thread_;
  }
  std::thread::id ping_thread() {
    std::lock_guard<std::mutex> lock(mu_);
    return ping_thread_;
  }

  int timeouts_ = 0;  // read under mu_ inside WaitFor predicates
  int pings_ = 0;

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::thread::id timeout_thread_;
  std::thread::id ping_thread_;
};

// A message that blocks the watched thread until released, reporting its
// OS thread id first.
class Blocker : public vesk_base::MessageHandler {
 public:
  void OnMessage(vesk_base::Message*) override {
    std::unique_lock<std::mutex> lock(mu_);
    thread_ = std::this_thread::get_id();
    entered_ = true;
    cv_.notify_all();
    cv_.wait(lock, [this] { return released_; });
  }
  std::thread::id WaitEntered() {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait_for(lock, std::chrono::seconds(20), [this] { return entered_; });
    return thread_;
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mu_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool entered_ = false;
  bool released_ = false;
  std::thread::id thread_;
};

TEST(WatchdogTest, StartRefusesBadArgumentsAndASecondStart) {
  vesk_base::MessageQueue queue;
  Watchdog dog;
  EXPECT_FALSE(dog.Start(nullptr, 100));
  EXPECT_FALSE(dog.Start(&queue, 0));
  EXPECT_FALSE(dog.Start(&queue, -5));
  EXPECT_FALSE(dog.running());
  EXPECT_FALSE(dog.StartThread());  // nothing to watch yet
  EXPECT_FALSE(dog.StopThread());

  ASSERT_TRUE(dog.Start(&queue, 60000));
  EXPECT_FALSE(dog.Start(&queue, 60000));
  EXPECT_FALSE(dog.StartThread());

  // StopThread keeps the settings; Stop forgets them.
  EXPECT_TRUE(dog.StopThread());
  EXPECT_EQ(60000, dog.timeout());
  EXPECT_TRUE(dog.StartThread());
  EXPECT_TRUE(dog.Stop());
  EXPECT_EQ(0, dog.timeout());
  EXPECT_FALSE(dog.StartThread());
  EXPECT_FALSE(dog.Stop());
}

TEST(WatchdogTest, BlockedThreadTimesOutEachPeriodOnTheWatchdogThread) {
  WatchdogRecorder recorder;
  Blocker blocker;
  vesk_base::Thread watched;
  ASSERT_TRUE(watched.Start());
  Watchdog dog;
  dog.SignalTimeout.connect(&recorder, &WatchdogRecorder::OnTimeout);
  dog.SignalPing.connect(&recorder, &WatchdogRecorder::OnPing);

  watched.Post(&blocker);
  std::thread::id watched_id = blocker.WaitEntered();
  ASSERT_TRUE(dog.Start(&watched, 50));

  // The first tick never reports; later ones report once per period for as
  // long as the thread stays blocked.
  EXPECT_TRUE(recorder.WaitFor([](WatchdogRecorder& r) { return r.timeouts_ >= 3; }));
  EXPECT_EQ(0, recorder.pings());
  std::thread::id timeout_id = recorder.timeout_thread();
  EXPECT_NE(watched_id, timeout_id);
  EXPECT_NE(std::this_thread::get_id(), timeout_id);

  // Unblocked, the queued ping is handled on the watched thread.
  blocker.Release();
  EXPECT_TRUE(recorder.WaitFor([](WatchdogRecorder& r) { return r.pings_ >= 1; }));
  EXPECT_EQ(watched_id, recorder.ping_thread());
  dog.Stop();
  watched.Stop();
}

TEST(WatchdogTest, AnsweredPingsNeverTimeOut) {
  WatchdogRecorder recorder;
  vesk_base::Thread watched;
  ASSERT_TRUE(watched.Start());
  Watchdog dog;
  dog.SignalTimeout.connect(&recorder, &WatchdogRecorder::OnTimeout);
  dog.SignalPing.connect(&recorder, &WatchdogRecorder::OnPing);
  // A period long enough that an idle thread always answers in time.
  ASSERT_TRUE(dog.Start(&watched, 400));
  EXPECT_TRUE(recorder.WaitFor([](WatchdogRecorder& r) { return r.pings_ >= 3; }));
  EXPECT_EQ(0, recorder.timeouts());

  // Resumed after StopThread with the same period.
  ASSERT_TRUE(dog.StopThread());
  int pings = recorder.pings();
  ASSERT_TRUE(dog.StartThread());
  EXPECT_TRUE(recorder.WaitFor([pings](WatchdogRecorder& r) { return r.pings_ > pings; }));
  EXPECT_EQ(0, recorder.timeouts());
  dog.Stop();
  watched.Stop();
}

TEST(WatchdogTest, DestroyingARunningWatchdogLeavesNoPingQueued) {
  // A queue nobody pumps: pings pile up there until the watchdog goes.
  vesk_base::MessageQueue watched;
  auto dog = std::make_unique<Watchdog>();
  ASSERT_TRUE(dog->Start(&watched, 20));
  for (int i = 0; i < 2000 && watched.size() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GT(watched.size(), 0u);
  dog.reset();
  EXPECT_EQ(0u, watched.size());
}

}  // namespace
}  // namespace ostin
