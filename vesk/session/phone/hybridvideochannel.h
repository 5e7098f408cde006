// The video media channel of the hybrid video engine: one channel of each of
// its two video engines. Until the session's send codecs are known both are
// kept and configured alike; the first send codec list that one engine knows
// decides which channel stays (engine 1 when both know its first codec), the
// other is destroyed, and from then on this channel forwards to the one that
// stayed. All operations run on the media thread.

#ifndef VESK_SESSION_PHONE_HYBRIDVIDEOCHANNEL_H_
#define VESK_SESSION_PHONE_HYBRIDVIDEOCHANNEL_H_

#include <cstdint>
#include <vector>

#include "vesk/session/phone/mediachannel.h"

namespace phone {

// What a hybrid channel asks of the engine that made it.
class HybridVideoEngineInterface {
 public:
  virtual ~HybridVideoEngineInterface() = default;
  // True when the engine's own codec list holds a codec matching |codec|.
  virtual bool HasCodec1(const VideoCodec& codec) = 0;
  virtual bool HasCodec2(const VideoCodec& codec) = 0;
  // The channel's active engine-1 (or engine-2) channel started or stopped
  // sending.
  virtual void OnSendChange1(VideoMediaChannel* channel1, bool send) = 0;
  virtual void OnSendChange2(VideoMediaChannel* channel2, bool send) = 0;
};

class HybridVideoChannel : public VideoMediaChannel {
 public:
  // Takes both channels.
  HybridVideoChannel(HybridVideoEngineInterface* engine, VideoMediaChannel* channel1,
                     VideoMediaChannel* channel2);
  ~HybridVideoChannel() override;

  void SetInterface(NetworkInterface* iface) override;
  void OnPacketReceived(vesk_base::Buffer* packet) override;
  void OnRtcpReceived(vesk_base::Buffer* packet) override;
  bool AddSendStream(const StreamParams& stream) override;
  bool RemoveSendStream(uint32_t ssrc) override;
  bool AddRecvStream(const StreamParams& stream) override;
  bool RemoveRecvStream(uint32_t ssrc) override;
  bool Mute(bool on) override;
  bool SetRecvRtpHeaderExtensions(const std::vector<RtpHeaderExtension>& extensions) override;
  bool SetSendRtpHeaderExtensions(const std::vector<RtpHeaderExtension>& extensions) override;
  bool SetSendBandwidth(bool autobw, int bps) override;
  bool SetRecvCodecs(const std::vector<VideoCodec>& codecs) override;
  bool SetSendCodecs(const std::vector<VideoCodec>& codecs) override;
  bool SetSendStreamFormat(uint32_t ssrc, const VideoFormat& format) override;
  bool SetRender(bool render) override;
  bool SetSend(bool send) override;
  bool SetRenderer(uint32_t ssrc, VideoRenderer* renderer) override;
  bool SetCapturer(uint32_t ssrc, VideoCapturer* capturer) override;
  bool GetStats(VideoMediaInfo* info) override;
  bool SendIntraFrame() override;
  bool RequestIntraFrame() override;
  bool SetOptions(uint32_t options) override;
  uint32_t GetOptions() const override;

  VideoMediaChannel* channel1() const { return channel1_; }
  VideoMediaChannel* channel2() const { return channel2_; }
  VideoMediaChannel* active_channel() const { return active_; }
  bool sending() const { return sending_; }

 private:
  // Each input codec goes to the list of every engine that knows it.
  void SplitCodecs(const std::vector<VideoCodec>& codecs, std::vector<VideoCodec>* codecs1,
                   std::vector<VideoCodec>* codecs2);
  bool SelectActiveChannel(const std::vector<VideoCodec>& codecs);
  void OnMediaError(uint32_t ssrc, VideoMediaChannel::Error error);
  // Channel 1 (when it exists) then channel 2 (when it exists and channel 1
  // succeeded); a missing channel counts as success.
  template <class Op>
  bool Both(Op op) {
    bool result = true;
    if (channel1_) result = op(channel1_);
    if (channel2_ && result) result = op(channel2_);
    return result;
  }

  HybridVideoEngineInterface* engine_;
  VideoMediaChannel* channel1_;
  VideoMediaChannel* channel2_;
  VideoMediaChannel* active_ = nullptr;
  bool sending_ = false;
};

}  // namespace phone

#endif  // VESK_SESSION_PHONE_HYBRIDVIDEOCHANNEL_H_
