/*
 * Fills one AudioInfo from a voice channel in GetStats and sends a copy of it to the listeners in
 * Update.
 */
#include "vesk/session/phone/audiomonitor.h"

#include "vesk/session/phone/voicechannel.h"

namespace phone {

AudioMonitor::AudioMonitor(VoiceChannel* voice_channel,
                           vesk_base::Thread* monitor_thread)
    : MediaMonitor(voice_channel->worker_thread(), monitor_thread),
      voice_channel_(voice_channel) {}

AudioMonitor::~AudioMonitor() { Halt(); }

void AudioMonitor::GetStats() {
  audio_info_.input_level = voice_channel_->GetInputLevel_w();
  audio_info_.output_level = voice_channel_->GetOutputLevel_w();
  voice_channel_->GetActiveStreams_w(&audio_info_.active_streams);
}

void AudioMonitor::Update() {
  AudioInfo info = audio_info_;
  // Slots run on the copy without crit_, which is held on entry and again on return.
  crit_.Leave();
  SignalUpdate(this, info);
  crit_.Enter();
}

}  // namespace phone
