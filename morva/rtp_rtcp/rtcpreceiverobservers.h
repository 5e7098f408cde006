// What the RTCP receiver tells the engine and asks of its module, and the
// summary of one received compound.
#ifndef MORVA_RTP_RTCP_RTCPRECEIVEROBSERVERS_H_
#define MORVA_RTP_RTCP_RTCPRECEIVEROBSERVERS_H_

#include <cstdint>
#include <vector>

#include "morva/rtp_rtcp/rtcpreader.h"

namespace morva {

class TmmbrSet;

class RtcpFeedback {
 public:
  virtual ~RtcpFeedback() = default;
  virtual void OnApplicationDataReceived(int32_t id, uint8_t subType,
                                         uint32_t name, uint16_t length,
                                         const uint8_t* data) = 0;
  virtual void OnXrVoipMetricsReceived(int32_t id,
                                       const RtcpVoipMetrics& metrics) = 0;
  virtual void OnRtcpPacketTimeout(int32_t id) = 0;
  virtual void OnSenderReportReceived(int32_t id, uint32_t senderSsrc) = 0;
  virtual void OnReceiverReportReceived(int32_t id, uint32_t senderSsrc) = 0;
};

class RtcpIntraFrameObserver {
 public:
  virtual ~RtcpIntraFrameObserver() = default;
  virtual void OnReceivedIntraFrameRequest(uint32_t ssrc) = 0;
  virtual void OnReceivedSliceLossIndication(uint32_t ssrc,
                                             uint8_t pictureId) = 0;
  virtual void OnReceivedReferencePictureSelection(uint32_t ssrc,
                                                   uint64_t pictureId) = 0;
};

class RtcpBandwidthObserver {
 public:
  virtual ~RtcpBandwidthObserver() = default;
  virtual void OnReceivedBitrateEstimate(uint32_t bitrate) = 0;
  virtual void OnReceivedReportBlock(uint32_t remoteSsrc, uint8_t fractionLost,
                                     uint32_t rttMs, uint32_t lastReceived,
                                     uint32_t nowMs) = 0;
};

// The module's side of the RTCP receiver.
class RtcpReceiverModule {
 public:
  virtual ~RtcpReceiverModule() = default;
  // The time (ms) the sender report with compact NTP |lastSr| was sent, 0
  // when none of the recent ones matches.
  virtual uint32_t SendTimeOfSendReport(uint32_t lastSr) = 0;
  virtual void OnRequestSendReport() = 0;
  virtual void OnReceivedNACK(uint16_t count,
                              const uint16_t* sequenceNumbers) = 0;
  // The new bounding set to announce; null when there is none.
  virtual void SetTMMBN(const TmmbrSet* boundingSet) = 0;
};

struct RtcpPacketInfo {
  uint32_t flags = 0;  // RtcpPacketTypeFlags
  uint32_t remoteSsrc = 0;
  std::vector<uint16_t> nackList;  // at most 256
  uint8_t applicationSubType = 0;
  uint32_t applicationName = 0;
  std::vector<uint8_t> applicationData;
  bool reportBlock = false;
  uint8_t fractionLost = 0;
  uint16_t roundTripTime = 0;
  uint32_t lastReceivedExtendedHighSeqNum = 0;
  uint32_t jitter = 0;
  uint32_t interArrivalJitter = 0;
  uint8_t sliPictureId = 0;
  uint64_t rpsiPictureId = 0;
  uint32_t receiverEstimatedMaxBitrate = 0;
  RtcpVoipMetrics voipMetrics;
};

}  // namespace morva

#endif  // MORVA_RTP_RTCP_RTCPRECEIVEROBSERVERS_H_
