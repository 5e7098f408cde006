/*
 * Lets a client feed its own microphone audio, pull the playout audio and hook processing into
 * either path. The interface methods open a voe::ApiCall, which carries the checks and the last
 * error, then work on a channel, the transmit mixer or the output mixer. Inserting and pulling
 * each need their switch turned on first, and a switch is refused while its side of the device
 * runs. A pull stores the client's delay in playout_delay_ms_, and later inserts read it to set
 * the delay of each 10 ms block.
 */
#include "morva/voice_engine/voe_external_media_impl.h"

#include <cinttypes>
#include <cstring>

#include "morva/audio_device/audiodevicemodule.h"
#include "morva/audio_processing/audio_frame.h"
#include "morva/system/trace.h"
#include "morva/voice_engine/api_call.h"
#include "morva/voice_engine/channel.h"
#include "morva/voice_engine/output_mixer.h"
#include "morva/voice_engine/shared_data.h"
#include "morva/voice_engine/statistics.h"
#include "morva/voice_engine/transmit_mixer.h"
#include "morva/voice_engine/voice_engine_defines.h"
#include "morva/voice_engine/voice_engine_impl.h"

namespace morva {

namespace {

// Each accepted rate divides by 100 without remainder, so rate / 100 is a whole number of samples
// per 10 ms: 160, 320, 440 or 480. The third entry is 44000, so 44100 is refused.
bool ExternalMediaRateAccepted(int rate) {
  return rate == 16000 || rate == 32000 || rate == 44000 || rate == 48000;
}

}  // namespace

// The cast goes from the engine object to its external media part. A non-null result carries the
// reference taken by AddReference, so the caller owes one Release for it.
VoEExternalMedia* VoEExternalMedia::GetInterface(VoiceEngine* voiceEngine) {
  VoiceEngineImpl* engine = VoiceEngineImpl::AddReference(voiceEngine);
  return engine == nullptr ? nullptr : static_cast<VoEExternalMediaImpl*>(engine);
}

VoEExternalMediaImpl::VoEExternalMediaImpl(voe::SharedData* shared) : shared_(shared) {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "VoEExternalMediaImpl() - ctor");
}

VoEExternalMediaImpl::~VoEExternalMediaImpl() {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "~VoEExternalMediaImpl() - dtor");
}

}  // namespace morva

namespace morva {

// The addresses in these traces are written 0x and all their hex digits,
// where "0x%x" takes 32 bits of a 64-bit pointer, which is undefined.
int VoEExternalMediaImpl::RegisterExternalMediaProcessing(int channel, ProcessingTypes type,
                                                          ExternalMediaProcess& processObject) {
  voe::ApiCall call(shared_,
                    "RegisterExternalMediaProcessing(channel=%d, type=%d, processObject=0x%" PRIxPTR
                    ")",
                    channel, static_cast<int>(type), reinterpret_cast<uintptr_t>(&processObject));
  if (!call.Initialized()) return -1;
  // The per-channel types need a channel that exists. The mixed types go to an engine-wide mixer
  // and ignore the channel number, so a caller can pass -1 for them.
  switch (type) {
    case kPlaybackPerChannel:
    case kRecordingPerChannel: {
      voe::Channel* found =
          call.GetChannel(channel, "RegisterExternalMediaProcessing() failed to locate channel");
      if (found == nullptr) return -1;
      return found->RegisterExternalMediaProcessing(type, processObject);
    }
    case kPlaybackAllChannelsMixed:
      return shared_->output_mixer()->RegisterExternalMediaProcessing(processObject);
    case kRecordingAllChannelsMixed:
      return shared_->transmit_mixer()->RegisterExternalMediaProcessing(processObject);
  }
  // The switch has no default, so only a type outside its four cases gets here. No error is
  // recorded on this path, and the last error stays what an earlier call left.
  return -1;
}

int VoEExternalMediaImpl::DeRegisterExternalMediaProcessing(int channel, ProcessingTypes type) {
  voe::ApiCall call(shared_, "DeRegisterExternalMediaProcessing(channel=%d)", channel);
  if (!call.Initialized()) return -1;
  switch (type) {
    case kPlaybackPerChannel:
    case kRecordingPerChannel: {
      voe::Channel* found = call.GetChannel(channel, nullptr);
      if (found == nullptr) return -1;
      return found->DeRegisterExternalMediaProcessing(type);
    }
    case kPlaybackAllChannelsMixed:
      return shared_->output_mixer()->DeRegisterExternalMediaProcessing();
    case kRecordingAllChannelsMixed:
      return shared_->transmit_mixer()->DeRegisterExternalMediaProcessing();
  }
  return -1;
}

// There is no initialised check, so the switch can be set before Init. Without a device module
// nothing can be recording and the change goes through. VoEFileImpl::StartMicrophoneDevice reads
// the same switch and does not start the device while it is on.
int VoEExternalMediaImpl::SetExternalRecordingStatus(bool enable) {
  voe::ApiCall call(shared_, "SetExternalRecordingStatus(enable=%d)", enable);
  AudioDeviceModule* adm = shared_->audio_device();
  if (!call.Check(adm == nullptr || !adm->Recording(), VE_ALREADY_SENDING,
                  "SetExternalRecordingStatus() cannot set state while sending")) {
    return -1;
  }
  shared_->set_external_recording(enable);
  return 0;
}

int VoEExternalMediaImpl::SetExternalPlayoutStatus(bool enable) {
  voe::ApiCall call(shared_, "SetExternalPlayoutStatus(enable=%d)", enable);
  AudioDeviceModule* adm = shared_->audio_device();
  if (!call.Check(adm == nullptr || !adm->Playing(), VE_ALREADY_SENDING,
                  "SetExternalPlayoutStatus() cannot set state while playing")) {
    return -1;
  }
  shared_->set_external_playout(enable);
  return 0;
}

int VoEExternalMediaImpl::ExternalRecordingInsertData(const int16_t speechData10ms[],
                                                      int lengthSamples, int samplingFreqHz,
                                                      int current_delay_ms) {
  voe::ApiCall call(shared_, kTraceStream,
                    "ExternalRecordingInsertData(speechData10ms=0x%" PRIxPTR
                    ", lengthSamples=%d, samplingFreqHz=%d, current_delay_ms=%d)",
                    reinterpret_cast<uintptr_t>(speechData10ms), lengthSamples, samplingFreqHz,
                    current_delay_ms);
  if (!call.Initialized()) return -1;
  if (!call.Check(shared_->external_recording(), VE_WRONG_STATE,
                  "ExternalRecordingInsertData() external recording is not enabled")) {
    return -1;
  }
  if (shared_->NumOfSendingChannels() == 0) return call.Fail(VE_ALREADY_SENDING, nullptr);
  if (!ExternalMediaRateAccepted(samplingFreqHz)) return call.Fail(VE_BAD_ARGUMENT, nullptr);
  const int block = samplingFreqHz / 100;
  // Audio comes in whole 10 ms blocks: 480 samples at 16000 Hz are three blocks of 160, while 500
  // leave 20 over and are refused. The test for a positive length is needed as well, because 0 and
  // -160 also leave no remainder.
  if (speechData10ms == nullptr || lengthSamples <= 0 || lengthSamples % block != 0) {
    return call.Fail(VE_BAD_ARGUMENT, nullptr);
  }
  if (current_delay_ms < 0) return call.Fail(VE_BAD_ARGUMENT, nullptr);

  // Both values are read once, so the blocks of one call share a playout mode and a starting delay
  // even if a pull on another thread stores a new delay meanwhile.
  const bool external_playout = shared_->external_playout();
  const uint16_t client_delay = static_cast<uint16_t>(playout_delay_ms_.load());
  uint16_t device_delay = 0;
  voe::TransmitMixer* mixer = shared_->transmit_mixer();
  for (int i = 0; i * block < lengthSamples; ++i) {
    int16_t delay = 0;
    if (external_playout) {
      // Each later block counts 10 ms less. With 30 from the last pull and 20 passed in, three
      // blocks get 50, 40 and 30. The unsigned client_delay is promoted to int, so 0 - 10 + 5
      // gives -5, which is then raised to 0.
      delay = static_cast<int16_t>(client_delay - 10 * i + current_delay_ms);
      if (delay < 0) delay = 0;
    } else {
      AudioDeviceModule* adm = shared_->audio_device();
      // An unknown device delay is only a warning and the block is still sent. Without a device
      // module device_delay stays 0, leaving current_delay_ms alone.
      if (adm == nullptr || adm->PlayoutDelay(&device_delay) != 0) {
        call.statistics().SetLastError(VE_AUDIO_DEVICE_MODULE_ERROR, kTraceWarning,
                                       "PlayoutDelay() unable to get the playout delay");
      }
      delay = static_cast<int16_t>(device_delay + current_delay_ms);
    }
    mixer->PrepareDemux(speechData10ms + i * block, static_cast<uint32_t>(block), 1,
                        static_cast<uint32_t>(samplingFreqHz), static_cast<uint16_t>(delay), 0, 0);
    mixer->DemuxAndMix();
    mixer->EncodeAndSend();
  }
  return 0;
}

// The caller's buffer must hold samplingFreqHz / 100 samples, which is 480 at 48000 Hz.
// lengthSamples is written on success only, so a refused call leaves it as it was.
int VoEExternalMediaImpl::ExternalPlayoutGetData(int16_t speechData10ms[], int samplingFreqHz,
                                                 int current_delay_ms, int& lengthSamples) {
  voe::ApiCall call(shared_, kTraceStream,
                    "ExternalPlayoutGetData(speechData10ms=0x%" PRIxPTR
                    ", samplingFreqHz=%d,  current_delay_ms=%d)",
                    reinterpret_cast<uintptr_t>(speechData10ms), samplingFreqHz, current_delay_ms);
  if (!call.Initialized()) return -1;
  if (!call.Check(shared_->external_playout(), VE_WRONG_STATE,
                  "ExternalPlayoutGetData() external playout is not enabled")) {
    return -1;
  }
  if (!call.Check(ExternalMediaRateAccepted(samplingFreqHz), VE_BAD_ARGUMENT,
                  "ExternalPlayoutGetData() invalid sample rate")) {
    return -1;
  }
  if (!call.Check(current_delay_ms >= 0, VE_BAD_ARGUMENT,
                  "ExternalPlayoutGetData() invalid delay)")) {
    return -1;
  }
  if (!call.Check(speechData10ms != nullptr, VE_BAD_ARGUMENT,
                  "ExternalPlayoutGetData() invalid buffer")) {
    return -1;
  }
  AudioFrame frame;
  voe::OutputMixer* mixer = shared_->output_mixer();
  // The order matters: the mix is made, then processed, and only then fetched at the caller's
  // rate.
  mixer->RunMixer();
  mixer->DoOperationsOnCombinedSignal();
  const int wanted = samplingFreqHz / 100;
  // A failed remix leaves the frame at the mix's own rate: never copy more
  // than the caller's 10 ms, and silence when the frame is not at its rate.
  if (mixer->GetMixedAudio(samplingFreqHz, 1, frame) == 0 &&
      frame.samples_per_channel_ == wanted && frame.num_channels_ == 1) {
    std::memcpy(speechData10ms, frame.data_, sizeof(int16_t) * static_cast<size_t>(wanted));
  } else {
    std::memset(speechData10ms, 0, sizeof(int16_t) * static_cast<size_t>(wanted));
  }
  lengthSamples = wanted;
  playout_delay_ms_ = current_delay_ms;
  return 0;
}

}  // namespace morva
