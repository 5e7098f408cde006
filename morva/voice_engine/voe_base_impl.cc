/*
 * Implements the engine's base interface and the callbacks through which the audio device delivers
 * recorded sound and asks for sound to play. Init brings up the process thread, the device and the
 * processing module in that order, and TerminateInternal takes them down again. Channels start the
 * device when they first need it, and it stops once no channel does. The parts meet in the shared
 * data: calls that change state hold its API lock, while the observer has a lock of its own, which
 * the device event callbacks also take. Recorded audio goes through the transmit mixer, played
 * audio comes from the output mixer.
 */
#include "morva/voice_engine/voe_base_impl.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "morva/audio_device/audiodevicemodule.h"
#include "morva/audio_device/audiodevicemoduleimpl.h"
#include "morva/audio_processing/audio_processing.h"
#include "morva/system/processthread.h"
#include "morva/system/trace.h"
#include "morva/voice_engine/api_call.h"
#include "morva/voice_engine/channel.h"
#include "morva/voice_engine/output_mixer.h"
#include "morva/voice_engine/scoped_channel.h"
#include "morva/voice_engine/shared_data.h"
#include "morva/voice_engine/statistics.h"
#include "morva/voice_engine/transmit_mixer.h"
#include "morva/voice_engine/voice_engine_impl.h"

namespace morva {

namespace {

// The version text: three lines.
constexpr const char kVoEBaseVersion[] = "VoiceEngine 4.1.0\n";
// Carries no line end of its own: GetVersion joins it with the build time on one line and adds the
// line end there.
constexpr const char kVoEBaseBuildRevision[] = "n/a";
constexpr const char kVoEBaseBuildTime[] = "Jul  9 2012 07:16:20 r";
// Ends its own line, like the first one. GetVersion's splitting into trace lines relies on these
// ends.
constexpr const char kVoEBaseExternalMediaLine[] = "External recording and playout build\n";
// The longest piece of the version text in one trace line.
constexpr size_t kVoEBaseVersionTracePiece = 180;

// A port of 0..65535, compared unsigned so that negative values fail.
bool VoEBaseValidPort(int port) { return static_cast<unsigned int>(port) <= 65535; }
// The same, or -1 for the default.
bool VoEBaseValidOptionalPort(int port) { return port == kVoEDefault || VoEBaseValidPort(port); }

// Pointers are traced as 0x and all their hex digits. On this 64-bit
// platform "0x%p" would print the 0x twice (%p writes it itself), and
// "0x%d" takes a 32-bit int, which a pointer passed to it is not: the
// address would be cut, or the call undefined.
uintptr_t VoEBaseAddress(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); }

}  // namespace

// Takes the reference first and then casts up to the base part of the engine object. A null result
// is passed on before the cast.
VoEBase* VoEBase::GetInterface(VoiceEngine* voiceEngine) {
  VoiceEngineImpl* engine = VoiceEngineImpl::AddReference(voiceEngine);
  return engine == nullptr ? nullptr : static_cast<VoEBaseImpl*>(engine);
}

// Makes just the observer's lock. The device and the processing module come with Init.
VoEBaseImpl::VoEBaseImpl(voe::SharedData* shared)
    : callback_crit_sect_(CriticalSectionWrapper::CreateCriticalSection()), shared_(shared) {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(shared_->instance_id(), -1), "VoEBaseImpl() - ctor");
}

// Ends whatever is still running, so an engine deleted without Terminate is brought down as well.
// After a Terminate the device and module pointers are null and their steps are skipped. The
// shared data must still be alive here.
VoEBaseImpl::~VoEBaseImpl() {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(shared_->instance_id(), -1), "~VoEBaseImpl() - dtor");
  TerminateInternal();
}

// The observer.

int VoEBaseImpl::RegisterVoiceEngineObserver(VoiceEngineObserver& observer) {
  voe::ApiCall call(shared_, "RegisterVoiceEngineObserver(observer=0x%" PRIxPTR ")",
                    VoEBaseAddress(&observer));
  // Guards the observer pointer and its flag. ReportDeviceEvent takes the same lock, so the
  // observer cannot change while a device event is being delivered.
  CriticalSectionScoped cs(callback_crit_sect_.get());
  // A second observer does not replace the first; the caller has to deregister first.
  if (voice_engine_observer_registered_) {
    return call.Fail(VE_WRONG_STATE, "RegisterVoiceEngineObserver() observer already enabled");
  }
  {
    // Covers the channels that exist now. A channel made later gets the observer from
    // CreateChannel through SetEngineInformation.
    voe::ScopedChannel sc(shared_->channel_manager());
    void* iterator = nullptr;
    for (voe::Channel* channel = sc.GetFirstChannel(iterator); channel != nullptr;
         channel = sc.GetNextChannel(iterator)) {
      channel->RegisterVoiceEngineObserver(observer);
    }
  }
  // The mixer keeps its own copy of the observer, so it has to be told separately.
  if (shared_->transmit_mixer() != nullptr) {
    shared_->transmit_mixer()->RegisterVoiceEngineObserver(observer);
  }
  // Set after the channels and the mixer know the observer; the lock hides the steps in between
  // from ReportDeviceEvent.
  voice_engine_observer_ = &observer;
  voice_engine_observer_registered_ = true;
  return 0;
}

int VoEBaseImpl::DeRegisterVoiceEngineObserver() {
  voe::ApiCall call(shared_, "DeRegisterVoiceEngineObserver()");
  CriticalSectionScoped cs(callback_crit_sect_.get());
  if (!voice_engine_observer_registered_) {
    // Deregistering without an observer leaves a warning and an error code but still returns 0, so
    // a caller may do it more than once.
    call.Fail(VE_WRONG_STATE, "DeRegisterVoiceEngineObserver() observer already disabled",
              kTraceWarning);
    return 0;
  }
  // Once this method returns no device event reaches the old observer: a delivery under way holds
  // the lock and is waited for, and a later one finds the flag cleared.
  voice_engine_observer_registered_ = false;
  voice_engine_observer_ = nullptr;
  {
    voe::ScopedChannel sc(shared_->channel_manager());
    void* iterator = nullptr;
    for (voe::Channel* channel = sc.GetFirstChannel(iterator); channel != nullptr;
         channel = sc.GetNextChannel(iterator)) {
      channel->DeRegisterVoiceEngineObserver();
    }
  }
  // The process thread reports the transmit mixer's warnings through its
  // own copy: it goes too, so a deleted observer is never called.
  if (shared_->transmit_mixer() != nullptr) {
    shared_->transmit_mixer()->DeRegisterVoiceEngineObserver();
  }
  return 0;
}

// Initialisation and termination.

int VoEBaseImpl::Init(AudioDeviceModule* external_adm) {
  voe::ApiCall call(shared_, "Init(external_adm=0x%" PRIxPTR ")", VoEBaseAddress(external_adm));
  // Held for the whole start, so Terminate, channel creation and the start and stop calls cannot
  // see the engine half built.
  CriticalSectionScoped api(shared_->api_lock());
  // A repeated Init succeeds without doing anything; a device module passed to it is then ignored.
  if (shared_->statistics().Initialized()) return 0;
  // The thread comes first because the device module is registered on it below. Without a thread
  // there is no engine.
  if (shared_->process_thread() == nullptr || shared_->process_thread()->Start() != 0) {
    return call.Fail(VE_PROCESS_THREAD_ERROR, "Init() failed to start module process thread");
  }

  AudioDeviceModule* adm = external_adm;
  if (adm != nullptr) {
    Trace::Add(kTraceDebugInfo, kTraceVoice, call.id(),
               "An external ADM implementation will be used in VoiceEngine");
  } else {
    // The layer comes from the shared data, so it has to be chosen before Init.
    adm = AudioDeviceModuleImpl::Create(call.id(),
                                        static_cast<AudioLayer>(shared_->audio_device_layer()));
    if (adm == nullptr) {
      return call.Fail(VE_CREATION_FAILED, "Init() failed to create the ADM", kTraceCritical);
    }
  }
  // Stored before the steps below because SetDeviceDefaults reads the device from the shared data,
  // and so does TerminateInternal when it takes the device down.
  shared_->SetAudioDevice(adm);
  if (shared_->process_thread()->RegisterModule(adm) != 0) {
    return call.Fail(VE_AUDIO_DEVICE_MODULE_ERROR, "Init() failed to register the ADM");
  }
  // The device can run without either of its two callbacks registered, so these failures are
  // warnings and Init goes on.
  if (adm->RegisterEventObserver(this) != 0) {
    call.Fail(VE_AUDIO_DEVICE_MODULE_ERROR, "Init() failed to register event observer for the ADM",
              kTraceWarning);
  }
  if (adm->RegisterAudioCallback(this) != 0) {
    call.Fail(VE_AUDIO_DEVICE_MODULE_ERROR, "Init() failed to register audio callback for the ADM",
              kTraceWarning);
  }
  // A device that does not initialise ends Init, unlike the defaults set next, whose failures are
  // just recorded.
  if (adm->Init() != 0) {
    return call.Fail(VE_AUDIO_DEVICE_MODULE_ERROR, "Init() failed to initialize the ADM");
  }
  SetDeviceDefaults();
  // A module that is already there is kept with its settings. InitAudioProcessing records the
  // error itself, so no second one is added here.
  if (shared_->audio_processing() == nullptr && InitAudioProcessing() != 0) return -1;

  GainControl* gain_control = shared_->audio_processing()->gain_control();
  // In fixed digital mode the condition stops at its first half and the device is not called. With
  // the defaults, adaptive analog and enabled, the device is asked for SetAGC(true). A refusal is
  // recorded, but the engine still starts.
  if (gain_control->mode() != GainControl::kFixedDigital &&
      adm->SetAGC(gain_control->is_enabled()) != 0) {
    call.Fail(VE_AUDIO_DEVICE_MODULE_ERROR, "Init() failed to set default AGC mode in ADM 0");
  }
  // The last step: until it has run, methods that check Initialized() refuse their calls.
  return shared_->statistics().SetInitialized();
}

// Chooses the default devices and tries speaker, microphone and stereo. Nothing here ends Init:
// each checked failure leaves its code in the statistics and the next step runs, so an engine can
// start on a machine without a microphone.
void VoEBaseImpl::SetDeviceDefaults() {
  AudioDeviceModule* adm = shared_->audio_device();
  voe::Statistics& statistics = shared_->statistics();
  if (adm->SetPlayoutDevice(kDefaultCommunicationDevice) != 0) {
    statistics.SetLastError(VE_AUDIO_DEVICE_MODULE_ERROR, kTraceDebugInfo,
                            "Init() failed to set the default output device");
  }
  bool available = false;
  // The answer changes only which message is recorded. InitSpeaker is tried in every case, as the
  // query may be wrong or fail.
  if (adm->SpeakerIsAvailable(&available) != 0) {
    statistics.SetLastError(
        VE_SPEAKER_ACCESS_FAILED, kTraceDebugInfo,
        "Init() failed to check speaker availability, trying to initialize speaker anyway");
  } else if (!available) {
    statistics.SetLastError(VE_SPEAKER_ACCESS_FAILED, kTraceDebugInfo,
                            "Init() speaker not available, trying to initialize speaker anyway");
  }
  if (adm->InitSpeaker() != 0) {
    statistics.SetLastError(VE_SPEAKER_ACCESS_FAILED, kTraceDebugInfo,
                            "Init() failed to initialize the speaker");
  }
  if (adm->SetRecordingDevice(kDefaultCommunicationDevice) != 0) {
    statistics.SetLastError(VE_AUDIO_DEVICE_SETUP_FAILED, kTraceDebugInfo,
                            "Init() failed to set the default input device");
  }
  // Cleared so that the speaker's answer cannot pass for the microphone's.
  available = false;
  if (adm->MicrophoneIsAvailable(&available) != 0) {
    statistics.SetLastError(
        VE_MICROPHONE_ACCESS_FAILED, kTraceDebugInfo,
        "Init() failed to check microphone availability, trying to initialize microphone anyway");
  } else if (!available) {
    statistics.SetLastError(
        VE_MICROPHONE_ACCESS_FAILED, kTraceDebugInfo,
        "Init() microphone not available, trying to initialize microphone anyway");
  }
  if (adm->InitMicrophone() != 0) {
    statistics.SetLastError(VE_MICROPHONE_ACCESS_FAILED, kTraceDebugInfo,
                            "Init() failed to initialize the microphone");
  }
  // A failed query leaves the answer at mono, which is still set.
  available = false;
  if (adm->StereoPlayoutIsAvailable(&available) != 0) {
    statistics.SetLastError(VE_AUDIO_DEVICE_SETUP_FAILED, kTraceWarning,
                            "Init() failed to query stereo playout mode");
  }
  // Called with false too, so the device is put into mono explicitly when stereo is not available.
  if (adm->SetStereoPlayout(available) != 0) {
    statistics.SetLastError(VE_AUDIO_DEVICE_SETUP_FAILED, kTraceWarning,
                            "Init() failed to set mono/stereo playout mode");
  }
  available = false;
  // The status of this query is not looked at: unless it writes true, the cleared flag selects
  // mono recording.
  adm->StereoRecordingIsAvailable(&available);
  if (adm->SetStereoRecording(available) != 0) {
    statistics.SetLastError(VE_AUDIO_DEVICE_SETUP_FAILED, kTraceWarning,
                            "Init() failed to set mono/stereo recording mode");
  }
}

// Creates the processing module, hands it to the shared data and both mixers, and then applies the
// engine's defaults. The high-pass filter and the adaptive analog gain control start enabled; echo
// cancellation, noise suppression and voice detection start disabled.
int32_t VoEBaseImpl::InitAudioProcessing() {
  voe::Statistics& statistics = shared_->statistics();
  AudioProcessing* apm = AudioProcessing::Create(VoEId(shared_->instance_id(), -1));
  if (apm == nullptr) {
    statistics.SetLastError(VE_CREATION_FAILED, kTraceCritical,
                            "Init() failed to create the AP module");
    return -1;
  }
  // The mixers get the pointer before the settings are made. No channel can exist during Init, so
  // no audio of a channel passes through an unfinished module.
  shared_->SetAudioProcessing(apm);
  if (shared_->transmit_mixer() != nullptr)
    shared_->transmit_mixer()->SetAudioProcessingModule(apm);
  if (shared_->output_mixer() != nullptr) shared_->output_mixer()->SetAudioProcessingModule(apm);

  // The settings in this order; the first that fails ends Init.
  auto run = [&](bool ok, int32_t error, const char* message) {
    // Records the given error if a setting failed and hands the result back, so that the chain
    // below can stop on it.
    if (!ok) statistics.SetLastError(error, kTraceError, message);
    return ok;
  };
  // The terms are evaluated from left to right and the first failure ends the chain. If the 8000
  // Hz rate is refused, for example, run returns false, the condition becomes true and the channel
  // counts are not touched. The analog limits 0 to 255 are the scale that RecordedDataIsAvailable
  // converts the microphone volume to, so the two must change together.
  if (!run(apm->echo_cancellation()->set_device_sample_rate_hz(48000) == 0,
           VE_AUDIO_PROCESSING_ERROR,
           "Init() failed to set the device sample rate to 48K for AP  module") ||
      !run(apm->set_sample_rate_hz(8000) == 0, VE_AUDIO_PROCESSING_ERROR,
           "Init() failed to set the sample rate to 8K for AP module") ||
      !run(apm->set_num_channels(1, 1) == 0 && apm->set_num_reverse_channels(1) == 0,
           VE_AUDIO_DEVICE_SETUP_FAILED,
           "Init() failed to set channels for the primary audio stream") ||
      !run(apm->high_pass_filter()->Enable(true) == 0, VE_AUDIO_PROCESSING_ERROR,
           "Init() failed to set the high-pass filter for AP module") ||
      !run(apm->echo_cancellation()->enable_drift_compensation(false) == 0,
           VE_AUDIO_PROCESSING_ERROR, "Init() failed to set drift compensation for AP module") ||
      !run(apm->echo_cancellation()->Enable(false) == 0, VE_AUDIO_PROCESSING_ERROR,
           "Init() failed to set echo cancellation state for AP module") ||
      !run(apm->noise_suppression()->set_level(NoiseSuppression::kModerate) == 0,
           VE_AUDIO_PROCESSING_ERROR, "Init() failed to set noise reduction level for AP module") ||
      !run(apm->noise_suppression()->Enable(false) == 0, VE_AUDIO_PROCESSING_ERROR,
           "Init() failed to set noise reduction state for AP module") ||
      !run(apm->gain_control()->set_analog_level_limits(0, 255) == 0, VE_AUDIO_PROCESSING_ERROR,
           "Init() failed to set AGC analog level for AP module") ||
      !run(apm->gain_control()->set_mode(GainControl::kAdaptiveAnalog) == 0,
           VE_AUDIO_PROCESSING_ERROR, "Init() failed to set AGC mode for AP module") ||
      !run(apm->gain_control()->Enable(true) == 0, VE_AUDIO_PROCESSING_ERROR,
           "Init() failed to set AGC state for AP module") ||
      !run(apm->voice_detection()->Enable(false) == 0, VE_AUDIO_PROCESSING_ERROR,
           "Init() failed to set VAD state for AP module")) {
    return -1;
  }
  return 0;
}

// Takes the API lock and leaves the work to TerminateInternal, which the destructor calls without
// it.
int VoEBaseImpl::Terminate() {
  voe::ApiCall call(shared_, "Terminate()");
  CriticalSectionScoped api(shared_->api_lock());
  return TerminateInternal();
}

// Goes from the users to the used: channels, process thread, device, then processing module. A
// failing step is recorded and the next one still runs, so one stubborn device does not keep the
// rest alive. It also works on an engine that was not initialised, as null parts are skipped.
int32_t VoEBaseImpl::TerminateInternal() {
  const int32_t id = VoEId(shared_->instance_id(), -1);
  voe::Statistics& statistics = shared_->statistics();
  Trace::Add(kTraceDebugInfo, kTraceVoice, id, "VoEBaseImpl::TerminateInternal()");
  int32_t ids[kVoiceEngineMaxNumChannels];
  // The count goes in as the room in the array and is then used as the number of ids in it.
  int32_t count = kVoiceEngineMaxNumChannels;
  shared_->channel_manager().GetChannelIds(ids, count);
  // Each deletion also checks whether the device can stop, so recording and playout usually end
  // here. The results are ignored because the device is stopped again below.
  for (int32_t i = 0; i < count; ++i) DeleteChannelInternal(ids[i]);

  AudioDeviceModule* adm = shared_->audio_device();
  if (ProcessThread* thread = shared_->process_thread()) {
    // Deregistered while the thread still exists and before the device is given up, so the thread
    // does not run a module that is gone.
    if (adm != nullptr && thread->DeRegisterModule(adm) != 0) {
      statistics.SetLastError(VE_PROCESS_THREAD_ERROR, kTraceError,
                              "TerminateInternal() failed to deregister ADM");
    }
    if (thread->Stop() != 0) {
      statistics.SetLastError(VE_PROCESS_THREAD_ERROR, kTraceError,
                              "TerminateInternal() failed to stop module process thread");
    }
  }
  if (adm != nullptr) {
    // Stopped before the callbacks are removed, so that the device has no reason to ask for or
    // deliver audio in between.
    if (adm->StopPlayout() != 0) {
      statistics.SetLastError(VE_AUDIO_DEVICE_SETUP_FAILED, kTraceWarning,
                              "TerminateInternal() failed to stop playout");
    }
    if (adm->StopRecording() != 0) {
      statistics.SetLastError(VE_AUDIO_DEVICE_SETUP_FAILED, kTraceWarning,
                              "TerminateInternal() failed to stop recording");
    }
    // Both registrations point at this object. They are cleared before the device module is let
    // go, since a module held elsewhere could live on and call an engine that is gone.
    if (adm->RegisterEventObserver(nullptr) != 0) {
      statistics.SetLastError(
          VE_AUDIO_DEVICE_MODULE_ERROR, kTraceWarning,
          "TerminateInternal() failed to de-register event observer for the ADM");
    }
    if (adm->RegisterAudioCallback(nullptr) != 0) {
      statistics.SetLastError(
          VE_AUDIO_DEVICE_MODULE_ERROR, kTraceWarning,
          "TerminateInternal() failed to de-register audio callback for the ADM");
    }
    if (adm->Terminate() != 0) {
      statistics.SetLastError(VE_AUDIO_DEVICE_MODULE_ERROR, kTraceError,
                              "TerminateInternal() failed to terminate the ADM");
    }
    // The last use of the device here. From now on the helpers that stop the device find null and
    // return 0, and those that start it return -1.
    shared_->SetAudioDevice(nullptr);
  }
  if (shared_->audio_processing() != nullptr) {
    // Neither mixer keeps a pointer to the module it loses.
    if (shared_->transmit_mixer() != nullptr)
      shared_->transmit_mixer()->SetAudioProcessingModule(nullptr);
    if (shared_->output_mixer() != nullptr)
      shared_->output_mixer()->SetAudioProcessingModule(nullptr);
    // After the mixers have let go of the module, so neither can use it once the shared data has
    // dropped it.
    shared_->SetAudioProcessing(nullptr);
  }
  return statistics.SetUnInitialized();
}

// Works before Init as well: the limit belongs to the channel manager.
int VoEBaseImpl::MaxNumOfChannels() {
  voe::ApiCall call(shared_, "MaxNumOfChannels()");
  const int32_t maximum = shared_->channel_manager().MaxNumOfChannels();
  call.Output("MaxNumOfChannels() => %d", maximum);
  return maximum;
}

// Channels.

int VoEBaseImpl::CreateChannel() {
  voe::ApiCall call(shared_, "CreateChannel()");
  // Keeps Terminate from running between the creation of the channel and its set-up.
  CriticalSectionScoped api(shared_->api_lock());
  if (!call.Initialized()) return -1;
  int32_t channel_id = -1;
  if (!shared_->channel_manager().CreateChannel(channel_id)) {
    return call.Fail(VE_CHANNEL_CREATION_FAILED,
                     "CreateChannel() failed to allocate memory for channel");
  }
  const char* failure = nullptr;
  {
    // The inner scope ends the accessor's hold before a failed channel is destroyed below. For the
    // same reason a failure is only noted inside it and handled after it.
    voe::ScopedChannel sc(shared_->channel_manager(), channel_id);
    voe::Channel* channel = sc.GetChannel();
    // The channel gets the engine's parts and the observer, which may be null if none is
    // registered, together with the lock that guards it. Init follows in the other branch, so it
    // runs only on a channel that knows its engine.
    if (channel == nullptr || shared_->output_mixer() == nullptr ||
        channel->SetEngineInformation(shared_->statistics(), *shared_->output_mixer(),
                                      shared_->transmit_mixer(), *shared_->process_thread(),
                                      shared_->audio_device(), voice_engine_observer_,
                                      callback_crit_sect_.get()) != 0) {
      failure = "CreateChannel() failed to associate engine and channel. Destroying channel.";
    } else if (channel->Init() != 0) {
      failure = "CreateChannel() failed to initialize channel. Destroying channel.";
    }
  }
  if (failure != nullptr) {
    // Destroyed only once no accessor holds it.
    shared_->channel_manager().DestroyChannel(channel_id);
    return call.Fail(VE_CHANNEL_CREATION_FAILED, failure);
  }
  call.Output("CreateChannel() => %d", channel_id);
  return channel_id;
}

// Looks the channel up just to report an unknown id; the deletion itself looks it up again by id.
int VoEBaseImpl::DeleteChannel(int channel) {
  voe::ApiCall call(shared_, "DeleteChannel(channel=%d)", channel);
  CriticalSectionScoped api(shared_->api_lock());
  if (!call.Initialized()) return -1;
  {
    // The accessor has to be gone before DeleteChannelInternal destroys the channel, hence the
    // inner scope.
    voe::ScopedChannel sc(shared_->channel_manager(), channel);
    if (sc.GetChannel() == nullptr) {
      return call.Fail(VE_CHANNEL_NOT_FOUND, "DeleteChannel() failed to locate channel");
    }
  }
  return DeleteChannelInternal(channel);
}

// Shared by DeleteChannel and TerminateInternal. It does not check for an initialised engine, and
// DeleteChannel takes the API lock before the call.
int32_t VoEBaseImpl::DeleteChannelInternal(int channel) {
  if (shared_->channel_manager().DestroyChannel(channel) != 0) {
    shared_->statistics().SetLastError(VE_CHANNEL_NOT_FOUND, kTraceError,
                                       "DeleteChannel() failed to destroy channel");
    return -1;
  }
  // The channel is already destroyed and no longer counts, so if it was the last to send or play,
  // these calls stop that side of the device.
  if (StopSendDevice() != 0) return -1;
  return StopPlayoutDevice() != 0 ? -1 : 0;
}

// The engine's sockets.

int VoEBaseImpl::SetLocalReceiver(int channel, int port, int RTCPport, const char ipAddr[64],
                                  const char multiCastAddr[64]) {
  // The addresses are the caller's text: arguments, never part of a format.
  char entry[256];
  // snprintf returns the length the text would have had, so each addition first checks that the
  // offset is still inside the buffer. The longest case fits: 76 characters with three
  // 11-character numbers, 72 for the first address and 79 for the second, and the closing bracket
  // make 228 of 256.
  int length =
      std::snprintf(entry, sizeof(entry), "SetLocalReceiver(channel=%d, port=%d, RTCPport=%d",
                    channel, port, RTCPport);
  if (ipAddr != nullptr && length > 0 && static_cast<size_t>(length) < sizeof(entry)) {
    length += std::snprintf(entry + length, sizeof(entry) - length, ", ipAddr=%.63s", ipAddr);
  }
  if (multiCastAddr != nullptr && length > 0 && static_cast<size_t>(length) < sizeof(entry)) {
    length += std::snprintf(entry + length, sizeof(entry) - length, ", multiCastAddr=%.63s",
                            multiCastAddr);
  }
  if (length > 0 && static_cast<size_t>(length) < sizeof(entry)) {
    std::snprintf(entry + length, sizeof(entry) - length, ")");
  }
  // The text is built before the call object exists because the call traces its entry when it is
  // made, and the optional addresses change the wording.
  voe::ApiCall call(shared_, "%s", entry);
  CriticalSectionScoped api(shared_->api_lock());
  if (!call.Initialized()) return -1;
  // The RTP port has no default: -1 becomes 4294967295 as unsigned and fails, while the same value
  // passes for the RTCP port.
  if (!call.Check(VoEBaseValidPort(port), VE_INVALID_PORT, "SetLocalReceiver() invalid RTP port") ||
      !call.Check(VoEBaseValidOptionalPort(RTCPport), VE_INVALID_PORT,
                  "SetLocalReceiver() invalid RTCP port")) {
    return -1;
  }
  voe::Channel* found = call.GetChannel(channel, "SetLocalReceiver() failed to locate channel");
  if (found == nullptr) return -1;
  // The default is handed on as 0, which makes it the same as an explicit 0 for the channel. The
  // cast is sound because the range was checked above.
  const uint16_t rtcp_port = RTCPport == kVoEDefault ? 0 : static_cast<uint16_t>(RTCPport);
  return found->SetLocalReceiver(static_cast<uint16_t>(port), rtcp_port, ipAddr, multiCastAddr);
}

int VoEBaseImpl::GetLocalReceiver(int channel, int& port, int& RTCPport, char ipAddr[64]) {
  voe::ApiCall call(shared_, "GetLocalReceiver(channel=%d, ipAddr[]=?)", channel);
  if (!call.Initialized()) return -1;
  voe::Channel* found = call.GetChannel(channel, "GetLocalReceiver() failed to locate channel");
  if (found == nullptr) return -1;
  // The channel fills the outputs. They are traced only after it succeeded, as they may be unset
  // otherwise.
  const int32_t result = found->GetLocalReceiver(port, RTCPport, ipAddr);
  if (result != 0) return result;
  // The address is optional for the caller, and a null pointer must not reach a %s.
  if (ipAddr != nullptr) {
    call.Output("GetLocalReceiver() => port=%d, RTCPport=%d, ipAddr=%s", port, RTCPport, ipAddr);
  } else {
    call.Output("GetLocalReceiver() => port=%d, RTCPport=%d", port, RTCPport);
  }
  return 0;
}

int VoEBaseImpl::SetSendDestination(int channel, int port, const char ipAddr[64], int sourcePort,
                                    int RTCPport) {
  // A null address is traced as text, since passing null to %s is undefined. The precision of 63
  // bounds the read to the 64-character field even without a terminator.
  voe::ApiCall call(
      shared_, "SetSendDestination(channel=%d, port=%d, ipaddr=%.63s,sourcePort=%d, RTCPport=%d)",
      channel, port, ipAddr != nullptr ? ipAddr : "(null)", sourcePort, RTCPport);
  CriticalSectionScoped api(shared_->api_lock());
  if (!call.Initialized()) return -1;
  // The channel first: an unknown channel is reported before its ports.
  voe::Channel* found = call.GetChannel(channel, "SetSendDestination() failed to locate channel");
  if (found == nullptr) return -1;
  if (!call.Check(VoEBaseValidPort(port), VE_INVALID_PORT,
                  "SetSendDestination() invalid RTP port") ||
      !call.Check(VoEBaseValidOptionalPort(RTCPport), VE_INVALID_PORT,
                  "SetSendDestination() invalid RTCP port") ||
      !call.Check(VoEBaseValidOptionalPort(sourcePort), VE_INVALID_PORT,
                  "SetSendDestination() invalid source port")) {
    return -1;
  }
  // Here -1 means the default and is not mentioned; an explicit port is noted because it departs
  // from the usual pairing.
  if (RTCPport != kVoEDefault) {
    Trace::Add(kTraceDebugInfo, kTraceVoice, call.id(),
               "SetSendDestination() non default RTCP port %u will be utilized",
               static_cast<unsigned>(RTCPport));
  }
  const uint16_t rtcp_port = RTCPport == kVoEDefault ? 0 : static_cast<uint16_t>(RTCPport);
  // The source port keeps its -1 for the channel to interpret, while the default RTCP port has
  // already become 0.
  return found->SetSendDestination(static_cast<uint16_t>(port), ipAddr, sourcePort, rtcp_port);
}

int VoEBaseImpl::GetSendDestination(int channel, int& port, char ipAddr[64], int& sourcePort,
                                    int& RTCPport) {
  voe::ApiCall call(shared_, "GetSendDestination(channel=%d, ipAddr[]=?, sourcePort=?,RTCPport=?)",
                    channel);
  if (!call.Initialized()) return -1;
  voe::Channel* found = call.GetChannel(channel, "GetSendDestination() failed to locate channel");
  if (found == nullptr) return -1;
  // A channel that cannot answer gives its own status back, and nothing is traced as output.
  const int32_t result = found->GetSendDestination(port, ipAddr, sourcePort, RTCPport);
  if (result != 0) return result;
  if (ipAddr != nullptr) {
    call.Output(
        "GetSendDestination() => port=%d, RTCPport=%d, ipAddr=%s, sourcePort=%d, RTCPport=%d", port,
        RTCPport, ipAddr, sourcePort, RTCPport);
  } else {
    call.Output("GetSendDestination() => port=%d, RTCPport=%d, sourcePort=%d, RTCPport=%d", port,
                RTCPport, sourcePort, RTCPport);
  }
  return 0;
}

// Start and stop.

int VoEBaseImpl::StartReceive(int channel) {
  voe::ApiCall call(shared_, "StartReceive(channel=%d)", channel);
  CriticalSectionScoped api(shared_->api_lock());
  if (!call.Initialized()) return -1;
  voe::Channel* found = call.GetChannel(channel, "StartReceive() failed to locate channel");
  if (found == nullptr) return -1;
  // Receiving concerns the channel alone; the audio device is first needed by StartPlayout.
  return found->StartReceiving();
}

int VoEBaseImpl::StopListen(int channel) {
  voe::ApiCall call(shared_, "StopListen(channel=%d)", channel);
  CriticalSectionScoped api(shared_->api_lock());
  if (!call.Initialized()) return -1;
  voe::Channel* found = call.GetChannel(channel, "StopListen() failed to locate channel");
  if (found == nullptr) return -1;
  // Playout is a separate switch: the channel may still be playing afterwards, so the device is
  // left as it is.
  return found->StopReceiving();
}

int VoEBaseImpl::StartPlayout(int channel) {
  voe::ApiCall call(shared_, "StartPlayout(channel=%d)", channel);
  CriticalSectionScoped api(shared_->api_lock());
  if (!call.Initialized()) return -1;
  voe::Channel* found = call.GetChannel(channel, "StartPlayout() failed to locate channel");
  if (found == nullptr) return -1;
  // Starting twice is harmless and reports success without touching the device.
  if (found->Playing()) return 0;
  // The device goes first, so a channel is not marked as playing when there is nothing to play it.
  // The helper merely traces its failure; the error code is set here.
  if (StartPlayoutDevice() != 0) {
    return call.Fail(VE_AUDIO_DEVICE_MODULE_ERROR, "StartPlayout() failed to start playout");
  }
  return found->StartPlayout();
}

int VoEBaseImpl::StopPlayout(int channel) {
  voe::ApiCall call(shared_, "StopPlayout(channel=%d)", channel);
  CriticalSectionScoped api(shared_->api_lock());
  if (!call.Initialized()) return -1;
  voe::Channel* found = call.GetChannel(channel, "StopPlayout() failed to locate channel");
  if (found == nullptr) return -1;
  // A channel that fails to stop is just warned about. The device check below still runs, and its
  // result is what the caller gets.
  if (found->StopPlayout() != 0) {
    Trace::Add(kTraceWarning, kTraceVoice, call.id(),
               "StopPlayout() failed to stop playout for channel %d", channel);
  }
  // The device stops only if no other channel is playing: with two playing channels, the first
  // StopPlayout leaves it running and the second stops it.
  return StopPlayoutDevice();
}

int VoEBaseImpl::StartSend(int channel) {
  voe::ApiCall call(shared_, "StartSend(channel=%d)", channel);
  CriticalSectionScoped api(shared_->api_lock());
  if (!call.Initialized()) return -1;
  voe::Channel* found = call.GetChannel(channel, "StartSend() failed to locate channel");
  if (found == nullptr) return -1;
  if (found->Sending()) return 0;
  // A channel needs a way out before it may send: a transport supplied from outside, or sockets
  // set up for sending. This is checked before the device starts, so a refusal does not leave the
  // microphone recording.
  if (!found->ExternalTransport() && !found->SendSocketsInitialized()) {
    return call.Fail(VE_SEND_DESTINATION_NOT_SET, "StartSend() must set send destination first");
  }
  // As with playout, recording starts before the channel does, and the error code is set here
  // because the helper leaves it to its caller.
  if (StartSendDevice() != 0) {
    return call.Fail(VE_AUDIO_DEVICE_MODULE_ERROR, "StartSend() failed to start recording");
  }
  return found->StartSend();
}

int VoEBaseImpl::StopSend(int channel) {
  voe::ApiCall call(shared_, "StopSend(channel=%d)", channel);
  CriticalSectionScoped api(shared_->api_lock());
  if (!call.Initialized()) return -1;
  voe::Channel* found = call.GetChannel(channel, "StopSend() failed to locate channel");
  if (found == nullptr) return -1;
  // Warned about and passed over, so that the device still gets its chance to stop.
  if (found->StopSend() != 0) {
    Trace::Add(kTraceWarning, kTraceVoice, call.id(),
               "StopSend() failed to stop sending for channel %d", channel);
  }
  return StopSendDevice();
}

int32_t VoEBaseImpl::StartPlayoutDevice() {
  const int32_t id = VoEId(shared_->instance_id(), -1);
  Trace::Add(kTraceDebugInfo, kTraceVoice, id, "VoEBaseImpl::StartPlayout()");
  AudioDeviceModule* adm = shared_->audio_device();
  // Starting needs a device, so a missing one is a failure. The two stop helpers treat the same
  // case as success.
  if (adm == nullptr) return -1;
  // One device serves all channels, so the second channel to play finds it running. With external
  // playout the device is not used at all.
  if (adm->Playing() || shared_->external_playout()) return 0;
  // The device has to be initialised for playout before each start; the order is the device
  // module's contract.
  if (adm->InitPlayout() != 0) {
    Trace::Add(kTraceError, kTraceVoice, id, "StartPlayout() failed to initialize playout");
    return -1;
  }
  if (adm->StartPlayout() != 0) {
    Trace::Add(kTraceError, kTraceVoice, id, "StartPlayout() failed to start playout");
    return -1;
  }
  return 0;
}

int32_t VoEBaseImpl::StopPlayoutDevice() {
  Trace::Add(kTraceDebugInfo, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "VoEBaseImpl::StopPlayout()");
  AudioDeviceModule* adm = shared_->audio_device();
  // Nothing can be playing without a device. TerminateInternal relies on this when it deletes
  // channels of an engine that was not started.
  if (adm == nullptr) return 0;
  {
    voe::ScopedChannel sc(shared_->channel_manager());
    void* iterator = nullptr;
    for (voe::Channel* channel = sc.GetFirstChannel(iterator); channel != nullptr;
         channel = sc.GetNextChannel(iterator)) {
      // One playing channel is enough to keep the device going. The return also ends the accessor,
      // as it leaves its scope.
      if (channel->Playing()) return 0;
    }
  }
  if (adm->StopPlayout() != 0) {
    shared_->statistics().SetLastError(VE_STOP_PLAYOUT_FAILED, kTraceError,
                                       "StopPlayout() failed to stop playout");
    return -1;
  }
  return 0;
}

int32_t VoEBaseImpl::StartSendDevice() {
  const int32_t id = VoEId(shared_->instance_id(), -1);
  Trace::Add(kTraceDebugInfo, kTraceVoice, id, "VoEBaseImpl::StartSend()");
  AudioDeviceModule* adm = shared_->audio_device();
  if (adm == nullptr) return -1;
  // The recording may already run for another channel or for a microphone recording. An external
  // source replaces the device altogether.
  if (adm->Recording() || shared_->external_recording()) return 0;
  if (adm->InitRecording() != 0) {
    Trace::Add(kTraceError, kTraceVoice, id, "StartSend() failed to initialize recording");
    return -1;
  }
  if (adm->StartRecording() != 0) {
    Trace::Add(kTraceError, kTraceVoice, id, "StartSend() failed to start recording");
    return -1;
  }
  return 0;
}

int32_t VoEBaseImpl::StopSendDevice() {
  Trace::Add(kTraceDebugInfo, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "VoEBaseImpl::StopSend()");
  AudioDeviceModule* adm = shared_->audio_device();
  // As for playout: without a device the stop has already been reached.
  if (adm == nullptr) return 0;
  voe::TransmitMixer* transmit_mixer = shared_->transmit_mixer();
  // The microphone recording keeps the device's recording side going.
  if (shared_->NumOfSendingChannels() > 0 ||
      (transmit_mixer != nullptr && transmit_mixer->IsRecordingMic())) {
    return 0;
  }
  // Reached once no channel sends and no microphone recording runs.
  if (adm->StopRecording() != 0) {
    shared_->statistics().SetLastError(VE_STOP_CAPTURE_FAILED, kTraceError,
                                       "StopSend() failed to stop recording");
    return -1;
  }
  // The mixer is told after the device has stopped, and is not told when stopping failed, since
  // audio may then still arrive.
  if (transmit_mixer != nullptr) transmit_mixer->StopSend();
  return 0;
}

// Version and state.

int VoEBaseImpl::GetVersion(char version[1024]) {
  voe::ApiCall call(shared_, "GetVersion(version=?)");
  // Works before Init, so the pointer is the one thing to check. The error is recorded without a
  // text of its own.
  if (version == nullptr) {
    call.statistics().SetLastError(VE_BAD_ARGUMENT, kTraceError);
    return -1;
  }
  // Composed in a local buffer, so the caller's buffer is left unchanged if anything fails.
  char text[1024];
  const int length =
      std::snprintf(text, sizeof(text), "%sBuild: svn:%s %s\n%s", kVoEBaseVersion,
                    kVoEBaseBuildRevision, kVoEBaseBuildTime, kVoEBaseExternalMediaLine);
  // Equal counts as too long as well, because the terminator needs a place.
  if (length < 0 || static_cast<size_t>(length) >= sizeof(text)) return -1;
  // The added one copies the terminator. With a length of at most 1023 no more than the promised
  // 1024 characters are written.
  std::memcpy(version, text, static_cast<size_t>(length) + 1);
  // The text in pieces of whole lines, each within one trace line.
  call.Output("GetVersion() =>");
  std::string piece;
  const std::string all(text);
  size_t start = 0;
  // Each round takes at least one character, so the loop ends even on empty lines.
  while (start < all.size()) {
    const size_t end = all.find('\n', start);
    // Takes the line with its line end, or the rest of the text if there is none.
    const std::string line =
        all.substr(start, end == std::string::npos ? std::string::npos : end - start + 1);
    // Sends the collected piece when the next line would push it over the limit. The present lines
    // of 18, 38 and 37 characters come to 93, below 180, so they go out as one piece after the
    // loop. A single longer line is not cut.
    if (!piece.empty() && piece.size() + line.size() > kVoEBaseVersionTracePiece) {
      // Every line but the last has its line end, and a piece sent from here is followed by
      // another line, so the character removed is a line end.
      piece.pop_back();
      call.Output("%s", piece.c_str());
      piece.clear();
    }
    piece += line;
    start += line.size();
  }
  if (!piece.empty()) {
    // The final piece may end without a line end, so this one is checked before it is removed.
    if (piece.back() == '\n') piece.pop_back();
    call.Output("%s", piece.c_str());
  }
  return 0;
}

// Needs no initialised engine, so the reason of a failed Init can be read.
int VoEBaseImpl::LastError() {
  voe::ApiCall call(shared_, "LastError()");
  return shared_->statistics().LastError();
}

int VoEBaseImpl::SetOnHoldStatus(int channel, bool enable, OnHoldModes mode) {
  voe::ApiCall call(shared_, "SetOnHoldStatus(channel=%d, enable=%d, mode=%d)", channel, enable,
                    mode);
  // The hold, playout mode and noise mode calls below share one pattern: check the engine, find
  // the channel, pass its answer back. They do not take the API lock and do not touch the device.
  if (!call.Initialized()) return -1;
  voe::Channel* found = call.GetChannel(channel, "SetOnHoldStatus() failed to locate channel");
  if (found == nullptr) return -1;
  return found->SetOnHoldStatus(enable, mode);
}

int VoEBaseImpl::GetOnHoldStatus(int channel, bool& enabled, OnHoldModes& mode) {
  voe::ApiCall call(shared_, "GetOnHoldStatus(channel=%d, enabled=?, mode=?)", channel);
  if (!call.Initialized()) return -1;
  voe::Channel* found = call.GetChannel(channel, "GetOnHoldStatus() failed to locate channel");
  if (found == nullptr) return -1;
  return found->GetOnHoldStatus(enabled, mode);
}

int VoEBaseImpl::SetJitBufPlayoutMode(int channel, JitBufModes mode) {
  voe::ApiCall call(shared_, "SetJitBufPlayoutMode(channel=%i, mode=%i)", channel, mode);
  if (!call.Initialized()) return -1;
  voe::Channel* found = call.GetChannel(channel, "SetJitBufPlayoutMode() failed to locate channel");
  if (found == nullptr) return -1;
  // The mode is passed on unchecked, so refusing an unknown value is left to the channel.
  return found->SetJitBufPlayoutMode(mode);
}

int VoEBaseImpl::GetJitBufPlayoutMode(int channel, JitBufModes& mode) {
  voe::ApiCall call(shared_, "GetJitBufPlayoutMode(channel=%i, mode=?)", channel);
  if (!call.Initialized()) return -1;
  voe::Channel* found = call.GetChannel(channel, "GetJitBufPlayoutMode() failed to locate channel");
  if (found == nullptr) return -1;
  return found->GetJitBufPlayoutMode(mode);
}

int VoEBaseImpl::SetJitBufBGNMode(int channel, JitBufBgnModes mode) {
  voe::ApiCall call(shared_, "SetJitBufBGNMode(channel=%i, mode=%i)", channel, mode);
  if (!call.Initialized()) return -1;
  voe::Channel* found = call.GetChannel(channel, "SetJitBufBGNMode() failed to locate channel");
  if (found == nullptr) return -1;
  return found->SetJitBufBGNMode(mode);
}

int VoEBaseImpl::GetJitBufBGNMode(int channel, JitBufBgnModes& mode) {
  voe::ApiCall call(shared_, "GetJitBufBGNMode(channel=%i, mode=?)", channel);
  if (!call.Initialized()) return -1;
  voe::Channel* found = call.GetChannel(channel, "GetJitBufBGNMode() failed to locate channel");
  if (found == nullptr) return -1;
  // The channel writes the mode; if the engine is not initialised or the channel is unknown, the
  // caller's variable stays as it was.
  return found->GetJitBufBGNMode(mode);
}

// The device's callbacks.

int32_t VoEBaseImpl::RecordedDataIsAvailable(const void* audioSamples, const uint32_t nSamples,
                                             const uint8_t nBytesPerSample, const uint8_t nChannels,
                                             const uint32_t samplesPerSec,
                                             const uint32_t totalDelayMS, const int32_t clockDrift,
                                             const uint32_t currentMicLevel,
                                             uint32_t& newMicLevel) {
  Trace::Add(kTraceStream, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "VoEBaseImpl::RecordedDataIsAvailable(nSamples=%u, nBytesPerSample=%u, nChannels=%u, "
             "samplesPerSec=%u, totalDelayMS=%u, clockDrift=%d, currentMicLevel=%u)",
             nSamples, nBytesPerSample, nChannels, samplesPerSec, totalDelayMS, clockDrift,
             currentMicLevel);
  voe::TransmitMixer* transmit_mixer = shared_->transmit_mixer();
  // Returns before newMicLevel is written, so the device's variable keeps its value.
  if (transmit_mixer == nullptr) return 0;
  uint32_t max_volume = 0;
  uint16_t voe_mic_level = 0;
  bool analog_mode = false;
  AudioProcessing* apm = shared_->audio_processing();
  AudioDeviceModule* adm = shared_->audio_device();
  // Only the adaptive analog mode steers the device's volume. In the other modes the level stays 0
  // unless the remembered one applies, and newMicLevel is not written.
  if (apm != nullptr && apm->gain_control()->mode() == GainControl::kAdaptiveAnalog) {
    analog_mode = true;
    // The device's volume on the 0..255 scale of the gain control.
    if (adm == nullptr || adm->MaxMicrophoneVolume(&max_volume) != 0) max_volume = 0;
    // Zero stands for a maximum that is unknown, and leaves the level at 0 instead of dividing by
    // it.
    if (max_volume != 0) {
      // Half the maximum is added to round to the nearest step. With a maximum of 100 and a volume
      // of 50 this gives (12750 + 50) / 100 = 128.
      voe_mic_level = static_cast<uint16_t>((currentMicLevel * 255 + max_volume / 2) / max_volume);
    }
    if (voe_mic_level > 255) {
      // The device reports more than its own maximum.
      voe_mic_level = 255;
      // The reported volume becomes the maximum for the way back as well. With a maximum of 100
      // and a volume of 120 the level would be 306; it is held at 255, and 255 then converts back
      // to 120 and not to 100.
      max_volume = currentMicLevel;
    }
  }
  // An unchanged volume keeps the level the gain control chose: no drift
  // from rounding.
  if (currentMicLevel == old_mic_level_) voe_mic_level = old_voe_mic_level_;

  // The three calls belong together in this order: the block is taken in and processed, spread to
  // the channels, then encoded and sent. They run on the device's thread, so their time comes out
  // of the device's schedule.
  transmit_mixer->PrepareDemux(audioSamples, nSamples, nChannels, samplesPerSec,
                               static_cast<uint16_t>(totalDelayMS), clockDrift, voe_mic_level);
  transmit_mixer->DemuxAndMix();
  transmit_mixer->EncodeAndSend();

  if (analog_mode) {
    // Read after the block was processed, because the gain control chooses its new level while
    // doing so.
    const uint16_t chosen = static_cast<uint16_t>(transmit_mixer->CaptureLevel());
    // Back to the device's scale with rounding, or 0 if the level did not move. With a maximum of
    // 100 a chosen 140 gives (14000 + 127) / 255 = 55. At the next block 55 converts to 140 again,
    // so the two directions agree.
    newMicLevel =
        chosen != voe_mic_level ? static_cast<uint32_t>((chosen * max_volume + 127) / 255) : 0;
    // Keeps the volume the device reported, not the one just asked for. If the device ignores the
    // request and reports the same volume again, the level chosen here is used and not a newly
    // computed one.
    old_mic_level_ = currentMicLevel;
    old_voe_mic_level_ = chosen;
  }
  return 0;
}

int32_t VoEBaseImpl::NeedMorePlayData(const uint32_t nSamples, const uint8_t nBytesPerSample,
                                      const uint8_t nChannels, const uint32_t samplesPerSec,
                                      void* audioSamples, uint32_t& nSamplesOut) {
  Trace::Add(kTraceStream, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "VoEBaseImpl::NeedMorePlayData(nSamples=%u, nBytesPerSample=%d, nChannels=%d, "
             "samplesPerSec=%u)",
             nSamples, nBytesPerSample, nChannels, samplesPerSec);
  // The samples are written as 16-bit values; nBytesPerSample is merely traced.
  int16_t* out = static_cast<int16_t*>(audioSamples);
  // The device's buffer holds what it asked for and no more: a mix of more
  // samples is cut to it, where copying the mix whole would write past it.
  const size_t room = static_cast<size_t>(nSamples) * nChannels;
  voe::OutputMixer* output_mixer = shared_->output_mixer();
  bool mixed = false;
  if (output_mixer != nullptr) {
    // Mix, then adjust the mix, then fetch it: each step works on the result of the one before.
    output_mixer->RunMixer();
    output_mixer->DoOperationsOnCombinedSignal();
    // The channel count is compared only after the fetch succeeded, as the frame is not filled
    // otherwise. The frame is a member and is reused for each request.
    mixed = output_mixer->GetMixedAudio(static_cast<int>(samplesPerSec), nChannels, audio_frame_) ==
                0 &&
            audio_frame_.num_channels_ == nChannels;
  }
  if (!mixed) {
    // A mix at another rate or layout than asked for is not played: silence.
    // Handed on, its samples would play at the wrong speed or, with another
    // channel count, be read as interleaved the wrong way.
    if (out != nullptr) std::fill(out, out + room, int16_t{0});
    // Silence counts as a full answer: the buffer was filled for all the samples asked for.
    nSamplesOut = nSamples;
    return 0;
  }
  // Counted per channel. If the device asks for 480 and the mix has 441, 441 are handed over and
  // reported; if the mix has 960, 480 are.
  const uint32_t frames =
      std::min<uint32_t>(nSamples, static_cast<uint32_t>(audio_frame_.samples_per_channel_));
  if (out != nullptr) {
    // The size is in bytes over all channels: 480 stereo samples make 2 * 480 * 2 = 1920.
    std::memcpy(out, audio_frame_.data_, sizeof(int16_t) * frames * nChannels);
  }
  // Tells the device how much of its buffer is filled. The rest is not cleared when the mix was
  // shorter.
  nSamplesOut = frames;
  return 0;
}

// Errors and warnings share one path, and the flag keeps them apart, since both arrive as small
// numbers with the same meaning of side.
void VoEBaseImpl::OnErrorIsReported(const AudioDeviceError error) {
  ReportDeviceEvent(true, error);
}

void VoEBaseImpl::OnWarningIsReported(const AudioDeviceWarning warning) {
  ReportDeviceEvent(false, warning);
}

void VoEBaseImpl::ReportDeviceEvent(bool error, int32_t value) {
  // Held through the callback, so deregistration on another thread waits until the observer has
  // returned and may then delete it.
  CriticalSectionScoped cs(callback_crit_sect_.get());
  // Without an observer the event is dropped before it is traced.
  if (!voice_engine_observer_registered_ || voice_engine_observer_ == nullptr) return;
  int code = 0;
  const char* text = nullptr;
  // Value 0 concerns recording and 1 playout. The flag then selects the error or the warning code,
  // so value 1 with error false becomes VE_RUNTIME_PLAY_WARNING.
  if (value == 0) {
    code = error ? VE_RUNTIME_REC_ERROR : VE_RUNTIME_REC_WARNING;
    text = error ? "VoEBaseImpl::OnErrorIsReported() => VE_RUNTIME_REC_ERROR"
                 : "VoEBaseImpl::OnErrorIsReported() => VE_RUNTIME_REC_WARNING";
  } else if (value == 1) {
    code = error ? VE_RUNTIME_PLAY_ERROR : VE_RUNTIME_PLAY_WARNING;
    text = error ? "VoEBaseImpl::OnErrorIsReported() => VE_RUNTIME_PLAY_ERROR"
                 : "VoEBaseImpl::OnErrorIsReported() => VE_RUNTIME_PLAY_WARNING";
  }
  if (text != nullptr) {
    Trace::Add(kTraceDebugInfo, kTraceVoice, VoEId(shared_->instance_id(), -1), "%s", text);
  }
  // The device serves all channels, so the event is reported for the engine as a whole, with -1 as
  // the channel.
  voice_engine_observer_->CallbackOnError(-1, code);
}

}  // namespace morva
