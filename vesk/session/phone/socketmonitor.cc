#include "vesk/session/phone/socketmonitor.h"

#include <algorithm>

namespace phone {

SocketMonitor::SocketMonitor(p2p::TransportChannel* channel,
                             vesk_base::Thread* worker_thread,
                             vesk_base::Thread* monitoring_thread)
    : channel_(channel),
      worker_thread_(worker_thread),
      monitoring_thread_(monitoring_thread) {}

SocketMonitor::~SocketMonitor() {
  // Clearing a queue from another thread does not reach a message that thread
  // has already taken out and is dispatching: a poll running on the worker
  // would go on into a destroyed monitor. A clear sent to each other thread
  // runs after whatever it is dispatching has returned.
  for (vesk_base::Thread* thread : {worker_thread_, monitoring_thread_}) {
    if (!thread->started() || thread->IsCurrent() ||
        !thread->Send(this, MSG_MONITOR_CLEAR)) {
      thread->Clear(this);
    }
  }
}

void SocketMonitor::Start(int period_ms) {
  {
    vesk_base::CritScope lock(&crit_);
    // A negative period counts as 0, so as the shortest one; taken as
    // unsigned it would poll about once in 49 days.
    period_ms_ = std::max<uint32_t>(
        kMinPeriodMs, period_ms > 0 ? static_cast<uint32_t>(period_ms) : 0);
  }
  worker_thread_->Post(this, MSG_MONITOR_START);
}

void SocketMonitor::Stop() { worker_thread_->Post(this, MSG_MONITOR_STOP); }

uint32_t SocketMonitor::period_ms() const {
  vesk_base::CritScope lock(&crit_);
  return period_ms_;
}

void SocketMonitor::OnMessage(vesk_base::Message* message) {
  vesk_base::CritScope lock(&crit_);
  switch (message->id) {
    case MSG_MONITOR_POLL:
      PollConnectionStats();
      break;
    case MSG_MONITOR_START:
      if (!monitoring_) {
        monitoring_ = true;
        PollConnectionStats();
      }
      break;
    case MSG_MONITOR_STOP:
      if (monitoring_) {
        monitoring_ = false;
        worker_thread_->Clear(this);
      }
      break;
    case MSG_MONITOR_CLEAR:
      vesk_base::Thread::Current()->Clear(this);
      break;
    case MSG_MONITOR_SIGNAL: {
      // Receivers may call back into the monitor: fire on a copy, unlocked.
      std::vector<p2p::ConnectionInfo> infos = connection_infos_;
      crit_.Leave();
      SignalUpdate(this, infos);
      crit_.Enter();
      break;
    }
    default:
      break;
  }
}

void SocketMonitor::PollConnectionStats() {
  connection_infos_.clear();
  channel_->GetStats(&connection_infos_);
  monitoring_thread_->Post(this, MSG_MONITOR_SIGNAL);
  worker_thread_->PostDelayed(static_cast<int>(period_ms_), this,
                              MSG_MONITOR_POLL);
}

}  // namespace phone
