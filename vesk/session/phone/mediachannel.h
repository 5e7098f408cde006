// The interfaces through which the channels drive a media engine: a media
// channel and its voice, video and data refinements, and the network
// interface through which a media channel sends its RTP and RTCP.
//
// The channels call every operation on their worker thread; a media channel
// may call its network interface from any thread and fire SignalMediaError
// on any thread.

#ifndef VESK_SESSION_PHONE_MEDIACHANNEL_H_
#define VESK_SESSION_PHONE_MEDIACHANNEL_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "vesk/base/buffer.h"
#include "vesk/base/signals.h"
#include "vesk/base/socket.h"
#include "vesk/session/phone/codec.h"
#include "vesk/session/phone/mediacontentdescription.h"
#include "vesk/session/phone/mediainfo.h"
#include "vesk/session/phone/streamparams.h"
#include "vesk/session/phone/videocommon.h"

namespace phone {

class VideoCapturer;
class VideoRenderer;

// A boolean that may be left unset.
template <class T>
class Settable {
 public:
  Settable() = default;
  explicit Settable(T value) : set_(true), value_(value) {}
  bool IsSet() const { return set_; }
  bool Get(T* out) const {
    if (set_ && out) *out = value_;
    return set_;
  }
  void Set(T value) {
    set_ = true;
    value_ = value;
  }
  void Clear() { set_ = false; }
  bool operator==(const Settable& o) const {
    return set_ == o.set_ && (!set_ || value_ == o.value_);
  }

 private:
  bool set_ = false;
  T value_ = T();
};

struct AudioOptions {
  Settable<bool> echo_cancellation;
  Settable<bool> auto_gain_control;
  Settable<bool> noise_suppression;
  Settable<bool> highpass_filter;
  Settable<bool> stereo_swapping;
  Settable<bool> typing_detection;
  Settable<bool> conference_mode;
  Settable<int32_t> agc_delta_db;

  bool operator==(const AudioOptions&) const = default;

  // "AudioOptions {" then "label: value, " for every set option, then "}".
  std::string ToString() const {
    std::string text = "AudioOptions {";
    auto add_bool = [&text](const char* label, const Settable<bool>& option) {
      bool value = false;
      if (option.Get(&value)) text += std::string(label) + (value ? "1, " : "0, ");
    };
    add_bool("aec: ", echo_cancellation);
    add_bool("agc: ", auto_gain_control);
    add_bool("ns: ", noise_suppression);
    add_bool("hf: ", highpass_filter);
    add_bool("swap: ", stereo_swapping);
    add_bool("typing: ", typing_detection);
    add_bool("conference: ", conference_mode);
    int32_t delta = 0;
    if (agc_delta_db.Get(&delta)) {
      text += "agc_delta: " + std::to_string(delta) + ", ";
    }
    return text + "}";
  }
};

class MediaChannel : public sig::has_slots<> {
 public:
  enum SocketType { ST_RTP = 0, ST_RTCP = 1 };

  class NetworkInterface {
   public:
    // The packet's storage may be taken (moved) by the interface.
    virtual bool SendPacket(vesk_base::Buffer* packet) = 0;
    virtual bool SendRtcp(vesk_base::Buffer* packet) = 0;
    virtual int SetOption(SocketType type, vesk_base::Socket::Option opt,
                          int option) = 0;
    virtual ~NetworkInterface() = default;
  };

  MediaChannel() = default;
  ~MediaChannel() override = default;
  MediaChannel(const MediaChannel&) = delete;
  MediaChannel& operator=(const MediaChannel&) = delete;

  virtual void SetInterface(NetworkInterface* iface) { network_interface_ = iface; }
  virtual void OnPacketReceived(vesk_base::Buffer* packet) = 0;
  virtual void OnRtcpReceived(vesk_base::Buffer* packet) = 0;
  virtual bool AddSendStream(const StreamParams& stream) = 0;
  virtual bool RemoveSendStream(uint32_t ssrc) = 0;
  virtual bool AddRecvStream(const StreamParams& stream) = 0;
  virtual bool RemoveRecvStream(uint32_t ssrc) = 0;
  virtual bool Mute(bool on) = 0;
  virtual bool SetRecvRtpHeaderExtensions(
      const std::vector<RtpHeaderExtension>& extensions) = 0;
  virtual bool SetSendRtpHeaderExtensions(
      const std::vector<RtpHeaderExtension>& extensions) = 0;
  // |autobw| when the description's bandwidth lets the engine decide.
  virtual bool SetSendBandwidth(bool autobw, int bps) = 0;

  NetworkInterface* network_interface() const { return network_interface_; }

 protected:
  // To the interface when sending is enabled and one is set.
  bool SendPacket(vesk_base::Buffer* packet) {
    return network_interface_ && sending_ &&
           network_interface_->SendPacket(packet);
  }
  bool SendRtcp(vesk_base::Buffer* packet) {
    return network_interface_ && network_interface_->SendRtcp(packet);
  }
  int SetRtpOption(vesk_base::Socket::Option opt, int value) {
    return network_interface_ ? network_interface_->SetOption(ST_RTP, opt, value)
                              : -1;
  }
  int SetRtcpOption(vesk_base::Socket::Option opt, int value) {
    return network_interface_
               ? network_interface_->SetOption(ST_RTCP, opt, value)
               : -1;
  }
  void set_sending(bool sending) { sending_ = sending; }

 private:
  NetworkInterface* network_interface_ = nullptr;
  // Set on the worker thread, read by the threads that send (the kit's
  // shaper).
  std::atomic<bool> sending_{false};
};

// SEND_RINGBACKTONE sends the ringback tone in place of the microphone.
enum SendFlags { SEND_NOTHING = 0, SEND_RINGBACKTONE = 1, SEND_MICROPHONE = 2 };

class VoiceMediaChannel : public MediaChannel {
 public:
  enum Error {
    ERROR_NONE = 0,
    ERROR_OTHER = 1,
    // 100 and up: the recording side.
    ERROR_REC_DEVICE_OPEN_FAILED = 100,
    ERROR_REC_DEVICE_SATURATION = 103,
    ERROR_REC_DEVICE_REMOVED = 104,
    ERROR_REC_RUNTIME_ERROR = 105,
    ERROR_REC_SRTP_ERROR = 106,
    ERROR_REC_SRTP_AUTH_FAILED = 107,
    ERROR_REC_TYPING_NOISE_DETECTED = 108,
    // 200 and up: the playout side.
    ERROR_PLAY_DEVICE_OPEN_FAILED = 200,
    ERROR_PLAY_RUNTIME_ERROR = 203,
    ERROR_PLAY_SRTP_ERROR = 204,
    ERROR_PLAY_SRTP_AUTH_FAILED = 205,
    ERROR_PLAY_SRTP_REPLAY = 206,
  };

  // (SSRC, error)
  sig::signal2<uint32_t, Error> SignalMediaError;

  virtual bool SetRecvCodecs(const std::vector<AudioCodec>& codecs) = 0;
  virtual bool SetSendCodecs(const std::vector<AudioCodec>& codecs) = 0;
  virtual bool SetPlayout(bool playout) = 0;
  virtual bool SetSend(SendFlags flag) = 0;
  // (SSRC, level) of each stream heard.
  virtual bool GetActiveStreams(
      std::vector<std::pair<uint32_t, int>>* actives) = 0;
  virtual int GetOutputLevel() = 0;
  // Negative when unknown.
  virtual int GetTimeSinceLastTyping() = 0;
  // False when the engine refused them.
  virtual bool SetTypingDetectionParameters(int time_window,
                                            int cost_per_typing,
                                            int reporting_threshold,
                                            int penalty_decay) = 0;
  virtual bool SetOutputScaling(uint32_t ssrc, double left, double right) = 0;
  virtual bool GetOutputScaling(uint32_t ssrc, double* left,
                                double* right) = 0;
  virtual bool SetRingbackTone(const char* buf, int len) = 0;
  virtual bool PlayRingbackTone(uint32_t ssrc, bool play, bool loop) = 0;
  virtual bool PressDTMF(int event, bool playout) = 0;
  virtual bool GetStats(VoiceMediaInfo* info) = 0;
  virtual void GetLastMediaError(uint32_t* ssrc, Error* error) {
    *ssrc = 0;
    *error = ERROR_OTHER;
  }
  virtual bool SetOptions(const AudioOptions& options) = 0;
  virtual bool GetOptions(AudioOptions* options) const = 0;
};

class VideoMediaChannel : public MediaChannel {
 public:
  enum Error {
    ERROR_NONE = 0,
    ERROR_OTHER = 1,
    ERROR_REC_SRTP_ERROR = 104,
    ERROR_REC_SRTP_AUTH_FAILED = 105,
    ERROR_PLAY_SRTP_ERROR = 200,
    ERROR_PLAY_SRTP_AUTH_FAILED = 201,
  };
  // Bit 0 of the options.
  static constexpr uint32_t OPT_CONFERENCE = 0x1;

  sig::signal2<uint32_t, Error> SignalMediaError;

  virtual bool SetRecvCodecs(const std::vector<VideoCodec>& codecs) = 0;
  virtual bool SetSendCodecs(const std::vector<VideoCodec>& codecs) = 0;
  virtual bool SetSendStreamFormat(uint32_t ssrc,
                                   const VideoFormat& format) = 0;
  virtual bool SetRender(bool render) = 0;
  virtual bool SetSend(bool send) = 0;
  virtual bool SetRenderer(uint32_t ssrc, VideoRenderer* renderer) = 0;
  // None detaches the capturer of that SSRC.
  virtual bool SetCapturer(uint32_t ssrc, VideoCapturer* capturer) = 0;
  virtual bool GetStats(VideoMediaInfo* info) = 0;
  virtual bool SendIntraFrame() = 0;
  virtual bool RequestIntraFrame() = 0;
  virtual bool SetOptions(uint32_t options) = 0;
  virtual uint32_t GetOptions() const = 0;
};

struct SendDataParams {
  uint32_t ssrc = 0;
};

struct ReceiveDataParams {
  uint32_t ssrc = 0;
  uint32_t seq_num = 0;
  uint32_t timestamp = 0;
};

class DataMediaChannel : public MediaChannel {
 public:
  enum Error {
    ERROR_NONE = 0,
    ERROR_OTHER = 1,
    ERROR_SEND_SRTP_ERROR = 200,
    ERROR_SEND_SRTP_AUTH_FAILED = 201,
    ERROR_RECV_SRTP_ERROR = 202,
    ERROR_RECV_SRTP_AUTH_FAILED = 203,
    ERROR_RECV_SRTP_REPLAY = 204,
  };

  // (params, data, length)
  sig::signal3<const ReceiveDataParams&, const char*, size_t>
      SignalDataReceived;
  sig::signal2<uint32_t, Error> SignalMediaError;

  virtual bool SetSendCodecs(const std::vector<DataCodec>& codecs) = 0;
  virtual bool SetRecvCodecs(const std::vector<DataCodec>& codecs) = 0;
  virtual bool GetStats(DataMediaInfo* info) = 0;
  virtual bool SetSend(bool send) = 0;
  virtual bool SetReceive(bool receive) = 0;
  virtual bool SendData(const SendDataParams& params,
                        const std::string& data) = 0;
};

}  // namespace phone

#endif  // VESK_SESSION_PHONE_MEDIACHANNEL_H_
