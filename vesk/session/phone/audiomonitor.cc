#include "vesk/session/phone/audiomonitor.h"

#include "vesk/session/phone/mediamonitor.h"
#include "vesk/session/phone/voicechannel.h"

namespace phone {

AudioMonitor::AudioMonitor(VoiceChannel* voice_channel,
                           vesk_base::Thread* monitor_thread)
    : voice_channel_(voice_channel), monitoring_thread_(monitor_thread) {}

AudioMonitor::~AudioMonitor() {
  voice_channel_->worker_thread()->Clear(this);
  monitoring_thread_->Clear(this);
}

void AudioMonitor::Start(int period_ms) {
  {
    vesk_base::CritScope cs(&crit_);
    period_ms_ = MediaMonitorPeriod(period_ms);
  }
  voice_channel_->worker_thread()->Post(this, MSG_MEDIA_MONITOR_START);
}

void AudioMonitor::Stop() {
  voice_channel_->worker_thread()->Post(this, MSG_MEDIA_MONITOR_STOP);
}

void AudioMonitor::OnMessage(vesk_base::Message* message) {
  vesk_base::CritScope cs(&crit_);
  switch (message->id) {
    case MSG_MEDIA_MONITOR_START:
      if (!monitoring_) {
        monitoring_ = true;
        PollVoiceChannel();
      }
      break;
    case MSG_MEDIA_MONITOR_STOP:
      if (monitoring_) {
        monitoring_ = false;
        voice_channel_->worker_thread()->Clear(this);
      }
      break;
    case MSG_MEDIA_MONITOR_POLL:
      PollVoiceChannel();
      break;
    case MSG_MEDIA_MONITOR_SIGNAL: {
      AudioInfo info = audio_info_;
      crit_.Leave();
      SignalUpdate(this, info);
      crit_.Enter();
      break;
    }
    default:
      break;
  }
}

void AudioMonitor::PollVoiceChannel() {
  audio_info_.input_level = voice_channel_->GetInputLevel_w();
  audio_info_.output_level = voice_channel_->GetOutputLevel_w();
  voice_channel_->GetActiveStreams_w(&audio_info_.active_streams);
  monitoring_thread_->Post(this, MSG_MEDIA_MONITOR_SIGNAL);
  voice_channel_->worker_thread()->PostDelayed(static_cast<int>(period_ms_),
                                               this, MSG_MEDIA_MONITOR_POLL);
}

}  // namespace phone
