// Polls a voice channel for its audio levels at a fixed period on the
// channel's worker thread and hands them to the monitoring thread.

#ifndef VESK_SESSION_PHONE_AUDIOMONITOR_H_
#define VESK_SESSION_PHONE_AUDIOMONITOR_H_

#include <cstdint>
#include <utility>
#include <vector>

#include "vesk/base/criticalsection.h"
#include "vesk/base/messagehandler.h"
#include "vesk/base/signals.h"
#include "vesk/base/thread.h"

namespace phone {

class VoiceChannel;

struct AudioInfo {
  int input_level = 0;
  int output_level = 0;
  // (SSRC, level)
  std::vector<std::pair<uint32_t, int>> active_streams;
};

class AudioMonitor : public vesk_base::MessageHandler,
                     public sig::has_slots<> {
 public:
  AudioMonitor(VoiceChannel* voice_channel, vesk_base::Thread* monitor_thread);
  ~AudioMonitor() override;

  // Any thread.
  void Start(int period_ms);
  void Stop();

  VoiceChannel* voice_channel() const { return voice_channel_; }
  vesk_base::Thread* monitor_thread() const { return monitoring_thread_; }

  // (monitor, a copy of the levels of one poll), on the monitoring thread.
  sig::signal2<AudioMonitor*, const AudioInfo&> SignalUpdate;

  void OnMessage(vesk_base::Message* message) override;

 private:
  void PollVoiceChannel();

  AudioInfo audio_info_;
  VoiceChannel* voice_channel_;
  vesk_base::Thread* monitoring_thread_;
  vesk_base::CriticalSection crit_;
  uint32_t period_ms_ = 0;
  bool monitoring_ = false;
};

}  // namespace phone

#endif  // VESK_SESSION_PHONE_AUDIOMONITOR_H_
