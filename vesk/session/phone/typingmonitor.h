// Mutes a voice channel's microphone while the engine reports typing noise
// and unmutes it once the typing has stopped for the mute period.

#ifndef VESK_SESSION_PHONE_TYPINGMONITOR_H_
#define VESK_SESSION_PHONE_TYPINGMONITOR_H_

#include <cstdint>

#include "vesk/base/messagehandler.h"
#include "vesk/base/signals.h"
#include "vesk/base/thread.h"
#include "vesk/session/phone/mediachannel.h"
#include "vesk/session/phone/typingmuteparameters.h"

namespace phone {

class VoiceChannel;

typedef TypingMuteParameters TypingMonitorOptions;

class TypingMonitor : public vesk_base::MessageHandler,
                      public sig::has_slots<> {
 public:
  // Fewer milliseconds than this left of the mute period unmute at once.
  static constexpr int kMinRecheckMs = 250;

  TypingMonitor(VoiceChannel* channel, vesk_base::Thread* worker_thread,
                const TypingMonitorOptions& options);
  ~TypingMonitor() override;

  const TypingMonitorOptions& options() const { return options_; }
  bool unmute_pending() const { return has_pending_unmute_; }

  // Any thread: the voice media channel's error signal.
  void OnVoiceChannelError(uint32_t ssrc, VoiceMediaChannel::Error error);
  // Worker thread, after every mute request.
  void OnChannelMuted();

  void OnMessage(vesk_base::Message* message) override;

 private:
  enum { MSG_TYPING_CHECK_UNMUTE = 0 };

  VoiceChannel* channel_;
  vesk_base::Thread* worker_thread_;
  TypingMonitorOptions options_;
  int mute_period_;
  bool has_pending_unmute_ = false;
};

}  // namespace phone

#endif  // VESK_SESSION_PHONE_TYPINGMONITOR_H_
