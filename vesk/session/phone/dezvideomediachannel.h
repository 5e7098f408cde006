// The video media channel of the kit video engine. It owns a kit client
// media session, which does the RTP work and hosts the codec plug-ins, and
// connects it to the media layer: RTP and RTCP go out through the network
// interface by way of the program's kit transport and come in through
// OnPacketReceived and OnRtcpReceived; codecs, streams, renderers,
// bandwidth, key frames and statistics map onto the session.
//
// Send side: each send stream is a local source of the session and takes
// its frames from the engine's camera through the channel's video adapter,
// or from a capturer of its own. Frames become 4:2:0 kit frames; each
// stream's time stamps stay continuous across capturer changes, and a
// stream whose capturer goes away sends one black frame when nothing else
// follows.
//
// The media thread calls every slot. Frames arrive on capture threads;
// decoded frames, unknown sources, encoder creation and resolution requests
// on kit threads.

#ifndef VESK_SESSION_PHONE_DEZVIDEOMEDIACHANNEL_H_
#define VESK_SESSION_PHONE_DEZVIDEOMEDIACHANNEL_H_

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "dez/session/dezclientmediasession.h"
#include "platform/dez/dezh264enc.h"
#include "vesk/base/criticalsection.h"
#include "vesk/base/messagehandler.h"
#include "vesk/session/phone/mediachannel.h"
#include "vesk/session/phone/veskdezlink.h"
#include "vesk/session/phone/veskdeztransport.h"
#include "vesk/session/phone/videocapturer.h"

namespace vesk_base {
class CpuMonitor;
}

namespace phone {

class DezVideoEngine;
class VideoAdapter;
class VideoFrame;
class VoiceMediaChannel;

class DezVideoMediaChannel : public VideoMediaChannel,
                             public vesk_base::MessageHandler,
                             public DezTransportMediaChannel {
 public:
  // Media errors of a capturer's result.
  static constexpr int kErrorCaptureFailed = 100;
  static constexpr int kErrorNoDevice = 101;

  DezVideoMediaChannel(DezVideoEngine* engine, VoiceMediaChannel* voice_channel, int number);
  ~DezVideoMediaChannel() override;

  bool constructed() const { return constructed_; }
  dez::DezClientMediaSession* session() { return session_ok_ ? session_ : nullptr; }

  // MediaChannel.
  void OnPacketReceived(vesk_base::Buffer* packet) override;
  void OnRtcpReceived(vesk_base::Buffer* packet) override;
  bool AddSendStream(const StreamParams& stream) override;
  bool RemoveSendStream(uint32_t ssrc) override;
  bool AddRecvStream(const StreamParams& stream) override;
  bool RemoveRecvStream(uint32_t ssrc) override;
  bool Mute(bool on) override;
  bool SetRecvRtpHeaderExtensions(const std::vector<RtpHeaderExtension>&) override { return true; }
  bool SetSendRtpHeaderExtensions(const std::vector<RtpHeaderExtension>& extensions) override;
  bool SetSendBandwidth(bool autobw, int bps) override;
  // VideoMediaChannel.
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
  uint32_t GetOptions() const override { return options_; }

  // The black-frame message.
  void OnMessage(vesk_base::Message* msg) override;

  // The kit transport's side; sends pass the emulated link when a test
  // set one.
  void SetDezConnection(int component, platform::DezConnection* connection) override;
  int SetDezSocketOption(int component, vesk_base::Socket::Option option, int value) override;
  bool SendDezPacket(vesk_base::Buffer* packet) override;
  bool SendDezRtcp(vesk_base::Buffer* packet) override;

  // Engine frames and formats while subscribed.
  void OnEngineFrame(VideoCapturer* capturer, const VideoFrame* frame);
  void OnCaptureFormat(VideoCapturer* capturer, const VideoFormat& format);
  // A stream's own capturer.
  void OnCapturerFrame(VideoCapturer* capturer, const CapturedFrame* frame);
  void OnCaptureStateChange(VideoCapturer* capturer, CaptureResult result);
  // The encoder's resolution request: kind 1 lower, 2 raise.
  void OnResolutionRequest(uint32_t ssrc, int kind, int width, int height);
  // A new encoder plug-in of the session (its common part starts with the
  // codec name); true when configured.
  bool OnEncoderCreated(void* plugin);

  // The send codec check against the engine's codecs; |reference| has an
  // empty name while not sending. True with |*candidate| set.
  static bool CheckSendCodec(const std::vector<VideoCodec>& engine_codecs,
                             const VideoCodec& requested, const VideoCodec& reference,
                             VideoCodec* candidate);
  // The statistics mappings.
  static void FillSenderInfo(const dez::DezClientSendStats& stats, VideoSenderInfo* info);
  static void FillReceiverInfo(const dez::DezClientReceiveStats& stats, VideoReceiverInfo* info);
  static void FillBandwidthInfo(const int32_t send_stats[6], int32_t available,
                                BandwidthEstimationInfo* info);
  // The size an ARGB screen frame is scaled to before conversion (itself
  // when small enough).
  static void ScreenFrameSize(int width, int height, int* out_width, int* out_height);

  // The allocator of the sessions of channels made from now on (null: the
  // kit's default one).
  static void SetAllocatorForTesting(const platform::DezAllocator* allocator);

  // For tests and the demo.
  VideoAdapter* video_adapter() { return adapter_.get(); }
  VideoCodec send_codec() const;
  bool sending() const { return sending_; }
  bool subscribed() const { return subscribed_; }
  bool vendor_extensions_allowed() const { return vendor_extensions_allowed_; }
  uint32_t first_remote_ssrc() const;
  bool GetStreamTimes(uint32_t ssrc, int64_t* last_time_stamp, int* width, int* height) const;

 private:
  struct SendStream;
  struct RendererEntry {
    VideoRenderer* renderer = nullptr;
    int width = 0;
    int height = 0;
  };

  static void OnSessionDecodedFrame(dez::DezClientMediaSession* session, uint32_t ssrc,
                                    void* session_user, void* receiver_user, int payload_type,
                                    const dez::DezVideoFrame* frame);
  static bool OnSessionUnknownSource(dez::DezClientMediaSession* session, uint32_t ssrc,
                                     int media_type, int payload_type, void* session_user);
  static void OnSessionEncoderCreated(dez::DezClientMediaSession* session, uint32_t ssrc,
                                      void* plugin, void* session_user, void* sender_user);
  static void OnPlugInResolutionRequest(void* user, uint32_t ssrc,
                                        const platform::DezH264Degradation* request);
  void OnCpuLoad(int current_cpus, int max_cpus, float process_load, float system_load);

  bool BuildConnection(bool vendor_extensions, dez::DezConnection* out);
  void ApplyConnections();
  bool RegisterRemote(uint32_t ssrc, VideoRenderer* renderer);
  void OnDecodedFrame(uint32_t ssrc, const dez::DezVideoFrame* frame);
  bool SetSendCodec(const VideoCodec& codec);
  void SelectCodecForStream(SendStream* stream, const VideoCodec& codec);
  void EnableStream(SendStream* stream);
  void UpdateEngineSubscription();
  bool RemoveCapturer(uint32_t ssrc);
  // Snapshots taken under the stream lock.
  std::vector<std::shared_ptr<SendStream>> SendStreams() const;
  std::vector<uint32_t> SendSsrcs() const;
  std::shared_ptr<SendStream> FindStream(uint32_t ssrc) const;
  std::shared_ptr<SendStream> FindStreamOfCapturer(VideoCapturer* capturer) const;
  void RouteFrame(VideoCapturer* capturer, const VideoFrame* frame);
  bool SendFrameToAll(const VideoFrame* frame);
  bool SendFrameToStream(uint32_t ssrc, const VideoFrame* frame);
  void FlushBlackFrame(uint32_t ssrc, int64_t time_stamp);

  bool constructed_ = false;
  const platform::DezAllocator* allocator_;
  DezVideoEngine* engine_;
  VoiceMediaChannel* voice_channel_;
  dez::DezClientMediaSession* session_ = nullptr;
  bool session_ok_ = false;
  mutable vesk_base::CriticalSection connection_crit_;
  platform::DezConnection* rtp_connection_ = nullptr;
  platform::DezConnection* rtcp_connection_ = nullptr;
  std::atomic<bool> sending_{false};  // read on capture threads
  bool render_ = false;
  uint32_t first_remote_ssrc_ = 0;
  VideoRenderer* default_renderer_ = nullptr;
  mutable vesk_base::CriticalSection stream_crit_;
  std::map<uint32_t, std::shared_ptr<SendStream>> streams_;
  mutable vesk_base::CriticalSection renderer_crit_;
  std::map<uint32_t, RendererEntry> renderers_;
  mutable vesk_base::CriticalSection codec_crit_;
  VideoCodec send_codec_;
  bool vendor_extensions_allowed_ = true;
  bool connections_applied_ = false;
  std::unique_ptr<VideoAdapter> adapter_;
  std::unique_ptr<vesk_base::CpuMonitor> cpu_monitor_;
  int32_t max_send_bandwidth_ = 0;
  uint32_t options_ = 0;
  bool subscribed_ = false;
  // The emulated link of a test's $VESK_KIT_LINK, on the send side.
  std::unique_ptr<VeskDezLink> link_;
};

}  // namespace phone

#endif  // VESK_SESSION_PHONE_DEZVIDEOMEDIACHANNEL_H_
