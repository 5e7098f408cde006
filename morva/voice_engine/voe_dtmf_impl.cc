/*
 * Checks DTMF requests and passes them on: events to send go to a channel, local tones go to the
 * output mixer. Each method opens an ApiCall, which traces the arguments and records errors, and
 * those that need a running engine or a channel return -1 as soon as one of these is absent. The
 * two feedback flags are the only state held here; they are read and written under the shared API
 * lock and decide who plays the local tone when an event is sent. The three detection methods do
 * nothing but fail.
 */
#include "morva/voice_engine/voe_dtmf_impl.h"

#include "morva/audio_device/audiodevicemodule.h"
#include "morva/system/criticalsectionwrapper.h"
#include "morva/system/trace.h"
#include "morva/voice_engine/api_call.h"
#include "morva/voice_engine/channel.h"
#include "morva/voice_engine/output_mixer.h"
#include "morva/voice_engine/shared_data.h"
#include "morva/voice_engine/transmit_mixer.h"
#include "morva/voice_engine/voice_engine_defines.h"
#include "morva/voice_engine/voice_engine_impl.h"

namespace morva {

namespace {

// Both length limits are inclusive. The lower one also keeps the local tone of a sent event
// positive: 100 ms less the 80 ms below leaves 20 ms.
constexpr int kDtmfMinLengthMs = 100;
constexpr int kDtmfMaxLengthMs = 60000;
constexpr int kDtmfMaxAttenuationDb = 36;
// A locally played tone is this much shorter than the event it stands for.
constexpr int kDtmfLocalToneShorterMs = 80;

// The highest code is a parameter because it depends on the path: 255 for out-of-band events, 15
// wherever a tone has to be generated.
bool DtmfToneArgumentsValid(int event_code, int max_event_code, int length_ms, int attenuation_db) {
  return event_code >= 0 && event_code <= max_event_code && length_ms >= kDtmfMinLengthMs &&
         length_ms <= kDtmfMaxLengthMs && attenuation_db >= 0 &&
         attenuation_db <= kDtmfMaxAttenuationDb;
}

}  // namespace

// The reference taken here is the one the caller gives back with Release().
VoEDtmf* VoEDtmf::GetInterface(VoiceEngine* voiceEngine) {
  VoiceEngineImpl* engine = VoiceEngineImpl::AddReference(voiceEngine);
  return engine == nullptr ? nullptr : static_cast<VoEDtmfImpl*>(engine);
}

// |shared| must be fully built by now, as its instance id is read at once for the trace.
VoEDtmfImpl::VoEDtmfImpl(voe::SharedData* shared) : shared_(shared) {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "VoEDtmfImpl::VoEDtmfImpl() - ctor");
}

// Still reads |shared_|, so the shared data has to outlive this part of the engine.
VoEDtmfImpl::~VoEDtmfImpl() {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "VoEDtmfImpl::~VoEDtmfImpl() - dtor");
}

// The checks run in a fixed order: Init, channel, sending, arguments. The first one that fails
// sets the error, so code 99 in band with length 5 on a channel that is not sending gives
// VE_NOT_SENDING, not VE_BAD_ARGUMENT.
int VoEDtmfImpl::SendTelephoneEvent(int channel, int eventCode, bool outOfBand, int lengthMs,
                                    int attenuationDb) {
  voe::ApiCall call(shared_,
                    "SendTelephoneEvent(channel=%d, eventCode=%d, outOfBand=%d,length=%d, "
                    "attenuationDb=%d)",
                    channel, eventCode, outOfBand, lengthMs, attenuationDb);
  if (!call.Initialized()) return -1;
  voe::Channel* found = call.GetChannel(channel, "SendTelephoneEvent() failed to locate channel");
  if (found == nullptr) return -1;
  if (!call.Check(found->Sending(), VE_NOT_SENDING, "SendTelephoneEvent() sending is not active"))
    return -1;
  // Code 16 therefore passes out of band and fails in band.
  if (!call.Check(DtmfToneArgumentsValid(eventCode, outOfBand ? 255 : 15, lengthMs, attenuationDb),
                  VE_BAD_ARGUMENT, "SendTelephoneEvent() invalid parameter(s)")) {
    return -1;
  }
  bool feedback = false, direct = false;
  {
    // Both flags are copied under one lock, so they form a pair that was set together. The lock is
    // released before the mixers and the channel are called.
    CriticalSectionScoped lock(shared_->api_lock());
    feedback = dtmf_feedback_;
    direct = dtmf_direct_feedback_;
  }
  // Direct feedback: the tone goes straight to the output mixer, and only codes up to 15 have one.
  // The microphone mute covers the whole event while the tone is shorter: a 160 ms event mutes for
  // 160 ms and plays for 80 ms.
  if (eventCode <= 15 && feedback && direct) {
    shared_->transmit_mixer()->UpdateMuteMicrophoneTime(lengthMs);
    shared_->output_mixer()->PlayDtmfTone(static_cast<uint8_t>(eventCode),
                                          lengthMs - kDtmfLocalToneShorterMs, attenuationDb);
  }
  // The channel plays the tone only if it was not played above, so an event never sounds twice.
  // With feedback off both paths stay silent, whatever the direct flag says.
  const bool play = feedback && !direct;
  // Loses nothing, since the code has been checked to lie within 0 to 255.
  const unsigned char code = static_cast<unsigned char>(eventCode);
  return outOfBand ? found->SendTelephoneEventOutband(code, lengthMs, attenuationDb, play)
                   : found->SendTelephoneEventInband(code, lengthMs, attenuationDb, play);
}

// The type's range is not checked here; the channel judges it and its result is returned as it is.
int VoEDtmfImpl::SetSendTelephoneEventPayloadType(int channel, unsigned char type) {
  voe::ApiCall call(shared_, "SetSendTelephoneEventPayloadType(channel=%d, type=%u)", channel,
                    type);
  if (!call.Initialized()) return -1;
  voe::Channel* found =
      call.GetChannel(channel, "SetSendTelephoneEventPayloadType() failed to locate channel");
  return found == nullptr ? -1 : found->SetSendTelephoneEventPayloadType(type);
}

int VoEDtmfImpl::GetSendTelephoneEventPayloadType(int channel, unsigned char& type) {
  voe::ApiCall call(shared_, "GetSendTelephoneEventPayloadType(channel=%d)", channel);
  if (!call.Initialized()) return -1;
  voe::Channel* found =
      call.GetChannel(channel, "GetSendTelephoneEventPayloadType() failed to locate channel");
  return found == nullptr ? -1 : found->GetSendTelephoneEventPayloadType(type);
}

int VoEDtmfImpl::SetDtmfPlayoutStatus(int channel, bool enable) {
  voe::ApiCall call(shared_, "SetDtmfPlayoutStatus(channel=%d, enable=%d)", channel, enable);
  if (!call.Initialized()) return -1;
  voe::Channel* found = call.GetChannel(channel, "SetDtmfPlayoutStatus() failed to locate channel");
  return found == nullptr ? -1 : found->SetDtmfPlayoutStatus(enable);
}

int VoEDtmfImpl::GetDtmfPlayoutStatus(int channel, bool& enabled) {
  voe::ApiCall call(shared_, "GetDtmfPlayoutStatus(channel=%d, enabled=?)", channel);
  if (!call.Initialized()) return -1;
  voe::Channel* found = call.GetChannel(channel, "GetDtmfPlayoutStatus() failed to locate channel");
  if (found == nullptr) return -1;
  // Written only on success; after a failure the caller's variable keeps its old value.
  enabled = found->DtmfPlayoutStatus();
  call.Output("GetDtmfPlayoutStatus() => enabled=%d", enabled);
  return 0;
}

// There is no Init check, so feedback can be set up beforehand. Both flags are replaced in each
// call: passing |enable| alone through the interface turns direct feedback off again.
int VoEDtmfImpl::SetDtmfFeedbackStatus(bool enable, bool directFeedback) {
  voe::ApiCall call(shared_, "SetDtmfFeedbackStatus(enable=%d, directFeeback=%d)", enable,
                    directFeedback);
  CriticalSectionScoped lock(shared_->api_lock());
  dtmf_feedback_ = enable;
  dtmf_direct_feedback_ = directFeedback;
  return 0;
}

int VoEDtmfImpl::GetDtmfFeedbackStatus(bool& enabled, bool& directFeedback) {
  voe::ApiCall call(shared_, "GetDtmfFeedbackStatus()");
  CriticalSectionScoped lock(shared_->api_lock());
  enabled = dtmf_feedback_;
  directFeedback = dtmf_direct_feedback_;
  call.Output("GetDtmfFeedbackStatus() => enabled=%d, directFeedback=%d", enabled, directFeedback);
  return 0;
}

int VoEDtmfImpl::PlayDtmfTone(int eventCode, int lengthMs, int attenuationDb) {
  voe::ApiCall call(shared_, "PlayDtmfTone(eventCode=%d, lengthMs=%d, attenuationDb=%d)", eventCode,
                    lengthMs, attenuationDb);
  if (!call.Initialized()) return -1;
  // The || stops at the first failed check, so only one error is recorded, and a silent device is
  // reported before bad arguments.
  if (!call.Check(shared_->audio_device()->Playing(), VE_NO_CHANNEL_PLAYING,
                  "PlayDtmfTone() no channel is playing out") ||
      !call.Check(DtmfToneArgumentsValid(eventCode, 15, lengthMs, attenuationDb), VE_BAD_ARGUMENT,
                  "PlayDtmfTone() invalid tone parameter(s)")) {
    return -1;
  }
  return shared_->output_mixer()->PlayDtmfTone(static_cast<uint8_t>(eventCode), lengthMs,
                                               attenuationDb);
}

int VoEDtmfImpl::StartPlayingDtmfTone(int eventCode, int attenuationDb) {
  voe::ApiCall call(shared_, "StartPlayingDtmfTone(eventCode=%d, attenuationDb=%d)", eventCode,
                    attenuationDb);
  if (!call.Initialized()) return -1;
  // This call has no length, so the minimum is passed to satisfy the shared check; only the code
  // and the attenuation can make it fail.
  if (!call.Check(shared_->audio_device()->Playing(), VE_NO_CHANNEL_PLAYING,
                  "StartPlayingDtmfTone() no channel is playing out") ||
      !call.Check(DtmfToneArgumentsValid(eventCode, 15, kDtmfMinLengthMs, attenuationDb),
                  VE_BAD_ARGUMENT, "StartPlayingDtmfTone() invalid tone parameter(s)")) {
    return -1;
  }
  return shared_->output_mixer()->StartPlayingDtmfTone(static_cast<uint8_t>(eventCode),
                                                       attenuationDb);
}

// Unlike the two calls that start a tone, this one does not ask for a playing device, so a tone
// can be stopped after playout has ended.
int VoEDtmfImpl::StopPlayingDtmfTone() {
  voe::ApiCall call(shared_, "StopPlayingDtmfTone()");
  if (!call.Initialized()) return -1;
  return shared_->output_mixer()->StopPlayingDtmfTone();
}

int VoEDtmfImpl::RegisterTelephoneEventDetection(int channel,
                                                 TelephoneEventDetectionMethods detectionMethod,
                                                 VoETelephoneEventObserver& observer) {
  // The observer is only traced, as the low 32 bits of its address to match %x, and is not kept.
  voe::ApiCall call(
      shared_, "RegisterTelephoneEventDetection(channel=%d, detectionMethod=%d,observer=0x%x)",
      channel, detectionMethod, static_cast<unsigned>(reinterpret_cast<uintptr_t>(&observer)));
  return call.Fail(VE_FUNCTION_NOT_SUPPORTED, nullptr);
}

// Refused without looking at Init or the channel, so the error is the same in every state.
int VoEDtmfImpl::DeRegisterTelephoneEventDetection(int channel) {
  voe::ApiCall call(shared_, "DeRegisterTelephoneEventDetection(channel=%d)", channel);
  return call.Fail(VE_FUNCTION_NOT_SUPPORTED,
                   "DeRegisterTelephoneEventDetection() Dtmf detection is not supported");
}

// The output arguments are left untouched, hence their commented-out names.
int VoEDtmfImpl::GetTelephoneEventDetectionStatus(int channel, bool& /*enabled*/,
                                                  TelephoneEventDetectionMethods& /*detectionMethod*/) {
  voe::ApiCall call(shared_, "GetTelephoneEventDetectionStatus(channel=%d)", channel);
  return call.Fail(VE_FUNCTION_NOT_SUPPORTED,
                   "GetTelephoneEventDetectionStatus() Dtmf detection is not supported");
}

}  // namespace morva
