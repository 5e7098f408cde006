// The RTP receive side of one RTP/RTCP module: SSRC filter and RTX, remote
// SSRC, payload and CSRC changes, delivery through the audio or video part,
// and the receive statistics of the report blocks.
#ifndef MORVA_RTP_RTCP_RTPRECEIVER_H_
#define MORVA_RTP_RTCP_RTPRECEIVER_H_

#include <cstdint>
#include <map>
#include <memory>

#include "morva/rtp_rtcp/bitratetracker.h"
#include "morva/rtp_rtcp/rtpextensionregistry.h"
#include "morva/rtp_rtcp/rtpheaderparser.h"
#include "morva/rtp_rtcp/rtpreceiverobservers.h"
#include "morva/rtp_rtcp/rtpsendertypes.h"
#include "morva/system/criticalsectionwrapper.h"

namespace morva {

class RTPReceiverVideo;
class RTPReceiverVoice;
class RtpClock;

struct RtpReceiveStatistics {
  uint8_t fractionLost = 0;
  uint32_t cumulativeLost = 0;
  uint32_t extendedMax = 0;
  uint32_t jitter = 0;
  uint32_t maxJitter = 0;
  uint32_t extendedJitter = 0;
  int32_t missing = 0;
};

// The details of the payload a packet carries.
struct RtpPayloadDetails {
  uint32_t frequency = 8000;
  uint8_t channels = 1;
  uint32_t rate = 0;
  RtpVideoCodecTypes videoCodecType = kRtpNoVideo;
  uint32_t maxRate = 0;
};

class RTPReceiver {
 public:
  RTPReceiver(int32_t id, bool audio, RtpClock* clock,
              RtpReceiverModule* module);
  ~RTPReceiver();

  void RegisterIncomingRTPCallback(RtpFeedback* feedback);
  void RegisterIncomingDataCallback(RtpData* data);
  void RegisterTelephoneEventObserver(RtpTelephoneEventObserver* observer);

  int32_t RegisterRtpHeaderExtension(RtpExtensionType type, uint8_t id);
  int32_t DeregisterRtpHeaderExtension(RtpExtensionType type);
  void GetHeaderExtensionMapCopy(RtpExtensionRegistry& out) const;

  int32_t RegisterReceivePayload(const char* name, int8_t payloadType,
                                 uint32_t frequency, uint8_t channels,
                                 uint32_t rate);
  int32_t DeRegisterReceivePayload(int8_t payloadType);
  int32_t ReceivePayloadType(const char* name, uint32_t frequency,
                             uint8_t channels, uint32_t rate,
                             int8_t* payloadType) const;
  // False when |payloadType| is not registered.
  bool PayloadTypeToPayload(int8_t payloadType, RtpPayload& payload) const;
  int8_t REDPayloadType() const;
  // The registered payload type of the last media packet; -1 before one.
  int8_t LastReceivedPayloadType() const;

  void SetSSRCFilter(bool enable, uint32_t ssrc);
  int32_t SSRCFilter(uint32_t& ssrc) const;
  uint32_t SSRC() const;
  int32_t CSRCs(uint32_t csrcs[15]) const;

  int32_t EstimatedRemoteTimeStamp(uint32_t& timestamp) const;
  uint32_t TimeStamp() const;
  uint16_t SequenceNumber() const;

  void SetNACKStatus(int method);
  void SetRTXStatus(bool enable, uint32_t ssrc);
  void RTXStatus(bool* enable, uint32_t* ssrc) const;

  void SetPacketTimeout(uint32_t timeoutMs);
  void PacketTimeout();
  void ProcessDeadOrAlive(bool rtcpAlive, int64_t nowMs);

  // -1 when nothing was received yet, or (without |reset|) no report was
  // made yet.
  int32_t Statistics(RtpReceiveStatistics& out, bool reset);
  void DataCounters(uint32_t* bytesReceived, uint32_t* packetsReceived) const;
  void ResetStatistics();
  void ResetDataCounters();
  void ProcessBitrate();
  uint32_t BitrateNow() const { return bitrate_.BitrateNow(); }

  // |header| parsed from |packet|; 0, or -1 for a dropped packet.
  int32_t IncomingRTPPacket(RtpHeaderInfo& header, const uint8_t* packet,
                            uint16_t packetLength);
  int32_t CallbackOfReceivedPayloadData(const uint8_t* payload, uint16_t length,
                                        const RtpHeaderInfo& header);

  void SetTelephoneEventStatus(bool report, bool forwardToDecoder,
                               bool reportEnds);
  bool TelephoneEvent() const;
  bool TelephoneEventForwardToDecoder() const;
  uint32_t AudioFrequency() const;
  // The codec type of the last video payload received.
  RtpVideoCodecTypes VideoCodecType() const;
  void SetPacketOverHead(uint16_t bytes);
  bool RetransmitOfOldPacket(uint16_t sequenceNumber, uint32_t timestamp) const;

  // The in-order test of a sequence number against the highest one.
  static bool InOrderPacket(uint16_t sequenceNumber, uint16_t highest);

 private:
  void CheckSSRCChanged(const RtpHeaderInfo& header);
  int32_t CheckPayloadChanged(const RtpHeaderInfo& header,
                              uint8_t firstPayloadByte, bool& isRed,
                              RtpPayloadDetails& details);
  void CheckCSRC(const RtpHeaderInfo& header);
  void UpdateStatistics(const RtpHeaderInfo& header, uint16_t payloadBytes,
                        bool oldPacket);
  uint32_t RtpRate() const;
  void ResetStatisticsLocked();

  int32_t id_;
  const bool audio_;
  RtpClock* clock_;
  RtpReceiverModule* module_;
  std::unique_ptr<RTPReceiverVoice> voice_;
  std::unique_ptr<RTPReceiverVideo> video_;
  BitrateTracker bitrate_;

  std::unique_ptr<CriticalSectionWrapper> callbackCritsect_;
  RtpFeedback* cbRtpFeedback_ = nullptr;
  RtpData* cbRtpData_ = nullptr;

  std::unique_ptr<CriticalSectionWrapper> critsect_;
  uint32_t lastReceiveTime_ = 0;
  uint16_t lastReceivedPayloadLength_ = 0;
  int8_t lastReceivedPayloadType_ = -1;
  int8_t lastReceivedMediaPayloadType_ = -1;
  RtpPayloadDetails lastReceivedAudio_;
  RtpPayloadDetails lastReceivedVideo_;
  int8_t redPayloadType_ = -1;
  std::map<int8_t, std::unique_ptr<RtpPayload>> payloadTypeMap_;
  RtpExtensionRegistry rtpHeaderExtensionMap_;

  uint32_t ssrc_ = 0;
  uint8_t numCSRCs_ = 0;
  uint32_t currentRemoteCSRC_[15] = {};
  bool useSSRCFilter_ = false;
  uint32_t ssrcFilter_ = 0;

  uint32_t jitterQ4_ = 0;
  uint32_t jitterMaxQ4_ = 0;
  uint32_t cumulativeLoss_ = 0;
  uint32_t jitterQ4TransmissionTimeOffset_ = 0;
  uint32_t localTimeLastReceivedTimestamp_ = 0;
  bool localTimeSet_ = false;
  uint32_t lastReceivedTimestamp_ = 0;
  uint16_t lastReceivedSequenceNumber_ = 0;
  int32_t lastReceivedTransmissionTimeOffset_ = 0;
  uint16_t receivedSeqFirst_ = 0;
  uint16_t receivedSeqMax_ = 0;
  uint16_t receivedSeqWraps_ = 0;
  // An in-order packet below the highest number outside the wrap window (a
  // restart of the remote side) came since the last report.
  bool restartSinceReport_ = false;
  uint16_t receivedPacketOH_ = 12;
  uint32_t receivedByteCount_ = 0;
  uint32_t receivedOldPacketCount_ = 0;
  uint32_t receivedInorderPacketCount_ = 0;

  uint32_t lastReportInorderPackets_ = 0;
  uint32_t lastReportOldPackets_ = 0;
  uint32_t lastReportExtendedHighest_ = 0;
  uint8_t lastReportFractionLost_ = 0;
  uint32_t lastReportCumulativeLost_ = 0;
  uint32_t lastReportExtendedHighSeqNum_ = 0;
  uint32_t lastReportJitter_ = 0;
  uint32_t lastReportJitterTransmissionTimeOffset_ = 0;

  int nackMethod_ = 0;
  bool rtx_ = false;
  uint32_t ssrcRtx_ = 0;
  uint32_t packetTimeOutMs_ = 0;
};

}  // namespace morva

#endif  // MORVA_RTP_RTCP_RTPRECEIVER_H_
