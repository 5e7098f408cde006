// The channel of one audio content: the base channel over a voice media
// channel, with ringback tones, DTMF, output scaling, audio options from the
// remote description, early-media detection, the audio level and typing
// monitors, and media errors for the call control.

#ifndef VESK_SESSION_PHONE_VOICECHANNEL_H_
#define VESK_SESSION_PHONE_VOICECHANNEL_H_

#include <memory>
#include <utility>
#include <vector>

#include "vesk/session/phone/audiomonitor.h"
#include "vesk/session/phone/channel.h"
#include "vesk/session/phone/mediamonitor.h"
#include "vesk/session/phone/typingmonitor.h"

namespace phone {

class VoiceChannel : public BaseChannel {
 public:
  // No RTP within this long after SetEarlyMedia(true) fires the timeout.
  static constexpr int kEarlyMediaTimeoutMs = 1000;

  VoiceChannel(vesk_base::Thread* thread, MediaEngineInterface* media_engine,
               VoiceMediaChannel* channel, p2p::BaseSession* session,
               const std::string& content_name, bool rtcp);
  ~VoiceChannel() override;
  bool Init();

  VoiceMediaChannel* media_channel() const override {
    return static_cast<VoiceMediaChannel*>(BaseChannel::media_channel());
  }

  // Any thread; each waits for the worker.
  bool SetRingbackTone(const void* buf, int len);
  bool PlayRingbackTone(uint32_t ssrc, bool play, bool loop);
  bool PressDTMF(int digit, bool playout);
  bool SetOutputScaling(uint32_t ssrc, double left, double right);
  bool SetChannelOptions(const AudioOptions& options);
  // Any thread.
  void SetEarlyMedia(bool enable);

  // Updates go to the calling thread.
  void StartMediaMonitor(int period_ms);
  void StopMediaMonitor();
  void StartAudioMonitor(int period_ms);
  void StopAudioMonitor();
  bool IsAudioMonitorRunning() const { return audio_monitor_ != nullptr; }
  void StartTypingMonitor(const TypingMonitorOptions& options);
  TypingMonitor* typing_monitor() const { return typing_monitor_.get(); }

  // Worker thread: what the audio monitor reads.
  int GetInputLevel_w();
  int GetOutputLevel_w();
  void GetActiveStreams_w(std::vector<std::pair<uint32_t, int>>* actives);

  bool received_media() const { return received_media_; }

  sig::signal1<VoiceChannel*> SignalEarlyMediaTimeout;
  sig::signal2<VoiceChannel*, const std::vector<p2p::ConnectionInfo>&>
      SignalConnectionMonitor;
  sig::signal2<VoiceChannel*, const VoiceMediaInfo&> SignalMediaMonitor;
  sig::signal2<VoiceChannel*, const AudioInfo&> SignalAudioMonitor;
  // (channel, SSRC, error), on the signalling thread.
  sig::signal3<VoiceChannel*, uint32_t, VoiceMediaChannel::Error>
      SignalMediaError;

  void OnMessage(vesk_base::Message* msg) override;

 protected:
  void OnChannelRead(p2p::TransportChannel* channel, const char* data,
                     size_t len, int flags) override;
  void MuteMedia_w() override;
  void ChangeState() override;
  const MediaContentDescription* GetFirstContent(
      const p2p::SessionDescription* sdesc) override;
  bool SetLocalContent_w(const MediaContentDescription* content,
                         ContentAction action) override;
  bool SetRemoteContent_w(const MediaContentDescription* content,
                          ContentAction action) override;
  void GetSrtpCiphers(std::vector<std::string>* ciphers) const override;
  void OnConnectionMonitorUpdate(
      SocketMonitor* monitor,
      const std::vector<p2p::ConnectionInfo>& infos) override;
  void OnMediaMonitorUpdate(VoiceMediaChannel* media_channel,
                            const VoiceMediaInfo& info);

 private:
  bool PlayRingbackTone_w(uint32_t ssrc, bool play, bool loop);
  bool PressDTMF_w(int digit, bool playout);
  void HandleEarlyMediaTimeout();
  void OnAudioMonitorUpdate(AudioMonitor* monitor, const AudioInfo& info);
  void OnVoiceChannelError(uint32_t ssrc, VoiceMediaChannel::Error error);
  void OnSrtpError(uint32_t ssrc, SrtpFilter::Mode mode,
                   SrtpFilter::Error error);
  void SendLastMediaError();

  bool received_media_ = false;
  std::unique_ptr<VoiceMediaMonitor> media_monitor_;
  std::unique_ptr<AudioMonitor> audio_monitor_;
  std::unique_ptr<TypingMonitor> typing_monitor_;
};

}  // namespace phone

#endif  // VESK_SESSION_PHONE_VOICECHANNEL_H_
