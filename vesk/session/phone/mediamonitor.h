// Polls a media channel for its statistics at a fixed period on the
// channel's worker thread and hands each result to the monitoring thread
// (the one that started it) through SignalUpdate.

#ifndef VESK_SESSION_PHONE_MEDIAMONITOR_H_
#define VESK_SESSION_PHONE_MEDIAMONITOR_H_

#include <cstdint>

#include "vesk/base/criticalsection.h"
#include "vesk/base/messagehandler.h"
#include "vesk/base/signals.h"
#include "vesk/base/thread.h"
#include "vesk/session/phone/mediachannel.h"

namespace phone {

// The shortest polling period of the media and audio monitors.
inline constexpr uint32_t kMinMediaMonitorPeriodMs = 100;

// Message ids of the media and audio monitors.
enum {
  MSG_MEDIA_MONITOR_POLL = 1,
  MSG_MEDIA_MONITOR_START = 2,
  MSG_MEDIA_MONITOR_STOP = 3,
  MSG_MEDIA_MONITOR_SIGNAL = 4,
  MSG_MEDIA_MONITOR_HALT = 5,
};

// The period a monitor polls at for a Start(|period_ms|).
uint32_t MediaMonitorPeriod(int period_ms);

class MediaMonitor : public vesk_base::MessageHandler,
                     public sig::has_slots<> {
 public:
  MediaMonitor(vesk_base::Thread* worker_thread,
               vesk_base::Thread* monitor_thread);
  ~MediaMonitor() override;

  // Any thread.
  void Start(uint32_t period_ms);
  void Stop();

  void OnMessage(vesk_base::Message* message) override;

 protected:
  // Stops polling and returns once no message of this monitor runs or waits
  // on either thread. Each derived class calls it first in its destructor:
  // a poll the worker thread is running would otherwise reach a monitor
  // whose derived part is gone.
  void Halt();

  // Worker thread, under the lock.
  virtual void GetStats() = 0;
  // Monitoring thread; fires the update on a copy, the lock released.
  virtual void Update() = 0;

  vesk_base::CriticalSection crit_;

 private:
  void PollMediaChannel();

  bool monitoring_ = false;
  uint32_t period_ms_ = 0;
  vesk_base::Thread* worker_thread_;
  vesk_base::Thread* monitor_thread_;
};

template <class MC, class MI>
class MediaMonitorT : public MediaMonitor {
 public:
  MediaMonitorT(MC* media_channel, vesk_base::Thread* worker_thread,
                vesk_base::Thread* monitor_thread)
      : MediaMonitor(worker_thread, monitor_thread),
        media_channel_(media_channel) {}
  ~MediaMonitorT() override { Halt(); }

  // (media channel, a copy of the statistics of one poll)
  sig::signal2<MC*, const MI&> SignalUpdate;

 protected:
  void GetStats() override {
    media_info_.Clear();
    media_channel_->GetStats(&media_info_);
  }
  void Update() override {
    MI info = media_info_;
    crit_.Leave();
    SignalUpdate(media_channel_, info);
    crit_.Enter();
  }

 private:
  MC* media_channel_;
  MI media_info_;
};

typedef MediaMonitorT<VoiceMediaChannel, VoiceMediaInfo> VoiceMediaMonitor;
typedef MediaMonitorT<VideoMediaChannel, VideoMediaInfo> VideoMediaMonitor;
typedef MediaMonitorT<DataMediaChannel, DataMediaInfo> DataMediaMonitor;

}  // namespace phone

#endif  // VESK_SESSION_PHONE_MEDIAMONITOR_H_
