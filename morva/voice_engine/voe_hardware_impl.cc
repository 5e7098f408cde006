/*
 * Answers the application's device calls by passing them to the engine's audio device module and
 * turning the results into return values, recorded errors and trace lines. Apart from the two
 * layer calls and GetLoudspeakerStatus, a call stops early while the engine is not initialized,
 * because the module is then used without a null test. The two device setters also hold the API
 * lock and follow one sequence: stop the side if it runs, select, configure, restart. The layer is
 * chosen before Init but can be read at either time. The system load comes from a sampler owned
 * here, not from the module.
 */
#include "morva/voice_engine/voe_hardware_impl.h"

#include <cstring>

#include "morva/audio_device/audiodevicemodule.h"
#include "morva/system/cpuwrapper.h"
#include "morva/system/criticalsectionwrapper.h"
#include "morva/system/trace.h"
#include "morva/voice_engine/api_call.h"
#include "morva/voice_engine/shared_data.h"
#include "morva/voice_engine/voice_engine_defines.h"
#include "morva/voice_engine/voice_engine_impl.h"

namespace morva {

namespace {

// Copies at most |size| bytes of |text|, always ending in a zero.
void HardwareCopyText(char* out, const char* text, size_t size) {
  // strncpy fills the rest of its count with zeros, so |out| is written over its full |size|
  // whatever the length of |text|: a 7-letter name with a size of 128 gives 7 letters and 121
  // zeros. |size| must be at least 1.
  std::strncpy(out, text, size - 1);
  // strncpy adds no zero when |text| has size - 1 or more characters, so the last byte is set
  // separately.
  out[size - 1] = '\0';
}

}  // namespace

// The engine object is itself the hardware part, so the cast only moves the pointer to that base
// class. The result points into the engine: the caller gives it back through Release, and the
// protected destructor rules out a delete.
VoEHardware* VoEHardware::GetInterface(VoiceEngine* voiceEngine) {
  VoiceEngineImpl* engine = VoiceEngineImpl::AddReference(voiceEngine);
  return engine == nullptr ? nullptr : static_cast<VoEHardwareImpl*>(engine);
}

// |shared| is read at once for the trace id, so it must be valid here. It is kept as a plain
// pointer that this part does not own.
VoEHardwareImpl::VoEHardwareImpl(voe::SharedData* shared)
    : shared_(shared), cpu_(CpuWrapper::CreateCpu()) {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "VoEHardwareImpl() - ctor");
  // The value is dropped. Sampling once here means that a call from GetSystemCPULoad is not the
  // sampler's first.
  if (cpu_ != nullptr) cpu_->CpuUsage();
}

// The trace still reads the instance id, so the shared data must outlive this part.
VoEHardwareImpl::~VoEHardwareImpl() {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "~VoEHardwareImpl() - dtor");
}

// |devices| is left alone when the engine is not initialized. Otherwise it takes the module's
// count as it is, and a count of 0 is still a success.
int VoEHardwareImpl::GetNumOfRecordingDevices(int& devices) {
  voe::ApiCall call(shared_, "GetNumOfRecordingDevices(devices=?)");
  if (!call.Initialized()) return -1;
  devices = shared_->audio_device()->RecordingDeviceCount();
  call.Output("  Output: devices=%d", devices);
  return 0;
}

int VoEHardwareImpl::GetNumOfPlayoutDevices(int& devices) {
  voe::ApiCall call(shared_, "GetNumOfPlayoutDevices(devices=?)");
  if (!call.Initialized()) return -1;
  devices = shared_->audio_device()->PlayoutDeviceCount();
  call.Output("  Output: devices=%d", devices);
  return 0;
}

// Serves both name getters, with |recording| choosing the module call and the method name used in
// traces and errors. The name buffer is required, the GUID buffer optional. Both are written only
// after the module has succeeded, so a failed call leaves the caller's text as it was.
int VoEHardwareImpl::GetDeviceName(bool recording, int index, char strNameUTF8[128],
                                   char strGuidUTF8[128]) {
  const char* what = recording ? "GetRecordingDeviceName" : "GetPlayoutDeviceName";
  voe::ApiCall call(shared_, "%s(index=%d)", what, index);
  if (!call.Initialized()) return -1;
  // Holds the longest text built here, "GetRecordingDeviceName() failed to get device name", which
  // takes 50 characters and a zero.
  char message[96];
  if (strNameUTF8 == nullptr) {
    std::snprintf(message, sizeof(message), "%s() invalid argument", what);
    return call.Fail(VE_BAD_ARGUMENT, message);
  }
  // The module fills local buffers of the sizes it defines. They start as zeros, so text it does
  // not write reads as empty.
  char name[kAdmMaxDeviceNameSize] = {};
  char guid[kAdmMaxGuidSize] = {};
  AudioDeviceModule* adm = shared_->audio_device();
  // The module takes unsigned positions, so -1 reaches it as 65535 and -2 as 65534. Unlike the
  // device setters, this method does not translate these two into the default-device constants.
  const uint16_t position = static_cast<uint16_t>(index);
  const int32_t result = recording ? adm->RecordingDeviceName(position, name, guid)
                                   : adm->PlayoutDeviceName(position, name, guid);
  if (result != 0) {
    std::snprintf(message, sizeof(message), "%s() failed to get device name", what);
    return call.Fail(VE_DEVICE_NAME_FAILED, message);
  }
  HardwareCopyText(strNameUTF8, name, kAdmMaxDeviceNameSize);
  call.Output("  Output: strNameUTF8=%s", strNameUTF8);
  if (strGuidUTF8 != nullptr) {
    HardwareCopyText(strGuidUTF8, guid, kAdmMaxGuidSize);
    call.Output("  Output: strGuidUTF8=%s", strGuidUTF8);
  }
  return 0;
}

int VoEHardwareImpl::GetRecordingDeviceName(int index, char strNameUTF8[128],
                                            char strGuidUTF8[128]) {
  return GetDeviceName(true, index, strNameUTF8, strGuidUTF8);
}

int VoEHardwareImpl::GetPlayoutDeviceName(int index, char strNameUTF8[128], char strGuidUTF8[128]) {
  return GetDeviceName(false, index, strNameUTF8, strGuidUTF8);
}

// The module answers into a local, so |isAvailable| changes only when the query succeeds.
int VoEHardwareImpl::GetRecordingDeviceStatus(bool& isAvailable) {
  voe::ApiCall call(shared_, "GetRecordingDeviceStatus()");
  if (!call.Initialized()) return -1;
  bool available = false;
  if (shared_->audio_device()->RecordingIsAvailable(&available) != 0)
    return call.Fail(VE_RECORDING_DEVICE_QUERY_FAILED, "  Audio Device error");
  isAvailable = available;
  call.Output("  Output: isAvailable = %d)", isAvailable);
  return 0;
}

int VoEHardwareImpl::GetPlayoutDeviceStatus(bool& isAvailable) {
  voe::ApiCall call(shared_, "GetPlayoutDeviceStatus()");
  if (!call.Initialized()) return -1;
  bool available = false;
  if (shared_->audio_device()->PlayoutIsAvailable(&available) != 0)
    return call.Fail(VE_PLAYOUT_DEVICE_QUERY_FAILED, "  Audio Device error");
  isAvailable = available;
  call.Output("  Output: isAvailable = %d)", isAvailable);
  return 0;
}

// Changes the microphone, also in the middle of a call. Failing to stop, select or restart ends
// the method with -1, while trouble with the channel choice, microphone access or stereo mode is
// recorded as a warning and the change goes on. An early return after the stop leaves recording
// stopped, since the restart comes last.
int VoEHardwareImpl::SetRecordingDevice(int index, int recordingChannel) {
  voe::ApiCall call(shared_, "SetRecordingDevice(index=%d, recordingChannel=%d)", index,
                    recordingChannel);
  // Held to the end of the method, so another call that takes this lock cannot come between the
  // stop and the restart.
  CriticalSectionScoped lock(shared_->api_lock());
  if (!call.Initialized()) return -1;
  AudioDeviceModule* adm = shared_->audio_device();
  // Read before the stop, because afterwards the module can no longer tell whether recording has
  // to be resumed.
  const bool was_recording = adm->Recording();
  if (was_recording) {
    Trace::Add(kTraceDebugInfo, kTraceVoice, call.id(),
               "SetRecordingDevice() device is modified while recording is active...");
    if (adm->StopRecording() == -1) {
      return call.Fail(VE_AUDIO_DEVICE_MODULE_ERROR,
                       "SetRecordingDevice() unable to stop recording");
    }
  }
  // Values other than 0 and 1 mean both channels, so 2, 7 and -1 all give kBothChannels.
  const RecordingChannelChoice choice = recordingChannel == 0   ? kLeftChannelOnly
                                        : recordingChannel == 1 ? kRightChannelOnly
                                                                : kBothChannels;
  if (adm->SetRecordingChannel(choice) != 0) {
    call.Fail(VE_AUDIO_DEVICE_MODULE_ERROR,
              "SetRecordingChannel() unable to set the recording channel", kTraceWarning);
  }
  // Only -1 and -2 select by role. Another negative index becomes a high position: -3 turns into
  // 65533, which the module refuses if it has no such device.
  const int32_t selected =
      index == -1 || index == -2
          ? adm->SetRecordingDevice(index == -1 ? kDefaultCommunicationDevice : kDefaultDevice)
          : adm->SetRecordingDevice(static_cast<uint16_t>(index));
  if (selected != 0) {
    return call.Fail(VE_AUDIO_DEVICE_MODULE_ERROR,
                     "SetRecordingDevice() unable to set the recording device");
  }
  if (adm->InitMicrophone() == -1) {
    call.Fail(VE_MICROPHONE_ACCESS_FAILED, "SetRecordingDevice() cannot access microphone",
              kTraceWarning);
  }
  // Starts as false, so a query that fails without writing an answer leads to mono.
  bool stereo = false;
  if (adm->StereoRecordingIsAvailable(&stereo) != 0) {
    call.Fail(VE_AUDIO_DEVICE_SETUP_FAILED,
              "StereoRecordingIsAvailable() failed to query stereo recording", kTraceWarning);
  }
  if (adm->SetStereoRecording(stereo) != 0) {
    call.Fail(VE_AUDIO_DEVICE_SETUP_FAILED,
              "SetRecordingDevice() failed to set mono recording mode", kTraceWarning);
  }
  // With external recording the device is not started again, even if it was running before the
  // change.
  if (was_recording && !shared_->external_recording()) {
    Trace::Add(kTraceDebugInfo, kTraceVoice, call.id(),
               "SetRecordingDevice() recording is now being restored...");
    if (adm->InitRecording() != 0) {
      Trace::Add(kTraceError, kTraceVoice, call.id(),
                 "SetRecordingDevice() failed to initialize recording");
      return -1;
    }
    if (adm->StartRecording() != 0) {
      Trace::Add(kTraceError, kTraceVoice, call.id(),
                 "SetRecordingDevice() failed to start recording");
      return -1;
    }
  }
  return 0;
}

// Follows the same steps as SetRecordingDevice for the speaker side, without a channel choice. A
// refused device is recorded as VE_AUDIO_DEVICE_SETUP_FAILED here, where the recording side uses
// VE_AUDIO_DEVICE_MODULE_ERROR, so callers comparing codes must tell the sides apart.
int VoEHardwareImpl::SetPlayoutDevice(int index) {
  voe::ApiCall call(shared_, "SetPlayoutDevice(index=%d)", index);
  CriticalSectionScoped lock(shared_->api_lock());
  if (!call.Initialized()) return -1;
  AudioDeviceModule* adm = shared_->audio_device();
  const bool was_playing = adm->Playing();
  if (was_playing) {
    Trace::Add(kTraceDebugInfo, kTraceVoice, call.id(),
               "SetPlayoutDevice() device is modified while playout is active...");
    if (adm->StopPlayout() == -1)
      return call.Fail(VE_AUDIO_DEVICE_MODULE_ERROR, "SetPlayoutDevice() unable to stop playout");
  }
  const int32_t selected =
      index == -1 || index == -2
          ? adm->SetPlayoutDevice(index == -1 ? kDefaultCommunicationDevice : kDefaultDevice)
          : adm->SetPlayoutDevice(static_cast<uint16_t>(index));
  if (selected != 0) {
    return call.Fail(VE_AUDIO_DEVICE_SETUP_FAILED,
                     "SetPlayoutDevice() unable to set the playout device");
  }
  if (adm->InitSpeaker() == -1) {
    call.Fail(VE_SPEAKER_ACCESS_FAILED, "SetPlayoutDevice() cannot access speaker", kTraceWarning);
  }
  bool stereo = false;
  // The result is not looked at: if the query leaves |stereo| untouched, mono is requested below.
  adm->StereoPlayoutIsAvailable(&stereo);
  if (adm->SetStereoPlayout(stereo) != 0) {
    call.Fail(VE_AUDIO_DEVICE_SETUP_FAILED, "SetPlayoutDevice() failed to set stereo playout mode",
              kTraceWarning);
  }
  // Playout that was idle before the change stays idle, and so does playout handled externally.
  if (was_playing && !shared_->external_playout()) {
    Trace::Add(kTraceDebugInfo, kTraceVoice, call.id(),
               "SetPlayoutDevice() playout is now being restored...");
    if (adm->InitPlayout() != 0) {
      Trace::Add(kTraceError, kTraceVoice, call.id(),
                 "SetPlayoutDevice() failed to initialize playout");
      return -1;
    }
    if (adm->StartPlayout() != 0) {
      Trace::Add(kTraceError, kTraceVoice, call.id(), "SetPlayoutDevice() failed to start playout");
      return -1;
    }
  }
  return 0;
}

// The test is the reverse of the usual one: an initialized engine is the reason to refuse. Layers
// 1 to 4 are stored as given, and anything else, such as 7 or -1, becomes the platform default.
int VoEHardwareImpl::SetAudioDeviceLayer(int audioLayer) {
  voe::ApiCall call(shared_, "SetAudioDeviceLayer(audioLayer=%d)", audioLayer);
  if (shared_->statistics().Initialized()) return call.Fail(VE_ALREADY_INITIALIZED, nullptr);
  shared_->set_audio_device_layer(audioLayer >= 1 && audioLayer <= 4 ? audioLayer
                                                                     : kPlatformDefaultAudio);
  return 0;
}

int VoEHardwareImpl::GetAudioDeviceLayer(int& audioLayer) {
  voe::ApiCall call(shared_, "GetAudioDeviceLayer(devices=?)");
  // Without a module the stored choice is the answer. Once there is one, its active layer replaces
  // that value.
  int32_t layer = shared_->audio_device_layer();
  if (shared_->audio_device() != nullptr) {
    AudioLayer active = kPlatformDefaultAudio;
    if (shared_->audio_device()->GetAudioLayer(&active) != 0)
      return call.Fail(VE_AUDIO_LAYER_QUERY_FAILED, "  Audio Device error");
    layer = active;
  }
  if (layer >= 0 && layer <= 4) {
    audioLayer = layer;
  } else {
    call.Fail(VE_AUDIO_LAYER_QUERY_FAILED, "  unknown audio layer");
  }
  call.Output("  Output: audioLayer=%d", audioLayer);
  return 0;
}

int VoEHardwareImpl::GetCPULoad(int& loadPercent) {
  voe::ApiCall call(shared_, "GetCPULoad()");
  if (!call.Initialized()) return -1;
  uint16_t load = 0;
  if (shared_->audio_device()->CPULoad(&load) != 0)
    return call.Fail(VE_CPU_LOAD_FAILED, "  error getting system CPU load");
  loadPercent = load;
  call.Output("  Output: loadPercent = %d", loadPercent);
  return 0;
}

// Needs an initialized engine although the module takes no part. A negative sample counts as a
// failure and leaves |loadPercent| unchanged.
int VoEHardwareImpl::GetSystemCPULoad(int& loadPercent) {
  voe::ApiCall call(shared_, "GetSystemCPULoad(loadPercent=?)");
  if (!call.Initialized()) return -1;
  if (cpu_ == nullptr)
    return call.Fail(VE_FUNCTION_NOT_SUPPORTED, "  no support for getting system CPU load");
  const int32_t load = cpu_->CpuUsage();
  if (load < 0) return call.Fail(VE_CPU_LOAD_FAILED, "  error getting system CPU load");
  loadPercent = load;
  call.Output("  Output: loadPercent = %d", loadPercent);
  return 0;
}

int VoEHardwareImpl::ResetAudioDevice() {
  voe::ApiCall call(shared_, "ResetAudioDevice()");
  if (!call.Initialized()) return -1;
  return call.Fail(VE_FUNCTION_NOT_SUPPORTED, "  no support for resetting sound device");
}

// The parameters are used for the trace only, cast to int to match its %i conversions.
int VoEHardwareImpl::AudioDeviceControl(unsigned int par1, unsigned int par2, unsigned int par3) {
  voe::ApiCall call(shared_, "AudioDeviceControl(%i, %i, %i)", static_cast<int>(par1),
                    static_cast<int>(par2), static_cast<int>(par3));
  if (!call.Initialized()) return -1;
  return call.Fail(VE_FUNCTION_NOT_SUPPORTED, "  no support for resetting sound device");
}

int VoEHardwareImpl::SetLoudspeakerStatus(bool enable) {
  voe::ApiCall call(shared_, "SetLoudspeakerStatus(enable=%i)", enable);
  if (!call.Initialized()) return -1;
  return call.Fail(VE_FUNCTION_NOT_SUPPORTED, "  no support for setting loudspeaker status");
}

// Has no test for initialization, so it gives the same error before and after Init, and |enabled|
// is never written.
int VoEHardwareImpl::GetLoudspeakerStatus(bool& /*enabled*/) {
  voe::ApiCall call(shared_, "GetLoudspeakerStatus()");
  return call.Fail(VE_FUNCTION_NOT_SUPPORTED, "  no support for setting loudspeaker status");
}

// The module's own result is returned, with no error recorded here if it fails.
int VoEHardwareImpl::EnableBuiltInAEC(bool enable) {
  voe::ApiCall call(shared_, "%s", "morva::VoEHardwareImpl::EnableBuiltInAEC");
  if (!call.Initialized()) return -1;
  return shared_->audio_device()->EnableBuiltInAEC(enable);
}

// False can mean that the canceller is off or that the engine is not initialized.
bool VoEHardwareImpl::BuiltInAECIsEnabled() const {
  voe::ApiCall call(shared_, "%s", "morva::VoEHardwareImpl::BuiltInAECIsEnabled");
  if (!call.Initialized()) return false;
  return shared_->audio_device()->BuiltInAECIsEnabled();
}

}  // namespace morva
