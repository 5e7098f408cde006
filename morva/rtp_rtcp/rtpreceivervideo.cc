/*
 * Turns the payload of a received video packet into a frame piece for the data callback and
 * measures the incoming stream for rate control. ParseRTPPacket updates the measurements, then
 * sends RED packets through the parity decoder and others straight to the depacketiser. Packets
 * that come out of the parity decoder enter at OnRecoveredPacket, and both ways meet in
 * ParseVideoCodecSpecific. critsect_ guards the bitrate, the over-use detector and the parity
 * decoder.
 */
#include "morva/rtp_rtcp/rtpreceivervideo.h"

#include "morva/rtp_rtcp/rtpheaderparser.h"
#include "morva/rtp_rtcp/rtpreceiver.h"
#include "morva/rtp_rtcp/rtpreceiverobservers.h"
#include "morva/rtp_rtcp/rtputility.h"
#include "morva/rtp_rtcp/vp8payloadparser.h"
#include "morva/system/trace.h"

namespace morva {

namespace {
constexpr int kCodecGeneric = 0;
constexpr int kCodecVp8 = 8;
constexpr int kCodecFec = 11;

// The codec the video coding module is told for a payload's codec type.
int HeaderCodec(RtpVideoCodecTypes type) {
  switch (type) {
    case kRtpVp8Video:
      return kCodecVp8;
    case kRtpFecVideo:
      return kCodecFec;
    default:
      return kCodecGeneric;
  }
}
}  // namespace

// Receiver and module are kept as plain pointers and not owned. The module may be null; the
// receiver is used without a check and must outlive this object.
RTPReceiverVideo::RTPReceiverVideo(int32_t id, RTPReceiver* receiver,
                                   RtpReceiverModule* module)
    : id_(id),
      receiver_(receiver),
      module_(module),
      critsect_(CriticalSectionWrapper::CreateCriticalSection()) {}

RTPReceiverVideo::~RTPReceiverVideo() = default;

// Returns a new RtpPayload that the caller must own, or null for a name other than the three known
// here.
RtpPayload* RTPReceiverVideo::RegisterReceiveVideoPayload(const char* name,
                                                          int8_t payloadType,
                                                          uint32_t maxRate) {
  RtpVideoCodecTypes type;
  if (NameEqualsIgnoreCase(name, "VP8", 3)) {
    type = kRtpVp8Video;
  } else if (NameEqualsIgnoreCase(name, "I420", 4)) {
    type = kRtpNoVideo;
  } else if (NameEqualsIgnoreCase(name, "ULPFEC", 6)) {
    CriticalSectionScoped lock(critsect_.get());
    // The parity decoder is made at the first ULPFEC registration. Later ones keep it, with
    // whatever it holds, and just change its payload type.
    if (!receiveFEC_) receiveFEC_ = std::make_unique<ReceiverFEC>(id_, this);
    receiveFEC_->SetPayloadTypeFEC(static_cast<uint8_t>(payloadType));
    type = kRtpFecVideo;
  } else {
    return nullptr;
  }
  RtpPayload* payload = new RtpPayload;
  CopyPayloadName(payload->name, name);
  payload->audio = false;
  payload->videoCodecType = type;
  payload->maxRate = maxRate;
  return payload;
}

// Clears detector and bitrate under one lock, so no sample can pair a fresh state with an old
// rate.
void RTPReceiverVideo::ResetOverUseDetector() {
  CriticalSectionScoped lock(critsect_.get());
  overUseDetector_.Reset();
  videoBitRate_.Init();
}

void RTPReceiverVideo::SetPacketOverHead(uint16_t bytes) {
  CriticalSectionScoped lock(critsect_.get());
  packetOverHead_ = bytes;
}

BandwidthUsage RTPReceiverVideo::OverUseState() const {
  CriticalSectionScoped lock(critsect_.get());
  return overUseDetector_.State();
}

int32_t RTPReceiverVideo::ParseRTPPacket(RtpHeaderInfo& header,
                                         const uint8_t* payload,
                                         uint16_t payloadLength,
                                         RtpVideoCodecTypes type, bool isRed,
                                         const uint8_t* packet,
                                         uint16_t packetLength, int64_t nowMs) {
  (void)packetLength;
  int32_t result = 0;
  {
    CriticalSectionScoped lock(critsect_.get());
    // The bitrate counts payload and padding, while the detector gets the size with headers and
    // packetOverHead_. With 1000 payload bytes, a 12-byte header and an overhead of 28, they see
    // 1000 and 1040.
    videoBitRate_.Update(payloadLength + header.paddingLength, nowMs);
    overUseDetector_.Update(
        header,
        static_cast<uint16_t>(payloadLength + packetOverHead_ +
                              header.headerLength + header.paddingLength),
        nowMs);
  }
  if (isRed) {
    bool isFec = false;
    {
      CriticalSectionScoped lock(critsect_.get());
      // Without a registered parity type there is no decoder for RED. This return also skips the
      // rate control step below, although the packet has been measured.
      if (!receiveFEC_) return -1;
      result = receiveFEC_->AddReceivedFECPacket(header, packet, payloadLength,
                                                 isFec);
      if (result == 0) result = receiveFEC_->ProcessReceivedFEC();
    }
    // Delivered after the lock is released. The callback's result is not looked at, so a refused
    // empty frame does not fail the parity packet.
    if (result == 0 && isFec) {
      // The jitter buffer still sees the sequence number.
      header.frameType = kFrameEmpty;
      header.codec = HeaderCodec(type);
      receiver_->CallbackOfReceivedPayloadData(nullptr, 0, header);
    }
  } else {
    result = ParseVideoCodecSpecific(header, payload, payloadLength, type);
  }
  // Reached even when depacketising failed, since the packet used bandwidth all the same. The
  // three values are read under one lock to belong together; the module is then called without the
  // lock, which is taken again to store the region.
  RateControlSample sample;
  {
    CriticalSectionScoped lock(critsect_.get());
    sample.bwState = overUseDetector_.State();
    sample.incomingBitRate = videoBitRate_.BitRate(nowMs);
    sample.noiseVar = overUseDetector_.NoiseVariance();
  }
  if (module_ != nullptr) {
    const RateControlRegion region = module_->OnOverUseStateUpdate(sample);
    CriticalSectionScoped lock(critsect_.get());
    overUseDetector_.SetRateControlRegion(region);
  }
  return result;
}

// A recovered packet has its own payload type, so its codec is looked up afresh; an unknown or
// audio type gives -1. The header is copied because the depacketiser writes into it.
int32_t RTPReceiverVideo::OnRecoveredPacket(const RtpHeaderInfo& recovered,
                                            const uint8_t* payload,
                                            uint16_t length) {
  RtpPayload p;
  if (!receiver_->PayloadTypeToPayload(
          static_cast<int8_t>(recovered.payloadType), p) ||
      p.audio) {
    return -1;
  }
  RtpHeaderInfo header = recovered;
  return ParseVideoCodecSpecific(header, payload, length, p.videoCodecType);
}

int32_t RTPReceiverVideo::ParseVideoCodecSpecific(RtpHeaderInfo& header,
                                                  const uint8_t* payload,
                                                  uint16_t length,
                                                  RtpVideoCodecTypes type) {
  header.codec = HeaderCodec(type);
  Trace::Add(kTraceStream, kTraceRtpRtcp, id_, "%s(timestamp:%u)",
             "morva::RTPReceiverVideo::ParseVideoCodecSpecificSwitch",
             header.timestamp);
  switch (type) {
    case kRtpNoVideo:
      return ReceiveGenericCodec(header, payload, length);
    case kRtpVp8Video:
      return ReceiveVp8Codec(header, payload, length);
    // Parity ends here with -1: it has no frame data to depacketise.
    default:
      return -1;
  }
}

int32_t RTPReceiverVideo::ReceiveVp8Codec(RtpHeaderInfo& header,
                                          const uint8_t* payload,
                                          uint16_t length) {
  Vp8PayloadInfo info;
  // An empty packet skips the parser, which would refuse it, and leaves info at its defaults. It
  // goes on as an empty frame, so its sequence number still gets delivered.
  if (length > 0 &&
      !Vp8PayloadParser(id_, payload, length, kRtpVideoVp8).Parse(info)) {
    return -1;
  }
  if (info.dataLength == 0) {
    header.frameType = kFrameEmpty;
    return receiver_->CallbackOfReceivedPayloadData(nullptr, 0, header) == 0
               ? 0
               : -1;
  }
  header.frameType =
      info.frameKind == kVp8KeyFrame ? kVideoFrameKey : kVideoFrameDelta;
  // A frame starts where partition 0 starts; the start of a later partition does not count.
  header.isFirstPacket = info.beginningOfPartition && info.partitionId == 0;
  header.vp8.nonReference = info.nonReference;
  // Fields absent from the descriptor get a marker value: -1 for the ids and the key index, 255
  // for the temporal index.
  header.vp8.pictureId =
      static_cast<int16_t>(info.hasPictureId ? info.pictureId : -1);
  header.vp8.tl0PicIdx =
      static_cast<int16_t>(info.hasTl0PicIdx ? info.tl0PicIdx : -1);
  header.vp8.temporalIdx = static_cast<uint8_t>(info.hasTid ? info.tid : 255);
  header.vp8.layerSync = info.hasTid && info.layerSync != 0;
  header.vp8.keyIdx = info.hasKeyIdx ? info.keyIdx : -1;
  header.vp8.frameWidth = info.frameWidth;
  header.vp8.frameHeight = info.frameHeight;
  header.vp8.partitionId = info.partitionId;
  header.vp8.beginningOfPartition = info.beginningOfPartition;
  return receiver_->CallbackOfReceivedPayloadData(
             info.data, static_cast<uint16_t>(info.dataLength), header) == 0
             ? 0
             : -1;
}

// This format has no descriptor, so every packet is marked as key frame data. The first packet of
// a frame directly follows the receiver's last number and has a new time stamp: 6 at 15000 after 5
// at 12000 is first, 7 at 15000 is not. This works only while the receiver still holds the
// previous packet's values during delivery. The cast lets 0 follow 65535.
int32_t RTPReceiverVideo::ReceiveGenericCodec(RtpHeaderInfo& header,
                                              const uint8_t* payload,
                                              uint16_t length) {
  header.frameType = kVideoFrameKey;
  header.isFirstPacket =
      header.sequenceNumber ==
          static_cast<uint16_t>(receiver_->SequenceNumber() + 1) &&
      header.timestamp != receiver_->TimeStamp();
  return receiver_->CallbackOfReceivedPayloadData(payload, length, header) == 0
             ? 0
             : -1;
}

}  // namespace morva
