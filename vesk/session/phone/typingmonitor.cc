/*
 * Turns the engine's typing noise error into a timed mute. The error handler mutes the channel and
 * posts a delayed message to the worker thread; when that arrives, OnMessage either posts itself
 * again or unmutes, depending on how long typing has been silent. The pending flag marks a mute
 * made here, and a mute request from elsewhere cancels the queued message.
 */
#include "vesk/session/phone/typingmonitor.h"

#include "vesk/base/logging.h"
#include "vesk/session/phone/voicechannel.h"

namespace phone {

TypingMonitor::TypingMonitor(VoiceChannel* channel,
                             vesk_base::Thread* worker_thread,
                             const TypingMonitorOptions& options)
    : channel_(channel),
      worker_thread_(worker_thread),
      options_(options),
      mute_period_(options.mute_timeout) {
  channel_->media_channel()->SignalMediaError.connect(
      this, &TypingMonitor::OnVoiceChannelError);
  channel_->media_channel()->SetTypingDetectionParameters(
      options.time_window, options.cost_per_typing,
      options.reporting_threshold, options.penalty_decay);
}

TypingMonitor::~TypingMonitor() {
  // Another thread may be firing the media error signal: leave it first.
  disconnect_all();
  // Drops a queued check that would otherwise run on a destroyed monitor.
  worker_thread_->Clear(this);
}

void TypingMonitor::OnVoiceChannelError(uint32_t /*ssrc*/,
                                        VoiceMediaChannel::Error error) {
  // A channel that is already muted is left alone, so no unmute gets scheduled for a mute made by
  // someone else.
  if (error != VoiceMediaChannel::ERROR_REC_TYPING_NOISE_DETECTED ||
      channel_->muted()) {
    return;
  }
  channel_->Mute(true);
  has_pending_unmute_ = true;
  worker_thread_->PostDelayed(mute_period_, this, MSG_TYPING_CHECK_UNMUTE);
  LOG(LS_INFO) << "Muted for " << mute_period_ << "ms.";
}

void TypingMonitor::OnChannelMuted() {
  // A mute the user asked for is not undone by the monitor.
  if (has_pending_unmute_) worker_thread_->Clear(this, MSG_TYPING_CHECK_UNMUTE);
}

void TypingMonitor::OnMessage(vesk_base::Message* message) {
  if (message->id != MSG_TYPING_CHECK_UNMUTE || !channel_->muted() ||
      !has_pending_unmute_) {
    return;
  }
  const int silent = channel_->media_channel()->GetTimeSinceLastTyping();
  // With a period of 1500 ms, 500 ms of silence leaves 1000 and a new check; 1300 leaves 200,
  // under the 250 minimum, and unmutes now. A negative silence also unmutes.
  const int left = mute_period_ - silent;
  if (silent >= 0 && left >= kMinRecheckMs) {
    LOG(LS_INFO) << "vesk::TypingMonitor::OnMessage" << ": "
                 << "Mute timeout hit, silent for " << silent
                 << "ms, check again in " << left << "ms.";
    vesk_base::Thread::Current()->PostDelayed(left, this,
                                              MSG_TYPING_CHECK_UNMUTE);
    return;
  }
  LOG(LS_INFO) << "vesk::TypingMonitor::OnMessage" << ": "
               << "Mute timeout hit, silent for " << silent
               << "ms, unmuting.";
  // Cleared before the unmute, so an OnChannelMuted that follows finds nothing pending.
  has_pending_unmute_ = false;
  channel_->Mute(false);
}

}  // namespace phone
