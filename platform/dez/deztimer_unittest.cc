/*
 * Exercises the kit's timers on a real manager thread, and the calendar text of a wall-clock time.
 * One shared callback does what its user record asks (hold, re-arm or destroy the timer) and then
 * adds its id to a log, on which the test thread waits. The fixture makes a manager before each of
 * its tests and destroys it afterwards, so the tests destruct their timers first. The allocation
 * test makes its own managers instead and looks for blocks left behind.
 */
#include "platform/dez/deztimer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "gtest/gtest.h"

namespace platform {
namespace {

// What the callbacks saw, and a way to wait for them without sleeping on a
// guess.
struct DezTimerTestLog {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int> fired;
  std::atomic<int> running{0};
  std::atomic<int> overlaps{0};

  void Add(int id) {
    std::lock_guard<std::mutex> hold(mutex);
    fired.push_back(id);
    changed.notify_all();
  }
  // True once |n| callbacks ran (waits at most 10 s).
  bool WaitFor(size_t n) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return fired.size() >= n; });
  }
};

struct DezTimerTestUser {
  DezTimerTestLog* log;
  int id;
  int rearm = 0;          // times to start it again from its callback
  bool destroy = false;   // destroy it from its callback
  int64_t hold_ns = 0;    // stay in the callback this long
};

void DezTimerTestCallback(DezTimer* timer, void* user) {
  DezTimerTestUser* u = static_cast<DezTimerTestUser*>(user);
  // The counter is above zero here only while another callback on the same log is still in its
  // hold, so such a meeting counts as an overlap.
  if (u->log->running.fetch_add(1) != 0) ++u->log->overlaps;
  if (u->hold_ns > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(u->hold_ns));
  u->log->running.fetch_sub(1);
  if (u->rearm > 0) {
    --u->rearm;
    DezTimerStart(timer, 100000);
  }
  if (u->destroy) DezTimerDestruct(timer);
  // Logging comes last: a test woken by WaitFor finds the re-arm or destruction above already
  // done.
  u->log->Add(u->id);
}

class DezTimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DezTimerManagerConstruct(&manager_, "DezTimerTest", 1, 0, DezGetDefaultAllocator()));
  }
  void TearDown() override { DezTimerManagerDestruct(&manager_); }
  DezTimerManager manager_;
  DezTimerTestLog log_;
};

TEST_F(DezTimerTest, TimersFireInExpiryOrderOnTheManagersThread) {
  DezTimer timers[3];
  DezTimerTestUser users[3] = {{&log_, 0}, {&log_, 1}, {&log_, 2}};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(DezTimerConstruct(&timers[i], &manager_, DezTimerTestCallback, &users[i],
                                  DezGetDefaultAllocator()));
  }
  // The absolute expiries lie far enough out that a test thread held up
  // between these lines on a busy machine keeps the sub-millisecond one
  // first.
  const int64_t now = DezTimeGetCurrentMonotonicTime();
  // The start order differs from the expiry order on purpose: ids 0, 1 and 2 are due after 200,
  // 0.5 and 100 ms, so they must fire as 1, 2, 0.
  ASSERT_TRUE(DezTimerStartAt(&timers[0], now + 200000000));
  ASSERT_TRUE(DezTimerStart(&timers[1], 500000));  // sub-millisecond
  ASSERT_TRUE(DezTimerStartAt(&timers[2], now + 100000000));
  // The sub-millisecond one may have fired already: the farthest is armed.
  EXPECT_TRUE(DezTimerIsArmed(&timers[0]));
  ASSERT_TRUE(log_.WaitFor(3));
  EXPECT_EQ(std::vector<int>({1, 2, 0}), log_.fired);
  for (DezTimer& t : timers) EXPECT_FALSE(DezTimerIsArmed(&t));
  for (DezTimer& t : timers) DezTimerDestruct(&t);
}

TEST_F(DezTimerTest, CallbacksRearmAndDestroyTheirTimer) {
  DezTimer timer;
  // One start and four re-arms make the five callbacks awaited below, each held for 0.2 ms.
  DezTimerTestUser user = {&log_, 7, 4, false, 200000};
  ASSERT_TRUE(DezTimerConstruct(&timer, &manager_, DezTimerTestCallback, &user, DezGetDefaultAllocator()));
  ASSERT_TRUE(DezTimerStart(&timer, 0));
  ASSERT_TRUE(log_.WaitFor(5));
  EXPECT_EQ(0, log_.overlaps.load());
  DezTimerDestruct(&timer);

  // A separate allocator, so that its live block count covers this timer alone and not the
  // manager.
  DezTestAllocator test;
  DezTestAllocatorInit(&test, 0);
  DezTimer self;
  DezTimerTestUser destroys = {&log_, 8, 0, true, 0};
  ASSERT_TRUE(DezTimerConstruct(&self, &manager_, DezTimerTestCallback, &destroys, &test.allocator));
  ASSERT_TRUE(DezTimerStart(&self, 0));
  // The log still holds the five earlier entries, so the sixth is this timer's.
  ASSERT_TRUE(log_.WaitFor(6));
  // The callback's own destruction freed it once the callback returned.
  for (int i = 0; i < 1000 && test.live_blocks.load() != 0; ++i) {
    // The entry is logged from inside the callback, so the wait above can end before the callback
    // returns; polling for about a second covers that gap.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(0, test.live_blocks.load());
  EXPECT_EQ(nullptr, self.state);
}

TEST_F(DezTimerTest, StopWaitsForARunningCallbackAndDisarms) {
  DezTimer timer;
  // The 50 ms hold gives this thread time to see the callback running and to call stop in the
  // middle of it.
  DezTimerTestUser user = {&log_, 3, 0, false, 50000000};
  ASSERT_TRUE(DezTimerConstruct(&timer, &manager_, DezTimerTestCallback, &user, DezGetDefaultAllocator()));
  ASSERT_TRUE(DezTimerStart(&timer, 0));
  while (log_.running.load() == 0) std::this_thread::yield();
  DezTimerStop(&timer);
  EXPECT_EQ(0, log_.running.load());  // it had returned
  // Due in 60 s, so it cannot fire by itself before the stop below.
  ASSERT_TRUE(DezTimerStart(&timer, 60000000000));
  DezTimerStop(&timer);
  EXPECT_FALSE(DezTimerIsArmed(&timer));
  DezTimerDestruct(&timer);
  EXPECT_FALSE(DezTimerStart(&timer, 0));
}

TEST(DezTimerAllocTest, ConstructionFailuresLeaveNothing) {
  DezTestAllocator test;
  DezTestAllocatorInit(&test, 0);
  for (int fail = 1; fail <= 3; ++fail) {
    DezTestAllocatorFailAt(&test, fail);
    DezTimerManager manager;
    // A manager that failed to construct is not destructed; whatever it had allocated must already
    // be released.
    if (!DezTimerManagerConstruct(&manager, "DezTimerAlloc", 1, 0, &test.allocator)) continue;
    DezTimer timer;
    if (DezTimerConstruct(&timer, &manager, DezTimerTestCallback, nullptr, &test.allocator)) {
      DezTimerDestruct(&timer);
    }
    DezTimerManagerDestruct(&manager);
  }
  // Checked once after all rounds: a block lost in any of them keeps the count above zero.
  EXPECT_EQ(0, test.live_blocks.load());
  DezTimer timer;
  EXPECT_FALSE(DezTimerConstruct(&timer, nullptr, DezTimerTestCallback, nullptr, &test.allocator));
}

TEST(DezTimeTest, CalendarTextOfAWallClockTime) {
  char text[kDezCalendarTextLength];
  ASSERT_TRUE(DezTimeToCalendarText(1700000000LL * 1000000000, text, sizeof text));
  // The text is in local time, so only its shape is checked: 10 characters of date, a space and 8
  // of time.
  EXPECT_EQ(19u, std::strlen(text));
  EXPECT_EQ('-', text[4]);
  EXPECT_EQ(':', text[13]);
  // Ten bytes hold the first nine characters of the error text and the terminator.
  char small[10];
  EXPECT_FALSE(DezTimeToCalendarText(0, small, sizeof small));
  EXPECT_STREQ("Invalid t", small);
}

}  // namespace
}  // namespace platform
