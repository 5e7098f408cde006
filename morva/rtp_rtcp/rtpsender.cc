/*
 * Sends one RTP stream, audio or video: it builds headers, keeps packets for retransmission, paces
 * them and answers NACKs. SendOutgoingData checks the payload type and passes the frame to audio_
 * or video_, exactly one of which exists. SendToNetwork puts a finished packet into
 * packetHistory_, then sends it at once or leaves its sequence number in sendBucket_ for
 * ProcessSendToNetwork. OnReceivedNACK resends from the same history, limited by the target
 * bitrate. sendCritsect_ guards the numbering and packet counters, transportCritsect_ the
 * transport pointer. Payload types are to be registered before frames use them.
 */
#include "morva/rtp_rtcp/rtpsender.h"

#include <algorithm>
#include <cstring>

#include "morva/rtp_rtcp/rtpclock.h"
#include "morva/rtp_rtcp/rtpheaderparser.h"
#include "morva/rtp_rtcp/rtpsenderaudio.h"
#include "morva/rtp_rtcp/rtpsendervideo.h"
#include "morva/rtp_rtcp/rtputility.h"
#include "morva/rtp_rtcp/ssrcdatabase.h"
#include "morva/rtp_rtcp/transport.h"
#include "morva/system/trace.h"
#include "platform/crtrandom.h"

namespace morva {

// The clock is used during construction, so it must not be null, and it is not owned here.
// GetSSRCDatabase is paired with ReturnSSRCDatabase in the destructor.
RTPSender::RTPSender(int32_t id, bool audio, RtpClock* clock)
    : clock_(clock),
      totalBitrate_(clock),
      id_(id),
      audioConfigured_(audio),
      sendCritsect_(CriticalSectionWrapper::CreateCriticalSection()),
      transportCritsect_(CriticalSectionWrapper::CreateCriticalSection()),
      nackBitrate_(clock),
      packetHistory_(clock),
      timeLastSendToNetworkUpdate_(clock->NowMs()),
      ssrcDb_(SSRCDatabase::GetSSRCDatabase()) {
  // Seeds the generator that later supplies random sequence numbers and padding content.
  platform::CrtSeedRandom(clock_->NowMs());
  ssrc_ = ssrcDb_->CreateSSRC();
  if (audio) {
    audio_ = std::make_unique<RTPSenderAudio>(id, clock, this);
  } else {
    video_ = std::make_unique<RTPSenderVideo>(id, clock, this);
  }
  Trace::Add(kTraceMemory, kTraceRtpRtcp, id, "%s created",
             "morva::RTPSender::RTPSender");
}

RTPSender::~RTPSender() {
  if (ssrc_ != 0) ssrcDb_->ReturnSSRC(ssrc_);
  if (rtx_ && ssrcRtx_ != 0) ssrcDb_->ReturnSSRC(ssrcRtx_);
  // Comes after the SSRCs are handed back, because this gives up the database that ssrcDb_ points
  // to.
  SSRCDatabase::ReturnSSRCDatabase();
  // The media senders were given this object's pointer, so they are destroyed while the members
  // they might reach still exist.
  audio_.reset();
  video_.reset();
  payloadTypeMap_.clear();
  Trace::Add(kTraceMemory, kTraceRtpRtcp, id_, "%s deleted",
             "morva::RTPSender::~RTPSender");
}

// Takes the same lock that SendOnTransport holds during a send. Once this returns, the previous
// transport is no longer in use and its owner may dispose of it.
int32_t RTPSender::RegisterSendTransport(Transport* transport) {
  CriticalSectionScoped lock(transportCritsect_.get());
  transport_ = transport;
  return 0;
}

int32_t RTPSender::SetMaxPayloadLength(uint16_t length,
                                       uint16_t packetOverHead) {
  // The limits are inclusive: 99 is refused and 100 accepted. The upper one matters because
  // packets are built and fetched in local buffers of kBufferSize bytes.
  if (length < 100 || length > kBufferSize) {
    Trace::Add(kTraceError, kTraceRtpRtcp, id_, "%s invalid argument",
               "morva::RTPSender::SetMaxPayloadLength");
    return -1;
  }
  CriticalSectionScoped lock(sendCritsect_.get());
  maxPayloadLength_ = length;
  packetOverHead_ = packetOverHead;
  Trace::Add(kTraceDebugInfo, kTraceRtpRtcp, id_, "SetMaxPayloadLength to %d.",
             length);
  return 0;
}

uint16_t RTPSender::MaxPayloadLength() const { return maxPayloadLength_; }
uint16_t RTPSender::PacketOverHead() const { return packetOverHead_; }

uint16_t RTPSender::MaxDataPayloadLength() const {
  if (audioConfigured_) {
    return static_cast<uint16_t>(maxPayloadLength_ - RTPHeaderLength());
  }
  // The 2 bytes make room for the original sequence number that ReSendPacket inserts. With a
  // maximum of 1460, a 12-byte header, no parity overhead and retransmission wrapping on, 1446
  // bytes are left.
  return static_cast<uint16_t>(maxPayloadLength_ - RTPHeaderLength() -
                               video_->FECPacketOverhead() - (rtx_ ? 2 : 0));
}

// Has to agree with what BuildRTPheader writes, or MaxDataPayloadLength would promise the wrong
// room. Two included CSRCs give 12 + 8 = 20 bytes before extensions.
uint16_t RTPSender::RTPHeaderLength() const {
  uint16_t length = 12;
  if (includeCSRCs_) length = static_cast<uint16_t>(length + 4 * csrcs_);
  return static_cast<uint16_t>(length + rtpHeaderExtensionMap_.TotalLength());
}

uint32_t RTPSender::ActualSendBitrateKbit() const {
  return totalBitrate_.BitrateNow() / 1000;
}

int32_t RTPSender::RegisterPayload(const char* name, int8_t payloadType,
                                   uint32_t frequency, uint8_t channels,
                                   uint32_t rate) {
  CriticalSectionScoped lock(sendCritsect_.get());
  auto it = payloadTypeMap_.find(payloadType);
  if (it != payloadTypeMap_.end()) {
    RtpPayload& p = *it->second;
    if (audioConfigured_ && p.audio) {
      // Registering the same codec again succeeds. A rate of 0 on either side matches any rate,
      // and the new value is stored even when it is 0: 0 followed by 64000 leaves 64000. Channels
      // are not compared.
      if (NameEqualsIgnoreCase(p.name, name, 31) && p.frequency == frequency &&
          (p.rate == rate || p.rate == 0 || rate == 0)) {
        p.rate = rate;
        return 0;
      }
    } else if (!audioConfigured_ && !p.audio &&
               NameEqualsIgnoreCase(p.name, name, 31)) {
      return 0;
    }
    // The number is already taken by a different codec; it has to be deregistered before it can be
    // reused.
    return -1;
  }
  int32_t result = -1;
  RtpPayload* payload = nullptr;
  if (audioConfigured_) {
    result = audio_->RegisterAudioPayload(name, payloadType, frequency,
                                          channels, rate, payload);
  } else {
    result = video_->RegisterVideoPayload(name, payloadType, rate, payload);
  }
  // The map takes ownership of the record. If the media sender made none, no entry is added,
  // whatever the result says.
  if (payload != nullptr) payloadTypeMap_[payloadType].reset(payload);
  return result;
}

int32_t RTPSender::DeRegisterSendPayload(int8_t payloadType) {
  CriticalSectionScoped lock(sendCritsect_.get());
  if (payloadTypeMap_.erase(payloadType) == 0) return -1;
  return 0;
}

int8_t RTPSender::SendPayloadType() const { return payloadType_; }

void RTPSender::SetSendingMediaStatus(bool enabled) {
  CriticalSectionScoped lock(sendCritsect_.get());
  sendingMedia_ = enabled;
}

bool RTPSender::SendingMedia() const {
  CriticalSectionScoped lock(sendCritsect_.get());
  return sendingMedia_;
}

// Starting takes the start timestamp from the clock, unless one was forced. Stopping prepares the
// next run with a new SSRC and sequence number, so that it does not look like a continuation of
// this one; forced values are kept.
void RTPSender::SetSendingStatus(bool enabled) {
  if (enabled) {
    uint32_t frequency = 90000;
    if (audioConfigured_) {
      frequency = audio_->AudioFrequency();
      switch (frequency) {
        case 8000:
        case 12000:
        case 16000:
        case 24000:
        case 32000:
          break;
        default:
          // With any other audio frequency the start timestamp stays as it was, and the caller
          // gets no error.
          return;
      }
    }
    const uint32_t rtpTime = CurrentRtpTime(*clock_, frequency);
    SetStartTimestamp(rtpTime, false);
    return;
  }
  CriticalSectionScoped lock(sendCritsect_.get());
  if (!ssrcForced_) {
    ssrcDb_->ReturnSSRC(ssrc_);
    ssrc_ = ssrcDb_->CreateSSRC();
  }
  // A forced SSRC also keeps the sequence running, even when the sequence number itself was not
  // forced.
  if (!sequenceNumberForced_ && !ssrcForced_) {
    sequenceNumber_ = static_cast<uint16_t>(platform::CrtRandom());
  }
}

// A forced value wins for good: later calls without force are ignored, while another forced call
// replaces it.
void RTPSender::SetStartTimestamp(uint32_t timestamp, bool force) {
  CriticalSectionScoped lock(sendCritsect_.get());
  if (force) {
    startTimeStampForced_ = true;
    startTimeStamp_ = timestamp;
  } else if (!startTimeStampForced_) {
    startTimeStamp_ = timestamp;
  }
}

uint32_t RTPSender::StartTimestamp() const {
  CriticalSectionScoped lock(sendCritsect_.get());
  return startTimeStamp_;
}

void RTPSender::SetSequenceNumber(uint16_t sequenceNumber) {
  CriticalSectionScoped lock(sendCritsect_.get());
  // From now on SetSSRC and SetSendingStatus leave the sequence number alone instead of drawing a
  // random one.
  sequenceNumberForced_ = true;
  sequenceNumber_ = sequenceNumber;
}

uint16_t RTPSender::SequenceNumber() const {
  CriticalSectionScoped lock(sendCritsect_.get());
  return sequenceNumber_;
}

uint16_t RTPSender::IncrementSequenceNumber() {
  CriticalSectionScoped lock(sendCritsect_.get());
  // Hands out the current number and then advances, wrapping from 65535 to 0. The lock keeps two
  // callers from getting the same number.
  return sequenceNumber_++;
}

uint32_t RTPSender::SSRC() const {
  CriticalSectionScoped lock(sendCritsect_.get());
  return ssrc_;
}

uint32_t RTPSender::Timestamp() const {
  CriticalSectionScoped lock(sendCritsect_.get());
  return timeStamp_;
}

void RTPSender::SetSSRC(uint32_t ssrc) {
  CriticalSectionScoped lock(sendCritsect_.get());
  // Repeating the SSRC already forced changes nothing, so the sequence is not restarted. If the
  // same value was merely drawn before, the call goes on and pins it.
  if (ssrc_ == ssrc && ssrcForced_) return;
  ssrcForced_ = true;
  // The old SSRC is returned before the new one is registered, which also works when both are the
  // same value.
  ssrcDb_->ReturnSSRC(ssrc_);
  ssrcDb_->RegisterSSRC(ssrc);
  ssrc_ = ssrc;
  if (!sequenceNumberForced_) {
    sequenceNumber_ = static_cast<uint16_t>(platform::CrtRandom());
  }
}

uint32_t RTPSender::GenerateNewSSRC() {
  CriticalSectionScoped lock(sendCritsect_.get());
  // 0 tells the caller that a forced SSRC was kept and no new one was made.
  if (ssrcForced_) return 0;
  ssrcDb_->ReturnSSRC(ssrc_);
  ssrc_ = ssrcDb_->CreateSSRC();
  return ssrc_;
}

int32_t RTPSender::SetCSRCs(const uint32_t* csrcs, uint8_t count) {
  // The RTP header has 4 bits for the CSRC count, so 15 is the largest list it can describe.
  if (count > 15) return -1;
  CriticalSectionScoped lock(sendCritsect_.get());
  for (uint8_t i = 0; i < count; ++i) csrc_[i] = csrcs[i];
  csrcs_ = count;
  return 0;
}

int32_t RTPSender::CSRCs(uint32_t csrcs[15]) const {
  if (csrcs == nullptr) return -1;
  CriticalSectionScoped lock(sendCritsect_.get());
  for (uint8_t i = 0; i < csrcs_ && i < 15; ++i) csrcs[i] = csrc_[i];
  // Returns the number of entries, not a status; 0 means an empty list.
  return csrcs_;
}

void RTPSender::SetCSRCStatus(bool include) {
  CriticalSectionScoped lock(sendCritsect_.get());
  includeCSRCs_ = include;
}

void RTPSender::SetRTXStatus(bool enable, bool setSsrc, uint32_t ssrc) {
  CriticalSectionScoped lock(sendCritsect_.get());
  rtx_ = enable;
  if (enable) {
    // Retransmissions get an SSRC of their own, either the caller's or one drawn from the
    // database.
    ssrcRtx_ = setSsrc ? ssrc : ssrcDb_->CreateSSRC();
  }
}

void RTPSender::RTXStatus(bool* enable, uint32_t* ssrc) const {
  CriticalSectionScoped lock(sendCritsect_.get());
  *enable = rtx_;
  *ssrc = ssrcRtx_;
}

int32_t RTPSender::RegisterRtpHeaderExtension(RtpExtensionType type,
                                              uint8_t id) {
  CriticalSectionScoped lock(sendCritsect_.get());
  return rtpHeaderExtensionMap_.Register(type, id);
}

int32_t RTPSender::DeregisterRtpHeaderExtension(RtpExtensionType type) {
  CriticalSectionScoped lock(sendCritsect_.get());
  return rtpHeaderExtensionMap_.Deregister(type);
}

uint32_t RTPSender::TargetSendBitrateKbit() const {
  CriticalSectionScoped lock(sendCritsect_.get());
  // In kbit/s, unlike the argument of SetTargetSendBitrate, which is in bit/s.
  return targetSendBitrate_;
}

void RTPSender::SetTargetSendBitrate(uint32_t bits) {
  CriticalSectionScoped lock(sendCritsect_.get());
  // Held at the largest 16-bit kbit/s: cut to 16 bits, a rate above about
  // 65 Mbit/s would read as a low one.
  targetSendBitrate_ =
      static_cast<uint16_t>(std::min<uint32_t>(bits / 1000, 0xFFFF));
}

void RTPSender::SetTransmissionSmoothingStatus(bool enable) {
  CriticalSectionScoped lock(sendCritsect_.get());
  transmissionSmoothing_ = enable;
  // What still waits is not sent late once smoothing comes back.
  if (!enable) sendBucket_.Reset();
}

bool RTPSender::TransmissionSmoothingStatus() const {
  CriticalSectionScoped lock(sendCritsect_.get());
  return transmissionSmoothing_;
}

void RTPSender::SetStorePacketsStatus(bool enable, uint16_t numberToStore) {
  // Goes straight to the history without taking sendCritsect_.
  packetHistory_.SetStorePacketsStatus(enable, numberToStore);
}

bool RTPSender::StorePackets() const { return packetHistory_.StorePackets(); }

// Writes the one-byte-header extension block and returns its size, or 0 if there is nothing to
// write. With id 3 the element is 0x32 plus three offset bytes, the length field is one 32-bit
// word and the result is 8. The caller must hold sendCritsect_ and provide the room.
uint16_t RTPSender::BuildRTPHeaderExtension(uint8_t* out) const {
  if (rtpHeaderExtensionMap_.Size() == 0) return 0;
  uint16_t total = 0;
  for (RtpExtensionType type = rtpHeaderExtensionMap_.First();
       type != kRtpExtensionNone; type = rtpHeaderExtensionMap_.Next(type)) {
    if (type != kRtpExtensionTransmissionTimeOffset) continue;
    uint8_t id = 0;
    if (rtpHeaderExtensionMap_.GetId(type, id) != 0) continue;
    // The element goes behind the 4 bytes reserved for the block header, which is written last
    // because it needs the total. The upper half of this byte is the id, the lower half the data
    // length minus one: 2 stands for three bytes.
    out[4 + total] = static_cast<uint8_t>((id << 4) | 2);
    WriteBigEndian24(out + 5 + total,
                     static_cast<uint32_t>(transmissionTimeOffset_) & 0xFFFFFF);
    total = static_cast<uint16_t>(total + 4);
  }
  if (total == 0) return 0;
  WriteBigEndian16(out, 0xBEDE);
  WriteBigEndian16(out + 2, static_cast<uint16_t>(total / 4));
  return static_cast<uint16_t>(4 + total);
}

// Returns the header length, or -1. The buffer needs room for 12 bytes, up to 60 bytes of CSRCs
// and the extension block. With two CSRCs and an 8-byte extension the first byte becomes 0x92 and
// the length 12 + 8 + 8 = 28. One lock covers the whole build, so the number, SSRC and timestamp
// in a header belong together.
int32_t RTPSender::BuildRTPheader(uint8_t* buffer, int8_t payloadType,
                                  bool marker, uint32_t captureTimestamp,
                                  bool timestampProvided) {
  CriticalSectionScoped lock(sendCritsect_.get());
  buffer[0] = 0x80;
  buffer[1] = static_cast<uint8_t>(payloadType & 0x7F);
  if (marker) buffer[1] |= 0x80;
  // Without a capture time the timestamp moves on by one from the previous packet. With one, it is
  // counted from the start timestamp.
  timeStamp_ =
      timestampProvided ? startTimeStamp_ + captureTimestamp : timeStamp_ + 1;
  WriteBigEndian16(buffer + 2, sequenceNumber_);
  WriteBigEndian32(buffer + 4, timeStamp_);
  WriteBigEndian32(buffer + 8, ssrc_);
  int32_t length = 12;
  if (includeCSRCs_ && csrcs_ > 0) {
    if (csrcs_ > 15) return -1;
    for (uint8_t i = 0; i < csrcs_; ++i) {
      WriteBigEndian32(buffer + length, csrc_[i]);
      length += 4;
    }
    // The low four bits hold the CSRC count; the version bits above them are kept.
    buffer[0] = static_cast<uint8_t>((buffer[0] & 0xF0) | csrcs_);
  }
  // Advanced after the CSRC check, so a header refused there does not use up a number and leave a
  // gap.
  ++sequenceNumber_;
  const uint16_t extension = BuildRTPHeaderExtension(buffer + length);
  if (extension > 0) {
    // Sets the extension bit, which tells the receiver that a block follows the CSRCs. It must
    // stay clear when nothing was written.
    buffer[0] |= 0x10;
    length += extension;
  }
  return length;
}

int32_t RTPSender::CheckPayloadType(int8_t payloadType,
                                    RtpVideoCodecTypes& videoType) {
  CriticalSectionScoped lock(sendCritsect_.get());
  if (payloadType < 0) {
    Trace::Add(kTraceError, kTraceRtpRtcp, id_, "\tinvalid payloadType (%d)",
               payloadType);
    return -1;
  }
  if (audioConfigured_) {
    int8_t redPt = -1;
    audio_->RED(redPt);
    // RED is accepted without becoming payloadType_, so the codec in use and its clock stay as
    // they were.
    if (redPt == payloadType) return 0;
  }
  if (payloadType_ == payloadType) {
    if (!audioConfigured_) videoType = video_->VideoCodecType();
    return 0;
  }
  auto it = payloadTypeMap_.find(payloadType);
  if (it == payloadTypeMap_.end()) {
    Trace::Add(kTraceError, kTraceRtpRtcp, id_,
               "\tpayloadType:%d not registered", payloadType);
    return -1;
  }
  // Switching to another registered type also switches what depends on it: the clock frequency for
  // audio, or the codec type and maximum bitrate for video.
  payloadType_ = payloadType;
  const RtpPayload& p = *it->second;
  if (p.audio && audioConfigured_) {
    // The RTP clock of G.722 runs at 8000 Hz although the codec samples at 16000 Hz.
    const uint32_t frequency =
        std::strcmp(p.name, "g722") == 0 ? 8000 : p.frequency;
    // Comfort noise does not change the clock, so a pause in speech does not restart the
    // timestamps. For other types a new frequency means a new start timestamp in that unit, unless
    // it was forced.
    if (frequency != audio_->AudioFrequency() &&
        !NameEqualsIgnoreCase(p.name, "cn", 3)) {
      audio_->SetAudioFrequency(frequency);
      const uint32_t rtpTime = CurrentRtpTime(*clock_, frequency);
      if (!startTimeStampForced_) startTimeStamp_ = rtpTime;
    }
  } else if (!p.audio && !audioConfigured_) {
    video_->SetVideoCodecType(p.videoCodecType);
    videoType = p.videoCodecType;
    video_->SetMaxConfiguredBitrateVideo(p.maxRate);
  }
  return 0;
}

int32_t RTPSender::SendOutgoingData(FrameType frameType, int8_t payloadType,
                                    uint32_t captureTimestamp,
                                    const uint8_t* payload, uint32_t size,
                                    const RTPFragmentationHeader* fragmentation,
                                    const RtpVideoHeaderVp8* videoHeader) {
  {
    CriticalSectionScoped lock(sendCritsect_.get());
    // While media sending is off the frame is dropped and reported as success.
    if (!sendingMedia_) return 0;
  }
  RtpVideoCodecTypes videoType = kRtpNoVideo;
  if (CheckPayloadType(payloadType, videoType) != 0) {
    Trace::Add(kTraceError, kTraceRtpRtcp, id_,
               "%s invalid argument failed to find payloadType:%d",
               "morva::RTPSender::SendOutgoingData", payloadType);
    return -1;
  }
  if (audioConfigured_) {
    return audio_->SendAudio(frameType, payloadType, captureTimestamp, payload,
                             size, fragmentation);
  }
  // An empty video frame carries no media; it asks for padding that fills the gap between the
  // current and the target bitrate.
  if (frameType == kFrameEmpty) {
    const uint32_t current = totalBitrate_.BitrateNow();
    uint16_t targetKbit;
    {
      CriticalSectionScoped lock(sendCritsect_.get());
      targetKbit = targetSendBitrate_;
    }
    // Computed in signed 64 bits, so a current rate above the target gives a negative value, which
    // ends here, and not a huge unsigned one.
    const int64_t difference = int64_t{targetKbit} * 1000 - current;
    if (difference <= 0) return 0;
    // With a target of 300 kbit/s and nothing sent yet this gives 300000 / 240 = 1250 bytes. At a
    // current 100 kbit/s the gap is 200000 / 8 = 25000 bytes, held to 300 * 25 = 7500, which is
    // 200 ms at the target rate.
    int64_t bytes = current == 0
                        ? difference / 240
                        : std::min<int64_t>(difference / 8, targetKbit * 25);
    return SendPadData(payloadType, captureTimestamp,
                       static_cast<int32_t>(bytes));
  }
  return video_->SendVideo(videoType, frameType, payloadType, captureTimestamp,
                           payload, size, fragmentation, videoHeader);
}

// Sends packets made of padding alone until the requested bytes are covered. 500 bytes become
// packets with 224, 224 and 64 bytes of padding. The result is -1 only if a header cannot be built
// or fit, or if a send fails with more than 31 bytes still to go.
int32_t RTPSender::SendPadData(int8_t payloadType, uint32_t captureTimestamp,
                               int32_t bytes) {
  if (!SendingMedia()) return 0;
  constexpr int32_t kMaxPadding = 224;
  while (bytes > 0) {
    int32_t padding = kMaxPadding;
    // Rounds to the nearest multiple of 32: 100 gives 96 and 223 gives 224. Below 16 it gives 0,
    // which ends the loop.
    if (bytes < kMaxPadding) padding = ((bytes + 16) >> 5) << 5;
    if (padding == 0) break;
    uint8_t buffer[kBufferSize];
    const int32_t header =
        BuildRTPheader(buffer, payloadType, false, captureTimestamp, true);
    if (header <= 0 || header + padding > kBufferSize) return -1;
    // The padding bit makes the receiver read the last byte as the number of padding bytes to
    // strip, itself included. That count has to fit in one byte, as 224 does.
    buffer[0] |= 0x20;
    for (int32_t i = 0; i + 4 <= padding; i += 4) {
      // Draws of 15 bits, shifted by 17, 2 and 0, together reach all 32 bits. The casts come first
      // so that the shifts are done on unsigned values.
      const uint32_t word =
          (static_cast<uint32_t>(platform::CrtRandom()) << 17) ^
          (static_cast<uint32_t>(platform::CrtRandom()) << 2) ^
          static_cast<uint32_t>(platform::CrtRandom());
      WriteBigEndian32(buffer + header + i, word);
    }
    buffer[header + padding - 1] = static_cast<uint8_t>(padding);
    // Marked kDontRetransmit, so ReSendPacket skips padding when a NACK asks for it.
    if (SendToNetwork(buffer, static_cast<uint16_t>(padding),
                      static_cast<uint16_t>(header), kDontRetransmit) != 0) {
      break;
    }
    bytes -= kMaxPadding;
  }
  return bytes > 31 ? -1 : 0;
}

int RTPSender::SendOnTransport(const uint8_t* buffer, uint16_t length) {
  CriticalSectionScoped lock(transportCritsect_.get());
  // A missing transport gives 0, which SendToNetwork and ReSendPacket treat as a failed send, just
  // like a negative result.
  if (transport_ == nullptr) return 0;
  return transport_->SendPacket(id_, buffer, length);
}

void RTPSender::UpdateStatistics(uint16_t length, uint16_t headerLength) {
  CriticalSectionScoped lock(sendCritsect_.get());
  totalBitrate_.Update(length);
  ++packetsSent_;
  // The bitrate includes headers, the payload counter does not: a packet of 1212 bytes with a
  // 12-byte header adds 1212 and 1200. The test keeps the unsigned difference from wrapping.
  if (length > headerLength) payloadBytesSent_ += length - headerLength;
}

int32_t RTPSender::SendToNetwork(uint8_t* buffer, uint16_t payloadLength,
                                 uint16_t rtpHeaderLength,
                                 StorageType storage) {
  const uint16_t length =
      static_cast<uint16_t>(payloadLength + rtpHeaderLength);
  // Storing comes first because both pacing and NACK replies read the packet back from the
  // history. If it cannot be stored, it is not sent.
  if (packetHistory_.PutRTPPacket(buffer, length, maxPayloadLength_, storage) !=
      0) {
    return -1;
  }
  if (TransmissionSmoothingStatus()) {
    // Only the sequence number, read from bytes 2 and 3, and the size wait here. The packet is
    // counted in the statistics when it really leaves, so 0 from this path means queued.
    sendBucket_.Fill(ReadBigEndian16(buffer + 2), length);
    return 0;
  }
  if (SendOnTransport(buffer, length) <= 0) return -1;
  UpdateStatistics(length, rtpHeaderLength);
  return 0;
}

void RTPSender::UpdateTransmissionTimeOffset(uint8_t* buffer, uint16_t length,
                                             const RtpHeaderInfo& header,
                                             int32_t timeDiffMs) const {
  const char* problem = nullptr;
  CriticalSectionScoped lock(sendCritsect_.get());
  const int32_t offset =
      rtpHeaderExtensionMap_.OffsetOf(kRtpExtensionTransmissionTimeOffset);
  const int blockStart = 12 + 4 * header.numCsrcs;
  uint8_t id = 0;
  if (offset < 0) {
    problem = "Failed to update transmission time offset, not registered.";
  } else if (length < blockStart + offset + 4) {
    problem = "Failed to update transmission time offset, invalid length.";
  } else if (ReadBigEndian16(buffer + blockStart) != 0xBEDE) {
    problem =
        "Failed to update transmission time offset, hdr extension not found.";
  } else if (rtpHeaderExtensionMap_.GetId(kRtpExtensionTransmissionTimeOffset,
                                          id) != 0) {
    problem = "Failed to update transmission time offset, no id.";
  } else if (buffer[blockStart + offset] != ((id << 4) | 2)) {
    problem = "Failed to update transmission time offset.";
  }
  if (problem != nullptr) {
    Trace::Add(kTraceStream, kTraceRtpRtcp, id_, "%s", problem);
    return;
  }
  // 90 ticks per millisecond is the 90 kHz clock. A wait of 20 ms is written as 1800, or 0x000708;
  // the mask cuts the value to its 24 bits.
  WriteBigEndian24(buffer + blockStart + offset + 1,
                   static_cast<uint32_t>(timeDiffMs * 90) & 0xFFFFFF);
}

// Meant to be called regularly while smoothing is on. The time since the last call and the target
// bitrate set how much may leave now, and what does not fit waits for a later call.
void RTPSender::ProcessSendToNetwork() {
  if (!TransmissionSmoothingStatus()) return;
  const uint32_t now = clock_->NowMs();
  uint16_t targetKbit;
  {
    CriticalSectionScoped lock(sendCritsect_.get());
    targetKbit = targetSendBitrate_;
  }
  // The unsigned subtraction also gives the right interval when the millisecond counter wraps
  // around.
  sendBucket_.UpdateBytesPerInterval(now - timeLastSendToNetworkUpdate_,
                                     targetKbit);
  timeLastSendToNetworkUpdate_ = now;
  while (!sendBucket_.Empty()) {
    const int32_t seq = sendBucket_.GetNextPacket();
    if (seq < 0) break;
    uint8_t buffer[kBufferSize];
    uint16_t length = kBufferSize;
    uint32_t storedTime = 0;
    StorageType type = kDontStore;
    // The 0 asks for no minimum resend time, as this is the packet's first transmission. If it is
    // no longer in the history, this round ends.
    if (!packetHistory_.GetRTPPacket(static_cast<uint16_t>(seq), 0, buffer,
                                     &length, &storedTime, &type) ||
        length == 0) {
      break;
    }
    RtpHeaderInfo header;
    RtpExtensionRegistry registry;
    {
      CriticalSectionScoped lock(sendCritsect_.get());
      // A copy taken under the lock lets the parser work without it while extensions may be
      // registered or removed.
      rtpHeaderExtensionMap_.CopyTo(registry);
    }
    if (!RtpHeaderParser(buffer, length).Parse(header, &registry)) continue;
    // The time spent waiting goes into the header, so a receiver can tell pacing delay from
    // network delay.
    UpdateTransmissionTimeOffset(buffer, length, header,
                                 static_cast<int32_t>(now - storedTime));
    if (SendOnTransport(buffer, length) > 0) {
      UpdateStatistics(length, header.headerLength);
    }
  }
}

// Tells whether another NACK reply fits the target bitrate, judged by the bytes resent in the last
// second. kbit/s times ms gives bits: at 300 kbit/s, 30000 bytes are 240000 bits, below 300000, so
// it passes; 40000 bytes do not. A target of 0 means no limit. The caller must hold sendCritsect_.
bool RTPSender::ProcessNACKBitRate(uint32_t now) {
  if (targetSendBitrate_ == 0) return true;
  int64_t byteCount = 0;
  int num = 0;
  for (; num < kNackWindow; ++num) {
    // Entries are stored newest first, so the first one that is too old ends the sum.
    if (now - nackByteCountTimes_[num] > 1000) break;
    byteCount += nackByteCount_[num];
  }
  int64_t interval = 1000;
  if (num == kNackWindow) {
    // A full window may cover less than a second, so the limit is scaled to the age of its oldest
    // entry. At 400 ms and 300 kbit/s it is 120000 bits, or 15000 bytes.
    interval = static_cast<int32_t>(now - nackByteCountTimes_[kNackWindow - 1]);
    if (interval < 0) interval = 1000;
  }
  return byteCount * 8 < int64_t{targetSendBitrate_} * interval;
}

// Adds an entry at the front and pushes the others back, dropping the oldest; ProcessNACKBitRate
// depends on this order. A time of 0 in the first slot marks an empty list, which needs no
// shifting. The caller must hold sendCritsect_.
void RTPSender::UpdateNACKBitRate(uint32_t bytes, uint32_t now) {
  if (bytes == 0) return;
  nackBitrate_.Update(bytes);
  if (nackByteCountTimes_[0] != 0) {
    for (int i = kNackWindow - 1; i > 0; --i) {
      nackByteCount_[i] = nackByteCount_[i - 1];
      nackByteCountTimes_[i] = nackByteCountTimes_[i - 1];
    }
  }
  nackByteCount_[0] = static_cast<int32_t>(bytes);
  nackByteCountTimes_[0] = now;
}

// Returns the bytes sent, 0 when the packet is skipped and -1 when the transport fails.
// OnReceivedNACK relies on the difference: it goes on after 0 and stops after -1.
int32_t RTPSender::ReSendPacket(uint16_t sequenceNumber,
                                uint32_t minResendTimeMs) {
  uint8_t buffer[kBufferSize];
  uint16_t length = kBufferSize;
  uint32_t storedTime = 0;
  StorageType type = kDontStore;
  if (!packetHistory_.GetRTPPacket(sequenceNumber, minResendTimeMs, buffer,
                                   &length, &storedTime, &type)) {
    return 0;
  }
  if (length == 0 || type == kDontRetransmit) return 0;
  uint8_t rtxBuffer[kBufferSize];
  const uint8_t* out = buffer;
  {
    CriticalSectionScoped lock(sendCritsect_.get());
    if (rtx_) {
      RtpHeaderInfo header;
      if (!RtpHeaderParser(buffer, length).Parse(header, nullptr) ||
          header.headerLength > length) {
        return 0;
      }
      // The rewrap grows the packet by the original sequence number. A
      // packet with no room for it is not resent: the wrapper would write
      // two bytes past the buffer's end.
      if (length + 2 > kBufferSize) {
        Trace::Add(kTraceWarning, kTraceRtpRtcp, id_,
                   "Packet %u too long for a retransmission wrapper",
                   sequenceNumber);
        return 0;
      }
      std::memcpy(rtxBuffer, buffer, header.headerLength);
      // The wrapped packet has its own numbering and SSRC, and the original sequence number stands
      // between header and payload. A 1012-byte packet with a 12-byte header becomes 12 + 2 + 1000
      // = 1014 bytes. The counter moves on after the checks above, so skipped packets leave no
      // gap.
      WriteBigEndian16(rtxBuffer + 2, sequenceNumberRtx_++);
      WriteBigEndian32(rtxBuffer + 8, ssrcRtx_);
      WriteBigEndian16(rtxBuffer + header.headerLength, header.sequenceNumber);
      std::memcpy(rtxBuffer + header.headerLength + 2,
                  buffer + header.headerLength, length - header.headerLength);
      length = static_cast<uint16_t>(length + 2);
      out = rtxBuffer;
    }
  }
  const int sent = SendOnTransport(out, length);
  if (sent <= 0) {
    Trace::Add(kTraceWarning, kTraceRtpRtcp, id_,
               "Transport failed to resend packet_id %u", sequenceNumber);
    return -1;
  }
  {
    CriticalSectionScoped lock(sendCritsect_.get());
    // Resent bytes count towards the bitrate and the packet counter but not payloadBytesSent_,
    // since they are no new payload.
    totalBitrate_.Update(length);
    ++packetsSent_;
  }
  // Noted after a successful send, so a failed attempt is not recorded as a resend.
  packetHistory_.UpdateResendTime(sequenceNumber);
  return length;
}

void RTPSender::OnReceivedNACK(uint16_t count, const uint16_t* sequenceNumbers,
                               uint16_t avgRttMs) {
  const uint32_t now = clock_->NowMs();
  uint16_t targetKbit;
  {
    CriticalSectionScoped lock(sendCritsect_.get());
    targetKbit = targetSendBitrate_;
    if (!ProcessNACKBitRate(now)) {
      Trace::Add(kTraceStream, kTraceRtpRtcp, id_,
                 "NACK bitrate reached. Skip sending NACK response. Target %d",
                 targetKbit);
      return;
    }
  }
  uint32_t bytesReSent = 0;
  for (uint16_t i = 0; i < count; ++i) {
    // The round-trip time plus 5 ms is passed as the minimum resend time, because an earlier copy
    // may still be on its way. An average of 100 ms gives 105.
    const int32_t bytes = ReSendPacket(sequenceNumbers[i], 5 + avgRttMs);
    if (bytes > 0) {
      bytesReSent += static_cast<uint32_t>(bytes);
    } else if (bytes == 0) {
      continue;
    } else {
      Trace::Add(kTraceWarning, kTraceRtpRtcp, id_,
                 "Failed resending RTP packet %d, Discard rest of packets",
                 sequenceNumbers[i]);
      break;
    }
    // One NACK may trigger about what the target rate carries in a round trip: 300 kbit/s and 100
    // ms give 3750 bytes. The test follows the send, so the last packet may exceed it. If either
    // value is 0, this limit does not apply.
    if (targetKbit != 0 && avgRttMs != 0 &&
        bytesReSent > uint32_t{targetKbit} * avgRttMs / 8) {
      break;
    }
  }
  if (bytesReSent > 0) {
    CriticalSectionScoped lock(sendCritsect_.get());
    // The whole NACK is recorded as one entry, which the next call to ProcessNACKBitRate counts.
    UpdateNACKBitRate(bytesReSent, now);
  }
}

void RTPSender::ProcessBitrate() {
  CriticalSectionScoped lock(sendCritsect_.get());
  totalBitrate_.Process();
  nackBitrate_.Process();
  if (video_) video_->ProcessBitrate();
}

uint32_t RTPSender::PacketCountSent() const {
  CriticalSectionScoped lock(sendCritsect_.get());
  return packetsSent_;
}

// Clears the packet and payload counters only; the bitrate estimates go on.
void RTPSender::ResetDataCounters() {
  CriticalSectionScoped lock(sendCritsect_.get());
  packetsSent_ = 0;
  payloadBytesSent_ = 0;
}

uint32_t RTPSender::ByteCountSent() const {
  CriticalSectionScoped lock(sendCritsect_.get());
  return payloadBytesSent_;
}

uint32_t RTPSender::BitrateNow() const { return totalBitrate_.BitrateNow(); }
uint32_t RTPSender::BitrateLast() const { return totalBitrate_.BitrateLast(); }
uint32_t RTPSender::SendPayloadFrequency() const {
  // 0 for a video sender, which has no audio clock to report.
  return audio_ ? audio_->AudioFrequency() : 0;
}
uint32_t RTPSender::VideoBitrateSent() const {
  return video_ ? video_->VideoBitrateSent() : 0;
}
uint32_t RTPSender::FecOverheadRate() const {
  return video_ ? video_->FecOverheadRate() : 0;
}
uint32_t RTPSender::NackOverheadRate() const {
  return nackBitrate_.BitrateLast();
}

int32_t RTPSender::SendTelephoneEvent(uint8_t key, uint16_t timeMs,
                                      uint8_t level) {
  // This and the audio calls below return -1 on a video sender, as audio_ exists only when the
  // sender was built for audio.
  return audio_ ? audio_->SendTelephoneEvent(key, timeMs, level) : -1;
}
bool RTPSender::SendTelephoneEventActive(int8_t& key) const {
  if (!audio_) {
    // Set explicitly so that the caller does not read an old key after false.
    key = -1;
    return false;
  }
  return audio_->SendTelephoneEventActive(key);
}
int32_t RTPSender::SetAudioPacketSize(uint16_t packetSizeSamples) {
  return audio_ ? audio_->SetAudioPacketSize(packetSizeSamples) : -1;
}
int32_t RTPSender::SetAudioLevelIndicationStatus(bool enable, uint8_t id) {
  return audio_ ? audio_->SetAudioLevelIndicationStatus(enable, id) : -1;
}
int32_t RTPSender::AudioLevelIndicationStatus(bool& enable, uint8_t& id) const {
  // When this returns -1 on a video sender, both references keep the caller's values.
  return audio_ ? audio_->AudioLevelIndicationStatus(enable, id) : -1;
}
int32_t RTPSender::SetAudioLevel(uint8_t levelDBov) {
  return audio_ ? audio_->SetAudioLevel(levelDBov) : -1;
}
int32_t RTPSender::SetRED(int8_t payloadType) {
  return audio_ ? audio_->SetRED(payloadType) : -1;
}
int32_t RTPSender::RED(int8_t& payloadType) const {
  return audio_ ? audio_->RED(payloadType) : -1;
}
int32_t RTPSender::RegisterAudioCallback(RtpAudioFeedback* feedback) {
  return audio_ ? audio_->RegisterAudioCallback(feedback) : -1;
}

int32_t RTPSender::SetGenericFECStatus(bool enable, uint8_t redPayloadType,
                                       uint8_t fecPayloadType) {
  // The video calls mirror the audio ones: on an audio sender the status functions return -1, and
  // those that return a rate give 0.
  return video_ ? video_->SetGenericFECStatus(enable, redPayloadType,
                                              fecPayloadType)
                : -1;
}
int32_t RTPSender::GenericFECStatus(bool& enable, uint8_t& redPayloadType,
                                    uint8_t& fecPayloadType) const {
  return video_
             ? video_->GenericFECStatus(enable, redPayloadType, fecPayloadType)
             : -1;
}
int32_t RTPSender::SetFecParameters(const FecProtectionParams* deltaParams,
                                    const FecProtectionParams* keyParams) {
  return video_ ? video_->SetFecParameters(deltaParams, keyParams) : -1;
}
int32_t RTPSender::SetSelectiveRetransmissions(uint8_t settings) {
  return video_ ? video_->SetSelectiveRetransmissions(settings) : -1;
}
int32_t RTPSender::SelectiveRetransmissions() const {
  return video_ ? video_->SelectiveRetransmissions() : -1;
}
uint32_t RTPSender::MaxConfiguredBitrateVideo() const {
  return video_ ? video_->MaxConfiguredBitrateVideo() : 0;
}
RtpVideoCodecTypes RTPSender::VideoCodecType() const {
  // An audio sender has no video codec, and kRtpNoVideo says so without an error code.
  return video_ ? video_->VideoCodecType() : kRtpNoVideo;
}

}  // namespace morva
