/*
 * Exercises StreamRestarter in real time: each test hands it a callback in place of a real
 * restart, posts requests and then checks which calls arrived, how far apart, and what Attempts()
 * reports. Calls may come from another thread, so tests poll with WaitUntil and read results
 * through a mutex or atomics. To prove that no call comes, they sleep for longer than the longest
 * wait that could still be pending. All of them build on the delays in SmallPolicy, so a change
 * there must be checked against every sleep below.
 */
#include "morva/audio_device/streamrestarter.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "morva/audio_device/audiodevicetestsupport.h"

namespace morva {
namespace {

using adm_test::TraceLines;
using Clock = std::chrono::steady_clock;

// A restart that answers from a script and notes when it was called.
class ScriptedRestart {
 public:
  explicit ScriptedRestart(std::vector<StreamRestarter::Outcome> outcomes)
      : outcomes_(std::move(outcomes)) {}
  // The index is taken after the push, so the first call gets outcomes_[0]. Calls past the end of
  // the script succeed, which makes an empty script one that always answers kRunning.
  StreamRestarter::Outcome operator()(StreamRestarter::Direction direction) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back({direction, Clock::now()});
    const size_t i = calls_.size() - 1;
    return i < outcomes_.size() ? outcomes_[i] : StreamRestarter::kRunning;
  }
  struct Call {
    StreamRestarter::Direction direction;
    Clock::time_point at;
  };
  // Returns a copy made under the lock, so a test can walk through it while further calls are
  // recorded.
  std::vector<Call> Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

 private:
  std::mutex mutex_;
  std::vector<StreamRestarter::Outcome> outcomes_;
  std::vector<Call> calls_;
};

// The condition is tested before the deadline, so one that already holds returns true without
// sleeping.
bool WaitUntil(const std::function<bool()>& pred, int ms = 2000) {
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
  while (!pred()) {
    if (Clock::now() > end)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

StreamRestarter::Policy SmallPolicy() {
  StreamRestarter::Policy policy;
  policy.maxAttempts = 3;
  policy.firstDelayMs = 20;
  policy.maxDelayMs = 50;
  // Longer than the 20 + 40 + 50 ms of a whole failing series, yet shorter than the 350 ms pause
  // that must count as settled.
  policy.settledMs = 300;
  return policy;
}

TEST(StreamRestarterTest, FailedAttemptsAreRetriedLaterEachTimeThenGivenUp) {
  TraceLines trace;
  ScriptedRestart script({StreamRestarter::kFailed, StreamRestarter::kFailed,
                          StreamRestarter::kFailed});
  // The lambda refers to script, so calls are recorded in the object the test reads. script is
  // declared first and therefore outlives the restarter that calls it.
  StreamRestarter restarter(3, [&](StreamRestarter::Direction d) { return script(d); },
                            SmallPolicy());
  // Taken before the request, so the first measured gap cannot come out shorter than the first
  // delay.
  const Clock::time_point asked = Clock::now();
  restarter.Request(StreamRestarter::kRender);
  restarter.Request(StreamRestarter::kRender);  // the same request
  ASSERT_TRUE(WaitUntil([&] { return script.Calls().size() == 3; }));
  // Three times the 50 ms cap, so a fourth attempt would have shown up by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  const std::vector<ScriptedRestart::Call> calls = script.Calls();
  ASSERT_EQ(3u, calls.size());
  // 20, 40 and 50 ms apart (the wait doubles up to its cap).
  const int64_t waits[] = {20, 40, 50};
  Clock::time_point before = asked;
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(StreamRestarter::kRender, calls[i].direction);
    // Only a lower bound is checked, because a busy machine may wake the caller late.
    EXPECT_GE(calls[i].at - before, std::chrono::milliseconds(waits[i])) << i;
    before = calls[i].at;
  }
  EXPECT_EQ(3, restarter.Attempts(StreamRestarter::kRender));
  // Given up: a new request is not tried, until a stop resets the count.
  restarter.Request(StreamRestarter::kRender);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(3u, script.Calls().size());
  const std::vector<std::string> lines = trace.Drain();
  for (const char* line :
       {"restarting the render stream after its thread ended (attempt 1 of 3)",
        "the render stream could not be restarted (attempt 3)",
        "the render stream is not restarted again: 3 attempts failed"}) {
    EXPECT_TRUE(TraceLines::Has(lines, line)) << line;
  }
  restarter.Cancel(StreamRestarter::kRender);
  EXPECT_EQ(0, restarter.Attempts(StreamRestarter::kRender));
  restarter.Request(StreamRestarter::kRender);
  // The script has three entries, so this fourth call falls past its end and succeeds. The count
  // restarted from zero, hence attempt 1 in the trace.
  ASSERT_TRUE(WaitUntil([&] { return script.Calls().size() == 4; }));
  EXPECT_TRUE(TraceLines::Has(trace.Drain(), "the render stream runs again (attempt 1)"));
}

TEST(StreamRestarterTest, CancelDropsARequestAndDirectionsAreApart) {
  ScriptedRestart script({});
  StreamRestarter restarter(3, [&](StreamRestarter::Direction d) { return script(d); },
                            SmallPolicy());
  restarter.Request(StreamRestarter::kRender);
  restarter.Request(StreamRestarter::kCapture);
  // Comes within the 20 ms before the first attempt is due, so the render request is still
  // pending.
  restarter.Cancel(StreamRestarter::kRender);
  ASSERT_TRUE(WaitUntil([&] { return !script.Calls().empty(); }));
  // Three times the first delay, so a render request that survived the cancel would have been
  // recorded too.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  const std::vector<ScriptedRestart::Call> calls = script.Calls();
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ(StreamRestarter::kCapture, calls[0].direction);
  EXPECT_EQ(0, restarter.Attempts(StreamRestarter::kRender));
  EXPECT_EQ(1, restarter.Attempts(StreamRestarter::kCapture));
}

TEST(StreamRestarterTest, AStreamThatRanAWhileGetsEveryAttemptAgain) {
  ScriptedRestart script({});
  StreamRestarter restarter(3, [&](StreamRestarter::Direction d) { return script(d); },
                            SmallPolicy());
  // Stalls in quick succession use up the attempts...
  for (int i = 1; i <= 2; ++i) {
    restarter.Request(StreamRestarter::kCapture);
    // Each call is awaited before the next request, since a repeat of a request still pending
    // would add no call.
    ASSERT_TRUE(WaitUntil([&] { return script.Calls().size() == static_cast<size_t>(i); }));
  }
  // Both restarts succeeded, yet the count stands at 2: success alone does not clear it.
  EXPECT_EQ(2, restarter.Attempts(StreamRestarter::kCapture));
  // ...one long after the last restart starts the count again.
  std::this_thread::sleep_for(std::chrono::milliseconds(350));
  restarter.Request(StreamRestarter::kCapture);
  ASSERT_TRUE(WaitUntil([&] { return script.Calls().size() == 3; }));
  EXPECT_EQ(1, restarter.Attempts(StreamRestarter::kCapture));
}

TEST(StreamRestarterTest, ShutdownWaitsForTheAttemptAndIgnoresLaterRequests) {
  std::atomic<bool> inside{false};
  std::atomic<bool> finished{false};
  StreamRestarter::Policy policy = SmallPolicy();
  policy.firstDelayMs = 0;
  StreamRestarter restarter(
      3,
      [&](StreamRestarter::Direction) {
        inside = true;
        // Keeps the attempt running while Shutdown is called. If Shutdown returned without
        // waiting, finished would still be false.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        finished = true;
        return StreamRestarter::kRunning;
      },
      policy);
  restarter.Request(StreamRestarter::kRender);
  ASSERT_TRUE(WaitUntil([&] { return inside.load(); }));
  restarter.Shutdown();
  EXPECT_TRUE(finished);
  restarter.Request(StreamRestarter::kCapture);
  EXPECT_EQ(0, restarter.Attempts(StreamRestarter::kCapture));
}

}  // namespace
}  // namespace morva
