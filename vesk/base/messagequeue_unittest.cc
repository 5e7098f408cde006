#include "vesk/base/messagequeue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "vesk/base/logging.h"
#include "vesk/base/physicalsocketserver.h"
#include "vesk/base/socketserver.h"
#include "vesk/base/timeutils.h"

namespace vesk_base {
namespace {

// A socket server without sockets. Waits on a condition variable; in
// virtual-time mode a wait of N ms moves the fake clock by N ms and returns
// at once, so delayed messages fall due without real sleeping.
class FakeSocketServer : public SocketServer {
 public:
  explicit FakeSocketServer(bool virtual_time = false)
      : virtual_time_(virtual_time) {}

  Socket* CreateSocket(int, int) override { return nullptr; }
  Socket* CreateSocket(int) override { return nullptr; }
  AsyncSocket* CreateAsyncSocket(int, int) override { return nullptr; }
  AsyncSocket* CreateAsyncSocket(int) override { return nullptr; }

  void SetMessageQueue(MessageQueue* queue) override { queue_ = queue; }

  bool Wait(int cms, bool process_io) override {
    std::unique_lock<std::mutex> lock(mutex_);
    waits_.push_back(cms);
    last_process_io_ = process_io;
    if (fail_waits_) return false;
    if (virtual_time_ && cms >= 0) {
      if (!woken_) platform::AdvanceFakeClockMs(cms);
    } else if (cms == -1) {
      cv_.wait(lock, [this] { return woken_; });
    } else {
      cv_.wait_for(lock, std::chrono::milliseconds(cms),
                   [this] { return woken_; });
    }
    woken_ = false;
    return true;
  }

  void WakeUp() override {
    std::lock_guard<std::mutex> lock(mutex_);
    woken_ = true;
    ++wakeups_;
    cv_.notify_all();
  }

  // Forgets pending wake-ups (posting wakes the server every time).
  void ResetWakeUp() {
    std::lock_guard<std::mutex> lock(mutex_);
    woken_ = false;
  }
  std::vector<int> waits() {
    std::lock_guard<std::mutex> lock(mutex_);
    return waits_;
  }
  void set_fail_waits(bool fail) { fail_waits_ = fail; }
  MessageQueue* queue() const { return queue_; }
  bool last_process_io() const { return last_process_io_; }

 private:
  const bool virtual_time_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool woken_ = false;
  int wakeups_ = 0;
  std::vector<int> waits_;
  bool fail_waits_ = false;
  bool last_process_io_ = false;
  MessageQueue* queue_ = nullptr;
};

// Counts live payloads so tests can see which were deleted.
struct CountedData : public MessageData {
  explicit CountedData(int* live, int tag = 0) : live(live), tag(tag) {
    ++*live;
  }
  ~CountedData() override { --*live; }
  int* live;
  int tag;
};

class RecordingHandler : public MessageHandler {
 public:
  void OnMessage(Message* msg) override { ids.push_back(msg->id); }
  std::vector<uint32_t> ids;
};

// Sets a fake clock for the test's lifetime.
class FakeClock {
 public:
  explicit FakeClock(uint32_t ms) { platform::SetFakeClockMs(ms); }
  ~FakeClock() { platform::ClearFakeClock(); }
  void Advance(int32_t ms) { platform::AdvanceFakeClockMs(ms); }
};

// Takes every ready message without waiting, returning their ids.
std::vector<uint32_t> DrainIds(MessageQueue* queue) {
  std::vector<uint32_t> ids;
  Message msg;
  while (queue->Get(&msg, 0)) {
    ids.push_back(msg.id);
    delete msg.data;
  }
  return ids;
}

using Ids = std::vector<uint32_t>;

TEST(MessageQueueTest, BindsToGivenSocketServerAndLetsGoOnDestruction) {
  FakeSocketServer ss;
  {
    MessageQueue queue(&ss);
    EXPECT_EQ(&ss, queue.socketserver());
    EXPECT_EQ(&queue, ss.queue());
  }
  EXPECT_EQ(nullptr, ss.queue());
}

TEST(MessageQueueTest, OrdersPostedAndDelayedMessages) {
  FakeClock clock(1000);
  FakeSocketServer ss;
  MessageQueue queue(&ss);
  RecordingHandler h;
  queue.Post(&h, 1);
  queue.PostDelayed(10, &h, 2);
  queue.PostDelayed(10, &h, 3);   // same trigger: posting order
  queue.PostAt(1010, &h, 4);      // same trigger again
  queue.PostDelayed(5, &h, 5);    // due earlier though posted later
  queue.Post(&h, 6);
  clock.Advance(10);
  queue.Post(&h, 7);  // posted before the pass that moves the due ones
  EXPECT_EQ((Ids{1, 6, 7, 5, 2, 3, 4}), DrainIds(&queue));
}

TEST(MessageQueueTest, NonPositiveDelayIsDueAtNextPass) {
  for (int delay : {0, -1, -5000}) {
    SCOPED_TRACE(delay);
    FakeSocketServer ss;
    MessageQueue queue(&ss);
    RecordingHandler h;
    queue.PostDelayed(delay, &h, 9);
    Message msg;
    ASSERT_TRUE(queue.Get(&msg, 0));
    EXPECT_EQ(9u, msg.id);
    EXPECT_TRUE(ss.waits().empty());
  }
}

TEST(MessageQueueTest, GetWithNothingReadyWaitsOnceAndFails) {
  FakeSocketServer ss;
  MessageQueue queue(&ss);
  Message msg;
  EXPECT_FALSE(queue.Get(&msg, 0));
  EXPECT_EQ(std::vector<int>{0}, ss.waits());
}

TEST(MessageQueueTest, WaitIsBoundedByNextDelayedMessage) {
  struct Case {
    int wait_ms;
    int delay_ms;
    int expected_first_wait;
  };
  const Case cases[] = {
      {-1, 30, 30},   // forever: until the delayed message
      {100, 30, 30},  // the delayed message comes first
      {20, 30, 20},   // the time-out comes first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wait_ms);
    FakeClock clock(5000);
    FakeSocketServer ss(/*virtual_time=*/true);
    MessageQueue queue(&ss);
    RecordingHandler h;
    queue.PostDelayed(c.delay_ms, &h, 1);
    ss.ResetWakeUp();
    Message msg;
    bool got = queue.Get(&msg, c.wait_ms);
    ASSERT_FALSE(ss.waits().empty());
    EXPECT_EQ(c.expected_first_wait, ss.waits()[0]);
    EXPECT_EQ(c.wait_ms == -1 || c.wait_ms >= c.delay_ms, got);
  }
}

// The time-out of Get runs from its start: sends that take the clock past it
// end the Get after the first wait, even when that wait returns early.
TEST(MessageQueueTest, TimeOutCountsTheSendsOfTheFirstPass) {
  class SlowSendsQueue : public MessageQueue {
   public:
    using MessageQueue::MessageQueue;
    void ReceiveSends() override {
      if (passes_++ == 0) platform::AdvanceFakeClockMs(30);
    }
    int passes_ = 0;
  };
  FakeClock clock(5000);
  FakeSocketServer ss(/*virtual_time=*/true);
  SlowSendsQueue queue(&ss);
  ss.WakeUp();  // the wait returns at once, the clock unmoved
  Message msg;
  EXPECT_FALSE(queue.Get(&msg, 20));
  EXPECT_EQ(std::vector<int>{20}, ss.waits());
  EXPECT_EQ(1, queue.passes_);
}

TEST(MessageQueueTest, GetFailsWhenSocketServerWaitFails) {
  FakeSocketServer ss;
  MessageQueue queue(&ss);
  ss.set_fail_waits(true);
  Message msg;
  EXPECT_FALSE(queue.Get(&msg, -1));
}

TEST(MessageQueueTest, GetPassesProcessIoToSocketServer) {
  FakeSocketServer ss;
  MessageQueue queue(&ss);
  Message msg;
  queue.Get(&msg, 0, false);
  EXPECT_FALSE(ss.last_process_io());
  queue.Get(&msg, 0, true);
  EXPECT_TRUE(ss.last_process_io());
}

TEST(MessageQueueTest, GetForeverWakesForPostFromAnotherThread) {
  FakeSocketServer ss;
  MessageQueue queue(&ss);
  RecordingHandler h;
  std::thread poster([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    queue.Post(&h, 42);
  });
  Message msg;
  ASSERT_TRUE(queue.Get(&msg, -1));
  EXPECT_EQ(42u, msg.id);
  poster.join();
}

TEST(MessageQueueTest, GetDelayReportsNextDueTime) {
  FakeClock clock(100);
  FakeSocketServer ss;
  MessageQueue queue(&ss);
  RecordingHandler h;
  EXPECT_EQ(-1, queue.GetDelay());
  queue.PostDelayed(40, &h, 1);
  EXPECT_EQ(40, queue.GetDelay());
  clock.Advance(15);
  EXPECT_EQ(25, queue.GetDelay());
  clock.Advance(100);
  EXPECT_EQ(0, queue.GetDelay());  // overdue
  queue.Post(&h, 2);
  EXPECT_EQ(0, queue.GetDelay());
}

// The 32-bit clock wraps every 49.7 days; a message due after the wrap has
// a numerically small trigger and must not hold back one due before it.
TEST(MessageQueueTest, DelayedMessagesStayInTimeOrderAcrossClockWrap) {
  FakeClock clock(0xFFFFFFF0u);
  FakeSocketServer ss;
  MessageQueue queue(&ss);
  RecordingHandler h;
  queue.PostDelayed(100, &h, 1);  // triggers at 0x00000054
  queue.PostDelayed(5, &h, 2);    // triggers at 0xFFFFFFF5
  queue.PostAt(0x10, &h, 3);      // a stamp after the wrap
  EXPECT_EQ(5, queue.GetDelay());

  clock.Advance(5);
  EXPECT_EQ((Ids{2}), DrainIds(&queue));
  EXPECT_EQ(27, queue.GetDelay());
  clock.Advance(27);  // now 0x10
  EXPECT_EQ((Ids{3}), DrainIds(&queue));
  clock.Advance(67);
  EXPECT_EQ(Ids{}, DrainIds(&queue));
  clock.Advance(1);  // now 0x54
  EXPECT_EQ((Ids{1}), DrainIds(&queue));
}

TEST(MessageQueueTest, PeekKeepsMessageForNextGet) {
  FakeSocketServer ss;
  MessageQueue queue(&ss);
  RecordingHandler h;
  queue.Post(&h, 1);
  queue.Post(&h, 2);
  Message msg;
  ASSERT_TRUE(queue.Peek(&msg));
  EXPECT_EQ(1u, msg.id);
  ASSERT_TRUE(queue.Peek(&msg));
  EXPECT_EQ(1u, msg.id);
  EXPECT_EQ((Ids{1, 2}), DrainIds(&queue));
  EXPECT_FALSE(queue.Peek(&msg));
}

struct ClearCase {
  const char* label;
  bool by_handler;  // else a null handler (any)
  uint32_t id;
  Ids removed;  // tags of the removed messages, in Clear's order
  Ids left;     // ids left, in delivery order
};

// Posts, in this order: peeked a/1 (tag 1), posted b/1 (2), a/2 (3), b/2 (4),
// delayed a/1 (5), b/1 (6), a/2 (7). Ids and tags are chosen so the removed
// list shows both what and in which order.
TEST(MessageQueueTest, ClearRemovesMatchingMessagesEverywhere) {
  const ClearCase cases[] = {
      {"handler a, any id", true, kAnyMessageId, {1, 3, 5, 7}, {1, 2, 1}},
      {"handler a, id 1", true, 1, {1, 5}, {1, 2, 2, 1, 2}},
      {"any handler, id 2", false, 2, {3, 4, 7}, {1, 1, 1, 1}},
      {"everything", false, kAnyMessageId, {1, 2, 3, 4, 5, 6, 7}, {}},
  };
  for (const ClearCase& c : cases) {
    SCOPED_TRACE(c.label);
    FakeClock clock(1000);
    FakeSocketServer ss;
    MessageQueue queue(&ss);
    RecordingHandler a, b;
    int live = 0;
    queue.Post(&a, 1, new CountedData(&live, 1));
    Message peeked;
    ASSERT_TRUE(queue.Peek(&peeked));
    queue.Post(&b, 1, new CountedData(&live, 2));
    queue.Post(&a, 2, new CountedData(&live, 3));
    queue.Post(&b, 2, new CountedData(&live, 4));
    queue.PostDelayed(10, &a, 1, new CountedData(&live, 5));
    queue.PostDelayed(20, &b, 1, new CountedData(&live, 6));
    queue.PostDelayed(30, &a, 2, new CountedData(&live, 7));

    MessageList removed;
    queue.Clear(c.by_handler ? &a : nullptr, c.id, &removed);
    Ids tags;
    for (const Message& m : removed) {
      tags.push_back(static_cast<CountedData*>(m.data)->tag);
      delete m.data;
    }
    EXPECT_EQ(c.removed, tags);

    clock.Advance(30);
    EXPECT_EQ(c.left, DrainIds(&queue));
    EXPECT_EQ(0, live);
  }
}

// Get takes the posts in by batches: some wait in the list it has taken,
// others still come in. Clear, size and GetDelay see both, and the order
// across them holds.
TEST(MessageQueueTest, ClearAndSizeSeePostsTakenInAndStillComingIn) {
  FakeSocketServer ss;
  MessageQueue queue(&ss);
  RecordingHandler a, b;
  queue.Post(&a, 1);
  queue.Post(&a, 2);
  queue.Post(&b, 3);
  Message msg;
  ASSERT_TRUE(queue.Get(&msg, 0));  // takes 1, 2 and 3 in; hands out 1
  EXPECT_EQ(1u, msg.id);
  queue.Post(&a, 4);
  queue.Post(&b, 5);
  EXPECT_EQ(4u, queue.size());
  MessageList removed;
  queue.Clear(&a, kAnyMessageId, &removed);
  Ids taken;
  for (const Message& m : removed) taken.push_back(m.id);
  EXPECT_EQ((Ids{2, 4}), taken);
  EXPECT_EQ(2u, queue.size());
  EXPECT_EQ(0, queue.GetDelay());
  ASSERT_TRUE(queue.Get(&msg, 0));
  EXPECT_EQ(3u, msg.id);
  // Only posts still coming in are left: GetDelay sees them too.
  EXPECT_EQ(0, queue.GetDelay());
  EXPECT_EQ((Ids{5}), DrainIds(&queue));
  EXPECT_EQ(-1, queue.GetDelay());
}

TEST(MessageQueueTest, ClearWithoutListDeletesPayloads) {
  FakeSocketServer ss;
  MessageQueue queue(&ss);
  RecordingHandler a, b;
  int live = 0;
  queue.Post(&a, 1, new CountedData(&live));
  queue.PostDelayed(1000, &a, 2, new CountedData(&live));
  queue.Post(&b, 3, new CountedData(&live));
  queue.Clear(&a);
  EXPECT_EQ(1, live);
  queue.Clear(nullptr);
  EXPECT_EQ(0, live);
}

struct Doomed {
  explicit Doomed(bool* deleted) : deleted(deleted) {}
  ~Doomed() { *deleted = true; }
  bool* deleted;
};

TEST(MessageQueueTest, DisposeDeletesWhenReachedAndIsNeverDelivered) {
  FakeSocketServer ss;
  MessageQueue queue(&ss);
  RecordingHandler h;
  bool deleted = false;
  queue.Post(&h, 1);
  queue.Dispose(new Doomed(&deleted));
  queue.Post(&h, 2);
  Message msg;
  ASSERT_TRUE(queue.Get(&msg, 0));
  EXPECT_EQ(1u, msg.id);
  EXPECT_FALSE(deleted);
  ASSERT_TRUE(queue.Get(&msg, 0));
  EXPECT_EQ(2u, msg.id);
  EXPECT_TRUE(deleted);
  EXPECT_FALSE(queue.Get(&msg, 0));
}

TEST(MessageQueueTest, DisposeDeletesAtQueueDestruction) {
  FakeSocketServer ss;
  bool deleted = false;
  {
    MessageQueue queue(&ss);
    queue.Dispose(new Doomed(&deleted));
    queue.Dispose(static_cast<Doomed*>(nullptr));  // ignored
    EXPECT_FALSE(deleted);
  }
  EXPECT_TRUE(deleted);
}

// Deleting at once would pull the object from under the callback that
// disposed of it; it waits for Get or the queue's end like any other.
TEST(MessageQueueTest, DisposeOnStoppingQueueStillDefersDeletion) {
  FakeSocketServer ss;
  bool deleted = false;
  {
    MessageQueue queue(&ss);
    queue.Quit();
    queue.Dispose(new Doomed(&deleted));
    EXPECT_FALSE(deleted);
    Message msg;
    EXPECT_FALSE(queue.Get(&msg, 0));
    EXPECT_TRUE(deleted);
  }
}

TEST(MessageQueueTest, DestroyingHandlerClearsEveryActiveQueue) {
  FakeSocketServer ss1, ss2, ss3;
  MessageQueue q1(&ss1), q2(&ss2), idle(&ss3);
  RecordingHandler other;
  int live = 0;
  {
    RecordingHandler doomed;
    q1.Post(&doomed, 1, new CountedData(&live));
    q1.Post(&other, 2);
    q2.PostDelayed(50, &doomed, 3, new CountedData(&live));
    q2.Post(&other, 4);
    EXPECT_TRUE(MessageQueueManager::Instance()->IsRegistered(&q1));
    EXPECT_TRUE(MessageQueueManager::Instance()->IsRegistered(&q2));
    EXPECT_FALSE(MessageQueueManager::Instance()->IsRegistered(&idle));
  }
  EXPECT_EQ(0, live);
  EXPECT_EQ((Ids{2}), DrainIds(&q1));
  EXPECT_EQ((Ids{4}), DrainIds(&q2));
}

TEST(MessageQueueTest, DestroyedQueueLeavesRegistryAndDeletesPayloads) {
  FakeSocketServer ss;
  int live = 0;
  bool signalled = false;
  struct Listener : public sig::has_slots<> {
    void OnDestroyed() { *flag = true; }
    bool* flag;
  } listener;
  listener.flag = &signalled;
  MessageQueue* queue = new MessageQueue(&ss);
  queue->SignalQueueDestroyed.connect(&listener, &Listener::OnDestroyed);
  RecordingHandler h;
  queue->Post(&h, 1, new CountedData(&live));
  queue->PostDelayed(100, &h, 2, new CountedData(&live));
  delete queue;
  EXPECT_TRUE(signalled);
  EXPECT_EQ(0, live);
  EXPECT_FALSE(MessageQueueManager::Instance()->IsRegistered(queue));
}

TEST(MessageQueueTest, StoppingQueueRefusesPostsAndFreesTheirPayloads) {
  FakeSocketServer ss;
  MessageQueue queue(&ss);
  RecordingHandler h;
  int live = 0;
  queue.Post(&h, 1, new CountedData(&live));
  queue.Quit();
  EXPECT_TRUE(queue.IsQuitting());
  queue.Post(&h, 2, new CountedData(&live));
  queue.PostDelayed(0, &h, 3, new CountedData(&live));
  queue.PostAt(Time(), &h, 4, new CountedData(&live));
  EXPECT_EQ(1, live);  // only the message posted before Quit

  // What was queued before still comes out, then Get fails at once.
  Message msg;
  ASSERT_TRUE(queue.Get(&msg, -1));
  EXPECT_EQ(1u, msg.id);
  delete msg.data;
  EXPECT_FALSE(queue.Get(&msg, -1));

  queue.Restart();
  EXPECT_FALSE(queue.IsQuitting());
  queue.Post(&h, 5);
  EXPECT_EQ((Ids{5}), DrainIds(&queue));
}

TEST(MessageQueueTest, LateTimeSensitiveMessageIsReported) {
  struct Case {
    int32_t late_ms;
    bool reported;
    bool time_sensitive;
  };
  const Case cases[] = {
      {150, false, true},
      {151, true, true},
      {400, true, true},
      {400, false, false},
  };
  const int old_debug = LogMessage::GetLogToDebug();
  LogMessage::LogToDebug(LS_WARNING);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.late_ms);
    FakeClock clock(0xFFFFFF00u);  // also across the wrap
    FakeSocketServer ss;
    MessageQueue queue(&ss);
    RecordingHandler h;
    queue.Post(&h, 7, nullptr, c.time_sensitive);
    clock.Advance(c.late_ms);
    testing::internal::CaptureStderr();
    Message msg;
    ASSERT_TRUE(queue.Get(&msg, 0));
    std::string log = testing::internal::GetCapturedStderr();
    const std::string line = "vesk_base::MessageQueue::Get: id: 7  delay: " +
                             std::to_string(c.late_ms) + "ms";
    if (c.reported)
      EXPECT_NE(std::string::npos, log.find(line)) << log;
    else
      EXPECT_EQ("", log);
  }
  LogMessage::LogToDebug(old_debug);
}

// Threads 0..threads-1, each calling post(thread, i) for i in 0..per_thread-1.
std::vector<std::thread> StartPosters(int threads, int per_thread,
                                      std::function<void(int, int)> post) {
  std::vector<std::thread> posters;
  for (int t = 0; t < threads; ++t) {
    posters.emplace_back([post, per_thread, t] {
      for (int i = 0; i < per_thread; ++i) post(t, i);
    });
  }
  return posters;
}

TEST(MessageQueueTest, PostsFromManyThreadsKeepEachThreadsOrder) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 500;
  FakeSocketServer ss;
  MessageQueue queue(&ss);
  RecordingHandler h;
  std::vector<std::thread> posters =
      StartPosters(kThreads, kPerThread, [&queue, &h](int t, int i) {
        if (i % 5 == 0)
          queue.PostDelayed(0, &h, t * kPerThread + i);
        else
          queue.Post(&h, t * kPerThread + i);
      });
  std::vector<int> last(kThreads, -1);
  int received = 0;
  int posted_ordered_breaks = 0;
  Message msg;
  while (received < kThreads * kPerThread && queue.Get(&msg, 1000)) {
    int t = msg.id / kPerThread;
    int i = msg.id % kPerThread;
    // Delayed posts may come after later plain posts of the same thread;
    // plain posts keep their order among themselves.
    if (i % 5 != 0) {
      if (i < last[t]) ++posted_ordered_breaks;
      last[t] = i;
    }
    ++received;
  }
  for (auto& p : posters) p.join();
  EXPECT_EQ(kThreads * kPerThread, received);
  EXPECT_EQ(0, posted_ordered_breaks);
}

// A physical socket server that counts the wake-ups written to it.
class CountingPhysicalSocketServer : public PhysicalSocketServer {
 public:
  void WakeUp() override {
    wakeups.fetch_add(1);
    PhysicalSocketServer::WakeUp();
  }
  std::atomic<int> wakeups{0};
};

TEST(MessageQueueTest, PostsWakeTheSocketServerOnlyWhileGetWaits) {
  CountingPhysicalSocketServer ss;
  MessageQueue queue(&ss);
  RecordingHandler h;
  // Nobody waits: posting writes no wake-up, and Get still finds them all.
  for (int i = 0; i < 100; ++i) queue.Post(&h, i);
  queue.PostDelayed(0, &h, 100);
  EXPECT_EQ(0, ss.wakeups.load());
  Message msg;
  int got = 0;
  while (queue.Get(&msg, 0)) ++got;
  EXPECT_EQ(101, got);

  // A blocked Get is woken by the first post; the posts behind it add none.
  std::thread poster([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (int i = 0; i < 10; ++i) queue.Post(&h, i);
  });
  ASSERT_TRUE(queue.Get(&msg, 5000));
  poster.join();
  EXPECT_LE(ss.wakeups.load(), 1);
  got = 1;
  while (queue.Get(&msg, 0)) ++got;
  EXPECT_EQ(10, got);
}

// Several threads post (plain and delayed, in bursts with pauses) to a
// consumer that keeps blocking in its socket server. Every post must come
// out: a post whose wake-up was lost would leave the consumer asleep and its
// Get would time out.
TEST(MessageQueueTest, StressNoPostIsStrandedWhileTheConsumerSleeps) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 3000;
  PhysicalSocketServer ss;
  MessageQueue queue(&ss);
  RecordingHandler h;
  std::vector<std::thread> posters =
      StartPosters(kThreads, kPerThread, [&queue, &h](int t, int i) {
        if (i % 7 == 0)
          queue.PostDelayed(i % 3, &h, 1);
        else
          queue.Post(&h, 1);
        // Pauses of varying length let the consumer drain and block.
        if (i % (37 + t) == 0)
          std::this_thread::sleep_for(std::chrono::microseconds(50 * (i % 5)));
      });
  int received = 0;
  int timeouts = 0;
  Message msg;
  while (received < kThreads * kPerThread) {
    if (queue.Get(&msg, 3000))
      ++received;
    else if (++timeouts > 1)
      break;
  }
  for (auto& p : posters) p.join();
  EXPECT_EQ(0, timeouts);
  EXPECT_EQ(kThreads * kPerThread, received);
}

}  // namespace
}  // namespace vesk_base
