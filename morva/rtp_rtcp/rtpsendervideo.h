// The video part of the RTP sender: cuts frames into generic or VP8 packets,
// chooses per packet whether it may be resent and whether it is protected,
// and with parity on sends media in RED followed by RED-wrapped parity.
#ifndef MORVA_RTP_RTCP_RTPSENDERVIDEO_H_
#define MORVA_RTP_RTCP_RTPSENDERVIDEO_H_

#include <cstdint>
#include <memory>

#include "morva/rtp_rtcp/bitratetracker.h"
#include "morva/rtp_rtcp/fecproducer.h"
#include "morva/rtp_rtcp/forwarderrorcorrection.h"
#include "morva/rtp_rtcp/rtpsendertypes.h"
#include "morva/rtp_rtcp/sentpackethistory.h"
#include "morva/system/criticalsectionwrapper.h"

namespace morva {

// Used here only through pointers, so the declarations are enough.
class RTPSenderBase;
class RtpClock;

// The setters and getters for codec type, rates, parity and retransmission may run beside a send:
// each holds sendVideoCritsect_ for its own access. The bitrate calls do not take that lock.
class RTPSenderVideo {
 public:
  RTPSenderVideo(int32_t id, RtpClock* clock, RTPSenderBase* rtpSender);
  ~RTPSenderVideo();

  // |payload| is set to a new record on success.
  int32_t RegisterVideoPayload(const char* name, int8_t payloadType,
                               uint32_t maxBitRate, RtpPayload*& payload);
  void SetVideoCodecType(RtpVideoCodecTypes type);
  RtpVideoCodecTypes VideoCodecType() const;
  void SetMaxConfiguredBitrateVideo(uint32_t maxBitrate);
  uint32_t MaxConfiguredBitrateVideo() const;

  // Returns -1 for an empty or null payload and for a codec type other than generic or VP8.
  // |fragmentation| is ignored, and |videoHeader| matters only for VP8, where null means defaults.
  int32_t SendVideo(RtpVideoCodecTypes videoType, FrameType frameType,
                    int8_t payloadType, uint32_t captureTimestamp,
                    const uint8_t* payload, uint32_t size,
                    const RTPFragmentationHeader* fragmentation,
                    const RtpVideoHeaderVp8* videoHeader);

  int32_t SetGenericFECStatus(bool enable, uint8_t redPayloadType,
                              uint8_t fecPayloadType);
  int32_t GenericFECStatus(bool& enable, uint8_t& redPayloadType,
                           uint8_t& fecPayloadType) const;
  // Call after SetGenericFECStatus, which clears both sets.
  int32_t SetFecParameters(const FecProtectionParams* deltaParams,
                           const FecProtectionParams* keyParams);
  // Bytes to keep free in each packet for parity and RED; 0 while parity is off.
  uint16_t FECPacketOverhead() const;

  // |settings| is a sum of RetransmissionMode bits and replaces the earlier value.
  int32_t SetSelectiveRetransmissions(uint8_t settings);
  uint8_t SelectiveRetransmissions() const;

  void ProcessBitrate();
  uint32_t VideoBitrateSent() const { return videoBitrate_.BitrateLast(); }
  uint32_t FecOverheadRate() const { return fecOverheadRate_.BitrateLast(); }

 private:
  int32_t SendGeneric(int8_t payloadType, uint32_t captureTimestamp,
                      const uint8_t* payload, uint32_t size);
  int32_t SendVP8(FrameType frameType, int8_t payloadType,
                  uint32_t captureTimestamp, const uint8_t* payload,
                  uint32_t size, const RtpVideoHeaderVp8* videoHeader);
  // |buffer| holds the RTP header followed by the payload; |payloadLength| leaves the header out.
  int32_t SendVideoPacket(uint8_t* buffer, uint16_t payloadLength,
                          uint16_t headerLength, StorageType storage,
                          bool protect);

  int32_t id_;
  // Not owned, so it has to outlive this object.
  RTPSenderBase* rtpSender_;
  std::unique_ptr<CriticalSectionWrapper> sendVideoCritsect_;
  RtpVideoCodecTypes videoType_ = kRtpNoVideo;
  uint32_t maxBitrate_ = 0;
  // By default base layer packets may be resent, but higher layers and parity may not.
  uint8_t retransmissionSettings_ = kRetransmitBaseLayer;

  // Has to stay declared before producerFec_, which is constructed with its address.
  ForwardErrorCorrection fec_;
  bool fecEnabled_ = false;
  // 255 does not fit the 7-bit RTP type field; sending reads both types only to use them once
  // fecEnabled_ is true.
  uint8_t payloadTypeRED_ = 255;
  uint8_t payloadTypeFEC_ = 255;
  int numberFirstPartition_ = 0;
  FecProtectionParams deltaFecParams_;
  FecProtectionParams keyFecParams_;
  FecProducer producerFec_;

  BitrateTracker fecOverheadRate_;
  BitrateTracker videoBitrate_;
};

}  // namespace morva

#endif  // MORVA_RTP_RTCP_RTPSENDERVIDEO_H_
