/*
 * Turns one coded video frame into RTP packets and hands them to the shared RTPSenderBase for the
 * network. SendVideo loads the parity settings for the frame and picks SendGeneric or SendVP8.
 * Both cut the frame, build a header per packet and finish in SendVideoPacket, which adds RED and
 * parity when they are enabled. The settings sit behind sendVideoCritsect_, which is held briefly
 * and released before a packet goes out. SetGenericFECStatus has to come before SetFecParameters,
 * because it resets the rates.
 */
#include "morva/rtp_rtcp/rtpsendervideo.h"

#include <cstring>

#include "morva/rtp_rtcp/rtpsenderbase.h"
#include "morva/rtp_rtcp/rtputility.h"
#include "morva/rtp_rtcp/vp8packetizer.h"
#include "morva/system/trace.h"

namespace morva {

RTPSenderVideo::RTPSenderVideo(int32_t id, RtpClock* clock,
                               RTPSenderBase* rtpSender)
    : id_(id),
      rtpSender_(rtpSender),
      sendVideoCritsect_(CriticalSectionWrapper::CreateCriticalSection()),
      fec_(id),
      producerFec_(&fec_),
      fecOverheadRate_(clock),
      videoBitrate_(clock) {}

RTPSenderVideo::~RTPSenderVideo() = default;

// The caller takes ownership of the record allocated here, as no pointer to it is kept. For an
// unknown name the pointer stays null and the result is -1.
int32_t RTPSenderVideo::RegisterVideoPayload(const char* name,
                                             int8_t /*payloadType*/,
                                             uint32_t maxBitRate,
                                             RtpPayload*& payload) {
  payload = nullptr;
  RtpVideoCodecTypes type;
  // Only the first three characters are compared, so a longer name that starts with "vp8" matches
  // too.
  if (NameEqualsIgnoreCase(name, "VP8", 3)) {
    type = kRtpVp8Video;
  } else if (NameEqualsIgnoreCase(name, "I420", 4)) {
    // I420 is registered as kRtpNoVideo, the value that SendVideo routes to SendGeneric.
    type = kRtpNoVideo;
  } else {
    return -1;
  }
  payload = new RtpPayload;
  CopyPayloadName(payload->name, name);
  payload->audio = false;
  payload->videoCodecType = type;
  payload->maxRate = maxBitRate;
  return 0;
}

void RTPSenderVideo::SetVideoCodecType(RtpVideoCodecTypes type) {
  CriticalSectionScoped lock(sendVideoCritsect_.get());
  videoType_ = type;
}

RtpVideoCodecTypes RTPSenderVideo::VideoCodecType() const {
  CriticalSectionScoped lock(sendVideoCritsect_.get());
  return videoType_;
}

void RTPSenderVideo::SetMaxConfiguredBitrateVideo(uint32_t maxBitrate) {
  CriticalSectionScoped lock(sendVideoCritsect_.get());
  maxBitrate_ = maxBitrate;
}

uint32_t RTPSenderVideo::MaxConfiguredBitrateVideo() const {
  CriticalSectionScoped lock(sendVideoCritsect_.get());
  return maxBitrate_;
}

int32_t RTPSenderVideo::SetGenericFECStatus(bool enable, uint8_t redPayloadType,
                                            uint8_t fecPayloadType) {
  CriticalSectionScoped lock(sendVideoCritsect_.get());
  fecEnabled_ = enable;
  payloadTypeRED_ = redPayloadType;
  payloadTypeFEC_ = fecPayloadType;
  // Both sets go back to rate 0 and one frame, so rates given earlier are lost each time the
  // status is set, even if only a payload type changed.
  deltaFecParams_ = FecProtectionParams();
  keyFecParams_ = FecProtectionParams();
  return 0;
}

int32_t RTPSenderVideo::GenericFECStatus(bool& enable, uint8_t& redPayloadType,
                                         uint8_t& fecPayloadType) const {
  CriticalSectionScoped lock(sendVideoCritsect_.get());
  enable = fecEnabled_;
  redPayloadType = payloadTypeRED_;
  fecPayloadType = payloadTypeFEC_;
  return 0;
}

int32_t RTPSenderVideo::SetFecParameters(const FecProtectionParams* deltaParams,
                                         const FecProtectionParams* keyParams) {
  // Both sets are required; if either is missing, neither changes. Stored values reach the
  // producer with the next SendVideo.
  if (deltaParams == nullptr || keyParams == nullptr) return -1;
  CriticalSectionScoped lock(sendVideoCritsect_.get());
  deltaFecParams_ = *deltaParams;
  keyFecParams_ = *keyParams;
  return 0;
}

uint16_t RTPSenderVideo::FECPacketOverhead() const {
  CriticalSectionScoped lock(sendVideoCritsect_.get());
  if (!fecEnabled_) return 0;
  // The extra byte is the RED block header that SendVideoPacket inserts behind the RTP header.
  return static_cast<uint16_t>(ForwardErrorCorrection::PacketOverhead() + 1);
}

int32_t RTPSenderVideo::SetSelectiveRetransmissions(uint8_t settings) {
  CriticalSectionScoped lock(sendVideoCritsect_.get());
  retransmissionSettings_ = settings;
  return 0;
}

uint8_t RTPSenderVideo::SelectiveRetransmissions() const {
  CriticalSectionScoped lock(sendVideoCritsect_.get());
  return retransmissionSettings_;
}

void RTPSenderVideo::ProcessBitrate() {
  videoBitrate_.Process();
  fecOverheadRate_.Process();
}

int32_t RTPSenderVideo::SendVideo(
    RtpVideoCodecTypes videoType, FrameType frameType, int8_t payloadType,
    uint32_t captureTimestamp, const uint8_t* payload, uint32_t size,
    const RTPFragmentationHeader* /*fragmentation*/,
    const RtpVideoHeaderVp8* videoHeader) {
  if (size == 0 || payload == nullptr) return -1;
  {
    // Held for this block only, because the send methods called below take the same lock again.
    CriticalSectionScoped lock(sendVideoCritsect_.get());
    // Only kVideoFrameKey takes the key settings; golden and alt-ref frames use the delta ones.
    // Loading them before the first packet gives the whole frame one setting.
    producerFec_.SetFecParameters(
        frameType == kVideoFrameKey ? keyFecParams_ : deltaFecParams_,
        numberFirstPartition_);
    numberFirstPartition_ = 0;
  }
  switch (videoType) {
    case kRtpNoVideo:
      return SendGeneric(payloadType, captureTimestamp, payload, size);
    case kRtpVp8Video:
      return SendVP8(frameType, payloadType, captureTimestamp, payload, size,
                     videoHeader);
    default:
      return -1;
  }
}

int32_t RTPSenderVideo::SendGeneric(int8_t payloadType,
                                    uint32_t captureTimestamp,
                                    const uint8_t* payload, uint32_t size) {
  const uint16_t headerLength = rtpSender_->RTPHeaderLength();
  // Signed, so that overheads larger than the limit show up as a negative room instead of
  // wrapping. With a limit of 1472, a 12-byte header and no parity the room is 1460.
  const int room =
      rtpSender_->MaxPayloadLength() - FECPacketOverhead() - headerLength;
  if (room <= 0) return -1;
  uint32_t left = size;
  const uint8_t* data = payload;
  while (left > 0) {
    // A remainder of exactly the room still ends the frame. With a room of 1460, 3000 bytes go out
    // as 1460, 1460 and 80, and the last one carries the marker.
    const bool last = left <= static_cast<uint32_t>(room);
    const uint16_t length =
        static_cast<uint16_t>(last ? left : static_cast<uint32_t>(room));
    uint8_t buffer[1500];
    const int32_t header =
        rtpSender_->BuildRTPheader(buffer, payloadType, last, captureTimestamp);
    // The room was worked out from headerLength, and SendVideoPacket looks for the payload at that
    // offset, so a header of another size cannot be used.
    if (header != headerLength) return -1;
    std::memcpy(buffer + header, data, length);
    // Generic frames carry no layer, so the retransmission settings are not consulted: each packet
    // may be resent and is protected. The first failure gives up the rest of the frame.
    if (SendVideoPacket(buffer, length, headerLength, kAllowRetransmission,
                        true) != 0) {
      return -1;
    }
    data += length;
    left -= length;
  }
  return 0;
}

int32_t RTPSenderVideo::SendVP8(FrameType /*frameType*/, int8_t payloadType,
                                uint32_t captureTimestamp,
                                const uint8_t* payload, uint32_t size,
                                const RtpVideoHeaderVp8* videoHeader) {
  // Without a header the defaults apply, among them temporalIdx -1 for a frame that has no layers.
  const RtpVideoHeaderVp8 header =
      videoHeader != nullptr ? *videoHeader : RtpVideoHeaderVp8();
  const uint16_t headerLength = rtpSender_->RTPHeaderLength();
  const int maxPayload = rtpSender_->MaxDataPayloadLength();
  Vp8Packetizer packetizer(payload, size, header, maxPayload);
  const uint8_t settings = SelectiveRetransmissions();
  StorageType storage = kAllowRetransmission;
  // Index -1 meets neither condition and stays resendable. With only kRetransmitBaseLayer set,
  // layer 0 may be resent and layer 1 may not.
  if ((header.temporalIdx == 0 && !(settings & kRetransmitBaseLayer)) ||
      (header.temporalIdx > 0 && !(settings & kRetransmitHigherLayers))) {
    storage = kDontRetransmit;
  }
  // Layer 0 and frames without layers feed the parity. Higher layers go without, since the base
  // layer can be decoded when they are lost.
  const bool protect = header.temporalIdx <= 0;
  {
    CriticalSectionScoped lock(sendVideoCritsect_.get());
    numberFirstPartition_ = 0;
  }
  bool last = false;
  while (!last) {
    uint8_t buffer[1500] = {};
    // The payload is written first, behind a gap for the header, because only NextPacket tells
    // whether this is the last packet, and the header needs that for its marker bit.
    const int written = packetizer.NextPacket(buffer + headerLength, &last);
    if (written < 0) return -1;
    const int32_t built =
        rtpSender_->BuildRTPheader(buffer, payloadType, last, captureTimestamp);
    if (built != headerLength) return -1;
    // A packet that fails here is logged and the loop goes on, so the method still returns 0,
    // unlike SendGeneric.
    if (SendVideoPacket(buffer, static_cast<uint16_t>(written), headerLength,
                        storage, protect) != 0) {
      Trace::Add(kTraceError, kTraceRtpRtcp, id_,
                 "RTPSenderVideo::SendVP8 failed to send packet number %d",
                 rtpSender_->SequenceNumber());
    }
  }
  return 0;
}

int32_t RTPSenderVideo::SendVideoPacket(uint8_t* buffer, uint16_t payloadLength,
                                        uint16_t headerLength,
                                        StorageType storage, bool protect) {
  bool fecEnabled;
  uint8_t redPt, fecPt, settings;
  {
    // Takes one consistent copy of the settings, so the lock is not held during the network calls.
    CriticalSectionScoped lock(sendVideoCritsect_.get());
    fecEnabled = fecEnabled_;
    redPt = payloadTypeRED_;
    fecPt = payloadTypeFEC_;
    settings = retransmissionSettings_;
  }
  const uint16_t length = static_cast<uint16_t>(payloadLength + headerLength);
  if (!fecEnabled) {
    const int32_t result =
        rtpSender_->SendToNetwork(buffer, payloadLength, headerLength, storage);
    if (result == 0) videoBitrate_.Update(length);
    return result;
  }
  // RED adds one byte, and the result has to fit the 1500-byte array below.
  if (length + 1 > 1500) return -1;
  // The media packet in RED: the header with the RED type, one block header
  // naming the media type, then the payload.
  uint8_t red[1500];
  std::memcpy(red, buffer, headerLength);
  // Keeps the marker bit of the media packet and replaces only the 7-bit type.
  red[1] = static_cast<uint8_t>((buffer[1] & 0x80) | (redPt & 0x7F));
  // The clear top bit marks the last RED block, whose header is this single byte. A 12-byte header
  // with 100 payload bytes thus becomes 113 bytes, sent with payload length 101.
  red[headerLength] = buffer[1] & 0x7F;
  std::memcpy(red + headerLength + 1, buffer + headerLength, payloadLength);
  int32_t result = rtpSender_->SendToNetwork(
      red, static_cast<uint16_t>(payloadLength + 1), headerLength, storage);
  if (result == 0) videoBitrate_.Update(length + 1u);
  if (protect) {
    // Parity is computed over the plain media packet, not its RED form. On an error the call
    // returns here, although the media packet has already been handed over.
    const int fecResult = producerFec_.AddRtpPacketAndGenerateFec(
        buffer, payloadLength, headerLength);
    if (fecResult != 0) return fecResult;
  }
  // Runs for unprotected packets too. Each parity packet draws a sequence number of its own, after
  // that of the media packet.
  while (producerFec_.FecAvailable()) {
    std::unique_ptr<RedPacket> fecPacket = producerFec_.GetFecPacket(
        redPt, fecPt, rtpSender_->IncrementSequenceNumber(), headerLength);
    if (!fecPacket) break;
    const StorageType fecStorage = (settings & kRetransmitFECPackets)
                                       ? kAllowRetransmission
                                       : kDontRetransmit;
    const int32_t sent = rtpSender_->SendToNetwork(
        fecPacket->data(),
        static_cast<uint16_t>(fecPacket->length() - headerLength), headerLength,
        fecStorage);
    if (sent == 0) {
      fecOverheadRate_.Update(static_cast<uint32_t>(fecPacket->length()));
    } else {
      // One failed parity packet makes the call report failure even if the media went out, but the
      // remaining parity is still tried.
      result = sent;
    }
  }
  return result;
}

}  // namespace morva
