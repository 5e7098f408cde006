/*
 * Runs DoWork on a worker thread and handles its completion through a message posted to the
 * creating thread. Start launches the worker, Run posts ST_MSG_WORKER_DONE, and OnMessage ends the
 * run. EnterExit holds cs_ and an extra reference meanwhile, and the object deletes itself when
 * the count reaches zero.
 */
#include "vesk/base/signalthread.h"

#include "vesk/base/logging.h"

namespace vesk_base {

SignalThread::SignalThread()
    : main_(Thread::Current()), worker_(this), state_(kInit), refcount_(1) {
  ASSERT(main_ != nullptr);
  if (main_) {
    main_->SignalQueueDestroyed.connect(this,
                                        &SignalThread::OnMainThreadDestroyed);
  }
  worker_.SetName("SignalThread", this);
}

SignalThread::~SignalThread() {}

void SignalThread::Start() {
  EnterExit ee(this);
  if (state_ == kInit || state_ == kComplete) {
    // A completed run stopped the worker's loop; a new run starts it afresh.
    if (state_ == kComplete) worker_.Restart();
    state_ = kRunning;
    OnWorkStart();
    worker_.Start();
  }
}

void SignalThread::Destroy(bool wait) {
  EnterExit ee(this);
  if (state_ == kInit || state_ == kComplete) {
    // With no other call in progress the count goes from 2 to 1 here, and ee then takes it to 0
    // and deletes the object.
    refcount_--;
  } else if (state_ == kRunning || state_ == kReleasing) {
    state_ = kStopping;
    // The worker may need the lock to post its completion: never wait for it
    // while holding the lock.
    worker_.Quit();
    OnWorkStop();
    if (wait) {
      cs_.Leave();
      worker_.Stop();
      cs_.Enter();
      refcount_--;
    }
  }
}

void SignalThread::Release() {
  EnterExit ee(this);
  if (state_ == kComplete) {
    refcount_--;
  } else if (state_ == kRunning) {
    state_ = kReleasing;
  }
}

void SignalThread::OnMessage(Message* msg) {
  EnterExit ee(this);
  if (msg->id != ST_MSG_WORKER_DONE) return;
  OnWorkDone();
  bool drop_reference = false;
  if (state_ == kRunning) {
    state_ = kComplete;
  } else {
    // Release() during the run left the owner's reference in place, so it is dropped below.
    drop_reference = true;
  }
  if (state_ != kStopping) {
    worker_.Stop();
    SignalWorkDone(this);
  }
  if (drop_reference) refcount_--;
}

void SignalThread::Run() {
  DoWork();
  EnterExit ee(this);
  // The lock keeps OnMainThreadDestroyed from clearing main_ between this test and the post.
  if (main_) main_->Post(this, ST_MSG_WORKER_DONE);
}

void SignalThread::OnMainThreadDestroyed() {
  EnterExit ee(this);
  main_ = nullptr;
}

SignalThread::Worker::~Worker() { Stop(); }

void SignalThread::Worker::Run() { parent_->Run(); }

SignalThread::EnterExit::EnterExit(SignalThread* t) : t_(t) {
  t_->cs_.Enter();
  t_->refcount_++;
}

SignalThread::EnterExit::~EnterExit() {
  // The count is tested under the lock, but the delete follows Leave() because cs_ is part of the
  // object.
  const bool last = --t_->refcount_ == 0;
  t_->cs_.Leave();
  if (last) delete t_;
}

}  // namespace vesk_base
