/*
 * Turns coded audio frames into RTP packets and, while a telephone event is running, sends event
 * packets in their place. The setters store payload types, frequency and level settings under one
 * lock, and SendAudio reads them for the packets it builds. SendTelephoneEvent just queues an
 * event; the frames passed to SendAudio start it, measure its duration and end it, so an event
 * makes no progress unless frames keep coming. For audio, the marker is decided first because it
 * rules out redundancy; then header, optional level extension and payload are laid into one buffer
 * for the RTP sender.
 */
#include "morva/rtp_rtcp/rtpsenderaudio.h"

#include <cstring>

#include "morva/rtp_rtcp/rtpaudiofeedback.h"
#include "morva/rtp_rtcp/rtpclock.h"
#include "morva/rtp_rtcp/rtpsenderbase.h"
#include "morva/rtp_rtcp/rtputility.h"
#include "morva/system/trace.h"

namespace morva {

RTPSenderAudio::RTPSenderAudio(int32_t id, RtpClock* clock,
                               RTPSenderBase* rtpSender)
    : id_(id),
      clock_(clock),
      rtpSender_(rtpSender),
      audioFeedbackCritsect_(CriticalSectionWrapper::CreateCriticalSection()),
      sendAudioCritsect_(CriticalSectionWrapper::CreateCriticalSection()) {}

RTPSenderAudio::~RTPSenderAudio() = default;

// Fails with a null payload for comfort noise at a frequency other than 8000, 16000 or 32000 Hz.
// The record comes from new and no pointer to it is kept here, so it passes to the caller.
int32_t RTPSenderAudio::RegisterAudioPayload(const char* name,
                                             int8_t payloadType,
                                             uint32_t frequency,
                                             uint8_t channels, uint32_t rate,
                                             RtpPayload*& payload) {
  payload = nullptr;
  CriticalSectionScoped lock(sendAudioCritsect_.get());
  if (NameEqualsIgnoreCase(name, "cn", 2) &&
      !SetComfortNoiseType(frequency, payloadType, cngNBPayloadType_,
                           cngWBPayloadType_, cngSWBPayloadType_)) {
    return -1;
  }
  if (NameEqualsIgnoreCase(name, "telephone-event", 15)) {
    dtmfPayloadType_ = payloadType;
    return 0;
  }
  payload = new RtpPayload;
  CopyPayloadName(payload->name, name);
  payload->audio = true;
  payload->frequency = frequency;
  payload->channels = channels;
  payload->rate = rate;
  return 0;
}

// A type of -1 turns redundancy off, since SendAudio uses RED only from 0 up; lower values are
// refused and the old setting stays.
int32_t RTPSenderAudio::SetRED(int8_t payloadType) {
  if (payloadType < -1) return -1;
  CriticalSectionScoped lock(sendAudioCritsect_.get());
  redPayloadType_ = payloadType;
  return 0;
}

int32_t RTPSenderAudio::RED(int8_t& payloadType) const {
  CriticalSectionScoped lock(sendAudioCritsect_.get());
  payloadType = redPayloadType_;
  return redPayloadType_ == -1 ? -1 : 0;
}

void RTPSenderAudio::SetAudioFrequency(uint32_t frequency) {
  CriticalSectionScoped lock(sendAudioCritsect_.get());
  frequency_ = frequency;
}

uint32_t RTPSenderAudio::AudioFrequency() const {
  CriticalSectionScoped lock(sendAudioCritsect_.get());
  return frequency_;
}

int32_t RTPSenderAudio::SetAudioPacketSize(uint16_t packetSizeSamples) {
  CriticalSectionScoped lock(sendAudioCritsect_.get());
  packetSizeSamples_ = packetSizeSamples;
  return 0;
}

int32_t RTPSenderAudio::SetAudioLevelIndicationStatus(bool enable, uint8_t id) {
  // The id has to fit the upper four bits of an extension byte, where 0 and 15 are reserved. The
  // range applies to a disabling call too.
  if (id < 1 || id > 14) return -1;
  CriticalSectionScoped lock(sendAudioCritsect_.get());
  includeAudioLevelIndication_ = enable;
  audioLevelIndicationID_ = id;
  return 0;
}

int32_t RTPSenderAudio::AudioLevelIndicationStatus(bool& enable,
                                                   uint8_t& id) const {
  CriticalSectionScoped lock(sendAudioCritsect_.get());
  enable = includeAudioLevelIndication_;
  id = audioLevelIndicationID_;
  return 0;
}

int32_t RTPSenderAudio::SetAudioLevel(uint8_t levelDBov) {
  if (levelDBov > 127) return -1;
  CriticalSectionScoped lock(sendAudioCritsect_.get());
  audioLevelDBov_ = levelDBov;
  return 0;
}

int32_t RTPSenderAudio::RegisterAudioCallback(RtpAudioFeedback* feedback) {
  // SendAudio holds this lock during the callback, so once a call with null returns, the former
  // object is no longer in use here.
  CriticalSectionScoped lock(audioFeedbackCritsect_.get());
  audioFeedback_ = feedback;
  return 0;
}

int32_t RTPSenderAudio::SendTelephoneEvent(uint8_t key, uint16_t timeMs,
                                           uint8_t level) {
  {
    CriticalSectionScoped lock(sendAudioCritsect_.get());
    if (dtmfPayloadType_ < 0) return -1;
  }
  return AddDTMF(key, timeMs, level);
}

bool RTPSenderAudio::SendTelephoneEventActive(int8_t& key) const {
  CriticalSectionScoped lock(sendAudioCritsect_.get());
  // An event still counts as active for 100 ms after its end, which matches the pause SendAudio
  // leaves before the next one.
  if (dtmfEventIsOn_ || clock_->NowMs() - dtmfTimeLastSent_ < 100) {
    key = static_cast<int8_t>(dtmfKey_);
    return true;
  }
  key = -1;
  return false;
}

// Compares the payload type with that of the last packet and tracks silence signalled inside a
// codec's own type. It changes that state, so call it once per frame: a second call could lose the
// marker.
bool RTPSenderAudio::MarkerBit(FrameType frameType, int8_t payloadType) {
  CriticalSectionScoped lock(sendAudioCritsect_.get());
  bool markerBit = false;
  if (lastPayloadType_ != payloadType) {
    // A switch to a comfort noise type begins silence, not speech. The test for -1 keeps noise
    // types that were not registered, which also hold -1, from matching.
    if (payloadType != -1 &&
        (cngNBPayloadType_ == payloadType || cngWBPayloadType_ == payloadType ||
         cngSWBPayloadType_ == payloadType)) {
      return false;
    }
    // No audio packet came before this one. Speech gets the marker at once; after a silent first
    // frame it waits for the speech that follows.
    if (lastPayloadType_ == -1) {
      if (frameType != kAudioFrameCN) return true;
      inbandVADactive_ = true;
      return false;
    }
    markerBit = true;
  }
  if (frameType == kAudioFrameCN) {
    inbandVADactive_ = true;
  } else if (inbandVADactive_) {
    inbandVADactive_ = false;
    markerBit = true;
  }
  return markerBit;
}

int32_t RTPSenderAudio::SendAudio(FrameType frameType, int8_t payloadType,
                                  uint32_t captureTimestamp,
                                  const uint8_t* payload, uint32_t size,
                                  const RTPFragmentationHeader* fragmentation) {
  // Out-of-band events first: while one is on, no audio goes out.
  bool eventStarted = false;
  uint8_t key = 0;
  uint16_t lengthMs = 0;
  uint8_t level = 0;
  if (!dtmfEventIsOn_ && PendingDTMF()) {
    CriticalSectionScoped lock(sendAudioCritsect_.get());
    // The pause is tested first, so NextDTMF is not called before more than 100 ms have passed
    // since the last event ended. Until then audio goes on as usual.
    if (clock_->NowMs() - dtmfTimeLastSent_ > 100 &&
        NextDTMF(&key, &lengthMs, &level) >= 0) {
      dtmfTimestamp_ = captureTimestamp;
      dtmfEventFirstPacketSent_ = false;
      dtmfKey_ = key;
      dtmfLevel_ = level;
      // Whole samples per millisecond: 100 ms at 8000 Hz gives 100 * 8 = 800.
      dtmfLengthSamples_ = uint32_t{lengthMs} * (frequency_ / 1000);
      dtmfEventIsOn_ = true;
      eventStarted = true;
    }
  }
  if (eventStarted) {
    // sendAudioCritsect_ has been released by now, so the callback does not run with the state
    // lock held.
    CriticalSectionScoped lock(audioFeedbackCritsect_.get());
    if (audioFeedback_ != nullptr) {
      audioFeedback_->OnPlayTelephoneEvent(id_, key, lengthMs, level);
    }
  }
  if (dtmfEventIsOn_) {
    bool ended = false;
    uint32_t duration = 0;
    uint32_t eventTimestamp = 0;
    {
      CriticalSectionScoped lock(sendAudioCritsect_.get());
      // Empty frames only keep time, so they are held back until a packet's worth of samples has
      // passed. The unsigned difference stays right when the time stamp wraps.
      if (frameType == kFrameEmpty &&
          captureTimestamp - dtmfTimestampLastSent_ < packetSizeSamples_) {
        return 0;
      }
      dtmfTimestampLastSent_ = captureTimestamp;
      duration = captureTimestamp - dtmfTimestamp_;
      // With a start at 8000 and 800 samples, the frame at 8640 gives 640 and the one at 8800 ends
      // the event. Testing the end before the zero case lets an event of no length end on its
      // first frame.
      if (duration >= dtmfLengthSamples_) {
        ended = true;
        dtmfEventIsOn_ = false;
        dtmfTimeLastSent_ = clock_->NowMs();
      } else if (duration == 0) {
        // No time has passed to report yet; the audio of the starting frame is dropped as well.
        return 0;
      }
      eventTimestamp = dtmfTimestamp_;
      if (duration > 0xFFFF) {
        // A long event: the full segment, then a new one from here.
        dtmfLengthSamples_ -= 0xFFFF;
        dtmfTimestamp_ = captureTimestamp;
      }
      dtmfEventFirstPacketSent_ = true;
    }
    if (duration <= 0xFFFF) {
      return SendTelephoneEventPacket(ended, eventTimestamp,
                                      static_cast<uint16_t>(duration), false);
    }
    // The duration field has 16 bits. A duration of 65600 goes out as 65535 and then 65.
    SendTelephoneEventPacket(ended, eventTimestamp, 0xFFFF, false);
    return SendTelephoneEventPacket(
        ended, captureTimestamp,
        static_cast<uint16_t>((duration - 0xFFFF) & 0xFFFF), false);
  }

  if (payload == nullptr || size == 0) {
    return frameType == kFrameEmpty ? 0 : -1;
  }
  const bool markerBit = MarkerBit(frameType, payloadType);
  int8_t redPayloadType;
  bool audioLevel;
  uint8_t audioLevelId, audioLevelDBov;
  {
    CriticalSectionScoped lock(sendAudioCritsect_.get());
    redPayloadType = redPayloadType_;
    audioLevel = includeAudioLevelIndication_;
    audioLevelId = audioLevelIndicationID_;
    audioLevelDBov = audioLevelDBov_;
  }
  // Redundancy needs a primary and an older fragment. A marked packet goes without it, under its
  // own payload type.
  const bool red = redPayloadType >= 0 && fragmentation != nullptr &&
                   fragmentation->Size() >= 2 && !markerBit;
  uint8_t buffer[1500];
  int32_t headerLength;
  uint16_t timestampOffset = 0;
  if (red) {
    // Building the header moves the sender's time stamp on, so the old value must be read first. A
    // packet at 160 after one at 0 gives an offset of 160.
    const uint32_t before = rtpSender_->Timestamp();
    headerLength = rtpSender_->BuildRTPheader(buffer, redPayloadType, markerBit,
                                              captureTimestamp);
    timestampOffset = static_cast<uint16_t>(rtpSender_->Timestamp() - before);
  } else {
    headerLength = rtpSender_->BuildRTPheader(buffer, payloadType, markerBit,
                                              captureTimestamp);
  }
  if (headerLength <= 0) return -1;
  if (audioLevel) {
    // Sets the extension bit, then adds a four-byte extension header announcing one 32-bit word.
    // For id 1, level 30 and speech that word is 0x10 0x9E 0 0, where the low half of the first
    // byte means one byte of data.
    buffer[0] |= 0x10;
    uint8_t* ext = buffer + headerLength;
    ext[0] = 0xBE;
    ext[1] = 0xDE;
    ext[2] = 0;
    ext[3] = 1;
    ext[4] = static_cast<uint8_t>(audioLevelId << 4);
    ext[5] =
        static_cast<uint8_t>(((frameType == kAudioFrameSpeech ? 1 : 0) << 7) |
                             (audioLevelDBov & 0x7F));
    ext[6] = 0;
    ext[7] = 0;
    headerLength += 8;
  }
  // The fragments must lie inside the frame: they are copied from it, and
  // one past its end would be read past the caller's buffer. Each send
  // below also checks the size of the bytes it writes, not the frame's
  // whole size: a redundant pair, or one fragment, may be larger or smaller
  // than the frame, and the check on the frame would let a packet be
  // written past the 1500-byte buffer or refuse one that fits.
  if (fragmentation != nullptr) {
    for (size_t i = 0; i < fragmentation->Size(); ++i) {
      // The vectors are measured before they are indexed, and the offset is checked before it is
      // subtracted, so the difference cannot wrap.
      if (i >= fragmentation->length.size() ||
          i >= fragmentation->payloadType.size() ||
          fragmentation->offset[i] > size ||
          fragmentation->length[i] > size - fragmentation->offset[i]) {
        return -1;
      }
    }
  }
  uint8_t* out = buffer + headerLength;
  uint32_t payloadSize = 0;
  // The offset field has 14 bits. A larger step takes the next branch, which keeps the RED type
  // but sends only the primary fragment.
  if (red && timestampOffset <= 0x3FFF) {
    if (fragmentation->Size() != 2) return -1;
    const uint32_t len0 = fragmentation->length[0];
    const uint32_t len1 = fragmentation->length[1];
    // The length field of a redundant block has ten bits.
    if (len1 > 1023) return -1;
    payloadSize = 5 + len0 + len1;
    if (headerLength + payloadSize > rtpSender_->MaxPayloadLength()) return -1;
    // The top bit says that another block header follows. Fragment 1 is the redundant one and
    // comes first, in the headers and in the data; two fragments of 160 bytes make 5 + 320 = 325
    // bytes.
    out[0] = static_cast<uint8_t>(0x80 + fragmentation->payloadType[1]);
    WriteBigEndian24(out + 1, (uint32_t{timestampOffset} << 10) + len1);
    out[4] = fragmentation->payloadType[0];
    std::memcpy(out + 5, payload + fragmentation->offset[1], len1);
    std::memcpy(out + 5 + len1, payload + fragmentation->offset[0], len0);
  } else if (red) {
    const uint32_t len0 = fragmentation->length[0];
    payloadSize = 1 + len0;
    if (headerLength + payloadSize > rtpSender_->MaxPayloadLength()) return -1;
    out[0] = static_cast<uint8_t>(payloadType);
    std::memcpy(out + 1, payload + fragmentation->offset[0], len0);
  } else if (fragmentation != nullptr && fragmentation->Size() >= 1) {
    payloadSize = fragmentation->length[0];
    if (headerLength + payloadSize > rtpSender_->MaxPayloadLength()) return -1;
    std::memcpy(out, payload + fragmentation->offset[0], payloadSize);
  } else {
    payloadSize = size;
    if (headerLength + payloadSize > rtpSender_->MaxPayloadLength()) return -1;
    std::memcpy(out, payload, size);
  }
  {
    CriticalSectionScoped lock(sendAudioCritsect_.get());
    // The codec's type is kept even when the packet went out as RED, because MarkerBit compares
    // codec types.
    lastPayloadType_ = payloadType;
  }
  return rtpSender_->SendToNetwork(buffer, static_cast<uint16_t>(payloadSize),
                                   static_cast<uint16_t>(headerLength),
                                   kAllowRetransmission);
}

int32_t RTPSenderAudio::SendTelephoneEventPacket(bool ended,
                                                 uint32_t dtmfTimestamp,
                                                 uint16_t duration,
                                                 bool markerBit) {
  int8_t payloadType;
  uint8_t key, level;
  {
    CriticalSectionScoped lock(sendAudioCritsect_.get());
    payloadType = dtmfPayloadType_;
    key = dtmfKey_;
    level = dtmfLevel_;
  }
  // The end is repeated so that losing one packet does not hide it. Each round builds a new
  // header, and a failed send stops the loop.
  const int sendCount = ended ? 3 : 1;
  int32_t result = 0;
  for (int i = 0; i < sendCount && result == 0; ++i) {
    uint8_t buffer[1500];
    if (rtpSender_->BuildRTPheader(buffer, payloadType, markerBit,
                                   dtmfTimestamp) < 0) {
      return -1;
    }
    // A plain 12-byte header: no CSRCs, no extension.
    buffer[0] &= 0xE0;
    buffer[12] = key;
    // The top bit marks the end and six bits hold the level: level 10 gives 0x0A, or 0x8A at the
    // end.
    buffer[13] = static_cast<uint8_t>((ended ? 0x80 : 0) | (level & 0x3F));
    WriteBigEndian16(buffer + 14, duration);
    result = rtpSender_->SendToNetwork(buffer, 4, 12, kAllowRetransmission);
  }
  return result;
}

}  // namespace morva
