#include "vesk/base/signalthread.h"

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include "gtest/gtest.h"
#include "vesk/base/thread.h"

namespace vesk_base {
namespace {

// Blocks the work until opened.
class Gate {
 public:
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

// What a test thread saw; outlives the object.
struct ThreadRecord {
  std::atomic<int> starts{0};
  std::atomic<int> works{0};
  std::atomic<int> stops{0};
  std::atomic<int> dones{0};
  std::atomic<int> signals{0};
  std::atomic<int> worker_messages{0};
  std::atomic<bool> destroyed{false};
  Thread* start_thread = nullptr;
  std::atomic<Thread*> work_thread{nullptr};
  Thread* done_thread = nullptr;
  Thread* signal_thread = nullptr;
};

class CountingHandler : public MessageHandler {
 public:
  explicit CountingHandler(std::atomic<int>* count) : count_(count) {}
  void OnMessage(Message*) override { ++*count_; }

 private:
  std::atomic<int>* count_;
};

class TestSignalThread : public SignalThread {
 public:
  // With |gate| the work waits for it; OnWorkStop opens it, as real work
  // stops when asked to.
  TestSignalThread(ThreadRecord* record, Gate* gate, bool open_on_stop = true)
      : record_(record),
        gate_(gate),
        open_on_stop_(open_on_stop),
        handler_(&record->worker_messages) {}

  Thread* worker_thread() { return worker(); }

 protected:
  ~TestSignalThread() override { record_->destroyed = true; }

  void OnWorkStart() override {
    ++record_->starts;
    record_->start_thread = Thread::Current();
  }
  void DoWork() override {
    record_->work_thread = Thread::Current();
    if (gate_) gate_->Wait();
    // Work that uses the worker's own message loop.
    worker()->Post(&handler_);
    worker()->ProcessMessages(0);
    ++record_->works;
  }
  void OnWorkStop() override {
    ++record_->stops;
    if (gate_ && open_on_stop_) gate_->Open();
  }
  void OnWorkDone() override {
    ++record_->dones;
    record_->done_thread = Thread::Current();
  }

 private:
  ThreadRecord* record_;
  Gate* gate_;
  bool open_on_stop_;
  CountingHandler handler_;
};

class Listener : public sig::has_slots<> {
 public:
  explicit Listener(ThreadRecord* record) : record_(record) {}
  void OnWorkDone(SignalThread*) {
    ++record_->signals;
    record_->signal_thread = Thread::Current();
  }

 private:
  ThreadRecord* record_;
};

// Runs the current thread's messages until |done| holds (bounded).
bool PumpUntil(const std::function<bool()>& done) {
  Thread* current = Thread::Current();
  for (int i = 0; i < 1000 && !done(); ++i) current->ProcessMessages(10);
  return done();
}

// Gives queued messages a chance to be (wrongly) delivered.
void PumpBriefly() { Thread::Current()->ProcessMessages(30); }

class SignalThreadTest : public ::testing::Test {
 protected:
  ThreadRecord record_;
  Listener listener_{&record_};
  Gate gate_;
};

TEST_F(SignalThreadTest, CompletesOnTheCreatingThreadAndRestarts) {
  TestSignalThread* t = new TestSignalThread(&record_, nullptr);
  t->SignalWorkDone.connect(&listener_, &Listener::OnWorkDone);
  Thread* creator = Thread::Current();
  ASSERT_NE(nullptr, creator);

  // The worker's name carries the object's address at full width.
  const std::string name = t->worker_thread()->name();
  const std::string prefix = "SignalThread 0x";
  ASSERT_EQ(prefix, name.substr(0, prefix.size()));
  EXPECT_EQ(2 * sizeof(uintptr_t), name.size() - prefix.size());
  EXPECT_EQ(reinterpret_cast<uintptr_t>(static_cast<SignalThread*>(t)),
            std::stoull(name.substr(prefix.size()), nullptr, 16));

  t->Start();
  t->Start();  // already running: nothing
  ASSERT_TRUE(PumpUntil([&] { return record_.signals == 1; }));
  EXPECT_EQ(1, record_.starts);
  EXPECT_EQ(1, record_.works);
  EXPECT_EQ(1, record_.dones);
  EXPECT_EQ(1, record_.worker_messages);
  EXPECT_EQ(creator, record_.start_thread);
  EXPECT_EQ(creator, record_.done_thread);
  EXPECT_EQ(creator, record_.signal_thread);
  EXPECT_NE(nullptr, record_.work_thread.load());
  EXPECT_NE(creator, record_.work_thread.load());
  EXPECT_FALSE(record_.destroyed);

  // A completed thread runs again, with a working loop on its worker.
  t->Start();
  ASSERT_TRUE(PumpUntil([&] { return record_.signals == 2; }));
  EXPECT_EQ(2, record_.works);
  EXPECT_EQ(2, record_.worker_messages);
  EXPECT_EQ(0, record_.stops);

  t->Release();  // complete: goes at once
  EXPECT_TRUE(record_.destroyed);
}

TEST_F(SignalThreadTest, ReleaseWhileRunningFreesAfterCompletion) {
  TestSignalThread* t = new TestSignalThread(&record_, &gate_);
  t->SignalWorkDone.connect(&listener_, &Listener::OnWorkDone);
  t->Start();
  t->Release();
  EXPECT_FALSE(record_.destroyed);
  gate_.Open();
  ASSERT_TRUE(PumpUntil([&] { return record_.destroyed.load(); }));
  EXPECT_EQ(1, record_.signals);
  EXPECT_EQ(1, record_.dones);
  EXPECT_EQ(0, record_.stops);
}

TEST_F(SignalThreadTest, DestroyWithWaitStopsTheWorkAndFreesAtOnce) {
  TestSignalThread* t = new TestSignalThread(&record_, &gate_);
  t->SignalWorkDone.connect(&listener_, &Listener::OnWorkDone);
  t->Start();
  ASSERT_TRUE(PumpUntil([&] { return record_.work_thread != nullptr; }));
  t->Destroy(true);  // OnWorkStop opens the gate; the worker is joined
  EXPECT_TRUE(record_.destroyed);
  EXPECT_EQ(1, record_.stops);
  EXPECT_EQ(1, record_.works);
  // The completion the worker posted went with the object.
  PumpBriefly();
  EXPECT_EQ(0, record_.signals);
  EXPECT_EQ(0, record_.dones);
}

TEST_F(SignalThreadTest, DestroyWithoutWaitFreesOnceTheWorkEnds) {
  // The work goes on after the stop until the test lets it go.
  TestSignalThread* t = new TestSignalThread(&record_, &gate_, false);
  t->SignalWorkDone.connect(&listener_, &Listener::OnWorkDone);
  t->Start();
  t->Destroy(false);
  EXPECT_EQ(1, record_.stops);
  PumpBriefly();
  EXPECT_FALSE(record_.destroyed);
  gate_.Open();
  ASSERT_TRUE(PumpUntil([&] { return record_.destroyed.load(); }));
  EXPECT_EQ(1, record_.works);
  EXPECT_EQ(0, record_.signals);
}

TEST_F(SignalThreadTest, DestroyBeforeStartFreesAtOnce) {
  TestSignalThread* t = new TestSignalThread(&record_, nullptr);
  t->Destroy(false);
  EXPECT_TRUE(record_.destroyed);
  EXPECT_EQ(0, record_.starts);
  EXPECT_EQ(0, record_.stops);
}

TEST_F(SignalThreadTest, NoCompletionOnceTheCreatorIsGone) {
  Thread* creator = new Thread();
  ASSERT_TRUE(creator->Start());
  TestSignalThread* t = nullptr;

  // Made and started on |creator|, which then goes away while the work runs.
  class Maker : public MessageHandler {
   public:
    Maker(ThreadRecord* record, Gate* gate, Listener* listener,
          TestSignalThread** out)
        : record_(record), gate_(gate), listener_(listener), out_(out) {}
    void OnMessage(Message*) override {
      *out_ = new TestSignalThread(record_, gate_);
      (*out_)->SignalWorkDone.connect(listener_, &Listener::OnWorkDone);
      (*out_)->Start();
    }

   private:
    ThreadRecord* record_;
    Gate* gate_;
    Listener* listener_;
    TestSignalThread** out_;
  } maker(&record_, &gate_, &listener_, &t);
  ASSERT_TRUE(creator->Send(&maker));
  ASSERT_NE(nullptr, t);
  ASSERT_TRUE(PumpUntil([&] { return record_.work_thread != nullptr; }));
  delete creator;

  // The work ends with nobody to tell; the owner can still free it.
  t->Destroy(true);
  EXPECT_TRUE(record_.destroyed);
  EXPECT_EQ(1, record_.works);
  EXPECT_EQ(0, record_.dones);
  EXPECT_EQ(0, record_.signals);
}

}  // namespace
}  // namespace vesk_base
