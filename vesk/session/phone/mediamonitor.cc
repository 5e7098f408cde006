/*
 * Start and Stop only store the period and post a message; the polling itself happens on the
 * worker thread, inside OnMessage. Each poll collects statistics, posts a signal to the monitoring
 * thread and queues the next poll, so the chain runs until a stop or halt clears it. The lock
 * covers the period, the flag and the statistics.
 */
#include "vesk/session/phone/mediamonitor.h"

#include <algorithm>

namespace phone {

// Zero and 50 both give 100, while 250 stays 250.
uint32_t MediaMonitorPeriod(int period_ms) {
  return std::max<uint32_t>(
      kMinMediaMonitorPeriodMs,
      period_ms > 0 ? static_cast<uint32_t>(period_ms) : 0);
}

MediaMonitor::MediaMonitor(vesk_base::Thread* worker_thread,
                           vesk_base::Thread* monitor_thread)
    : worker_thread_(worker_thread), monitor_thread_(monitor_thread) {}

MediaMonitor::~MediaMonitor() {
  monitoring_ = false;
  monitor_thread_->Clear(this);
  worker_thread_->Clear(this);
}

void MediaMonitor::Halt() {
  // A send runs after whatever message the thread is dispatching, and the
  // halt clears what is queued behind it. A thread that no longer runs its
  // loop dispatches nothing: clearing its queue is enough.
  for (vesk_base::Thread* thread : {worker_thread_, monitor_thread_}) {
    if (!thread->Send(this, MSG_MEDIA_MONITOR_HALT)) thread->Clear(this);
  }
}

void MediaMonitor::Start(uint32_t period_ms) {
  {
    vesk_base::CritScope cs(&crit_);
    // The cap keeps the cast to int from turning a huge period negative, which would select the
    // shortest period.
    period_ms_ = MediaMonitorPeriod(static_cast<int>(
        std::min<uint32_t>(period_ms, 0x7FFFFFFF)));
  }
  worker_thread_->Post(this, MSG_MEDIA_MONITOR_START);
}

void MediaMonitor::Stop() {
  {
    vesk_base::CritScope cs(&crit_);
    period_ms_ = 0;
  }
  worker_thread_->Post(this, MSG_MEDIA_MONITOR_STOP);
}

void MediaMonitor::OnMessage(vesk_base::Message* message) {
  vesk_base::CritScope cs(&crit_);
  switch (message->id) {
    case MSG_MEDIA_MONITOR_START:
      if (!monitoring_) {
        monitoring_ = true;
        PollMediaChannel();
      }
      break;
    case MSG_MEDIA_MONITOR_STOP:
      if (monitoring_) {
        monitoring_ = false;
        // Drops the pending poll, and with it a start queued behind this stop.
        worker_thread_->Clear(this);
      }
      break;
    case MSG_MEDIA_MONITOR_POLL:
      PollMediaChannel();
      break;
    case MSG_MEDIA_MONITOR_SIGNAL:
      Update();
      break;
    case MSG_MEDIA_MONITOR_HALT:
      monitoring_ = false;
      // Halt sends this to both threads, so each one clears its own queue.
      vesk_base::Thread::Current()->Clear(this);
      break;
    default:
      break;
  }
}

void MediaMonitor::PollMediaChannel() {
  GetStats();
  monitor_thread_->Post(this, MSG_MEDIA_MONITOR_SIGNAL);
  worker_thread_->PostDelayed(static_cast<int>(period_ms_), this,
                              MSG_MEDIA_MONITOR_POLL);
}

}  // namespace phone
