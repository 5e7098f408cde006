// For tests and tools: a real RTP path for video inside one process. Two
// RTP/RTCP modules, a sender and a receiver, joined by a lossy transport
// each way: media packets may be lost (seeded); the delay varies from one
// burst of packets to the next (packets sent within 5 ms travel together,
// in order), and a share of the packets falls behind the ones after it;
// RTCP is delayed but not lost. Packets are handed over when due, by
// DeliverDue or by a delivery thread on the real clock.
#ifndef MORVA_VIDEO_MODULES_VIDEO_CODING_TEST_VCMRTPPATH_H_
#define MORVA_VIDEO_MODULES_VIDEO_CODING_TEST_VCMRTPPATH_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "morva/rtp_rtcp/rtpclock.h"
#include "morva/rtp_rtcp/rtprtcp.h"
#include "morva/rtp_rtcp/transport.h"
#include "morva/rtp_rtcp/videocodec.h"

namespace morva {
namespace vcmtest {

struct LossyPathConfig {
  double lossRate = 0.0;     // of media packets, 0..1
  int64_t delayMs = 20;      // one way
  int64_t jitterMs = 0;      // added to a burst, 0..jitterMs
  double reorderRate = 0.0;  // of media packets, held back 1..10 ms
  uint32_t seed = 1;
};

class LossyTransport : public Transport {
 public:
  LossyTransport(const LossyPathConfig& config, std::function<int64_t()> nowMs);

  void SetReceiver(RtpRtcp* receiver) { receiver_ = receiver; }
  void SetLossRate(double lossRate);
  void SetReorderRate(double reorderRate);

  int SendPacket(int channel, const void* data, int length) override;
  int SendRTCPPacket(int channel, const void* data, int length) override;

  // Hands every packet due at |nowMs| to the receiver; how many.
  int DeliverDue(int64_t nowMs);
  // When the next packet is due; -1 with none queued.
  int64_t NextDueMs() const;
  // Drops what is queued.
  void Clear();

  uint32_t MediaSent() const { return mediaSent_; }
  uint32_t MediaLost() const { return mediaLost_; }

 private:
  int Queue(const void* data, int length, bool media);

  LossyPathConfig config_;
  std::function<int64_t()> nowMs_;
  RtpRtcp* receiver_ = nullptr;
  mutable std::mutex mutex_;
  std::mt19937 random_;
  // Due time (with an order number for equal times) -> packet.
  std::multimap<int64_t, std::vector<uint8_t>> queue_;
  int64_t lastSendMs_ = -1000;
  int64_t burstJitterMs_ = 0;
  int64_t lastDueMs_ = 0;
  std::atomic<uint32_t> mediaSent_{0};
  std::atomic<uint32_t> mediaLost_{0};
};

class VCMRtpPath {
 public:
  static constexpr uint8_t kRedPayloadType = 96;
  static constexpr uint8_t kFecPayloadType = 97;

  // |payloadSink| gets what the receiving module depacketises;
  // |intraFrameObserver| what the sending module is asked for. A null
  // |clock| is the real one.
  VCMRtpPath(const LossyPathConfig& forward, RtpData* payloadSink,
             RtcpIntraFrameObserver* intraFrameObserver,
             RtpClock* clock = nullptr);
  ~VCMRtpPath();

  VCMRtpPath(const VCMRtpPath&) = delete;
  VCMRtpPath& operator=(const VCMRtpPath&) = delete;

  RtpRtcp& Sender() { return *sender_; }
  RtpRtcp& Receiver() { return *receiver_; }
  LossyTransport& Forward() { return *forward_; }
  LossyTransport& Backward() { return *backward_; }

  // Sends and receives |codec| on both modules; 0 or -1.
  int32_t RegisterCodec(const VideoCodec& codec);
  // Retransmissions with a history of |packetsStored| on the sender.
  int32_t EnableNack(uint16_t packetsStored = 600);
  // Media in RED with parity packets on the sender.
  int32_t EnableFec();
  // Reference picture reports name the payload type their module sends:
  // the receiver sends one small frame of |codec| back so that it has one.
  int32_t EnableReferenceReports(const VideoCodec& codec);

  // Both directions.
  int DeliverDue(int64_t nowMs);
  // Delivers on the real clock until Stop.
  void StartDelivery();
  void StopDelivery();
  // The round trip of the path without jitter.
  uint32_t BaseRttMs() const;

 private:
  LossyPathConfig config_;
  RtpClock* clock_;
  std::unique_ptr<LossyTransport> forward_;
  std::unique_ptr<LossyTransport> backward_;
  std::unique_ptr<RtpRtcp> sender_;
  std::unique_ptr<RtpRtcp> receiver_;
  std::atomic<bool> running_{false};
  std::thread delivery_;
};

}  // namespace vcmtest
}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CODING_TEST_VCMRTPPATH_H_
