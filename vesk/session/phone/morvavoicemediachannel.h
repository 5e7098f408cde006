// The voice media channel over the main voice engine. Its default engine
// channel sends the local stream and, outside conference mode, plays every
// received stream; in conference mode each received SSRC gets an engine
// channel of its own. It is the engine's transport: every packet its engine
// channels make leaves through the media layer's network interface.
#ifndef VESK_SESSION_PHONE_MORVAVOICEMEDIACHANNEL_H_
#define VESK_SESSION_PHONE_MORVAVOICEMEDIACHANNEL_H_

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "morva/rtp_rtcp/codecinst.h"
#include "morva/rtp_rtcp/transport.h"
#include "vesk/base/criticalsection.h"
#include "vesk/session/phone/mediachannel.h"

namespace phone {

class MorvaSoundclipStream;
class MorvaVoiceEngine;

class MorvaVoiceMediaChannel : public VoiceMediaChannel, public morva::Transport {
 public:
  explicit MorvaVoiceMediaChannel(MorvaVoiceEngine* engine);
  ~MorvaVoiceMediaChannel() override;

  // The media channel.
  void OnPacketReceived(vesk_base::Buffer* packet) override;
  void OnRtcpReceived(vesk_base::Buffer* packet) override;
  bool AddSendStream(const StreamParams& stream) override;
  bool RemoveSendStream(uint32_t ssrc) override;
  bool AddRecvStream(const StreamParams& stream) override;
  bool RemoveRecvStream(uint32_t ssrc) override;
  bool Mute(bool muted) override;
  bool SetRecvRtpHeaderExtensions(const std::vector<RtpHeaderExtension>& extensions) override;
  bool SetSendRtpHeaderExtensions(const std::vector<RtpHeaderExtension>& extensions) override;
  bool SetSendBandwidth(bool autobw, int bps) override;
  // The voice media channel.
  bool SetRecvCodecs(const std::vector<AudioCodec>& codecs) override;
  bool SetSendCodecs(const std::vector<AudioCodec>& codecs) override;
  bool SetPlayout(bool playout) override;
  bool SetSend(SendFlags flag) override;
  bool GetActiveStreams(std::vector<std::pair<uint32_t, int>>* actives) override;
  int GetOutputLevel() override;
  int GetTimeSinceLastTyping() override;
  bool SetTypingDetectionParameters(int time_window, int cost_per_typing,
                                    int reporting_threshold, int penalty_decay) override;
  bool SetOutputScaling(uint32_t ssrc, double left, double right) override;
  bool GetOutputScaling(uint32_t ssrc, double* left, double* right) override;
  bool SetRingbackTone(const char* buf, int len) override;
  bool PlayRingbackTone(uint32_t ssrc, bool play, bool loop) override;
  bool PressDTMF(int event, bool playout) override;
  bool GetStats(VoiceMediaInfo* info) override;
  void GetLastMediaError(uint32_t* ssrc, Error* error) override;
  bool SetOptions(const AudioOptions& options) override;
  bool GetOptions(AudioOptions* options) const override;

  // The engine's transport, on the engine's threads.
  int SendPacket(int channel, const void* data, int length) override;
  int SendRTCPPacket(int channel, const void* data, int length) override;

  int voe_channel() const { return voe_channel_; }
  // The SSRC that engine channel |channel_num| carries.
  bool FindSsrc(int channel_num, uint32_t* ssrc);
  // The engine channel of a conference receive stream, or -1.
  int GetReceiveChannelNum(uint32_t ssrc);

  // For device changes: playout off and sending nothing, then back to what
  // is wanted.
  bool PausePlayout() { return ChangePlayout(false); }
  bool ResumePlayout() { return ChangePlayout(desired_playout_); }
  bool PauseSend() { return ChangeSend(SEND_NOTHING); }
  bool ResumeSend() { return ChangeSend(desired_send_); }

  SendFlags send() const { return send_; }
  bool playout() const { return playout_; }
  bool dtmf_allowed() const { return dtmf_allowed_; }
  uint32_t local_ssrc() const { return local_ssrc_; }

 private:
  bool ChangePlayout(bool playout);
  bool SetPlayout(int channel, bool playout);
  bool ChangeSend(SendFlags send);
  void RestoreSequenceNumber();
  bool ResetRecvCodecs(int channel);
  bool FindRedCodec(const std::vector<AudioCodec>& codecs, const AudioCodec& red,
                    morva::CodecInst* send_codec);
  int ChannelOfSsrc(uint32_t ssrc);
  bool RemoveRecvStreamLocked(uint32_t ssrc);
  // The engine's last error.
  int LastError() const;

  MorvaVoiceEngine* engine_;
  const int voe_channel_;
  std::atomic<int> last_sequence_number_{-1};
  std::unique_ptr<MorvaSoundclipStream> ringback_tone_;
  std::set<int> ringback_channels_;
  std::vector<AudioCodec> recv_codecs_;
  std::unique_ptr<morva::CodecInst> send_codec_;
  AudioOptions options_;
  bool dtmf_allowed_ = false;
  bool desired_playout_ = false;
  bool playout_ = false;
  SendFlags desired_send_ = SEND_NOTHING;
  SendFlags send_ = SEND_NOTHING;
  uint32_t local_ssrc_ = 0;
  std::map<uint32_t, int> mux_channels_;
  vesk_base::CriticalSection mux_channels_cs_;
};

}  // namespace phone

#endif  // VESK_SESSION_PHONE_MORVAVOICEMEDIACHANNEL_H_
