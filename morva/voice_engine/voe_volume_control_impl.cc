/*
 * Passes volume, mute, level and panning calls on to the audio device, the transmit mixer, the
 * output mixer or one channel, all reached through the engine's shared data. A call first requires
 * an initialised engine, then checks its arguments, then acts, and it gives -1 when one of these
 * steps fails. Channel -1 means the whole engine for input mute, output levels and panning, while
 * output scaling has no such case. Device volumes are rescaled on the way in and out, because each
 * device has its own maximum. No volume is kept here, so a getter asks the owner of the value
 * again.
 */
#include "morva/voice_engine/voe_volume_control_impl.h"

#include "morva/audio_device/audiodevicemodule.h"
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

// Top of the interface's scale, and the limit both volume setters test their argument against. A
// device standing exactly at a nonzero maximum maps to this number.
constexpr unsigned kVolumeMax = 255;

// The interface's 0..255 onto the device's 0..|max| and back, rounded.
uint32_t VolumeToDevice(unsigned volume, uint32_t max) {
  // The product is taken in 64 bits because 255 times a large |max| would not fit in 32. Adding
  // 127, half of 255 rounded down, turns the truncating division into rounding: volume 10 with
  // |max| 100 gives (1000 + 127) / 255 = 4, where plain division would give 3. A |max| of 0 gives
  // 0 for any volume up to 255.
  return static_cast<uint32_t>((static_cast<uint64_t>(volume) * max + 127) / kVolumeMax);
}
unsigned VolumeFromDevice(uint32_t device, uint32_t max) {
  // |max| must not be 0, so both callers sort that case out first. Half of |max| is added for
  // rounding: 32768 of 65535 gives (8355840 + 32767) / 65535 = 128, where truncation would give
  // 127.
  return static_cast<unsigned>((static_cast<uint64_t>(device) * kVolumeMax + max / 2) / max);
}

// Panning needs a stereo playout device; a failed query counts as none.
bool VolumeStereoPlayout(AudioDeviceModule* adm) {
  // The query's result code is dropped, so this starting value is what stands when the query fails
  // without writing to it.
  bool available = false;
  adm->StereoPlayoutIsAvailable(&available);
  return available;
}

}  // namespace

// The caller owns the reference taken here and has to give it back with Release. A null engine
// gives null and takes no reference.
VoEVolumeControl* VoEVolumeControl::GetInterface(VoiceEngine* voiceEngine) {
  VoiceEngineImpl* engine = VoiceEngineImpl::AddReference(voiceEngine);
  // The engine object has many base classes, so the cast picks out its volume control part, whose
  // address can differ from that of the engine.
  return engine == nullptr ? nullptr : static_cast<VoEVolumeControlImpl*>(engine);
}

// |shared| is the SharedData base of the same engine object. It is the first base of
// VoiceEngineImpl and therefore already built, which is why the instance id can be read here.
VoEVolumeControlImpl::VoEVolumeControlImpl(voe::SharedData* shared) : shared_(shared) {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "VoEVolumeControlImpl::VoEVolumeControlImpl() - ctor");
}

// Bases are destroyed in reverse order, so the shared data is still alive for this trace.
VoEVolumeControlImpl::~VoEVolumeControlImpl() {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "VoEVolumeControlImpl::~VoEVolumeControlImpl() - dtor");
}

// Scales the volume to the device's range before setting it: 128 on a device with maximum 65535
// sets 32896.
int VoEVolumeControlImpl::SetSpeakerVolume(unsigned int volume) {
  voe::ApiCall call(shared_, "SetSpeakerVolume(volume=%u)", volume);
  if (!call.Initialized()) return -1;
  // Tested before the device is touched, so a volume of 256 leaves the device as it was.
  if (!call.Check(volume <= kVolumeMax, VE_BAD_ARGUMENT, "SetSpeakerVolume() invalid argument"))
    return -1;
  uint32_t max = 0;
  // The maximum is asked for on every call and not remembered, so the scaling follows whatever
  // range the device reports now.
  if (shared_->audio_device()->MaxSpeakerVolume(&max) != 0)
    return call.Fail(VE_SPEAKER_VOLUME_FAILED, "SetSpeakerVolume() failed to get max volume");
  if (shared_->audio_device()->SetSpeakerVolume(VolumeToDevice(volume, max)) != 0)
    return call.Fail(VE_SPEAKER_VOLUME_FAILED, "SetSpeakerVolume() failed to set speaker volume");
  return 0;
}

// Reads the device's position and range and converts them to 0..255. On a failure |volume| keeps
// the caller's value, since it is written only after both queries succeed.
int VoEVolumeControlImpl::GetSpeakerVolume(unsigned int& volume) {
  voe::ApiCall call(shared_, "GetSpeakerVolume()");
  if (!call.Initialized()) return -1;
  uint32_t device = 0, max = 0;
  if (shared_->audio_device()->SpeakerVolume(&device) != 0)
    return call.Fail(VE_VOLUME_CONTROL_FAILED, "GetSpeakerVolume() unable to get speaker volume");
  if (shared_->audio_device()->MaxSpeakerVolume(&max) != 0) {
    return call.Fail(VE_VOLUME_CONTROL_FAILED,
                     "GetSpeakerVolume() unable to get max speaker volume");
  }
  // A device without a volume range reports 0.
  volume = max == 0 ? 0 : VolumeFromDevice(device, max);
  call.Output("GetSpeakerVolume() => volume=%d", volume);
  return 0;
}

int VoEVolumeControlImpl::SetSystemOutputMute(bool enable) {
  // The one row without an entry trace.
  voe::Statistics& statistics = shared_->statistics();
  // With no ApiCall object in this method, the initialisation test and the recording of errors are
  // written out by hand.
  if (!statistics.Initialized()) {
    statistics.SetLastError(VE_NOT_INITIALIZED, kTraceError);
    return -1;
  }
  if (shared_->audio_device()->SetSpeakerMute(enable) != 0) {
    statistics.SetLastError(VE_VOLUME_CONTROL_FAILED, kTraceError,
                            "SpeakerMute() unable to Set speaker mute");
    return -1;
  }
  return 0;
}

// Reads the mute of the playout device itself. The local copy keeps |enabled| unchanged when the
// query fails.
int VoEVolumeControlImpl::GetSystemOutputMute(bool& enabled) {
  voe::ApiCall call(shared_, "GetSystemOutputMute(enabled=?)");
  if (!call.Initialized()) return -1;
  bool muted = false;
  if (shared_->audio_device()->SpeakerMute(&muted) != 0)
    return call.Fail(VE_VOLUME_CONTROL_FAILED, "SpeakerMute() unable to get speaker mute state");
  enabled = muted;
  call.Output("GetSystemOutputMute() => %d", enabled);
  return 0;
}

// Works like SetSpeakerVolume except at full volume, where the current device volume is looked at
// first.
int VoEVolumeControlImpl::SetMicVolume(unsigned int volume) {
  voe::ApiCall call(shared_, "SetMicVolume(volume=%u)", volume);
  if (!call.Initialized()) return -1;
  if (!call.Check(volume <= kVolumeMax, VE_BAD_ARGUMENT, "SetMicVolume() invalid argument"))
    return -1;
  AudioDeviceModule* adm = shared_->audio_device();
  uint32_t max = 0;
  if (adm->MaxMicrophoneVolume(&max) != 0)
    return call.Fail(VE_SPEAKER_VOLUME_FAILED, "SetMicVolume() failed to get max volume");
  // Only a request for 255 can be skipped. With maximum 255 and the device at 300, a request for
  // 255 returns 0 without a write, while 128 is written as 128 and ends the boost.
  if (volume == kVolumeMax) {
    uint32_t current = 0;
    if (adm->MicrophoneVolume(&current) != 0)
      return call.Fail(VE_VOLUME_CONTROL_FAILED, "SetMicVolume() unable to get microphone volume");
    // A device boosted above its nominal maximum keeps its boost.
    if (current >= max) return 0;
  }
  if (adm->SetMicrophoneVolume(VolumeToDevice(volume, max)) != 0)
    return call.Fail(VE_SPEAKER_VOLUME_FAILED, "SetMicVolume() failed to set mic volume");
  return 0;
}

int VoEVolumeControlImpl::GetMicVolume(unsigned int& volume) {
  voe::ApiCall call(shared_, "GetMicVolume()");
  if (!call.Initialized()) return -1;
  uint32_t device = 0, max = 0;
  if (shared_->audio_device()->MicrophoneVolume(&device) != 0)
    return call.Fail(VE_VOLUME_CONTROL_FAILED, "GetMicVolume() unable to get microphone volume");
  if (shared_->audio_device()->MaxMicrophoneVolume(&max) != 0) {
    return call.Fail(VE_VOLUME_CONTROL_FAILED,
                     "GetMicVolume() unable to get max microphone volume");
  }
  // The comparison covers two cases at once. A boosted device, such as 300 of 255, reads as 255
  // and not more, and a maximum of 0 also gives 255 without reaching the division by |max|.
  volume = device >= max ? kVolumeMax : VolumeFromDevice(device, max);
  call.Output("GetMicVolume() => volume=%d", volume);
  return 0;
}

// Mutes in the engine's own sending path, not on the device. The mute of the transmit mixer and
// that of a channel are separate states, so setting one does not show in the other.
int VoEVolumeControlImpl::SetInputMute(int channel, bool enable) {
  voe::ApiCall call(shared_, "SetInputMute(channel=%d, enable=%d)", channel, enable);
  if (!call.Initialized()) return -1;
  if (channel == -1) return shared_->transmit_mixer()->SetMute(enable);
  voe::Channel* found = call.GetChannel(channel, "SetInputMute() failed to locate channel");
  return found == nullptr ? -1 : found->SetMute(enable);
}

int VoEVolumeControlImpl::GetInputMute(int channel, bool& enabled) {
  voe::ApiCall call(shared_, "GetInputMute(channel=%d)", channel);
  if (!call.Initialized()) return -1;
  // Reports just the state asked for: a channel can read as unmuted while the engine-wide mute is
  // on.
  if (channel == -1) {
    enabled = shared_->transmit_mixer()->Mute();
  } else {
    voe::Channel* found = call.GetChannel(channel, nullptr);
    if (found == nullptr) return -1;
    enabled = found->Mute();
  }
  call.Output("GetInputMute() => enabled = %d", enabled);
  return 0;
}

// Acts on the device's microphone mute, which GetInputMute does not report.
int VoEVolumeControlImpl::SetSystemInputMute(bool enable) {
  voe::ApiCall call(shared_, "SetSystemInputMute(enabled=%d)", enable);
  if (!call.Initialized()) return -1;
  if (shared_->audio_device()->SetMicrophoneMute(enable) != 0) {
    return call.Fail(VE_VOLUME_CONTROL_FAILED,
                     "MicrophoneMute() unable to set microphone mute state");
  }
  return 0;
}

int VoEVolumeControlImpl::GetSystemInputMute(bool& enabled) {
  voe::ApiCall call(shared_, "GetSystemInputMute(enabled=?)");
  if (!call.Initialized()) return -1;
  bool muted = false;
  if (shared_->audio_device()->MicrophoneMute(&muted) != 0) {
    return call.Fail(VE_VOLUME_CONTROL_FAILED,
                     "MicrophoneMute() unable to get microphone mute state");
  }
  enabled = muted;
  call.Output("GetSystemInputMute() => %d", enabled);
  return 0;
}

// The level is measured in the transmit mixer, which all channels share, so there is no channel to
// choose.
int VoEVolumeControlImpl::GetSpeechInputLevel(unsigned int& level) {
  voe::ApiCall call(shared_, "GetSpeechInputLevel()");
  if (!call.Initialized()) return -1;
  level = static_cast<unsigned>(shared_->transmit_mixer()->AudioLevel());
  call.Output("GetSpeechInputLevel() => %d", level);
  return 0;
}

int VoEVolumeControlImpl::GetSpeechOutputLevel(int channel, unsigned int& level) {
  voe::ApiCall call(shared_, "GetSpeechOutputLevel(channel=%d, level=?)", channel);
  if (!call.Initialized()) return -1;
  uint32_t value = 0;
  if (channel == -1) {
    // The mixer's own result is handed on, and |level| is written whether or not it succeeded; the
    // 0 set above is what the caller sees if the mixer wrote nothing.
    const int result = shared_->output_mixer()->GetSpeechOutputLevel(value);
    level = value;
    return result;
  }
  voe::Channel* found = call.GetChannel(channel, "GetSpeechOutputLevel() failed to locate channel");
  if (found == nullptr) return -1;
  // Once the channel is found the call gives 0, unlike the mixer branch, which returns the mixer's
  // result.
  found->GetSpeechOutputLevel(value);
  level = value;
  return 0;
}

int VoEVolumeControlImpl::GetSpeechInputLevelFullRange(unsigned int& level) {
  voe::ApiCall call(shared_, "GetSpeechInputLevelFullRange(level=?)");
  if (!call.Initialized()) return -1;
  level = static_cast<unsigned>(shared_->transmit_mixer()->AudioLevelFullRange());
  call.Output("GetSpeechInputLevelFullRange() => %d", level);
  return 0;
}

int VoEVolumeControlImpl::GetSpeechOutputLevelFullRange(int channel, unsigned int& level) {
  voe::ApiCall call(shared_, "GetSpeechOutputLevelFullRange(channel=%d, level=?)", channel);
  if (!call.Initialized()) return -1;
  uint32_t value = 0;
  if (channel == -1) {
    // Same split as in GetSpeechOutputLevel: the mixer decides the result for -1, while for a
    // channel only the lookup can fail.
    const int result = shared_->output_mixer()->GetSpeechOutputLevelFullRange(value);
    level = value;
    return result;
  }
  voe::Channel* found =
      call.GetChannel(channel, "GetSpeechOutputLevelFullRange() failed to locate channel");
  if (found == nullptr) return -1;
  found->GetSpeechOutputLevelFullRange(value);
  level = value;
  return 0;
}

int VoEVolumeControlImpl::SetChannelOutputVolumeScaling(int channel, float scaling) {
  voe::ApiCall call(shared_, "SetChannelOutputVolumeScaling(channel=%d, scaling=%3.2f)", channel,
                    scaling);
  if (!call.Initialized()) return -1;
  // Both ends are allowed: 0.0 and 10.0 pass, 10.01 does not. A NaN fails the comparisons and is
  // refused too. The range comes before the lookup, so a bad value on an unknown channel is
  // reported as VE_BAD_ARGUMENT.
  if (!call.Check(scaling >= 0.0f && scaling <= 10.0f, VE_BAD_ARGUMENT,
                  "SetChannelOutputVolumeScaling() invalid parameter")) {
    return -1;
  }
  // There is no branch for -1 here, so it goes through the lookup like any other channel number.
  voe::Channel* found =
      call.GetChannel(channel, "SetChannelOutputVolumeScaling() failed to locate channel");
  return found == nullptr ? -1 : found->SetChannelOutputVolumeScaling(scaling);
}

int VoEVolumeControlImpl::GetChannelOutputVolumeScaling(int channel, float& scaling) {
  voe::ApiCall call(shared_, "GetChannelOutputVolumeScaling(channel=%d, scaling=?)", channel);
  if (!call.Initialized()) return -1;
  voe::Channel* found =
      call.GetChannel(channel, "GetChannelOutputVolumeScaling() failed to locate channel");
  return found == nullptr ? -1 : found->GetChannelOutputVolumeScaling(scaling);
}

int VoEVolumeControlImpl::SetOutputVolumePan(int channel, float left, float right) {
  voe::ApiCall call(shared_, "SetOutputVolumePan(channel=%d, left=%2.1f, right=%2.1f)", channel,
                    left, right);
  if (!call.Initialized()) return -1;
  // The order decides which error the caller sees. A mono device stops at the first check, even
  // when left is 5.0, because || does not go on to the range check. The channel is looked up last.
  if (!call.Check(VolumeStereoPlayout(shared_->audio_device()), VE_STEREO_PLAYOUT_UNSUPPORTED,
                  "SetOutputVolumePan() stereo playout not supported") ||
      !call.Check(left >= 0.0f && left <= 1.0f && right >= 0.0f && right <= 1.0f, VE_BAD_ARGUMENT,
                  "SetOutputVolumePan() invalid parameter")) {
    return -1;
  }
  if (channel == -1) return shared_->output_mixer()->SetOutputVolumePan(left, right);
  voe::Channel* found = call.GetChannel(channel, "SetOutputVolumePan() failed to locate channel");
  return found == nullptr ? -1 : found->SetOutputVolumePan(left, right);
}

int VoEVolumeControlImpl::GetOutputVolumePan(int channel, float& left, float& right) {
  voe::ApiCall call(shared_, "GetOutputVolumePan(channel=%d, left=?, right=?)", channel);
  if (!call.Initialized()) return -1;
  // Needs stereo playout just as the setter does, so a pan set earlier cannot be read while the
  // device reports mono.
  if (!call.Check(VolumeStereoPlayout(shared_->audio_device()), VE_STEREO_PLAYOUT_UNSUPPORTED,
                  "GetOutputVolumePan() stereo playout not supported")) {
    return -1;
  }
  if (channel == -1) return shared_->output_mixer()->GetOutputVolumePan(left, right);
  voe::Channel* found = call.GetChannel(channel, "GetOutputVolumePan() failed to locate channel");
  return found == nullptr ? -1 : found->GetOutputVolumePan(left, right);
}

}  // namespace morva
