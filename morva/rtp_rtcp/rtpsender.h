// The RTP send side of one RTP/RTCP module: stream identity, payload and
// header-extension registries, header building, storage for resending,
// direct or paced sending, NACK answers within a rate budget, padding, RTX
// and the send statistics.
#ifndef MORVA_RTP_RTCP_RTPSENDER_H_
#define MORVA_RTP_RTCP_RTPSENDER_H_

#include <cstdint>
#include <map>
#include <memory>

#include "morva/rtp_rtcp/bitratetracker.h"
#include "morva/rtp_rtcp/pacingbucket.h"
#include "morva/rtp_rtcp/rtpextensionregistry.h"
#include "morva/rtp_rtcp/rtpsenderbase.h"
#include "morva/rtp_rtcp/rtpsendertypes.h"
#include "morva/rtp_rtcp/sentpackethistory.h"
#include "morva/system/criticalsectionwrapper.h"

namespace morva {

class RTPSenderAudio;
class RTPSenderVideo;
class RtpAudioFeedback;
class RtpClock;
class SSRCDatabase;
class Transport;
struct RtpHeaderInfo;

// Register a transport before sending and, for SendOutgoingData, a payload type too. A packet gets
// its header from BuildRTPheader and then passes to SendToNetwork, which hands it to the transport
// or, with smoothing on, leaves it queued until ProcessSendToNetwork. ReSendPacket and
// OnReceivedNACK work from packets kept through SetStorePacketsStatus.
class RTPSender : public RTPSenderBase {
 public:
  static constexpr int kNackWindow = 60;
  static constexpr uint16_t kBufferSize = 1500;

  RTPSender(int32_t id, bool audio, RtpClock* clock);
  // Has to be defined where RTPSenderAudio and RTPSenderVideo are complete types, because the
  // unique_ptr members delete them and this header only declares them.
  ~RTPSender() override;

  // RTPSenderBase.
  uint32_t SSRC() const override;
  uint32_t Timestamp() const override;
  // Returns the header length and uses up one sequence number per call, wrapping from 65535 to 0.
  // The start timestamp is added to captureTimestamp, so start 1000 and capture 160 write 1160.
  // With timestampProvided false the capture value is ignored and the previous timestamp plus one
  // is written.
  int32_t BuildRTPheader(uint8_t* buffer, int8_t payloadType, bool marker,
                         uint32_t captureTimestamp,
                         bool timestampProvided = true) override;
  // 12 fixed bytes, 4 for each included CSRC and the extension block: 15 CSRCs and a time offset
  // extension give 12 + 60 + 8 = 80.
  uint16_t RTPHeaderLength() const override;
  uint16_t IncrementSequenceNumber() override;
  uint16_t SequenceNumber() const override;
  uint16_t MaxPayloadLength() const override;
  // Room left for payload after the RTP header; packetOverHead_ is not subtracted. A video sender
  // also gives up 2 bytes for RTX and 19 for generic FEC, so the default 1472 falls to 1439 with
  // both on.
  uint16_t MaxDataPayloadLength() const override;
  uint16_t PacketOverHead() const override;
  uint32_t ActualSendBitrateKbit() const override;
  int32_t SendToNetwork(uint8_t* buffer, uint16_t payloadLength,
                        uint16_t rtpHeaderLength, StorageType storage) override;

  int32_t RegisterSendTransport(Transport* transport);
  // Accepts lengths from 100 up to kBufferSize and returns -1 outside that range.
  int32_t SetMaxPayloadLength(uint16_t length, uint16_t packetOverHead);

  // Registering a type again succeeds if the name, compared without case, and the frequency match;
  // a different name or frequency on a type in use returns -1.
  int32_t RegisterPayload(const char* name, int8_t payloadType,
                          uint32_t frequency, uint8_t channels, uint32_t rate);
  int32_t DeRegisterSendPayload(int8_t payloadType);
  int8_t SendPayloadType() const;

  void SetSendingMediaStatus(bool enabled);
  bool SendingMedia() const;
  void SetSendingStatus(bool enabled);

  void SetStartTimestamp(uint32_t timestamp, bool force);
  uint32_t StartTimestamp() const;
  void SetSequenceNumber(uint16_t sequenceNumber);
  void SetSSRC(uint32_t ssrc);
  uint32_t GenerateNewSSRC();
  int32_t SetCSRCs(const uint32_t* csrcs, uint8_t count);
  // Returns the number of CSRCs copied, or -1 for a null array. The caller's array needs room for
  // 15.
  int32_t CSRCs(uint32_t csrcs[15]) const;
  void SetCSRCStatus(bool include);

  void SetRTXStatus(bool enable, bool setSsrc, uint32_t ssrc);
  void RTXStatus(bool* enable, uint32_t* ssrc) const;

  int32_t RegisterRtpHeaderExtension(RtpExtensionType type, uint8_t id);
  int32_t DeregisterRtpHeaderExtension(RtpExtensionType type);

  // Takes bit/s, while the stored value and TargetSendBitrateKbit are in kbit/s.
  void SetTargetSendBitrate(uint32_t bits);
  uint32_t TargetSendBitrateKbit() const;
  // Turning smoothing off drops the packets still queued, so they do not go out late if it is
  // turned on again.
  void SetTransmissionSmoothingStatus(bool enable);
  bool TransmissionSmoothingStatus() const;

  void SetStorePacketsStatus(bool enable, uint16_t numberToStore);
  bool StorePackets() const;

  // Returns 0 without sending while media sending is off, and -1 for an unregistered payload type.
  // In a video module an empty frame can trigger padding towards the target bitrate.
  int32_t SendOutgoingData(FrameType frameType, int8_t payloadType,
                           uint32_t captureTimestamp, const uint8_t* payload,
                           uint32_t size,
                           const RTPFragmentationHeader* fragmentation,
                           const RtpVideoHeaderVp8* videoHeader);

  // Resends in list order until the bytes pass the target rate times avgRttMs: 500 kbit/s over 100
  // ms allows 6250 bytes. A packet resent less than 5 + avgRttMs ago is skipped.
  void OnReceivedNACK(uint16_t count, const uint16_t* sequenceNumbers,
                      uint16_t avgRttMs);
  // Resends one stored packet; the bytes sent, 0 when it is not to be
  // resent now, or -1.
  int32_t ReSendPacket(uint16_t sequenceNumber, uint32_t minResendTimeMs);

  void ProcessBitrate();
  void ProcessSendToNetwork();

  uint32_t PacketCountSent() const;
  uint32_t ByteCountSent() const;
  void ResetDataCounters();
  uint32_t BitrateNow() const;
  uint32_t BitrateLast() const;
  uint32_t VideoBitrateSent() const;
  // The audio part's payload frequency; 0 for a video sender.
  uint32_t SendPayloadFrequency() const;
  uint32_t FecOverheadRate() const;
  uint32_t NackOverheadRate() const;

  // Audio forwards (-1 or false in a video module).
  int32_t SendTelephoneEvent(uint8_t key, uint16_t timeMs, uint8_t level);
  bool SendTelephoneEventActive(int8_t& key) const;
  int32_t SetAudioPacketSize(uint16_t packetSizeSamples);
  int32_t SetAudioLevelIndicationStatus(bool enable, uint8_t id);
  int32_t AudioLevelIndicationStatus(bool& enable, uint8_t& id) const;
  int32_t SetAudioLevel(uint8_t levelDBov);
  int32_t SetRED(int8_t payloadType);
  int32_t RED(int8_t& payloadType) const;
  int32_t RegisterAudioCallback(RtpAudioFeedback* feedback);

  // Video forwards (-1 or 0 in an audio module).
  int32_t SetGenericFECStatus(bool enable, uint8_t redPayloadType,
                              uint8_t fecPayloadType);
  int32_t GenericFECStatus(bool& enable, uint8_t& redPayloadType,
                           uint8_t& fecPayloadType) const;
  int32_t SetFecParameters(const FecProtectionParams* deltaParams,
                           const FecProtectionParams* keyParams);
  int32_t SetSelectiveRetransmissions(uint8_t settings);
  int32_t SelectiveRetransmissions() const;
  uint32_t MaxConfiguredBitrateVideo() const;
  RtpVideoCodecTypes VideoCodecType() const;

 private:
  int32_t CheckPayloadType(int8_t payloadType, RtpVideoCodecTypes& videoType);
  // Returns the bytes written. The time offset takes 8: a 4-byte block header, one byte of id and
  // length, and a 3-byte value.
  uint16_t BuildRTPHeaderExtension(uint8_t* out) const;
  bool ProcessNACKBitRate(uint32_t now);
  // Records resent bytes with their time, which ProcessNACKBitRate weighs against the target rate
  // over the last second.
  void UpdateNACKBitRate(uint32_t bytes, uint32_t now);
  int32_t SendPadData(int8_t payloadType, uint32_t captureTimestamp,
                      int32_t bytes);
  // 0 or more bytes sent through the transport.
  int SendOnTransport(const uint8_t* buffer, uint16_t length);
  void UpdateStatistics(uint16_t length, uint16_t headerLength);
  void UpdateTransmissionTimeOffset(uint8_t* buffer, uint16_t length,
                                    const RtpHeaderInfo& header,
                                    int32_t timeDiffMs) const;

  // Supplied by the caller and not owned. Members are initialised in declaration order, so it must
  // stay ahead of any member whose initialiser reads it.
  RtpClock* clock_;
  BitrateTracker totalBitrate_;
  int32_t id_;
  const bool audioConfigured_;
  std::unique_ptr<RTPSenderAudio> audio_;
  std::unique_ptr<RTPSenderVideo> video_;

  std::unique_ptr<CriticalSectionWrapper> sendCritsect_;
  std::unique_ptr<CriticalSectionWrapper> transportCritsect_;
  Transport* transport_ = nullptr;

  bool sendingMedia_ = true;
  // With the default packetOverHead_ of 28 this adds up to 1500.
  uint16_t maxPayloadLength_ = 1472;
  uint16_t targetSendBitrate_ = 0;  // kbit/s
  uint16_t packetOverHead_ = 28;

  int8_t payloadType_ = -1;
  std::map<int8_t, std::unique_ptr<RtpPayload>> payloadTypeMap_;

  RtpExtensionRegistry rtpHeaderExtensionMap_;
  int32_t transmissionTimeOffset_ = 0;

  // Parallel to nackByteCount_: the same index gives the time and the size of one resend record.
  uint32_t nackByteCountTimes_[kNackWindow] = {};
  int32_t nackByteCount_[kNackWindow] = {};
  BitrateTracker nackBitrate_;

  SentPacketHistory packetHistory_;
  PacingBucket sendBucket_;
  uint32_t timeLastSendToNetworkUpdate_;
  bool transmissionSmoothing_ = false;

  uint32_t packetsSent_ = 0;
  uint32_t payloadBytesSent_ = 0;

  bool startTimeStampForced_ = false;
  uint32_t startTimeStamp_ = 0;
  SSRCDatabase* ssrcDb_;
  bool sequenceNumberForced_ = false;
  uint16_t sequenceNumber_ = 0;
  // RTX packets are numbered apart from the media stream, so a resend leaves no gap in
  // sequenceNumber_.
  uint16_t sequenceNumberRtx_ = 0;
  bool ssrcForced_ = false;
  uint32_t ssrc_ = 0;
  uint32_t timeStamp_ = 0;
  uint8_t csrcs_ = 0;
  // The CSRC count in an RTP header has 4 bits, hence at most 15 entries.
  uint32_t csrc_[15] = {};
  bool includeCSRCs_ = true;
  bool rtx_ = false;
  uint32_t ssrcRtx_ = 0;
};

}  // namespace morva

#endif  // MORVA_RTP_RTCP_RTPSENDER_H_
