// Application data messages over RTP: the engine offers one data codec and
// makes data media channels, which stamp outgoing messages with an RTP
// header of their own per-SSRC clock, limit the send rate and hand incoming
// messages of known streams to their receiver.

#ifndef VESK_SESSION_PHONE_RTPDATAENGINE_H_
#define VESK_SESSION_PHONE_RTPDATAENGINE_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vesk/base/ratelimiter.h"
#include "vesk/base/timing.h"
#include "vesk/session/phone/codec.h"
#include "vesk/session/phone/mediachannel.h"

namespace phone {

extern const char kDataCodecName[];  // "orvane-data"
inline constexpr int kDataCodecId = 101;
inline constexpr int kDataCodecClockrate = 90000;
// The header, 4 reserved bytes and room for the SRTP tag.
inline constexpr size_t kDataPacketOverhead = 12 + 4 + 16;
inline constexpr size_t kDataMaxPacketLen = 1200;
inline constexpr int kDataMaxBandwidthBps = 30720;

class RtpDataMediaChannel;

class DataEngineInterface {
 public:
  virtual ~DataEngineInterface() = default;
  virtual DataMediaChannel* CreateChannel() = 0;
  virtual const std::vector<DataCodec>& data_codecs() = 0;
};

class RtpDataEngine : public DataEngineInterface {
 public:
  RtpDataEngine();
  ~RtpDataEngine() override;

  DataMediaChannel* CreateChannel() override;
  const std::vector<DataCodec>& data_codecs() override {
    return data_codecs_;
  }

  // Takes the timing source; for tests.
  void SetTiming(vesk_base::Timing* timing) { timing_.reset(timing); }

 private:
  std::vector<DataCodec> data_codecs_;
  std::unique_ptr<vesk_base::Timing> timing_;
};

// The send clock of one SSRC.
class DataRtpClock {
 public:
  DataRtpClock(int clockrate, uint16_t first_seq_num,
               uint32_t timestamp_offset);
  // The next sequence number and the time stamp of |now| (seconds).
  void Tick(double now, int* seq_num, uint32_t* timestamp);

 private:
  int clockrate_;
  uint16_t last_seq_num_;
  uint32_t timestamp_offset_;
};

class RtpDataMediaChannel : public DataMediaChannel {
 public:
  explicit RtpDataMediaChannel(vesk_base::Timing* timing);
  ~RtpDataMediaChannel() override;

  void OnPacketReceived(vesk_base::Buffer* packet) override;
  void OnRtcpReceived(vesk_base::Buffer*) override {}
  bool AddSendStream(const StreamParams& stream) override;
  bool RemoveSendStream(uint32_t ssrc) override;
  bool AddRecvStream(const StreamParams& stream) override;
  bool RemoveRecvStream(uint32_t ssrc) override;
  bool Mute(bool) override { return false; }
  bool SetRecvRtpHeaderExtensions(
      const std::vector<RtpHeaderExtension>&) override {
    return true;
  }
  bool SetSendRtpHeaderExtensions(
      const std::vector<RtpHeaderExtension>&) override {
    return true;
  }
  bool SetSendBandwidth(bool autobw, int bps) override;
  bool SetSendCodecs(const std::vector<DataCodec>& codecs) override;
  bool SetRecvCodecs(const std::vector<DataCodec>& codecs) override;
  bool GetStats(DataMediaInfo*) override { return true; }
  bool SetSend(bool send) override {
    sending_ = send;
    return true;
  }
  bool SetReceive(bool receive) override {
    receiving_ = receive;
    return true;
  }
  bool SendData(const SendDataParams& params,
                const std::string& data) override;

  bool sending() const { return sending_; }
  bool receiving() const { return receiving_; }

 private:
  bool sending_ = false;
  bool receiving_ = false;
  vesk_base::Timing* timing_;
  std::vector<DataCodec> send_codecs_;
  std::vector<DataCodec> recv_codecs_;
  StreamParamsVec send_streams_;
  StreamParamsVec recv_streams_;
  std::map<uint32_t, std::unique_ptr<DataRtpClock>> rtp_clock_by_send_ssrc_;
  std::unique_ptr<vesk_base::RateLimiter> send_limiter_;
};

}  // namespace phone

#endif  // VESK_SESSION_PHONE_RTPDATAENGINE_H_
