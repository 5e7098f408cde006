#include "vesk/vernostin/watchdog.h"

namespace ostin {

Watchdog::Watchdog() = default;

Watchdog::~Watchdog() {
  if (thread_) Stop();
}

bool Watchdog::Start(vesk_base::MessageQueue* watched, int timeout_ms) {
  if (thread_ || !watched || timeout_ms <= 0) return false;
  watched_ = watched;
  timeout_ = timeout_ms;
  return StartThread();
}

bool Watchdog::Stop() {
  bool stopped = StopThread();
  timeout_ = 0;
  watched_ = nullptr;
  return stopped;
}

bool Watchdog::StartThread() {
  if (thread_ || !watched_ || timeout_ <= 0) return false;
  // A thread of its own with its own socket server, so that nothing the
  // watched thread does can hold up the ticks.
  thread_ = std::make_unique<vesk_base::Thread>();
  thread_->SetName("Watchdog", this);
  answered_.store(true);
  if (!thread_->Start()) {
    answered_.store(false);
    thread_.reset();
    return false;
  }
  thread_->Post(this, MSG_TICK);
  return true;
}

bool Watchdog::StopThread() {
  if (!thread_) return false;
  thread_->Clear(this, MSG_TICK);
  thread_->Stop();
  thread_.reset();
  // The thread is gone, so no tick can post another ping after this.
  if (watched_) watched_->Clear(this, MSG_PING);
  answered_.store(false);
  return true;
}

void Watchdog::OnMessage(vesk_base::Message* msg) {
  switch (msg->id) {
    case MSG_TICK:
      OnTick();
      break;
    case MSG_PING:
      OnPing();
      break;
    default:
      break;
  }
}

void Watchdog::OnTick() {
  if (!answered_.load()) SignalTimeout();
  answered_.store(false);
  watched_->Post(this, MSG_PING);
  thread_->PostDelayed(timeout_, this, MSG_TICK);
}

void Watchdog::OnPing() {
  SignalPing();
  answered_.store(true);
}

}  // namespace ostin
