/*
 * Exercises Thread and ThreadManager with real OS threads: naming, priorities, posting, blocking
 * sends, clearing, self-deletion, and the wrapping of threads the library did not start.
 * FunctionHandler records where and how often a message ran, and its closures hand results back to
 * the test body. The body reads those results after something has ordered them behind the handler:
 * a returned Send, a Join or Stop, a future, or an atomic polled through WaitFor. Tests that use
 * the main thread share one wrapped Thread that lives as long as the process, so they must leave
 * it usable for the next test.
 */
#include "vesk/base/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <functional>
#include <future>
#include <latch>
#include <string>
#include <thread>
#include <unistd.h>

#include "platform/threads.h"
#include "vesk/base/logging.h"
#include "vesk/base/physicalsocketserver.h"
#include "vesk/base/socketserver.h"

namespace vesk_base {
namespace {

// Runs a function for each message and records the thread it ran on.
class FunctionHandler : public MessageHandler {
 public:
  // Without a function the handler still counts runs and records the thread, which is enough for
  // tests that only ask whether a message arrived.
  explicit FunctionHandler(std::function<void(Message*)> fn = nullptr)
      : fn_(std::move(fn)) {}
  // The records are written before fn_ is called, so a test can see runs reach 1 while fn_ is
  // still blocking the thread.
  void OnMessage(Message* msg) override {
    ran_on = Thread::Current();
    ++runs;
    if (fn_) fn_(msg);
  }
  // Atomic because the test thread may read these while the target thread is inside OnMessage.
  std::atomic<Thread*> ran_on{nullptr};
  std::atomic<int> runs{0};

 private:
  std::function<void(Message*)> fn_;
};

struct IntData : public MessageData {
  explicit IntData(int v) : value(v) {}
  int value;
};

// Polls |done| for up to ~5 s; for states reached by another thread.
bool WaitFor(const std::function<bool()>& done) {
  // Sleeping between checks lets the other thread run; the check after the loop catches a state
  // reached during the last sleep.
  for (int i = 0; i < 5000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

// Builds the expected name suffix: upper-case hex padded with zeros to 16 digits, so 0x7FFD1234
// becomes " 0x000000007FFD1234".
std::string AddressSuffix(const void* p) {
  char buf[64];
  std::snprintf(buf, sizeof(buf), " 0x%016" PRIXPTR,
                reinterpret_cast<uintptr_t>(p));
  return buf;
}

// The test thread was never launched through Start, yet it counts as started because it is
// wrapped. Start and a second wrap are therefore refused, and WrapCurrentThread returns the
// existing object instead of a new one.
TEST(ThreadTest, MainThreadIsWrappedAndNotStartable) {
  Thread* current = Thread::Current();
  ASSERT_NE(nullptr, current);
  EXPECT_TRUE(current->IsCurrent());
  EXPECT_TRUE(current->started());
  EXPECT_FALSE(current->Start());
  EXPECT_FALSE(current->WrapCurrentWithThreadManager(
      ThreadManager::Instance()));
  EXPECT_EQ(current, ThreadManager::Instance()->WrapCurrentThread());
}

TEST(ThreadTest, NamesCarryTheFullWidthAddress) {
  Thread thread;
  EXPECT_EQ("Thread" + AddressSuffix(&thread), thread.name());
  // Any object's address can go into the name; it need not be the thread's own.
  int object = 0;
  EXPECT_TRUE(thread.SetName("Worker", &object));
  EXPECT_EQ("Worker" + AddressSuffix(&object), thread.name());
  EXPECT_TRUE(thread.SetName("Plain"));
  EXPECT_EQ("Plain", thread.name());

  // From here the name is fixed, and a second Start is refused until Stop has ended the thread.
  ASSERT_TRUE(thread.Start());
  EXPECT_FALSE(thread.SetName("Late"));
  EXPECT_FALSE(thread.Start());
  thread.Stop();
  EXPECT_FALSE(thread.started());
}

TEST(ThreadTest, StartedThreadRunsPostsAndIsNamed) {
  Thread thread;
  thread.SetName("mq-worker");
  ASSERT_TRUE(thread.Start());
  // Carries both values out of the handler; get() below blocks until the posted message has run.
  std::promise<std::pair<Thread*, std::string>> seen;
  FunctionHandler handler([&](Message*) {
    seen.set_value({Thread::Current(), platform::CurrentThreadName()});
  });
  thread.Post(&handler);
  auto result = seen.get_future().get();
  EXPECT_EQ(&thread, result.first);
  EXPECT_EQ("mq-worker", result.second);
  // The handler and the promise are destroyed before the thread, so the loop must have ended by
  // this point.
  thread.Stop();
}

TEST(ThreadTest, PriorityIsAppliedBeforeRunAndWhileRunning) {
  struct Case {
    ThreadPriority priority;
    int nice;
  };
  const Case cases[] = {
      {PRIORITY_IDLE, 19},
      {PRIORITY_ABOVE_NORMAL, -5},
      {PRIORITY_HIGH, -10},
  };
  // Negative nice values need privilege, so without root the whole test is skipped, including the
  // cases that would pass.
  if (geteuid() != 0) GTEST_SKIP() << "raising priorities needs privilege";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.priority);
    // Reads the nice value from inside the new thread, as the first thing it does, which shows the
    // priority was in force before Run began.
    struct NiceReader : public Runnable {
      void Run(Thread*) override {
        nice = platform::ThreadNice(platform::CurrentThreadId());
      }
      // Outside the nice range of -20 to 19, so a Run that never happened cannot match an expected
      // value.
      int nice = 1000;
    } reader;
    Thread thread;
    EXPECT_TRUE(thread.SetPriority(c.priority));
    EXPECT_EQ(c.priority, thread.priority());
    ASSERT_TRUE(thread.Start(&reader));
    // Join orders the write to reader.nice before the read below.
    thread.Join();
    EXPECT_EQ(c.nice, reader.nice);
  }

  Thread thread;
  ASSERT_TRUE(thread.Start());
  std::atomic<uint32_t> tid{0};
  FunctionHandler handler([&](Message*) { tid = platform::CurrentThreadId(); });
  // Send returns after the handler has run, so tid is set before it is used.
  ASSERT_TRUE(thread.Send(&handler));
  EXPECT_TRUE(thread.SetPriority(PRIORITY_HIGH));
  EXPECT_EQ(-10, platform::ThreadNice(tid));
  // 3 and -2 lie just outside the enum's range of -1 to 2. Both must be refused and leave the
  // stored priority at PRIORITY_HIGH.
  EXPECT_FALSE(thread.SetPriority(static_cast<ThreadPriority>(3)));
  EXPECT_FALSE(thread.SetPriority(static_cast<ThreadPriority>(-2)));
  EXPECT_EQ(PRIORITY_HIGH, thread.priority());
  thread.Stop();
}

TEST(ThreadTest, SendToSelfRunsOnCallersStack) {
  Thread* current = Thread::Current();
  bool inside = false;
  FunctionHandler handler([&](Message* msg) {
    inside = true;
    EXPECT_EQ(5u, msg->id);
  });
  EXPECT_TRUE(current->Send(&handler, 5));
  EXPECT_TRUE(inside);  // ran before Send returned, without a loop
  EXPECT_EQ(current, handler.ran_on.load());
}

TEST(ThreadTest, SendRunsOnTargetAndLeavesPayloadToCaller) {
  Thread thread;
  ASSERT_TRUE(thread.Start());
  IntData data(7);
  int seen = 0;
  FunctionHandler handler([&](Message* msg) {
    seen = static_cast<IntData*>(msg->data)->value;
  });
  // The payload sits on this stack, so the send must not delete it. Since Send blocks, the plain
  // int seen needs no lock.
  EXPECT_TRUE(thread.Send(&handler, 1, &data));
  EXPECT_EQ(&thread, handler.ran_on.load());
  EXPECT_EQ(7, seen);
  thread.Stop();
}

// Each thread sends to the other from inside a handler, so neither loop is free to serve the
// request. It completes only if a thread blocked in Send also serves the sends queued to itself.
TEST(ThreadTest, MutualSendsBothComplete) {
  Thread a, b;
  ASSERT_TRUE(a.Start());
  ASSERT_TRUE(b.Start());
  for (int round = 0; round < 20; ++round) {
    // Holds both handlers until each is running, which makes the sends overlap. A latch works
    // once, so every round makes its own.
    std::latch both_sending(2);
    FunctionHandler on_a, on_b;
    std::atomic<bool> a_sent{false}, b_sent{false};
    FunctionHandler start_a([&](Message*) {
      both_sending.arrive_and_wait();
      a_sent = b.Send(&on_b);
    });
    FunctionHandler start_b([&](Message*) {
      both_sending.arrive_and_wait();
      b_sent = a.Send(&on_a);
    });
    a.Post(&start_a);
    b.Post(&start_b);
    ASSERT_TRUE(WaitFor([&] { return a_sent && b_sent; }));
    EXPECT_EQ(&b, on_b.ran_on.load());
    EXPECT_EQ(&a, on_a.ran_on.load());
    // Let both loops finish with the handlers before they go out of scope.
    FunctionHandler noop;
    EXPECT_TRUE(a.Send(&noop));
    EXPECT_TRUE(b.Send(&noop));
  }
  a.Stop();
  b.Stop();
}

TEST(ThreadTest, SendFromForeignOsThreadUsesTemporaryCurrentThread) {
  Thread target;
  ASSERT_TRUE(target.Start());
  FunctionHandler handler;
  bool sent = false;
  // Starts as a non-null pointer so that the null expected below proves the lambda stored it.
  Thread* after = &target;
  std::thread foreign([&] {
    sent = target.Send(&handler);
    after = ThreadManager::Instance()->CurrentThread();
  });
  foreign.join();
  EXPECT_TRUE(sent);
  EXPECT_EQ(&target, handler.ran_on.load());
  EXPECT_EQ(nullptr, after);  // the temporary current thread is gone
  target.Stop();
}

TEST(ThreadTest, SendToStoppingThreadReturnsFalse) {
  Thread thread;
  ASSERT_TRUE(thread.Start());
  // Quit only asks the loop to end, so this send may meet a stopping thread or one already
  // finished; both must give false. After Join only the second case remains.
  thread.Quit();
  FunctionHandler handler;
  EXPECT_FALSE(thread.Send(&handler));
  thread.Join();
  EXPECT_FALSE(thread.Send(&handler));
  EXPECT_EQ(0, handler.runs.load());
}

// A Runnable that never serves sends and ends when told: a send queued to
// it must be let go when it ends instead of waiting forever.
TEST(ThreadTest, SendsPendingWhenLoopEndsAreReleased) {
  std::latch release(1);
  struct Blocker : public Runnable {
    explicit Blocker(std::latch* l) : latch(l) {}
    void Run(Thread*) override { latch->wait(); }
    std::latch* latch;
  } blocker(&release);
  Thread thread;
  ASSERT_TRUE(thread.Start(&blocker));
  FunctionHandler handler;
  // The async policy forces a separate thread. A deferred call would not send until get(), after
  // the latch had already been released.
  std::future<bool> sent =
      std::async(std::launch::async, [&] { return thread.Send(&handler); });
  // This may happen before or after the send is queued. A queued send is released when Run returns
  // and a late one is refused, so the result is false in both orders.
  release.count_down();
  EXPECT_FALSE(sent.get());
  EXPECT_EQ(0, handler.runs.load());
  // The loop is over: later sends are refused at once.
  EXPECT_FALSE(thread.Send(&handler));
  thread.Join();
}

TEST(ThreadTest, ClearReleasesBlockedSenderWithoutRunningHandler) {
  Thread target;
  ASSERT_TRUE(target.Start());
  std::latch unblock(1);
  // Keeps the target inside a handler, so the send below stays queued and can only end by being
  // cleared.
  FunctionHandler busy([&](Message*) { unblock.wait(); });
  target.Post(&busy);
  // Until busy is running, the target could still serve the send itself.
  ASSERT_TRUE(WaitFor([&] { return busy.runs.load() == 1; }));

  FunctionHandler cleared;
  IntData data(3);
  std::future<bool> sent = std::async(std::launch::async, [&] {
    return target.Send(&cleared, 9, &data);
  });
  // Clear until the send has been queued and taken out.
  MessageList removed;
  // One Clear might run before the other thread has queued its send, so it is repeated until a
  // message is handed back.
  ASSERT_TRUE(WaitFor([&] {
    target.Clear(&cleared, kAnyMessageId, &removed);
    return !removed.empty();
  }));
  EXPECT_FALSE(sent.get());
  ASSERT_EQ(1u, removed.size());
  EXPECT_EQ(9u, removed.front().id);
  EXPECT_EQ(&data, removed.front().data);  // handed back, not deleted
  // Must come before Stop, which would otherwise wait forever for the busy handler.
  unblock.count_down();
  target.Stop();
  EXPECT_EQ(0, cleared.runs.load());
}

TEST(ThreadTest, ProcessMessagesReturnValues) {
  Thread* current = Thread::Current();
  FunctionHandler handler;
  current->Post(&handler, 1);
  current->Post(&handler, 2);
  // A pass of 0 ms may end after one message when the clock ticks during
  // it; a pass long enough for both on a loaded machine still returns true.
  EXPECT_TRUE(current->ProcessMessages(200));
  EXPECT_EQ(2, handler.runs.load());

  FunctionHandler quitter([&](Message*) { current->Quit(); });
  current->Post(&quitter);
  // With -1 there is no time limit, so the false result comes from the Quit inside the handler.
  EXPECT_FALSE(current->ProcessMessages(-1));
  // Quitting persists until Restart, and later tests use this same Thread.
  current->Restart();
  EXPECT_TRUE(current->ProcessMessages(0));
}

TEST(ThreadTest, DeleteSelfWhenDone) {
  // Static because a local class cannot use the function's automatic variables, and the destructor
  // must report somewhere that outlives the object.
  static std::atomic<bool> destroyed;
  destroyed = false;
  struct Ephemeral : public Thread {
    ~Ephemeral() override { destroyed = true; }
    void Run() override {}
  };
  auto* thread = new Ephemeral();
  thread->SetDeleteSelfWhenDone(true);
  // The object may delete itself at any moment after this, so the pointer is not used again.
  ASSERT_TRUE(thread->Start());
  EXPECT_TRUE(WaitFor([] { return destroyed.load(); }));
}

TEST(ThreadTest, JoinOnSelfReturnsAtOnce) {
  Thread thread;
  ASSERT_TRUE(thread.Start());
  // Waiting for itself would deadlock the thread; the Send below returning shows that it did not.
  FunctionHandler joiner([&](Message*) { thread.Join(); });
  EXPECT_TRUE(thread.Send(&joiner));
  EXPECT_TRUE(thread.started());  // still running; a real Join waits
  thread.Stop();
  EXPECT_FALSE(thread.started());
}

// The thread is never started, so neither message can run. The immediate and the delayed payload
// must both be freed by the destructor, taking live from 2 to 0.
TEST(ThreadTest, DestructionDeletesQueuedPayloads) {
  struct Counted : public MessageData {
    explicit Counted(int* n) : n(n) { ++*n; }
    ~Counted() override { --*n; }
    int* n;
  };
  int live = 0;
  FunctionHandler handler;
  {
    Thread thread;
    thread.Post(&handler, 1, new Counted(&live));
    thread.PostDelayed(10000, &handler, 2, new Counted(&live));
    EXPECT_EQ(2, live);
  }
  EXPECT_EQ(0, live);
}

TEST(ThreadTest, ComThreadRunsLoopOrLogsFailure) {
  {
    ComThread thread;
    ASSERT_TRUE(thread.Start());
    FunctionHandler handler;
    EXPECT_TRUE(thread.Send(&handler));
    thread.Stop();
  }

  // The log level and the forced COM result are process-wide, so both are put back before the
  // final check.
  const int old_debug = LogMessage::GetLogToDebug();
  LogMessage::LogToDebug(LS_ERROR);
  platform::SetComInitializeResultForTesting(-2147467259);
  // Capture has to be on before the thread starts, since the failure is logged from its Run.
  testing::internal::CaptureStderr();
  {
    ComThread thread;
    ASSERT_TRUE(thread.Start());
    thread.Join();  // Run returns without a loop, so no Quit is needed
  }
  std::string log = testing::internal::GetCapturedStderr();
  platform::SetComInitializeResultForTesting(0);
  LogMessage::LogToDebug(old_debug);
  EXPECT_NE(std::string::npos, log.find("CoInitialize failed, hr=-2147467259"))
      << log;
}

TEST(ThreadTest, AutoThreadAdoptsOnlyThreadsWithoutCurrent) {
  // The manager's first use wraps the calling thread: make that this one.
  ThreadManager::Instance();
  std::thread foreign([] {
    EXPECT_EQ(nullptr, ThreadManager::Instance()->CurrentThread());
    {
      AutoThread adopted;
      EXPECT_EQ(&adopted, Thread::Current());
      // A second adopter finds a current Thread and must leave it alone. It is destroyed first,
      // and that must not clear the slot owned by the first.
      AutoThread second;
      EXPECT_EQ(&adopted, Thread::Current());
    }
    EXPECT_EQ(nullptr, ThreadManager::Instance()->CurrentThread());
  });
  foreign.join();
}

TEST(ThreadTest, UnwrapCurrentThreadGivesBackOnlyWrappedThreads) {
  ThreadManager* manager = ThreadManager::Instance();
  // The manager's own main thread stays.
  Thread* main = manager->CurrentThread();
  // This Thread was wrapped when the manager was made, so the call must do nothing.
  manager->UnwrapCurrentThread();
  EXPECT_EQ(main, manager->CurrentThread());

  std::thread foreign([manager] {
    // Nothing to unwrap.
    manager->UnwrapCurrentThread();
    EXPECT_EQ(nullptr, manager->CurrentThread());

    Thread* wrapped = manager->WrapCurrentThread();
    ASSERT_NE(nullptr, wrapped);
    EXPECT_TRUE(wrapped->IsWrapped());
    EXPECT_EQ(wrapped, Thread::Current());
    manager->UnwrapCurrentThread();  // unwraps and deletes it
    EXPECT_EQ(nullptr, manager->CurrentThread());

    {
      // An adopting AutoThread is not a wrapped thread.
      AutoThread adopted;
      EXPECT_FALSE(adopted.IsWrapped());
      manager->UnwrapCurrentThread();
      EXPECT_EQ(&adopted, manager->CurrentThread());
    }

    // Unwrapping by hand leaves an object that can be destroyed without
    // waiting for this OS thread.
    Thread* again = manager->WrapCurrentThread();
    // Unlike UnwrapCurrentThread, this clears the slot without deleting the object, so the test
    // deletes it.
    again->UnwrapCurrent();
    EXPECT_FALSE(again->started());
    EXPECT_EQ(nullptr, manager->CurrentThread());
    delete again;
  });
  foreign.join();

  // A thread the library started is left alone.
  Thread started;
  ASSERT_TRUE(started.Start());
  std::promise<Thread*> after;
  // The call has to come from the started thread itself, because the manager acts on the calling
  // thread's slot.
  FunctionHandler handler([&](Message*) {
    ThreadManager::Instance()->UnwrapCurrentThread();
    after.set_value(Thread::Current());
  });
  started.Post(&handler);
  EXPECT_EQ(&started, after.get_future().get());
  started.Stop();
}

TEST(ThreadTest, ScopedSocketServerInstallsAndRestores) {
  Thread* current = Thread::Current();
  SocketServer* original = current->socketserver();
  // Declared outside the inner scope so that it is still alive when the original server is put
  // back.
  PhysicalSocketServer replacement;
  {
    ScopedSocketServer scoped(&replacement);
    EXPECT_EQ(&replacement, current->socketserver());
  }
  EXPECT_EQ(original, current->socketserver());
}

TEST(ThreadTest, SleepMsReturnsTrue) { EXPECT_TRUE(Thread::SleepMs(1)); }

}  // namespace
}  // namespace vesk_base
