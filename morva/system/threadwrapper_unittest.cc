/*
 * Tests the thread wrapper from start to deletion, along with its names, priorities and affinity
 * masks. Run functions report through probe structs whose events tell the test how far the thread
 * has come, so most steps wait for a signal instead of sleeping. Each probe outlives its thread
 * object, whose destructor may still wait for the run function. Trace lines are collected through
 * a callback and compared as whole messages.
 */
#include "morva/system/threadwrapper.h"
#include "morva/system/generouswait_testutil.h"

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "morva/system/eventwrapper.h"
#include "morva/system/threadlinux.h"
#include "morva/system/trace.h"

namespace morva {
namespace {

// Collects trace lines (their message part) from the writer thread.
class LineCollector : public TraceCallback {
 public:
  void OnTraceLine(TraceLevel, const char* line, int length) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // The message follows the 71-character prefix; drop the zero.
    std::string text(line, static_cast<size_t>(length));
    if (!text.empty() && text.back() == '\0')
      text.pop_back();
    // A line of 71 characters or fewer has no message part and is kept whole.
    messages_.push_back(text.size() > 71 ? text.substr(71) : text);
    cond_.notify_all();
  }

  // Waits until a message equal to |message| has arrived.
  bool WaitFor(const std::string& message) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is checked before the first wait, so a message that came earlier is found too.
    // Messages are never removed, so a repeated text matches its first arrival.
    return cond_.wait_for(lock, std::chrono::milliseconds(kGenerousMs), [&] {
      for (const std::string& m : messages_) {
        if (m == message)
          return true;
      }
      return false;
    });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
  std::vector<std::string> messages_;
};

// Declared first in a test, so it is destroyed after the thread object and tracing lasts as long
// as the thread does.
class ScopedTrace {
 public:
  ScopedTrace() {
    Trace::CreateTrace();
    Trace::SetTraceCallback(&collector);
  }
  ~ScopedTrace() {
    // The callback is detached while the collector still exists; the member is destroyed only
    // after this body.
    Trace::SetTraceCallback(nullptr);
    Trace::ReturnTrace();
  }
  LineCollector collector;
};

struct Blocker {
  std::unique_ptr<EventWrapper> entered{EventWrapper::Create()};
  std::unique_ptr<EventWrapper> release{EventWrapper::Create()};
  std::atomic<int> calls{0};
  std::atomic<bool> finished{false};
};

bool ReturnFalse(void* obj) {
  ++static_cast<Blocker*>(obj)->calls;
  return false;
}

// Returns true, so the loop would call it again unless the thread had been told to end; a call
// count of 1 therefore shows that the request took effect.
bool BlockUntilReleased(void* obj) {
  Blocker* b = static_cast<Blocker*>(obj);
  ++b->calls;
  b->entered->Set();
  b->release->Wait(kEventInfinite);
  b->finished = true;
  return true;
}

TEST(ThreadWrapperTest, RunFunctionReturningFalseEndsTheThread) {
  ScopedTrace trace;
  Blocker b;
  std::unique_ptr<ThreadWrapper> thread(
      ThreadWrapper::CreateThread(ReturnFalse, &b, kNormalPriority, "Once"));
  unsigned int id = 0;
  ASSERT_TRUE(thread->Start(id));
  EXPECT_NE(0u, id);
  // The trailing space belongs to the traced text, and WaitFor compares exactly.
  EXPECT_TRUE(trace.collector.WaitFor("Thread with name:Once started "));
  EXPECT_TRUE(trace.collector.WaitFor("Thread with name:Once stopped"));
  EXPECT_TRUE(thread->Stop());
  EXPECT_EQ(1, b.calls.load());
  // The first Stop joined the thread and cleared _hasThread, so this one neither waits nor joins.
  EXPECT_TRUE(thread->Stop());  // stopping a dead thread again is fine

  // It can be started again after it is dead.
  ASSERT_TRUE(thread->Start(id));
  // Stop may come before the run function is called, yet the count still reaches 2 because the
  // loop calls it once before testing the flag.
  EXPECT_TRUE(thread->Stop());
  EXPECT_EQ(2, b.calls.load());
}

TEST(ThreadWrapperTest, UnnamedThreadTracesWithoutName) {
  ScopedTrace trace;
  Blocker b;
  std::unique_ptr<ThreadWrapper> thread(
      ThreadWrapper::CreateThread(ReturnFalse, &b));
  unsigned int id = 0;
  ASSERT_TRUE(thread->Start(id));
  EXPECT_TRUE(trace.collector.WaitFor("Thread without name started"));
  EXPECT_TRUE(trace.collector.WaitFor("Thread without name stopped"));
  EXPECT_TRUE(thread->Stop());
}

// A thread whose run function blocks: Stop gives up, but nothing the thread
// uses is freed until it has really ended.
TEST(ThreadWrapperTest, StopOnBlockedThreadFailsAndDeleteWaitsForIt) {
  // The limit is process-wide, so it is put back at the end of the test.
  SetThreadStopWaitMsForTesting(20);
  auto b = std::make_unique<Blocker>();
  std::unique_ptr<ThreadWrapper> thread(ThreadWrapper::CreateThread(
      BlockUntilReleased, b.get(), kNormalPriority, "Blocked"));
  unsigned int id = 0;
  ASSERT_TRUE(thread->Start(id));
  // Makes sure the thread is blocked inside the run function; otherwise Stop could find it at
  // another point.
  ASSERT_EQ(kEventSignaled, b->entered->Wait(kGenerousMs));

  EXPECT_FALSE(thread->Stop());
  EXPECT_FALSE(b->finished.load());
  EXPECT_FALSE(thread->Start(id)) << "a second thread on a running object";

  // Must come before the reset, whose join would otherwise never return.
  b->release->Set();
  thread.reset();  // joins the thread
  EXPECT_TRUE(b->finished.load());
  EXPECT_EQ(1, b->calls.load()) << "the loop ended after the current call";
  b.reset();  // only now is the state freed
  SetThreadStopWaitMsForTesting(2000);
}

TEST(ThreadWrapperTest, StopSucceedsOnceABlockedThreadEnds) {
  SetThreadStopWaitMsForTesting(20);
  Blocker b;
  std::unique_ptr<ThreadWrapper> thread(
      ThreadWrapper::CreateThread(BlockUntilReleased, &b));
  unsigned int id = 0;
  ASSERT_TRUE(thread->Start(id));
  ASSERT_EQ(kEventSignaled, b.entered->Wait(kGenerousMs));
  EXPECT_FALSE(thread->Stop());
  EXPECT_FALSE(thread->Shutdown()) << "cannot be killed, only asked";
  b.release->Set();
  // Gives the second Stop the full limit, as the released thread may need more than 20 ms to
  // finish.
  SetThreadStopWaitMsForTesting(2000);
  // The failed Stop kept the thread handle, so this one can wait again and join.
  EXPECT_TRUE(thread->Stop());
  EXPECT_TRUE(thread->Shutdown()) << "nothing left to terminate";
}

struct NameProbe {
  std::unique_ptr<EventWrapper> done{EventWrapper::Create()};
  std::string comm;
};

// Reads the name the kernel holds for this thread. Run sets the name before its loop, so the first
// call already sees it.
bool ReadSystemName(void* obj) {
  NameProbe* p = static_cast<NameProbe*>(obj);
  std::ifstream in("/proc/self/task/" + std::to_string(CurrentThreadId()) +
                   "/comm");
  std::getline(in, p->comm);
  p->done->Set();
  return false;
}

TEST(ThreadWrapperTest, LongNameIsStoredCutAndGivenShortToTheSystem) {
  const std::string name70(70, 'n');
  NameProbe probe;
  std::unique_ptr<ThreadWrapper> thread(ThreadWrapper::CreateThread(
      ReadSystemName, &probe, kNormalPriority, name70.c_str()));
  EXPECT_EQ(std::string(63, 'n'),
            static_cast<ThreadLinux*>(thread.get())->Name());
  unsigned int id = 0;
  ASSERT_TRUE(thread->Start(id));
  ASSERT_EQ(kEventSignaled, probe.done->Wait(kGenerousMs));
  EXPECT_TRUE(thread->Stop());
  // Linux keeps 16 bytes for a thread name including the zero, so 15 of the 63 stored characters
  // remain.
  EXPECT_EQ(std::string(15, 'n'), probe.comm);
}

TEST(ThreadWrapperTest, PriorityTable) {
  struct Case {
    int prio;
    bool mapped;
    int nice;
  } cases[] = {{0, false, 0},  {1, true, 5},   {2, true, 0}, {3, true, -5},
               {4, true, -10}, {5, true, -15}, {6, false, 0}};
  for (const Case& c : cases) {
    // No row expects this start value, so a mapped row passes only if the function wrote its
    // result.
    int nice = 12345;
    EXPECT_EQ(c.mapped,
              NiceValueForPriority(static_cast<ThreadPriority>(c.prio), &nice))
        << c.prio;
    if (c.mapped) {
      EXPECT_EQ(c.nice, nice) << c.prio;
    }
  }
}

struct NiceProbe {
  std::unique_ptr<EventWrapper> go{EventWrapper::Create()};
  std::unique_ptr<EventWrapper> done{EventWrapper::Create()};
  int nice = 0;
};

// Waits for go because Start sets the nice value after the body has begun; an earlier reading
// could show the inherited one.
bool ReadNiceWhenTold(void* obj) {
  NiceProbe* p = static_cast<NiceProbe*>(obj);
  p->go->Wait(kEventInfinite);
  p->nice = CurrentThreadNiceValue();
  p->done->Set();
  return false;
}

int NiceOfThreadStartedWith(int prio) {
  NiceProbe probe;
  std::unique_ptr<ThreadWrapper> thread(ThreadWrapper::CreateThread(
      ReadNiceWhenTold, &probe, static_cast<ThreadPriority>(prio), "Nice"));
  unsigned int id = 0;
  // EXPECT is used because gtest's ASSERT macros return without a value, which a function
  // returning int does not allow.
  EXPECT_TRUE(thread->Start(id));
  probe.go->Set();  // the priority is applied once Start returns
  EXPECT_EQ(kEventSignaled, probe.done->Wait(kGenerousMs));
  EXPECT_TRUE(thread->Stop());
  return probe.nice;
}

TEST(ThreadWrapperTest, OutOfRangePriorityLeavesTheCreatorsPriority) {
  // On Linux a new thread inherits its creator's nice value, so the unmapped priorities 0 and 6
  // should show this one.
  const int own = CurrentThreadNiceValue();
  EXPECT_EQ(own, NiceOfThreadStartedWith(0));
  EXPECT_EQ(own, NiceOfThreadStartedWith(6));
  // Lowering a thread's priority is always allowed.
  if (own <= 5) {
    // With an own value of 10, going to 5 would raise the priority, which the system may refuse;
    // hence the condition.
    EXPECT_EQ(5, NiceOfThreadStartedWith(kLowPriority));
  }
}

TEST(ThreadWrapperTest, AffinityMaskFromProcessorNumbers) {
  const int zeroAndTwo[] = {0, 2};
  EXPECT_EQ(0x5u, AffinityMaskFromProcessors(zeroAndTwo, 2));
  const int wrapped[] = {32, 34, 63};
  // 32, 34 and 63 modulo 32 give bits 0, 2 and 31: 0x1 + 0x4 + 0x80000000.
  EXPECT_EQ(0x80000005u, AffinityMaskFromProcessors(wrapped, 3));
  // The count of 3 is ignored for a null list, so nothing is read.
  EXPECT_EQ(0u, AffinityMaskFromProcessors(nullptr, 3));

  Blocker b;
  std::unique_ptr<ThreadWrapper> thread(
      ThreadWrapper::CreateThread(ReturnFalse, &b));
  EXPECT_FALSE(thread->SetAffinity(zeroAndTwo, 2)) << "no thread yet";
}

}  // namespace
}  // namespace morva
