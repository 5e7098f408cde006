// Polls a voice channel for its audio levels at a fixed period on the
// channel's worker thread and hands them to the monitoring thread.

#ifndef VESK_SESSION_PHONE_AUDIOMONITOR_H_
#define VESK_SESSION_PHONE_AUDIOMONITOR_H_

#include <cstdint>
#include <utility>
#include <vector>

#include "vesk/session/phone/mediamonitor.h"

namespace phone {

class VoiceChannel;

struct AudioInfo {
  int input_level = 0;
  int output_level = 0;
  // (SSRC, level)
  std::vector<std::pair<uint32_t, int>> active_streams;
};

class AudioMonitor : public MediaMonitor {
 public:
  AudioMonitor(VoiceChannel* voice_channel, vesk_base::Thread* monitor_thread);
  ~AudioMonitor() override;

  VoiceChannel* voice_channel() const { return voice_channel_; }

  // (monitor, a copy of the levels of one poll), on the monitoring thread.
  sig::signal2<AudioMonitor*, const AudioInfo&> SignalUpdate;

 protected:
  void GetStats() override;
  void Update() override;

 private:
  AudioInfo audio_info_;
  VoiceChannel* voice_channel_;
};

}  // namespace phone

#endif  // VESK_SESSION_PHONE_AUDIOMONITOR_H_
