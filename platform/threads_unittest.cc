#include "platform/threads.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace platform {
namespace {

TEST(ThreadsTest, CurrentThreadIdIsPerThread) {
  uint32_t main_id = CurrentThreadId();
  // On Linux the main thread's kernel id equals the process id.
  EXPECT_EQ(static_cast<uint32_t>(getpid()), main_id);  // the main thread
  EXPECT_EQ(main_id, CurrentThreadId());
  uint32_t other_id = 0;
  std::thread t([&] { other_id = CurrentThreadId(); });
  t.join();
  EXPECT_NE(0u, other_id);
  EXPECT_NE(main_id, other_id);
}

TEST(ThreadsTest, NamesAreCutToSystemLimit) {
  struct Case {
    std::string name;
    std::string expected;
  };
  // The third name keeps 15 bytes: "Thread " is 7, "0x" 2 and "000056" 6. In the fourth, the
  // two-byte character would fill bytes 15 and 16, so 14 remain.
  const Case cases[] = {
      {"worker", "worker"},
      {"exactly15chars!", "exactly15chars!"},
      {"Thread 0x00005612ABCDEF00", "Thread 0x000056"},
      // A two-byte character across the limit is dropped whole.
      {"fourteen chars\xC3\xA9x", "fourteen chars"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string seen;
    std::thread t([&] {
      SetCurrentThreadName(c.name);
      seen = CurrentThreadName();
    });
    t.join();
    EXPECT_EQ(c.expected, seen);
  }
}

TEST(ThreadsTest, PrioritiesMapToNiceValuesAndApplyPerThread) {
  struct Case {
    ThreadPriority priority;
    int nice;
  };
  const Case cases[] = {
      {ThreadPriority::kIdle, 19},
      {ThreadPriority::kNormal, 0},
      {ThreadPriority::kAboveNormal, -5},
      {ThreadPriority::kHigh, -10},
  };
  // Negative nice values need privilege, so other users must see them refused.
  const bool privileged = geteuid() == 0;
  const int main_nice = ThreadNice(CurrentThreadId());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nice);
    EXPECT_EQ(c.nice, NiceForPriority(c.priority));
    bool applied = false;
    // Outside the nice range, so a value never read cannot match.
    int seen = 1000;
    // A new thread per case, since an unprivileged thread at 19 might not get back to 0.
    std::thread t([&] {
      applied = SetThreadPriority(CurrentThreadId(), c.priority);
      seen = ThreadNice(CurrentThreadId());
    });
    t.join();
    if (privileged || c.nice >= 0) {
      EXPECT_TRUE(applied);
      EXPECT_EQ(c.nice, seen);
    } else {
      EXPECT_FALSE(applied);
    }
  }
  // Only the target thread changed.
  EXPECT_EQ(main_nice, ThreadNice(CurrentThreadId()));
}

TEST(ThreadsTest, SetPriorityOnMissingThreadFails) {
  // Thread ids are at most 2^22 on Linux; this one cannot exist.
  EXPECT_FALSE(SetThreadPriority(0x7FFFFFF0u, ThreadPriority::kNormal));
}

TEST(ThreadsTest, ComStandInSucceedsUnlessTestSetsFailure) {
  EXPECT_EQ(0, ComInitializeMultithreaded());
  SetComInitializeResultForTesting(-2147467259);
  EXPECT_EQ(-2147467259, ComInitializeMultithreaded());
  // The override outlasts the call, so it is cleared for later callers.
  SetComInitializeResultForTesting(0);
  EXPECT_EQ(0, ComInitializeMultithreaded());
  ComUninitialize();
}

}  // namespace
}  // namespace platform
