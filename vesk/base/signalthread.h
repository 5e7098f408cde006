#ifndef VESK_BASE_SIGNALTHREAD_H_
#define VESK_BASE_SIGNALTHREAD_H_

#include "vesk/base/criticalsection.h"
#include "vesk/base/messagehandler.h"
#include "vesk/base/signals.h"
#include "vesk/base/thread.h"

namespace vesk_base {

class MessageQueue;

// Runs one piece of blocking work (DoWork) on a worker thread and reports its
// completion (OnWorkDone, SignalWorkDone) on the thread that created it.
//
// Lifetime: the owner holds one reference from construction until it calls
// Destroy() or Release(); the object deletes itself once the last reference
// goes, so it must be made with new and never deleted directly. Every public
// operation holds a reference while it runs, so the object is never freed
// under a running operation. Everything but DoWork runs on the creating
// thread.
class SignalThread : public sig::has_slots<>, public MessageHandler {
 public:
  SignalThread();
  SignalThread(const SignalThread&) = delete;
  SignalThread& operator=(const SignalThread&) = delete;

  // Starts the work (from the initial or the complete state).
  void Start();
  // Abandons the work: no SignalWorkDone follows. With |wait| the call
  // blocks until the worker has ended and the object is freed on return;
  // without it the object goes once the worker has finished.
  void Destroy(bool wait);
  // Gives up the owner's reference: after completion at once, while running
  // once the work is done (SignalWorkDone is still emitted).
  void Release();

  // On the creating thread once the work is done.
  sig::signal1<SignalThread*> SignalWorkDone;

  enum { ST_MSG_WORKER_DONE = 0 };

 protected:
  virtual ~SignalThread();

  // On the creating thread, from Start().
  virtual void OnWorkStart() {}
  // On the worker thread.
  virtual void DoWork() = 0;
  // On the creating thread, from Destroy() while the work runs.
  virtual void OnWorkStop() {}
  // On the creating thread, when the completion is handled.
  virtual void OnWorkDone() {}

  // MessageHandler: the completion message, on the creating thread.
  void OnMessage(Message* msg) override;

  // The worker thread (e.g. to let DoWork process messages).
  Thread* worker() { return &worker_; }

 private:
  enum State {
    kInit = 0,
    kRunning = 1,
    kReleasing = 2,
    kComplete = 3,
    kStopping = 4,
  };

  class Worker : public Thread {
   public:
    explicit Worker(SignalThread* parent) : parent_(parent) {}
    ~Worker() override;
    void Run() override;

   private:
    SignalThread* parent_;
  };

  // Holds the lock and one reference for the duration of an operation; frees
  // the object when that was the last reference.
  class EnterExit {
   public:
    explicit EnterExit(SignalThread* t);
    ~EnterExit();
    EnterExit(const EnterExit&) = delete;
    EnterExit& operator=(const EnterExit&) = delete;

   private:
    SignalThread* t_;
  };

  void Run();
  void OnMainThreadDestroyed();

  Thread* main_;  // null once the creating thread's queue is gone
  Worker worker_;
  CriticalSection cs_;
  State state_;
  int refcount_;
};

}  // namespace vesk_base

#endif  // VESK_BASE_SIGNALTHREAD_H_
