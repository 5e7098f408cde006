// The video media channel over the video engine. A default engine channel
// sends the first local stream and receives the first remote one (outside
// conference mode); each further send stream gets a sending engine channel
// of the default channel's group, each further remote stream a receive-only
// one. Frames enter through SendFrame (the engine-wide input) or a stream's
// own capturer and are pushed into the stream's external capture device;
// decoded frames leave through each receive stream's render adapter. The
// channel is the engine's transport: every packet goes out through the
// media layer's network interface.
#ifndef VESK_SESSION_PHONE_MORVAVIDEOMEDIACHANNEL_H_
#define VESK_SESSION_PHONE_MORVAVIDEOMEDIACHANNEL_H_

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "morva/rtp_rtcp/transport.h"
#include "morva/rtp_rtcp/videocodec.h"
#include "vesk/base/messagehandler.h"
#include "vesk/base/ratetracker.h"
#include "vesk/session/phone/mediachannel.h"
#include "vesk/session/phone/morvarenderadapter.h"

namespace morva {
class ExternalCapture;
}

namespace phone {

class MorvaVideoEngine;
class MorvaVoiceMediaChannel;
class VideoCapturer;
class VideoFrame;
class VoiceMediaChannel;

// One sending engine channel.
struct MorvaVideoSendChannel {
  MorvaVideoSendChannel(int channel, int capture_id, morva::ExternalCapture* external_capture)
      : channel_id(channel),
        capture_id(capture_id),
        encoder_observer(channel),
        external_capture(external_capture) {}

  const int channel_id;
  const int capture_id;
  bool sending = false;
  // The stream's own source; null while frames come from SendFrame.
  VideoCapturer* capturer = nullptr;
  MorvaEncoderObserver encoder_observer;
  morva::ExternalCapture* external_capture;
  // All zero when unset.
  VideoFormat adapt_format;
  // The size last given to the engine's send codec; -1 before.
  int engine_width = -1;
  int engine_height = -1;
  std::unique_ptr<StreamParams> stream;

  // The frames handed in (any source), for the statistics.
  std::mutex local_stream_mutex;
  int local_width = 0;
  int local_height = 0;
  vesk_base::RateTracker local_rate_tracker;

  // Time stamps of the frames sent, in ns: after a change of source the
  // next frame follows the last one by one interval.
  std::atomic<bool> rebase{false};
  int64_t next_time_stamp = 0;
  int64_t time_stamp_offset = 0;
  std::atomic<int64_t> interval{0};
  std::mutex last_frame_mutex;
  int last_frame_width = 0;
  int last_frame_height = 0;
  int64_t last_frame_elapsed_time = 0;
  int64_t last_frame_time_stamp = 0;
};

// One receiving engine channel.
struct MorvaVideoRecvChannel {
  explicit MorvaVideoRecvChannel(int channel) : channel_id(channel), decoder_observer(channel) {}
  const int channel_id;
  MorvaRenderAdapter render_adapter;
  MorvaDecoderObserver decoder_observer;
};

class MorvaVideoMediaChannel : public vesk_base::MessageHandler,
                               public VideoMediaChannel,
                               public morva::Transport {
 public:
  MorvaVideoMediaChannel(MorvaVideoEngine* engine, VoiceMediaChannel* voice_channel);
  ~MorvaVideoMediaChannel() override;

  // Makes the default engine channel (by the engine, once).
  bool Init();

  // The media channel.
  void SetInterface(NetworkInterface* iface) override;
  void OnPacketReceived(vesk_base::Buffer* packet) override;
  void OnRtcpReceived(vesk_base::Buffer* packet) override;
  bool AddSendStream(const StreamParams& stream) override;
  bool RemoveSendStream(uint32_t ssrc) override;
  bool AddRecvStream(const StreamParams& stream) override;
  bool RemoveRecvStream(uint32_t ssrc) override;
  bool Mute(bool on) override;
  bool SetRecvRtpHeaderExtensions(const std::vector<RtpHeaderExtension>&) override {
    return false;
  }
  bool SetSendRtpHeaderExtensions(const std::vector<RtpHeaderExtension>&) override {
    return false;
  }
  bool SetSendBandwidth(bool autobw, int bps) override;
  // The video media channel.
  bool SetRecvCodecs(const std::vector<VideoCodec>& codecs) override;
  bool SetSendCodecs(const std::vector<VideoCodec>& codecs) override;
  bool SetSendStreamFormat(uint32_t ssrc, const VideoFormat& format) override;
  bool SetRender(bool render) override;
  bool SetSend(bool send) override;
  bool SetRenderer(uint32_t ssrc, VideoRenderer* renderer) override;
  bool SetCapturer(uint32_t ssrc, VideoCapturer* capturer) override;
  bool GetStats(VideoMediaInfo* info) override;
  bool SendIntraFrame() override;
  bool RequestIntraFrame() override { return false; }
  bool SetOptions(uint32_t options) override;
  uint32_t GetOptions() const override { return options_; }

  // The engine-wide frame input (any thread): to every send stream without
  // a capturer of its own.
  bool SendFrame(VideoCapturer* capturer, const VideoFrame* frame);

  // The engine's transport, on the engine's threads.
  int SendPacket(int channel, const void* data, int length) override;
  int SendRTCPPacket(int channel, const void* data, int length) override;

  // The queued black frames.
  void OnMessage(vesk_base::Message* msg) override;

  bool GetRenderer(uint32_t ssrc, VideoRenderer** renderer);
  bool GetSendChannelKey(uint32_t local_ssrc, uint32_t* key);
  int GetRecvChannelNum(uint32_t ssrc);

  // For tests and the demo.
  int default_channel() const { return vie_channel_; }
  bool sending() const { return sending_; }
  bool muted() const { return muted_; }
  bool render_started() const { return render_started_; }
  uint32_t first_receive_ssrc() const { return first_receive_ssrc_; }
  const morva::VideoCodec* send_codec() const { return send_codec_.get(); }
  int send_red_type() const { return send_red_type_; }
  int send_fec_type() const { return send_fec_type_; }
  uint32_t send_min_bitrate() const { return send_min_bitrate_; }
  uint32_t send_start_bitrate() const { return send_start_bitrate_; }
  uint32_t send_max_bitrate() const { return send_max_bitrate_; }
  size_t send_channel_count() const { return send_channels_.size(); }
  size_t recv_channel_count() const { return recv_channels_.size(); }
  // Null for an unknown key.
  MorvaVideoSendChannel* send_channel(uint32_t key);
  MorvaVideoRecvChannel* recv_channel(uint32_t ssrc);

  // The resolution table's row for a size: its layer count and maximum
  // bit rate.
  static int SimulcastLayersFor(int width, int height);
  static uint32_t MaxBitrateFor(int width, int height);

 private:
  enum Direction { kRecv = 0, kSend = 1, kSendRecv = 2 };
  using SendChannelMap = std::map<uint32_t, std::unique_ptr<MorvaVideoSendChannel>>;
  using RecvChannelMap = std::map<uint32_t, std::unique_ptr<MorvaVideoRecvChannel>>;

  int LastError() const;
  bool conference_mode() const { return (options_ & OPT_CONFERENCE) != 0; }
  bool denoising() const { return (options_ & kDenoisingOption) != 0; }

  // Channels and keys.
  bool CreateChannel(uint32_t ssrc_key, Direction direction, int* channel_id);
  bool ConfigureChannel(int channel_id, Direction direction, uint32_t ssrc_key);
  bool ConfigureReceiving(int channel_id, uint32_t remote_ssrc);
  bool ConfigureSending(int channel_id, uint32_t local_ssrc_key);
  // The engine channel receives (also when it did already).
  bool StartReceiving(int channel_id);
  bool CreateSendChannelKey(uint32_t local_ssrc, uint32_t* key);
  bool HasReadySendChannels();
  MorvaVideoSendChannel* GetSendChannel(uint32_t local_ssrc);
  bool DeleteSendChannel(uint32_t ssrc_key);
  // Also the default engine channel's record (key 0), with the channel.
  bool RemoveRecvStreamOf(uint32_t ssrc);
  bool StartSend(MorvaVideoSendChannel* send_channel);
  bool StopSend(MorvaVideoSendChannel* send_channel);
  bool IsDefaultChannel(int channel_id) const { return channel_id == vie_channel_; }
  // Whether the default engine channel asks for REMB as a receiver.
  bool RembReceiver(int channel_id) const;

  // Codecs and bit rates.
  bool SetNackFec(int channel_id, int red_type, int fec_type);
  bool SetSendCodec(const morva::VideoCodec& codec, uint32_t min_bitrate,
                    uint32_t start_bitrate, uint32_t max_bitrate);
  bool SetSendCodec(MorvaVideoSendChannel* send_channel, const morva::VideoCodec& codec,
                    uint32_t min_bitrate, uint32_t start_bitrate, uint32_t max_bitrate);
  bool SetReceiveCodecs(int channel_id);
  void LogSendCodecChange(const char* reason);

  // The send path.
  void OnFrameCaptured(VideoCapturer* capturer, const CapturedFrame* frame);
  bool SendFrame(MorvaVideoSendChannel* send_channel, const VideoFrame* frame, bool screencast);
  bool MaybeResetVieSendCodec(MorvaVideoSendChannel* send_channel, int width, int height,
                              bool screencast);
  // The frame to send: |frame| itself, or while muted a black frame of its
  // size held in |black|. Records the frame's time stamp on the channel's
  // time line.
  const VideoFrame* ProcessFrame(MorvaVideoSendChannel* send_channel, const VideoFrame* frame,
                                 std::unique_ptr<VideoFrame>* black);
  bool RemoveCapturer(uint32_t ssrc);
  void QueueBlackFrame(uint32_t ssrc, int64_t time_stamp, int framerate);
  void FlushBlackFrame(uint32_t ssrc, int64_t time_stamp);
  static void ApplyAdaptFormat(const VideoFormat& format, morva::VideoCodec* codec);
  void ConfigureSimulcast(const StreamParams& stream, morva::VideoCodec* codec);
  static void ConfigureSimulcastStreams(int count, int width, int height,
                                        morva::VideoCodec* codec);

  static constexpr uint32_t kDenoisingOption = 0x80000;

  MorvaVideoEngine* engine_;
  VoiceMediaChannel* voice_channel_;
  int vie_channel_ = -1;
  uint32_t options_ = 0;
  // Everything below, against frames arriving on capture threads and
  // packets on the network thread.
  mutable std::recursive_mutex mutex_;
  RecvChannelMap recv_channels_;
  std::vector<morva::VideoCodec> receive_codecs_;
  bool render_started_ = false;
  uint32_t first_receive_ssrc_ = 0;
  SendChannelMap send_channels_;
  std::unique_ptr<morva::VideoCodec> send_codec_;
  int send_red_type_ = -1;
  int send_fec_type_ = -1;
  uint32_t send_min_bitrate_ = 50;
  uint32_t send_start_bitrate_ = 300;
  uint32_t send_max_bitrate_ = 2000;
  bool sending_ = false;
  std::atomic<bool> muted_{false};
};

}  // namespace phone

#endif  // VESK_SESSION_PHONE_MORVAVIDEOMEDIACHANNEL_H_
