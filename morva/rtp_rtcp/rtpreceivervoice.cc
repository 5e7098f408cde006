/*
 * Handles the audio side of received RTP: it remembers which payload types mean telephone events
 * and comfort noise, then sorts incoming packets by them. Registration fills in those types, so it
 * has to come before the packets that use them. ParseAudioCodecSpecific tracks telephone events,
 * labels the frame as speech or comfort noise, unwraps single-block RED and passes the payload to
 * receiver_. The shared state sits behind critsect_, which is released before that hand-over but
 * is held while the observer is called.
 */
#include "morva/rtp_rtcp/rtpreceivervoice.h"

#include <algorithm>
#include <vector>

#include "morva/rtp_rtcp/rtpheaderparser.h"
#include "morva/rtp_rtcp/rtpreceiver.h"
#include "morva/rtp_rtcp/rtpreceiverobservers.h"
#include "morva/rtp_rtcp/rtputility.h"

namespace morva {

RTPReceiverVoice::RTPReceiverVoice(int32_t id, RTPReceiver* receiver)
    : id_(id),
      receiver_(receiver),
      critsect_(CriticalSectionWrapper::CreateCriticalSection()) {}

RTPReceiverVoice::~RTPReceiverVoice() = default;

// A telephone-event type is noted and still gets an ordinary record, while a comfort-noise type
// that SetComfortNoiseType refuses gets none. The record is allocated with new and not kept here,
// so the caller has to take ownership.
RtpPayload* RTPReceiverVoice::RegisterReceiveAudioPayload(const char* name,
                                                          int8_t payloadType,
                                                          uint32_t frequency,
                                                          uint8_t channels,
                                                          uint32_t rate) {
  CriticalSectionScoped lock(critsect_.get());
  if (NameEqualsIgnoreCase(name, "telephone-event", 15)) {
    telephoneEventPayloadType_ = payloadType;
  }
  if (NameEqualsIgnoreCase(name, "cn", 2) &&
      !SetComfortNoiseType(frequency, payloadType, cngNBPayloadType_,
                           cngWBPayloadType_, cngSWBPayloadType_)) {
    return nullptr;
  }
  RtpPayload* payload = new RtpPayload;
  CopyPayloadName(payload->name, name);
  payload->audio = true;
  payload->frequency = frequency;
  payload->channels = channels;
  payload->rate = rate;
  return payload;
}

bool RTPReceiverVoice::TelephoneEventPayloadType(int8_t payloadType) const {
  CriticalSectionScoped lock(critsect_.get());
  return telephoneEventPayloadType_ == payloadType;
}

bool RTPReceiverVoice::CNGPayloadType(int8_t payloadType, uint32_t& frequency,
                                      bool& changed) {
  CriticalSectionScoped lock(critsect_.get());
  changed = false;
  if (payloadType == cngNBPayloadType_) {
    frequency = 8000;
  } else if (payloadType == cngWBPayloadType_) {
    frequency = 16000;
  } else if (payloadType == cngSWBPayloadType_) {
    frequency = 32000;
  } else {
    return false;
  }
  // The first comfort-noise type seen is no change, because cngPayloadType_ is still -1. With 13
  // as narrowband and 98 as wideband, the calls 13, 13, 98 report false, false, true.
  changed = cngPayloadType_ != -1 && cngPayloadType_ != payloadType;
  cngPayloadType_ = payloadType;
  return true;
}

bool RTPReceiverVoice::TelephoneEvent() const {
  CriticalSectionScoped lock(critsect_.get());
  return telephoneEvent_;
}

bool RTPReceiverVoice::TelephoneEventForwardToDecoder() const {
  CriticalSectionScoped lock(critsect_.get());
  return telephoneEventForwardToDecoder_;
}

void RTPReceiverVoice::SetTelephoneEventStatus(bool report,
                                               bool forwardToDecoder,
                                               bool reportEnds) {
  CriticalSectionScoped lock(critsect_.get());
  telephoneEvent_ = report;
  telephoneEventForwardToDecoder_ = forwardToDecoder;
  telephoneEventDetectEndOfTone_ = reportEnds;
}

void RTPReceiverVoice::RegisterObserver(RtpTelephoneEventObserver* observer) {
  CriticalSectionScoped lock(critsect_.get());
  observer_ = observer;
}

uint32_t RTPReceiverVoice::AudioFrequency() const {
  CriticalSectionScoped lock(critsect_.get());
  return lastReceivedFrequency_;
}

int32_t RTPReceiverVoice::ParseAudioCodecSpecific(
    RtpHeaderInfo& header, const uint8_t* payload, uint16_t length,
    const RtpPayloadDetails& details, bool isRed) {
  // An empty payload must stop here, since the RED test further down reads payload[0].
  if (length == 0) return 0;
  bool telephoneEventPacket = false;
  bool forward = true;
  {
    CriticalSectionScoped lock(critsect_.get());
    telephoneEventPacket = header.payloadType == telephoneEventPayloadType_;
    if (telephoneEventPacket) {
      // An event block is four bytes: the event code, then a byte whose top bit marks the end. A
      // payload of 6 bytes is refused; one of 48 bytes holds 12 blocks, of which the first 10 are
      // read.
      if (length % 4 != 0) return -1;
      std::vector<uint8_t> added, ended;
      const int events = std::min(length / 4, 10);
      for (int i = 0; i < events; ++i) {
        const uint8_t event = payload[4 * i];
        const bool end = (payload[4 * i + 1] & 0x80) != 0;
        // The set holds the events in progress, which absorbs repeated packets. Start, start, end,
        // end for event 5 gives one entry in added and one in ended; an end without a known start
        // is ignored.
        if (telephoneEventReported_.count(event)) {
          if (end) {
            telephoneEventReported_.erase(event);
            ended.push_back(event);
          }
        } else if (!end) {
          telephoneEventReported_.insert(event);
          added.push_back(event);
        }
      }
      if (telephoneEvent_ && observer_ != nullptr) {
        for (uint8_t e : added)
          observer_->OnReceivedTelephoneEvent(id_, e, false);
        if (telephoneEventDetectEndOfTone_) {
          for (uint8_t e : ended)
            observer_->OnReceivedTelephoneEvent(id_, e, true);
        }
      }
      // The set is ordered, so its first element is the lowest event in progress. With 3 and 40
      // active the packet is forwarded; with 40 alone it is not.
      forward = telephoneEventForwardToDecoder_ &&
                (telephoneEventReported_.empty() ||
                 *telephoneEventReported_.begin() <= 15);
    } else {
      lastReceivedFrequency_ = details.frequency;
    }
    const bool cng = header.payloadType == cngNBPayloadType_ ||
                     header.payloadType == cngWBPayloadType_ ||
                     header.payloadType == cngSWBPayloadType_;
    header.frameType = cng ? kAudioFrameCN : kAudioFrameSpeech;
    header.isCng = cng;
  }
  if (telephoneEventPacket && !forward) return 0;
  // A clear top bit means this is the last RED block header, one byte long. That byte is then the
  // inner payload type, and the data starts right after it. Otherwise the payload goes on whole.
  if (isRed && !(payload[0] & 0x80)) {
    header.payloadType = payload[0];
    return receiver_->CallbackOfReceivedPayloadData(
        payload + 1, static_cast<uint16_t>(length - 1), header);
  }
  header.channels = details.channels;
  return receiver_->CallbackOfReceivedPayloadData(payload, length, header);
}

}  // namespace morva
