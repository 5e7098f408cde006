// Polls one transport channel for the statistics of its connections at a
// fixed period on the channel's worker thread and hands each result to the
// monitoring thread (the one that created the monitor) through SignalUpdate.

#ifndef VESK_SESSION_PHONE_SOCKETMONITOR_H_
#define VESK_SESSION_PHONE_SOCKETMONITOR_H_

#include <cstdint>
#include <vector>

#include "vesk/base/criticalsection.h"
#include "vesk/base/messagehandler.h"
#include "vesk/base/signals.h"
#include "vesk/base/thread.h"
#include "vesk/p2p/base/connectioninfo.h"
#include "vesk/p2p/base/transportchannel.h"

namespace phone {

class SocketMonitor : public vesk_base::MessageHandler,
                      public sig::has_slots<> {
 public:
  // The shortest polling period.
  static constexpr uint32_t kMinPeriodMs = 250;

  // None of the three is owned; |channel| is polled on |worker_thread| only.
  SocketMonitor(p2p::TransportChannel* channel,
                vesk_base::Thread* worker_thread,
                vesk_base::Thread* monitoring_thread);
  ~SocketMonitor() override;
  SocketMonitor(const SocketMonitor&) = delete;
  SocketMonitor& operator=(const SocketMonitor&) = delete;

  // Any thread. A second Start while monitoring changes only the period.
  void Start(int period_ms);
  // Any thread. An update already queued on the monitoring thread still fires.
  void Stop();

  vesk_base::Thread* monitoring_thread() const { return monitoring_thread_; }
  uint32_t period_ms() const;

  // (monitor, a copy of the infos of one poll), on the monitoring thread.
  sig::signal2<SocketMonitor*, const std::vector<p2p::ConnectionInfo>&>
      SignalUpdate;

  void OnMessage(vesk_base::Message* message) override;

 private:
  enum {
    MSG_MONITOR_POLL = 0,
    MSG_MONITOR_START = 1,
    MSG_MONITOR_STOP = 2,
    MSG_MONITOR_SIGNAL = 3,
    MSG_MONITOR_CLEAR = 4,  // sent by the destructor to another thread
  };

  // Worker thread, under the lock.
  void PollConnectionStats();

  std::vector<p2p::ConnectionInfo> connection_infos_;
  p2p::TransportChannel* channel_;
  vesk_base::Thread* worker_thread_;
  vesk_base::Thread* monitoring_thread_;
  mutable vesk_base::CriticalSection crit_;
  uint32_t period_ms_ = kMinPeriodMs;
  bool monitoring_ = false;
};

}  // namespace phone

#endif  // VESK_SESSION_PHONE_SOCKETMONITOR_H_
