/*
 * Receives the RTP packets of one audio or video stream, follows its SSRC, CSRCs and payload type,
 * passes payloads to a voice or video parser and keeps reception statistics. IncomingRTPPacket
 * drives this: header adjustment and filter, then CheckSSRCChanged, CheckPayloadChanged and
 * CheckCSRC, then the parser, and UpdateStatistics once parsing has succeeded. Payload types must
 * be registered beforehand, as a type that is not found stops the packet. critsect_ guards stream
 * state and callbackCritsect_ the callback pointers; the first is released before the second is
 * taken. Statistics turns the counters into loss and jitter reports, and a report made with reset
 * starts a new interval.
 */
#include "morva/rtp_rtcp/rtpreceiver.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "morva/rtp_rtcp/rtpclock.h"
#include "morva/rtp_rtcp/rtpreceivervideo.h"
#include "morva/rtp_rtcp/rtpreceivervoice.h"
#include "morva/rtp_rtcp/rtputility.h"
#include "morva/system/trace.h"

namespace morva {

RTPReceiver::RTPReceiver(int32_t id, bool audio, RtpClock* clock,
                         RtpReceiverModule* module)
    : id_(id),
      audio_(audio),
      clock_(clock),
      module_(module),
      bitrate_(clock),
      callbackCritsect_(CriticalSectionWrapper::CreateCriticalSection()),
      critsect_(CriticalSectionWrapper::CreateCriticalSection()) {
  // Exactly one parser is created, so the other pointer stays null. Methods that delegate to a
  // parser test the pointer or audio_ first.
  if (audio) {
    voice_ = std::make_unique<RTPReceiverVoice>(id, this);
  } else {
    video_ = std::make_unique<RTPReceiverVideo>(id, this, module);
  }
  Trace::Add(kTraceMemory, kTraceRtpRtcp, id, "%s created",
             "morva::RTPReceiver::RTPReceiver");
}

// CSRCs still listed are reported as removed, so the observer sees a matching removal for
// contributors it was told about. This has to happen while cbRtpFeedback_ and the list still
// exist.
RTPReceiver::~RTPReceiver() {
  {
    CriticalSectionScoped lock(callbackCritsect_.get());
    if (cbRtpFeedback_ != nullptr) {
      for (uint8_t i = 0; i < numCSRCs_; ++i) {
        cbRtpFeedback_->OnIncomingCSRCChanged(id_, currentRemoteCSRC_[i],
                                              false);
      }
    }
  }
  payloadTypeMap_.clear();
  Trace::Add(kTraceMemory, kTraceRtpRtcp, id_, "%s deleted",
             "morva::RTPReceiver::~RTPReceiver");
}

// Feedback calls run with callbackCritsect_ held, so a change made here waits for a call in
// progress on another thread. Once it returns, the former object gets no further calls from this
// receiver; null switches feedback off.
void RTPReceiver::RegisterIncomingRTPCallback(RtpFeedback* feedback) {
  CriticalSectionScoped lock(callbackCritsect_.get());
  cbRtpFeedback_ = feedback;
}

void RTPReceiver::RegisterIncomingDataCallback(RtpData* data) {
  CriticalSectionScoped lock(callbackCritsect_.get());
  cbRtpData_ = data;
}

// Has no effect on a video receiver, which has no voice parser.
void RTPReceiver::RegisterTelephoneEventObserver(
    RtpTelephoneEventObserver* observer) {
  if (voice_) voice_->RegisterObserver(observer);
}

int32_t RTPReceiver::RegisterRtpHeaderExtension(RtpExtensionType type,
                                                uint8_t id) {
  CriticalSectionScoped lock(critsect_.get());
  return rtpHeaderExtensionMap_.Register(type, id);
}

int32_t RTPReceiver::DeregisterRtpHeaderExtension(RtpExtensionType type) {
  CriticalSectionScoped lock(critsect_.get());
  return rtpHeaderExtensionMap_.Deregister(type);
}

// Copies under the lock, so the caller can use the result without holding critsect_ while
// extensions are registered or removed.
void RTPReceiver::GetHeaderExtensionMapCopy(RtpExtensionRegistry& out) const {
  CriticalSectionScoped lock(critsect_.get());
  rtpHeaderExtensionMap_.CopyTo(out);
}

// The lengths are compared first so that a name which is only the beginning of a longer one does
// not match it.
static bool RtpReceiverSameName(const char* a, const char* b) {
  return std::strlen(a) == std::strlen(b) &&
         NameEqualsIgnoreCase(a, b, std::strlen(a));
}

// Adds a payload type to the map, or updates a compatible entry under the same number. Returns -1
// for a number out of range, a number taken by a different payload, or a parser that supplies no
// payload.
int32_t RTPReceiver::RegisterReceivePayload(const char* name,
                                            int8_t payloadType,
                                            uint32_t frequency,
                                            uint8_t channels, uint32_t rate) {
  // With the marker bit set, the second RTP header byte is 128 plus the payload type. So 64 gives
  // 192 and 72 to 79 give 200 to 207, values used as RTCP packet types, and the two protocols
  // could not be told apart on a shared port.
  if (payloadType == 64 || (payloadType >= 72 && payloadType <= 79)) {
    Trace::Add(kTraceError, kTraceRtpRtcp, id_, "%s invalid payloadtype:%d",
               "morva::RTPReceiver::RegisterReceivePayload", payloadType);
    return -1;
  }
  // Negative values are kept free because -1 marks "no payload type received" in
  // lastReceivedPayloadType_.
  if (payloadType < 0) return -1;
  CriticalSectionScoped lock(critsect_.get());
  auto it = payloadTypeMap_.find(payloadType);
  if (it != payloadTypeMap_.end()) {
    RtpPayload& p = *it->second;
    if (RtpReceiverSameName(p.name, name)) {
      // A rate of 0 on either side matches any rate. An entry stored with 64000 therefore accepts
      // a repeat with 0, and 0 is what it holds afterwards.
      if (audio_ && p.audio && p.frequency == frequency &&
          p.channels == channels &&
          (p.rate == rate || p.rate == 0 || rate == 0)) {
        p.rate = rate;
        return 0;
      }
      // For video the name alone decides; a repeated registration just updates the maximum rate.
      if (!audio_ && !p.audio) {
        p.maxRate = rate;
        return 0;
      }
    }
    Trace::Add(kTraceError, kTraceRtpRtcp, id_,
               "%s invalid argument payloadType:%d already registered",
               "morva::RTPReceiver::RegisterReceivePayload", payloadType);
    return -1;
  }
  // An audio format registered under a new number replaces its entry under the former one, so that
  // a format is not listed twice.
  if (audio_) {
    for (auto i = payloadTypeMap_.begin(); i != payloadTypeMap_.end(); ++i) {
      const RtpPayload& p = *i->second;
      if (!RtpReceiverSameName(p.name, name)) continue;
      if ((p.audio && p.frequency == frequency && p.channels == channels &&
           (p.rate == rate || p.rate == 0 || rate == 0)) ||
          (!p.audio && NameEqualsIgnoreCase(name, "red", 3))) {
        // Erasing invalidates the iterator, so the loop has to stop here.
        payloadTypeMap_.erase(i);
        break;
      }
    }
  }
  RtpPayload* payload = nullptr;
  // RED is a wrapper around other payloads, not a codec, so its entry is built here without asking
  // a parser. redPayloadType_ lets CheckPayloadChanged recognise it and look inside.
  if (NameEqualsIgnoreCase(name, "red", 3)) {
    redPayloadType_ = payloadType;
    payload = new RtpPayload;
    CopyPayloadName(payload->name, name);
  } else if (audio_) {
    payload = voice_->RegisterReceiveAudioPayload(name, payloadType, frequency,
                                                  channels, rate);
  } else {
    payload = video_->RegisterReceiveVideoPayload(name, payloadType, rate);
  }
  if (payload == nullptr) {
    Trace::Add(kTraceError, kTraceRtpRtcp, id_, "%s filed to register payload",
               "morva::RTPReceiver::RegisterReceivePayload");
    return -1;
  }
  // The map takes ownership of the payload and frees it when the entry is erased or replaced.
  payloadTypeMap_[payloadType].reset(payload);
  // Forgetting the last types makes the next packet miss the shortcut in CheckPayloadChanged, so
  // it is looked up in the new map and the decoder is set up again.
  lastReceivedPayloadType_ = -1;
  lastReceivedMediaPayloadType_ = -1;
  return 0;
}

int32_t RTPReceiver::DeRegisterReceivePayload(int8_t payloadType) {
  CriticalSectionScoped lock(critsect_.get());
  if (payloadTypeMap_.erase(payloadType) == 0) {
    Trace::Add(kTraceError, kTraceRtpRtcp, id_,
               "%s failed to find payloadType:%d",
               "morva::RTPReceiver::DeRegisterReceivePayload", payloadType);
    return -1;
  }
  return 0;
}

// Reverse lookup from format to number; the first match in map order is returned. Video entries
// match by name alone, audio entries also need equal frequency and channels. A requested rate of 0
// accepts any stored rate, but a stored 0 does not match a nonzero request.
int32_t RTPReceiver::ReceivePayloadType(const char* name, uint32_t frequency,
                                        uint8_t channels, uint32_t rate,
                                        int8_t* payloadType) const {
  if (payloadType == nullptr) {
    Trace::Add(kTraceError, kTraceRtpRtcp, id_, "%s invalid argument",
               "morva::RTPReceiver::ReceivePayloadType");
    return -1;
  }
  CriticalSectionScoped lock(critsect_.get());
  for (const auto& [type, p] : payloadTypeMap_) {
    if (!RtpReceiverSameName(p->name, name)) continue;
    if (p->audio) {
      if (p->frequency != frequency || p->channels != channels) continue;
      if (rate != 0 && p->rate != rate) continue;
    }
    *payloadType = type;
    return 0;
  }
  return -1;
}

// Hands out a copy, which stays valid if the entry is later removed.
bool RTPReceiver::PayloadTypeToPayload(int8_t payloadType,
                                       RtpPayload& payload) const {
  CriticalSectionScoped lock(critsect_.get());
  auto it = payloadTypeMap_.find(payloadType);
  if (it == payloadTypeMap_.end()) return false;
  payload = *it->second;
  return true;
}

int8_t RTPReceiver::LastReceivedPayloadType() const {
  CriticalSectionScoped lock(critsect_.get());
  return lastReceivedPayloadType_;
}

int8_t RTPReceiver::REDPayloadType() const {
  CriticalSectionScoped lock(critsect_.get());
  return redPayloadType_;
}

void RTPReceiver::SetSSRCFilter(bool enable, uint32_t ssrc) {
  CriticalSectionScoped lock(critsect_.get());
  useSSRCFilter_ = enable;
  ssrcFilter_ = enable ? ssrc : 0;
}

int32_t RTPReceiver::SSRCFilter(uint32_t& ssrc) const {
  CriticalSectionScoped lock(critsect_.get());
  if (!useSSRCFilter_) {
    Trace::Add(kTraceWarning, kTraceRtpRtcp, id_, "%s invalid state",
               "morva::RTPReceiver::SSRCFilter");
    return -1;
  }
  ssrc = ssrcFilter_;
  return 0;
}

uint32_t RTPReceiver::SSRC() const {
  CriticalSectionScoped lock(critsect_.get());
  return ssrc_;
}

// The caller's array needs room for 15 entries, the most an RTP header can carry. Only the first
// entries, as many as the returned count, are written.
int32_t RTPReceiver::CSRCs(uint32_t csrcs[15]) const {
  CriticalSectionScoped lock(critsect_.get());
  for (uint8_t i = 0; i < numCSRCs_; ++i) csrcs[i] = currentRemoteCSRC_[i];
  return numCSRCs_;
}

// RTP clock rate in ticks per second: the voice parser's current frequency for audio, a fixed
// 90000 for video. It takes no lock itself and is also called with critsect_ held.
uint32_t RTPReceiver::RtpRate() const {
  return audio_ ? voice_->AudioFrequency() : 90000;
}

// Extrapolates the sender's clock from the last packet. With a last time stamp of 160000, an
// arrival at local RTP time 8000 and a present local time of 8400, the result is 160400. The
// unsigned arithmetic stays right when either clock wraps. Fails until a packet has been counted
// since the last reset.
int32_t RTPReceiver::EstimatedRemoteTimeStamp(uint32_t& timestamp) const {
  CriticalSectionScoped lock(critsect_.get());
  if (!localTimeSet_) {
    Trace::Add(kTraceWarning, kTraceRtpRtcp, id_, "%s invalid state",
               "morva::RTPReceiver::EstimatedRemoteTimeStamp");
    return -1;
  }
  timestamp = lastReceivedTimestamp_ + CurrentRtpTime(*clock_, RtpRate()) -
              localTimeLastReceivedTimestamp_;
  return 0;
}

uint32_t RTPReceiver::TimeStamp() const {
  CriticalSectionScoped lock(critsect_.get());
  return lastReceivedTimestamp_;
}

uint16_t RTPReceiver::SequenceNumber() const {
  CriticalSectionScoped lock(critsect_.get());
  return lastReceivedSequenceNumber_;
}

// Statistics reads this value: 0 means no NACK, and then packets classed as old count as received.
void RTPReceiver::SetNACKStatus(int method) {
  CriticalSectionScoped lock(critsect_.get());
  nackMethod_ = method;
}

// Packets arriving on this SSRC are turned back into packets of the main stream by
// IncomingRTPPacket while enable is set.
void RTPReceiver::SetRTXStatus(bool enable, uint32_t ssrc) {
  CriticalSectionScoped lock(critsect_.get());
  rtx_ = enable;
  ssrcRtx_ = ssrc;
}

void RTPReceiver::RTXStatus(bool* enable, uint32_t* ssrc) const {
  CriticalSectionScoped lock(critsect_.get());
  *enable = rtx_;
  *ssrc = ssrcRtx_;
}

void RTPReceiver::SetPacketTimeout(uint32_t timeoutMs) {
  CriticalSectionScoped lock(critsect_.get());
  packetTimeOutMs_ = timeoutMs;
}

void RTPReceiver::PacketTimeout() {
  bool timedOut = false;
  {
    CriticalSectionScoped lock(critsect_.get());
    // 0 stands for "disabled" in the timeout and for "nothing received" in the receive time, so
    // neither may be compared as a real duration.
    if (packetTimeOutMs_ == 0 || lastReceiveTime_ == 0) return;
    if (clock_->NowMs() - lastReceiveTime_ > packetTimeOutMs_) {
      // Clearing the time makes the timeout fire once per silence rather than on each call. It
      // also makes IncomingRTPPacket treat the next packet as a first one, and the cleared types
      // force a new decoder setup.
      lastReceiveTime_ = 0;
      lastReceivedPayloadType_ = -1;
      lastReceivedMediaPayloadType_ = -1;
      timedOut = true;
    }
  }
  if (!timedOut) return;
  // The observer is called after critsect_ has been released, so it can query this receiver
  // without blocking on that lock.
  CriticalSectionScoped lock(callbackCritsect_.get());
  if (cbRtpFeedback_ != nullptr) cbRtpFeedback_->OnPacketTimeout(id_);
}

// Reports alive while less than 1000 ms have passed since the last packet. After that an audio
// stream whose last payload was under 10 bytes counts as kRtpNoRtp, provided RTCP is still
// arriving; otherwise the stream is dead.
void RTPReceiver::ProcessDeadOrAlive(bool rtcpAlive, int64_t nowMs) {
  RtpAliveType alive = kRtpDead;
  {
    CriticalSectionScoped lock(critsect_.get());
    if (nowMs < int64_t{lastReceiveTime_} + 1000) {
      alive = kRtpAlive;
    } else if (rtcpAlive && audio_ && lastReceivedPayloadLength_ < 10) {
      alive = kRtpNoRtp;
    }
  }
  CriticalSectionScoped lock(callbackCritsect_.get());
  if (cbRtpFeedback_ != nullptr) {
    cbRtpFeedback_->OnPeriodicDeadOrAlive(id_, alive);
  }
}

void RTPReceiver::SetTelephoneEventStatus(bool report, bool forwardToDecoder,
                                          bool reportEnds) {
  if (voice_)
    voice_->SetTelephoneEventStatus(report, forwardToDecoder, reportEnds);
}

bool RTPReceiver::TelephoneEvent() const {
  return voice_ ? voice_->TelephoneEvent() : false;
}

bool RTPReceiver::TelephoneEventForwardToDecoder() const {
  return voice_ ? voice_->TelephoneEventForwardToDecoder() : false;
}

RtpVideoCodecTypes RTPReceiver::VideoCodecType() const {
  CriticalSectionScoped lock(critsect_.get());
  return lastReceivedVideo_.videoCodecType;
}

uint32_t RTPReceiver::AudioFrequency() const {
  return voice_ ? voice_->AudioFrequency() : 0;
}

void RTPReceiver::SetPacketOverHead(uint16_t bytes) {
  if (video_) video_->SetPacketOverHead(bytes);
}

// Tells whether s moves the stream on from the highest number m. m = 65500 with s = 5 is a wrap
// and in order; m = 1000 with s = 990 is late; s = 700 lies more than 256 back and is taken as a
// restart, so it counts as in order. Equal numbers are not in order.
bool RTPReceiver::InOrderPacket(uint16_t s, uint16_t m) {
  if (m >= s && !(m > 0xFF00 && s < 0xFF)) {
    // A restart of the remote side, or a retransmission / reordering.
    return m > 256 && s < m - 256;
  }
  if (s > m && s > 0xFF00 && m < 0xFF) return false;  // from before a wrap
  return true;
}

// Separates a resent packet from one merely reordered, by asking whether it came later than its
// time stamp and a tolerance allow. Must run with critsect_ held and before the new packet changes
// receivedSeqMax_, lastReceiveTime_ or lastReceivedTimestamp_.
bool RTPReceiver::RetransmitOfOldPacket(uint16_t sequenceNumber,
                                        uint32_t timestamp) const {
  if (InOrderPacket(sequenceNumber, receivedSeqMax_)) return false;
  const uint32_t frequencyKHz = audio_ ? voice_->AudioFrequency() / 1000 : 90;
  // A payload registered below 1 kHz gives 0 kHz, which the time stamp
  // difference and the jitter bound divide by: such a packet is taken as
  // not resent.
  if (frequencyKHz == 0) return false;
  const int64_t timePassed = int64_t{clock_->NowMs()} - lastReceiveTime_;
  // Milliseconds between the two time stamps, negative for an earlier one. The signed casts
  // matter: an unsigned division would turn a small step back into a huge step forward.
  const int32_t timestampDiff =
      static_cast<int32_t>(timestamp - lastReceivedTimestamp_) /
      static_cast<int32_t>(frequencyKHz);
  uint16_t minRtt = 0;
  int32_t maxDelay;
  // With a minimum round trip of 60 ms the tolerance is 60 / 3 + 1 = 21 ms. A late packet with the
  // same time stamp as the last one is then reordered after 5 ms but resent after 30 ms.
  if (module_ != nullptr && module_->MinRtt(ssrc_, minRtt) == 0) {
    maxDelay = minRtt / 3 + 1;
  } else {
    // Without a round trip time the tolerance is twice the square root of the jitter, converted to
    // milliseconds and at least 1. A jitter of 8100 ticks at 90 kHz gives 2 * 90 / 90 = 2 ms.
    const float jitterStd = std::sqrt(static_cast<float>(jitterQ4_ >> 4));
    maxDelay =
        static_cast<int32_t>(2 * jitterStd / static_cast<float>(frequencyKHz));
    if (maxDelay == 0) maxDelay = 1;
  }
  return timePassed > timestampDiff + maxDelay;
}

// The caller must hold critsect_. Zeroing both receivedSeqMax_ and receivedSeqWraps_ is what sends
// the next packet into the first-packet branch of UpdateStatistics.
void RTPReceiver::ResetStatisticsLocked() {
  lastReportInorderPackets_ = 0;
  lastReportOldPackets_ = 0;
  lastReportExtendedHighest_ = 0;
  lastReportFractionLost_ = 0;
  lastReportCumulativeLost_ = 0;
  lastReportExtendedHighSeqNum_ = 0;
  lastReportJitter_ = 0;
  lastReportJitterTransmissionTimeOffset_ = 0;
  jitterQ4_ = 0;
  jitterMaxQ4_ = 0;
  cumulativeLoss_ = 0;
  jitterQ4TransmissionTimeOffset_ = 0;
  receivedSeqWraps_ = 0;
  restartSinceReport_ = false;
  receivedSeqMax_ = 0;
  receivedSeqFirst_ = 0;
  receivedByteCount_ = 0;
  receivedOldPacketCount_ = 0;
  receivedInorderPacketCount_ = 0;
  localTimeSet_ = false;
}

void RTPReceiver::ResetStatistics() {
  CriticalSectionScoped lock(critsect_.get());
  ResetStatisticsLocked();
}

// Clears the traffic counters but keeps sequence tracking, jitter and cumulative loss. With
// lastReportInorderPackets_ at 0, Statistics refuses to repeat the former report until a new one
// has been made.
void RTPReceiver::ResetDataCounters() {
  CriticalSectionScoped lock(critsect_.get());
  receivedByteCount_ = 0;
  receivedOldPacketCount_ = 0;
  receivedInorderPacketCount_ = 0;
  lastReportInorderPackets_ = 0;
}

void RTPReceiver::DataCounters(uint32_t* bytesReceived,
                               uint32_t* packetsReceived) const {
  CriticalSectionScoped lock(critsect_.get());
  if (bytesReceived) *bytesReceived = receivedByteCount_;
  if (packetsReceived) {
    *packetsReceived = receivedOldPacketCount_ + receivedInorderPacketCount_;
  }
}

void RTPReceiver::ProcessBitrate() {
  CriticalSectionScoped lock(critsect_.get());
  bitrate_.Process();
}

// Returns -1 when no data callback is registered; otherwise the callback's own result is passed
// back. The callback runs with callbackCritsect_ held.
int32_t RTPReceiver::CallbackOfReceivedPayloadData(
    const uint8_t* payload, uint16_t length, const RtpHeaderInfo& header) {
  CriticalSectionScoped lock(callbackCritsect_.get());
  if (cbRtpData_ == nullptr) return -1;
  return cbRtpData_->OnReceivedPayloadData(payload, length, header);
}

// Starts the stream state afresh when the sender's SSRC changes. Runs before CheckPayloadChanged,
// which would see an unchanged payload type and so not set up a decoder for the new source.
void RTPReceiver::CheckSSRCChanged(const RtpHeaderInfo& header) {
  bool newSsrc = false;
  bool reinitializeDecoder = false;
  RtpPayload payload;
  {
    CriticalSectionScoped lock(critsect_.get());
    // The second condition covers a first packet whose SSRC is really 0, which would otherwise
    // look unchanged.
    if (ssrc_ != header.ssrc ||
        (lastReceivedPayloadType_ == -1 && ssrc_ == 0)) {
      newSsrc = true;
      ResetStatisticsLocked();
      if (video_) video_->ResetOverUseDetector();
      lastReceivedTimestamp_ = 0;
      lastReceivedSequenceNumber_ = 0;
      lastReceivedTransmissionTimeOffset_ = 0;
      if (ssrc_ != 0 && header.payloadType == lastReceivedPayloadType_) {
        auto it = payloadTypeMap_.find(static_cast<int8_t>(header.payloadType));
        if (it == payloadTypeMap_.end()) return;
        // Copied because the values are used in the callback below, after the lock is released and
        // the map may have changed.
        payload = *it->second;
        if (!payload.audio) {
          payload.frequency = 90000;
          payload.channels = 1;
          payload.rate = 0;
        }
        reinitializeDecoder = true;
      }
      ssrc_ = header.ssrc;
    }
  }
  if (!newSsrc) return;
  if (module_ != nullptr) module_->OnRemoteSSRCChanged(header.ssrc);
  CriticalSectionScoped lock(callbackCritsect_.get());
  if (cbRtpFeedback_ == nullptr) return;
  cbRtpFeedback_->OnIncomingSSRCChanged(id_, header.ssrc);
  if (reinitializeDecoder &&
      cbRtpFeedback_->OnInitializeDecoder(
          id_, static_cast<int8_t>(header.payloadType), payload.name,
          payload.frequency, payload.channels, payload.rate) != 0) {
    Trace::Add(kTraceError, kTraceRtpRtcp, id_,
               "Failed to create decoder for payload type:%d",
               header.payloadType);
  }
}

// Finds the details of the packet's payload and asks for a decoder when the media type changes.
// isRed tells the parser that a RED header comes first. Returns -1 for an unknown type or a failed
// decoder setup.
int32_t RTPReceiver::CheckPayloadChanged(const RtpHeaderInfo& header,
                                         uint8_t firstPayloadByte, bool& isRed,
                                         RtpPayloadDetails& details) {
  int8_t payloadType = static_cast<int8_t>(header.payloadType);
  bool reinitialize = false;
  RtpPayload payload;
  {
    CriticalSectionScoped lock(critsect_.get());
    isRed = false;
    if (payloadType == lastReceivedPayloadType_) {
      details = audio_ ? lastReceivedAudio_ : lastReceivedVideo_;
      return 0;
    }
    if (payloadType == redPayloadType_) {
      isRed = true;
      // The low 7 bits of the first RED byte hold the type of the block inside, and the top bit
      // says whether more blocks follow: 0xE0 gives 96. RED inside RED is refused.
      payloadType = static_cast<int8_t>(firstPayloadByte & 0x7F);
      if (payloadType == redPayloadType_) return -1;
      if (payloadType == lastReceivedPayloadType_) {
        details = audio_ ? lastReceivedAudio_ : lastReceivedVideo_;
        return 0;
      }
    }
    if (audio_) {
      // Telephone events and comfort noise leave lastReceivedPayloadType_ alone, so the speech
      // codec around them resumes without a new decoder.
      if (voice_->TelephoneEventPayloadType(payloadType)) {
        details = lastReceivedAudio_;
        isRed = false;
        return 0;
      }
      uint32_t cngFrequency = 0;
      bool cngChanged = false;
      if (voice_->CNGPayloadType(payloadType, cngFrequency, cngChanged)) {
        if (cngChanged) ResetStatisticsLocked();
        details = lastReceivedAudio_;
        // Only the returned copy gets the comfort noise frequency; the stored speech details keep
        // theirs.
        details.frequency = cngFrequency;
        isRed = false;
        return 0;
      }
    }
    auto it = payloadTypeMap_.find(payloadType);
    if (it == payloadTypeMap_.end()) return -1;
    lastReceivedPayloadType_ = payloadType;
    payload = *it->second;
    reinitialize = true;
    if (payload.audio) {
      lastReceivedAudio_.frequency = payload.frequency;
      lastReceivedAudio_.channels = payload.channels;
      lastReceivedAudio_.rate = payload.rate;
      details = lastReceivedAudio_;
      // Jitter is measured in ticks of the payload's clock, and the new payload may use another
      // frequency, so the old values cannot be carried on.
      ResetStatisticsLocked();
    } else {
      lastReceivedVideo_.videoCodecType = payload.videoCodecType;
      lastReceivedVideo_.maxRate = payload.maxRate;
      details = lastReceivedVideo_;
      // FEC does not replace the last media type. In a sequence of media 96, FEC 97, media 96, the
      // last packet finds 96 still stored, so neither the decoder nor the statistics are reset.
      if (payload.videoCodecType == kRtpFecVideo) {
        reinitialize = false;
      } else if (lastReceivedMediaPayloadType_ == payloadType) {
        reinitialize = false;
      } else {
        lastReceivedMediaPayloadType_ = payloadType;
        ResetStatisticsLocked();
      }
    }
  }
  if (!reinitialize) return 0;
  CriticalSectionScoped lock(callbackCritsect_.get());
  if (cbRtpFeedback_ == nullptr) return 0;
  // Video payloads are announced with fixed values: a 90000 Hz clock, one channel and rate 0.
  const uint32_t frequency = payload.audio ? payload.frequency : 90000;
  const uint8_t channels = payload.audio ? payload.channels : 1;
  const uint32_t rate = payload.audio ? payload.rate : 0;
  if (cbRtpFeedback_->OnInitializeDecoder(id_, payloadType, payload.name,
                                          frequency, channels, rate) != 0) {
    Trace::Add(kTraceError, kTraceRtpRtcp, id_,
               payload.audio
                   ? "Failed to create audio decoder for payload type:%d"
                   : "Failed to create video decoder for payload type:%d",
               payloadType);
    return -1;
  }
  return 0;
}

// Compares the packet's contributing sources with the stored list and reports each difference.
// Telephone events are left out, so they cannot alter the list.
void RTPReceiver::CheckCSRC(const RtpHeaderInfo& header) {
  if (audio_ && voice_->TelephoneEventPayloadType(
                    static_cast<int8_t>(header.payloadType))) {
    return;
  }
  uint32_t oldList[15];
  uint8_t oldCount;
  {
    CriticalSectionScoped lock(critsect_.get());
    oldCount = numCSRCs_;
    std::memcpy(oldList, currentRemoteCSRC_, sizeof(oldList));
    // The list is also stored when the packet has no CSRC but the previous one had, which empties
    // it and lets the removals be reported.
    if ((header.numCsrcs > 0 && header.numCsrcs <= 15) || numCSRCs_ > 0) {
      numCSRCs_ = std::min<uint8_t>(header.numCsrcs, 15);
      // Copies the whole array whatever the count, so header.csrcs must be at least as large as
      // the stored list. Entries beyond the count are not read.
      std::memcpy(currentRemoteCSRC_, header.csrcs, sizeof(currentRemoteCSRC_));
    }
  }
  const uint8_t newCount = std::min<uint8_t>(header.numCsrcs, 15);
  if (oldCount == 0 && newCount == 0) return;
  CriticalSectionScoped lock(callbackCritsect_.get());
  if (cbRtpFeedback_ == nullptr) return;
  bool called = false;
  for (uint8_t i = 0; i < newCount; ++i) {
    const uint32_t csrc = header.csrcs[i];
    if (csrc == 0) continue;
    bool found = false;
    for (uint8_t j = 0; j < oldCount; ++j) found |= oldList[j] == csrc;
    if (!found) {
      cbRtpFeedback_->OnIncomingCSRCChanged(id_, csrc, true);
      called = true;
    }
  }
  for (uint8_t j = 0; j < oldCount; ++j) {
    const uint32_t csrc = oldList[j];
    if (csrc == 0) continue;
    bool found = false;
    for (uint8_t i = 0; i < newCount; ++i) found |= header.csrcs[i] == csrc;
    if (!found) {
      cbRtpFeedback_->OnIncomingCSRCChanged(id_, csrc, false);
      called = true;
    }
  }
  // Sources with CSRC 0 or repeated values are not reported one by one. If just the count changed,
  // as from {5} to {5, 5}, a single call with CSRC 0 tells whether it grew.
  if (!called && newCount != oldCount) {
    cbRtpFeedback_->OnIncomingCSRCChanged(id_, 0, newCount > oldCount);
  }
}

// Takes one parsed packet through all checks and the parser. The header is modified when the
// packet came over RTX. Returns 0 for accepted packets and for keepalives, and a negative value
// for those dropped.
int32_t RTPReceiver::IncomingRTPPacket(RtpHeaderInfo& header,
                                       const uint8_t* packet,
                                       uint16_t packetLength) {
  // Signed arithmetic lets the next check see padding and header that together exceed the packet;
  // an unsigned result would wrap to a large length.
  const int length = int{packetLength} - header.paddingLength;
  if (length - int{header.headerLength} < 0) {
    Trace::Add(kTraceError, kTraceRtpRtcp, id_, "%s invalid argument",
               "morva::RTPReceiver::IncomingRTPPacket");
    return -1;
  }
  {
    CriticalSectionScoped lock(critsect_.get());
    // An RTX payload begins with the two-byte original sequence number. It replaces the one in the
    // header and is skipped by lengthening the header: with a 12-byte header and a length of 1012,
    // the payload shrinks from 1000 to 998 bytes.
    if (rtx_ && header.ssrc == ssrcRtx_) {
      if (length < header.headerLength + 2) return -1;
      header.ssrc = ssrc_;
      header.sequenceNumber = ReadBigEndian16(packet + header.headerLength);
      header.headerLength = static_cast<uint16_t>(header.headerLength + 2);
    }
    // Checked after the RTX rewrite, so a resent packet is judged by the SSRC of the main stream.
    if (useSSRCFilter_ && header.ssrc != ssrcFilter_) {
      Trace::Add(kTraceWarning, kTraceRtpRtcp, id_,
                 "%s drop packet due to SSRC filter",
                 "morva::RTPReceiver::IncomingRTPPacket");
      return -1;
    }
  }
  const uint16_t payloadLength =
      static_cast<uint16_t>(length - header.headerLength);
  bool first;
  {
    CriticalSectionScoped lock(critsect_.get());
    first = lastReceiveTime_ == 0;
  }
  // The receive time is set only after successful parsing, so this report repeats for each packet
  // until one has been parsed, and again after a timeout.
  if (first) {
    CriticalSectionScoped lock(callbackCritsect_.get());
    if (cbRtpFeedback_ != nullptr) {
      cbRtpFeedback_->OnReceivedPacket(
          id_, payloadLength == 0 ? kPacketKeepAlive : kPacketRtp);
    }
  }
  const uint8_t firstPayloadByte =
      payloadLength > 0 ? packet[header.headerLength] : 0;
  CheckSSRCChanged(header);
  bool isRed = false;
  RtpPayloadDetails details;
  if (CheckPayloadChanged(header, firstPayloadByte, isRed, details) != 0) {
    // An empty packet of an unknown type is accepted as a keepalive, but it reaches neither the
    // parser nor the statistics.
    if (payloadLength == 0) {
      Trace::Add(kTraceStream, kTraceRtpRtcp, id_, "%s received keepalive",
                 "morva::RTPReceiver::IncomingRTPPacket");
      return 0;
    }
    Trace::Add(kTraceWarning, kTraceRtpRtcp, id_,
               "%s received invalid payloadtype",
               "morva::RTPReceiver::IncomingRTPPacket");
    return -1;
  }
  CheckCSRC(header);
  const uint8_t* payload = packet + header.headerLength;
  int32_t result;
  // The parsers run with critsect_ released, since they may call back into this object for
  // delivery.
  if (audio_) {
    result = voice_->ParseAudioCodecSpecific(header, payload, payloadLength,
                                             details, isRed);
  } else {
    result = video_->ParseRTPPacket(header, payload, payloadLength,
                                    details.videoCodecType, isRed, packet,
                                    packetLength, clock_->NowMs());
  }
  if (result < 0) return result;
  CriticalSectionScoped lock(critsect_.get());
  // The order from here on matters. The age test needs the previous highest number and receive
  // time, and UpdateStatistics needs the previous time stamp for jitter, so the stored values are
  // replaced last.
  const bool old =
      RetransmitOfOldPacket(header.sequenceNumber, header.timestamp);
  UpdateStatistics(header, payloadLength, old);
  lastReceiveTime_ = clock_->NowMs();
  lastReceivedPayloadLength_ = payloadLength;
  // A resent packet must not move the stream position backwards, though its arrival still counts
  // as activity.
  if (!old) {
    lastReceivedTimestamp_ = header.timestamp;
    lastReceivedSequenceNumber_ = header.sequenceNumber;
    lastReceivedTransmissionTimeOffset_ = header.transmissionTimeOffset;
  }
  return 0;
}

// Updates counters, sequence tracking and jitter; critsect_ must be held. It relies on
// lastReceivedTimestamp_ still belonging to the preceding packet.
void RTPReceiver::UpdateStatistics(const RtpHeaderInfo& header,
                                   uint16_t payloadBytes, bool oldPacket) {
  const uint32_t rate = RtpRate();
  bitrate_.Update(payloadBytes);
  receivedByteCount_ += payloadBytes;
  // First packet since a reset: it sets the starting point, and there is no earlier arrival to
  // measure jitter against.
  if (receivedSeqMax_ == 0 && receivedSeqWraps_ == 0) {
    receivedSeqFirst_ = header.sequenceNumber;
    receivedSeqMax_ = header.sequenceNumber;
    receivedInorderPacketCount_ = 1;
    localTimeLastReceivedTimestamp_ = CurrentRtpTime(*clock_, rate);
    localTimeSet_ = true;
    return;
  }
  if (InOrderPacket(header.sequenceNumber, receivedSeqMax_)) {
    const uint32_t arrival = CurrentRtpTime(*clock_, rate);
    ++receivedInorderPacketCount_;
    // An in-order number below the highest is a wrap or a restart, and both raise the wrap count
    // so the extended number keeps growing. From 65500 to 5 is a wrap; from 1000 to 300 is a
    // restart, flagged for Statistics.
    if (int{header.sequenceNumber} - int{receivedSeqMax_} < 0) {
      ++receivedSeqWraps_;
      if (!(receivedSeqMax_ > 0xFF00 && header.sequenceNumber < 0xFF)) {
        restartSinceReport_ = true;
      }
    }
    receivedSeqMax_ = header.sequenceNumber;
    // Packets of one video frame share a time stamp, and their spacing says nothing about network
    // jitter.
    if (header.timestamp != lastReceivedTimestamp_ &&
        receivedInorderPacketCount_ > 1) {
      const int32_t timeDiffSamples =
          static_cast<int32_t>((arrival - localTimeLastReceivedTimestamp_) -
                               (header.timestamp - lastReceivedTimestamp_));
      const uint32_t d = static_cast<uint32_t>(std::abs(timeDiffSamples));
      // Larger jumps are left out so that one break in the time stamps does not swamp the average.
      // 450000 ticks are 5 seconds at 90 kHz.
      if (d < 450000) {
        const int32_t jitterDiffQ4 =
            static_cast<int32_t>(d << 4) - static_cast<int32_t>(jitterQ4_);
        // Running average with weight 1/16, kept in sixteenths of a tick, where adding 8 rounds.
        // From 10 ticks (160) and a deviation of 26 (416): 160 + ((256 + 8) >> 4) = 176, which is
        // 11 ticks.
        jitterQ4_ = static_cast<uint32_t>(static_cast<int32_t>(jitterQ4_) +
                                          ((jitterDiffQ4 + 8) >> 4));
      }
      // The same measure, with the transmission offset added to both time stamps, so a delay
      // before sending does not count as network jitter.
      const int32_t timeDiffOffset = static_cast<int32_t>(
          (arrival - localTimeLastReceivedTimestamp_) -
          ((header.timestamp +
            static_cast<uint32_t>(header.transmissionTimeOffset)) -
           (lastReceivedTimestamp_ +
            static_cast<uint32_t>(lastReceivedTransmissionTimeOffset_))));
      const uint32_t dOffset = static_cast<uint32_t>(std::abs(timeDiffOffset));
      if (dOffset < 450000) {
        const int32_t diffQ4 =
            static_cast<int32_t>(dOffset << 4) -
            static_cast<int32_t>(jitterQ4TransmissionTimeOffset_);
        jitterQ4TransmissionTimeOffset_ = static_cast<uint32_t>(
            static_cast<int32_t>(jitterQ4TransmissionTimeOffset_) +
            ((diffQ4 + 8) >> 4));
      }
    }
    localTimeLastReceivedTimestamp_ = arrival;
  } else if (oldPacket) {
    ++receivedOldPacketCount_;
  } else {
    // Reordered but not resent, so it counts as in order and fills the gap that Statistics would
    // otherwise report as lost.
    ++receivedInorderPacketCount_;
  }
  // Average header and padding size with weight 1/16: a former 12 and a new 28 give (180 + 28) >>
  // 4 = 13.
  receivedPacketOH_ = static_cast<uint16_t>(
      (15 * receivedPacketOH_ + header.headerLength + header.paddingLength) >>
      4);
}

// With reset, closes the interval since the last report and stores its results; without it,
// repeats those stored results and changes no counters. Returns -1 when nothing has been received
// or no report exists to repeat.
int32_t RTPReceiver::Statistics(RtpReceiveStatistics& out, bool reset) {
  CriticalSectionScoped lock(critsect_.get());
  if (receivedSeqFirst_ == 0 && receivedByteCount_ == 0) return -1;
  if (!reset) {
    if (lastReportInorderPackets_ == 0) return -1;
    out.fractionLost = lastReportFractionLost_;
    out.cumulativeLost = lastReportCumulativeLost_;
    out.extendedMax = lastReportExtendedHighSeqNum_;
    out.jitter = lastReportJitter_;
    out.maxJitter = jitterMaxQ4_ >> 4;
    out.extendedJitter = lastReportJitterTransmissionTimeOffset_;
    out.missing = 0;
    return 0;
  }
  const uint32_t extendedHighest =
      (uint32_t{receivedSeqWraps_} << 16) | receivedSeqMax_;
  if (lastReportInorderPackets_ == 0) {
    // One below the first number, so that the first packet is itself expected: 100 to 109 gives
    // 109 - 99 = 10.
    lastReportExtendedHighest_ = uint32_t{receivedSeqFirst_} - 1;
  }
  // Expected packets: the difference of the 16-bit highest numbers, or 0
  // when the last report's is above the current one. That reads an interval
  // across a wrap as having expected nothing, and drops its losses; so the
  // extended numbers are taken instead, which count them. A restart of the
  // remote side also adds a wrap, where the extended numbers would make some
  // 65,000 packets of the interval lost; such an interval keeps the 16-bit
  // difference, which reports it with no loss.
  int64_t expected;
  if (restartSinceReport_) {
    const uint16_t lastHighest =
        static_cast<uint16_t>(lastReportExtendedHighest_);
    expected = lastHighest > receivedSeqMax_
                   ? 0
                   : int64_t{receivedSeqMax_} - int64_t{lastHighest};
  } else {
    // Across a wrap from 65500 to 5, the extended number is 65536 + 5 = 65541, so 41 packets were
    // expected.
    expected = int64_t{extendedHighest} - int64_t{lastReportExtendedHighest_};
  }
  int64_t received =
      int64_t{receivedInorderPacketCount_} - lastReportInorderPackets_;
  // With NACK in use, resent packets are left out of the received count, so the original losses
  // still show in the report.
  if (nackMethod_ == 0) {
    received += int64_t{receivedOldPacketCount_} - lastReportOldPackets_;
  }
  const int64_t missing = expected > received ? expected - received : 0;
  uint8_t fraction = 0;
  // 255 x missing / expected. Held at 255: once the data counters were
  // cleared the old-packet count can fall below the last report's, the
  // received count goes negative and missing exceeds expected, which would
  // wrap the 8-bit field.
  if (expected > 0) {
    // With 10 expected and 8 received, this gives 255 * 2 / 10 = 51.
    fraction = static_cast<uint8_t>(
        std::min<int64_t>(255, 255 * missing / expected));
  }
  // Adds only losses: a packet arriving after its interval was reported does not lower the total.
  cumulativeLoss_ += static_cast<uint32_t>(missing);
  // The maximum is sampled when a report is made, so a peak between two reports that has died down
  // is not seen.
  if (jitterQ4_ > jitterMaxQ4_) jitterMaxQ4_ = jitterQ4_;
  out.fractionLost = fraction;
  out.cumulativeLost = cumulativeLoss_;
  out.extendedMax = extendedHighest;
  out.jitter = jitterQ4_ >> 4;
  out.maxJitter = jitterMaxQ4_ >> 4;
  out.extendedJitter = jitterQ4TransmissionTimeOffset_ >> 4;
  out.missing = static_cast<int32_t>(missing);
  // Stored for calls without reset, and as the baseline from which the next interval's differences
  // are taken.
  lastReportFractionLost_ = fraction;
  lastReportCumulativeLost_ = cumulativeLoss_;
  lastReportExtendedHighSeqNum_ = extendedHighest;
  lastReportJitter_ = out.jitter;
  lastReportJitterTransmissionTimeOffset_ = out.extendedJitter;
  lastReportInorderPackets_ = receivedInorderPacketCount_;
  lastReportOldPackets_ = receivedOldPacketCount_;
  lastReportExtendedHighest_ = extendedHighest;
  restartSinceReport_ = false;
  return 0;
}

}  // namespace morva
