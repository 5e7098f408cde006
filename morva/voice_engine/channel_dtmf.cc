// The channel's DTMF: telephone events that its RTP/RTCP module sends out
// of band, tones that the send path writes into the audio, and either
// played on the local speaker 80 ms shorter than sent.
#include <cstring>

#include "morva/rtp_rtcp/rtprtcp.h"
#include "morva/system/trace.h"
#include "morva/voice_engine/channel.h"
#include "morva/voice_engine/output_mixer.h"

namespace morva {
namespace voe {

// The play choice is one flag for the whole channel, not one per event: OnPlayTelephoneEvent reads
// it later, and the next call here replaces it.
int32_t Channel::SendTelephoneEventOutband(unsigned char event_code, int length_ms,
                                           int attenuation_db, bool play_dtmf_event) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(),
             "Channel::SendTelephoneEventOutband(..., playDtmfEvent=%d)", play_dtmf_event);
  // Set before the event is handed over, so a playback callback raised during the send already
  // sees the new choice. It keeps that value even when the send fails.
  play_outband_dtmf_event_ = play_dtmf_event;
  if (rtp_rtcp_module_->SendTelephoneEventOutband(event_code, static_cast<uint16_t>(length_ms),
                                                  static_cast<uint8_t>(attenuation_db)) != 0) {
    SetLastError(VE_TELEPHONE_EVENT_FAILED, kTraceWarning,
                 "SendTelephoneEventOutband() failed to send event");
    return -1;
  }
  return 0;
}

// Only queues the tone and returns 0 in every case, so success doesn't mean that the tone has been
// sent.
int32_t Channel::SendTelephoneEventInband(unsigned char event_code, int length_ms,
                                          int attenuation_db, bool play_dtmf_event) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(),
             "Channel::SendTelephoneEventInband(..., playDtmfEvent=%d)", play_dtmf_event);
  // Stored before the tone is queued, so the send path, running on the capture thread, can't pick
  // up the new tone while the flag still holds the previous choice.
  play_inband_dtmf_tone_ = play_dtmf_event;
  // A full queue only traces: the send path takes what it holds.
  inband_dtmf_queue_.AddDtmf(event_code, static_cast<uint16_t>(length_ms),
                             static_cast<uint8_t>(attenuation_db));
  return 0;
}

int32_t Channel::SetSendTelephoneEventPayloadType(unsigned char type) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::SetSendTelephoneEventPayloadType()");
  // An RTP payload type has 7 bits: 127 passes, while 128 is refused before the RTP/RTCP module is
  // touched.
  if (type > 127) {
    SetLastError(VE_BAD_ARGUMENT, kTraceError, "SetSendTelephoneEventPayloadType() invalid type");
    return -1;
  }
  // Every field but these three is 0.
  CodecInst codec;
  codec.pltype = type;
  codec.channels = 0;
  std::strcpy(codec.plname, "telephone-event");
  codec.plfreq = 8000;
  if (rtp_rtcp_module_->RegisterSendPayload(codec) != 0) {
    SetLastError(VE_RTP_RTCP_MODULE_ERROR, kTraceError,
                 "SetSendTelephoneEventPayloadType() failed to register sendpayload type");
    return -1;
  }
  // Kept only once the module has accepted the type, so after a failure the getter still reports
  // the previous one, 106 at first.
  send_telephone_event_payload_type_ = type;
  return 0;
}

int32_t Channel::GetSendTelephoneEventPayloadType(unsigned char& type) {
  type = send_telephone_event_payload_type_;
  Trace::Add(kTraceStateInfo, kTraceVoice, Id(), "GetSendTelephoneEventPayloadType() => type=%u",
             type);
  return 0;
}

// The channel keeps no copy of this setting: DtmfPlayoutStatus reads it back from the audio coding
// module. It is independent of the two play flags set by the send methods.
int32_t Channel::SetDtmfPlayoutStatus(bool enable) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::SetDtmfPlayoutStatus()");
  if (audio_coding_module_->SetDtmfPlayoutStatus(enable) != 0) {
    SetLastError(VE_AUDIO_CODING_MODULE_ERROR, kTraceWarning,
                 "SetDtmfPlayoutStatus() failed to set Dtmf playout");
    return -1;
  }
  return 0;
}

bool Channel::DtmfPlayoutStatus() const { return audio_coding_module_->DtmfPlayoutStatus(); }

void Channel::OnPlayTelephoneEvent(int32_t id, uint8_t event, uint16_t length_ms, uint8_t volume) {
  Trace::Add(kTraceStream, kTraceVoice, Id(),
             "Channel::OnPlayTelephoneEvent(id=%d, event=%u, lengthMs=%u, volume=%u)", id, event,
             length_ms, volume);
  // Only the sixteen keys have a tone.
  if (!play_outband_dtmf_event_ || event > 15 || output_mixer_ == nullptr) return;
  // An event sent for 200 ms, for example, sounds locally for 120 ms.
  output_mixer_->PlayDtmfTone(event, length_ms - 80, volume);
}

// Received events are only traced; no channel state changes.
void Channel::OnReceivedTelephoneEvent(int32_t id, uint8_t event, bool end_of_event) {
  Trace::Add(kTraceStream, kTraceVoice, Id(),
             "Channel::OnReceivedTelephoneEvent(id=%d, event=%u, endOfEvent=%d)", id, event,
             end_of_event);
}

}  // namespace voe
}  // namespace morva
