/*
 * Implements the module as a checked, traced layer over one backend. Create builds the object,
 * picks the backend and utility for the requested layer and connects the backend to
 * _audioDeviceBuffer; Init then opens the gate that the CHECK macros guard. From there device
 * calls go to the backend, while file recording, sample-rate reads and the recording channel go to
 * the buffer. In the other direction the backend only raises flags, and Process turns them into
 * observer calls. Much of the forwarding is generated by macros, so a method missing from a text
 * search may be an ADM_ line.
 */
#include "morva/audio_device/audiodevicemoduleimpl.h"

#include "morva/audio_device/audiodevicedummy.h"
#include "morva/audio_device/audiodeviceutilitydummy.h"
#include "morva/audio_device/audiodeviceutilitywindows.h"
#include "morva/audio_device/platformbackends.h"
#include "morva/system/ticktime.h"
#include "morva/system/trace.h"

// Uses the member _id, so it works only inside the module's own methods.
#define ADM_TRACE(level, ...) \
  Trace::Add(level, kTraceAudioDevice, _id, __VA_ARGS__)

// Returns from the method that uses it. The do/while (0) makes the macro one statement, so it
// takes a semicolon and stays intact under an unbraced if.
#define CHECK_INITIALIZED() \
  do {                      \
    if (!_initialized)      \
      return -1;            \
  } while (0)

// Needed beside the version above because -1 converted to bool is true: an uninitialised module
// would claim to be playing.
#define CHECK_INITIALIZED_BOOL() \
  do {                           \
    if (!_initialized)           \
      return false;              \
  } while (0)

// Operations that only check the module is initialised and forward.
#define ADM_FORWARD(Name, Params, Args)        \
  int32_t AudioDeviceModuleImpl::Name Params { \
    CHECK_INITIALIZED();                       \
    return _ptrAudioDevice->Name Args;         \
  }

// A false result is ambiguous: either the backend said no or the module is not initialised.
#define ADM_FORWARD_BOOL(Name)                 \
  bool AudioDeviceModuleImpl::Name() const {   \
    CHECK_INITIALIZED_BOOL();                  \
    return _ptrAudioDevice->Name();            \
  }

// Value queries: forward, trace a failure, log the value on success. Some
// trace their own name at STREAM level before the check.
#define ADM_VALUE_QUERY(Name, Type, TraceCall, Level, Failure, Format, Shown) \
  int32_t AudioDeviceModuleImpl::Name(Type* out) const {                      \
    if (TraceCall)                                                            \
      ADM_TRACE(kTraceStream, "%s", "morva::AudioDeviceModuleImpl::" #Name);  \
    CHECK_INITIALIZED();                                                      \
    Type value = 0;                                                           \
    if (_ptrAudioDevice->Name(&value) == -1) {                                \
      if (Failure[0] != '\0')                                                 \
        ADM_TRACE(kTraceError, "%s", Failure);                                \
      return -1;                                                              \
    }                                                                         \
    *out = value;                                                             \
    ADM_TRACE(Level, Format, Shown);                                          \
    return 0;                                                                 \
  }

namespace morva {

// Returns null when no backend can be made for the layer. The reference count is not touched here,
// so the caller still has to take the first reference with AddRef.
AudioDeviceModule* AudioDeviceModuleImpl::Create(const int32_t id,
                                                 const AudioLayer audioLayer) {
  AudioDeviceModuleImpl* module = new AudioDeviceModuleImpl(id, audioLayer);
  module->CheckPlatform();
  if (module->CreatePlatformSpecificObjects() == -1) {
    // Nothing is left behind: the backend and utility are stored in the module only once both
    // exist.
    delete module;
    return nullptr;
  }
  // Must follow the creation step, because it calls through _ptrAudioDevice.
  module->AttachAudioBuffer();
  return module;
}

// Deletes at once without looking at the reference count. An object shared through AddRef has to
// be given up with Release instead.
void AudioDeviceModuleImpl::DestroyModule(AudioDeviceModule* module) {
  delete module;
}

// Taking the current tick as the last process time makes the first Process due about 1000 ms after
// construction, not immediately.
AudioDeviceModuleImpl::AudioDeviceModuleImpl(const int32_t id,
                                             const AudioLayer audioLayer)
    : _critSectEventCb(CriticalSectionWrapper::CreateCriticalSection()),
      _critSectAudioCb(CriticalSectionWrapper::CreateCriticalSection()),
      _id(id),
      _platformAudioLayer(audioLayer),
      _lastProcessTime(TickTime::TickCount32()) {
  ADM_TRACE(kTraceMemory, "%s created",
            "morva::AudioDeviceModuleImpl::AudioDeviceModuleImpl");
}

AudioDeviceModuleImpl::~AudioDeviceModuleImpl() {
  ADM_TRACE(kTraceMemory, "%s destroyed",
            "morva::AudioDeviceModuleImpl::~AudioDeviceModuleImpl");
  // The backend first: its threads stop before the buffer they write into
  // goes away.
  delete _ptrAudioDevice;
  _ptrAudioDevice = nullptr;
  delete _ptrAudioDeviceUtility;
  _ptrAudioDeviceUtility = nullptr;
  // The locks go after the backend, so they still exist while its threads are being stopped.
  _critSectEventCb.reset();
  _critSectAudioCb.reset();
}

int32_t AudioDeviceModuleImpl::CheckPlatform() {
  ADM_TRACE(kTraceDebugInfo, "%s", "morva::AudioDeviceModuleImpl::CheckPlatform");
  ADM_TRACE(kTraceDebugInfo, "current platform is WIN32");
  return 0;
}

// Traces and returns the stored layer: first the one requested, later kWindowsWaveAudio if the
// fallback in CreatePlatformSpecificObjects was taken.
AudioLayer AudioDeviceModuleImpl::PlatformAudioLayer() const {
  switch (_platformAudioLayer) {
    case kPlatformDefaultAudio:
      ADM_TRACE(kTraceStateInfo, "output: kPlatformDefaultAudio");
      break;
    case kWindowsWaveAudio:
      ADM_TRACE(kTraceStateInfo, "output: kWindowsWaveAudio");
      break;
    case kWindowsCoreAudio:
      ADM_TRACE(kTraceStateInfo, "output: kWindowsCoreAudio");
      break;
    case kLinuxAlsaAudio:
      ADM_TRACE(kTraceStateInfo, "output: kLinuxAlsaAudio");
      break;
    case kDummyAudio:
      ADM_TRACE(kTraceStateInfo, "output: kDummyAudio");
      break;
    // An unknown value is still returned as it is. It then matches no branch in
    // CreatePlatformSpecificObjects, which fails with -1.
    default:
      ADM_TRACE(kTraceWarning, "output: INVALID");
      break;
  }
  return _platformAudioLayer;
}

int32_t AudioDeviceModuleImpl::CreatePlatformSpecificObjects() {
  ADM_TRACE(kTraceDebugInfo, "%s",
            "morva::AudioDeviceModuleImpl::CreatePlatformSpecificObjects");
  AudioDeviceBackend* backend = nullptr;
  AudioDeviceUtility* utility = nullptr;
  const PlatformBackendCreators& creators = PlatformBackends();
  // A copy of the request. The fallback below may rewrite _platformAudioLayer, but the remaining
  // comparisons still go by what was asked for.
  const AudioLayer layer = PlatformAudioLayer();

  if (layer == kWindowsWaveAudio) {
    // May yield null; the check further down turns that into a failure of the whole call.
    backend = creators.createWaveAudio(_id);
    ADM_TRACE(kTraceDebugInfo, "Windows Wave APIs will be utilized");
  } else if (layer == kPlatformDefaultAudio || layer == kWindowsCoreAudio) {
    ADM_TRACE(kTraceDebugInfo,
              "attempting to use the Windows Core Audio APIs...");
    // The platform default means Core Audio first and Wave second. An explicit request for Core
    // Audio gets the same fallback, so the caller does not necessarily receive the layer it named.
    if (creators.coreAudioIsSupported(_id)) {
      backend = creators.createCoreAudio(_id);
      ADM_TRACE(kTraceDebugInfo, "Windows Core Audio APIs will be utilized");
    } else {
      backend = creators.createWaveAudio(_id);
      // The stored layer changes only if the Wave backend really exists. For example,
      // kPlatformDefaultAudio becomes kWindowsWaveAudio on a machine without Core Audio support,
      // but stays kPlatformDefaultAudio where Core Audio is used.
      if (backend != nullptr) {
        _platformAudioLayer = kWindowsWaveAudio;
        ADM_TRACE(kTraceWarning,
                  "Windows Core Audio is *not* supported => Wave APIs will "
                  "be utilized instead");
      }
    }
  }
  // Has to stand before the dummy branch. For kDummyAudio the backend is still null at this point,
  // so no Windows utility is made that the dummy utility would then overwrite and leak.
  if (backend != nullptr)
    utility = new AudioDeviceUtilityWindows(_id);

  if (layer == kDummyAudio) {
    backend = new AudioDeviceDummy(_id);
    ADM_TRACE(kTraceDebugInfo, "Dummy Audio APIs will be utilized");
    utility = new AudioDeviceUtilityDummy(_id);
  }

  // Reached when a creator returned null, and also for a layer without a branch above, such as
  // kLinuxAlsaAudio.
  if (backend == nullptr) {
    ADM_TRACE(kTraceCritical,
              "unable to create the platform specific audio device "
              "implementation");
    return -1;
  }
  if (utility == nullptr) {
    // The backend is not stored without its utility, and nothing else holds
    // it: deleted here, it does not leak.
    delete backend;
    ADM_TRACE(kTraceCritical,
              "unable to create the platform specific audio device utility");
    return -1;
  }
  // From here on the module owns both objects, and its destructor deletes them.
  _ptrAudioDevice = backend;
  _ptrAudioDeviceUtility = utility;
  return 0;
}

int32_t AudioDeviceModuleImpl::AttachAudioBuffer() {
  ADM_TRACE(kTraceDebugInfo, "%s",
            "morva::AudioDeviceModuleImpl::AttachAudioBuffer");
  _audioDeviceBuffer.SetId(_id);
  // The backend receives a pointer to a member of this module. That is why the destructor deletes
  // the backend itself: the member goes away only after the destructor's body has run.
  _ptrAudioDevice->AttachAudioBuffer(&_audioDeviceBuffer);
  return 0;
}

int32_t AudioDeviceModuleImpl::AddRef() { return ++_refCount; }

// The count is copied first because _refCount no longer exists after delete this. Nothing after
// the delete may touch a member.
int32_t AudioDeviceModuleImpl::Release() {
  const int32_t count = --_refCount;
  if (count == 0)
    delete this;
  return count;
}

// Affects this class's own traces from now on. The backend, utility and buffer received the id by
// value when they were set up, and this call does not pass the new one on.
int32_t AudioDeviceModuleImpl::ChangeUniqueId(const int32_t id) {
  _id = id;
  return 0;
}

// Milliseconds left of a 1000 ms interval. With the last run at tick 5000 and now at 5300 the
// result is 700; at 6200 it is -200, meaning overdue. Across a wrap, from 0xFFFFFF00 to
// 0x00000064, the difference is 356 and the result 644.
int32_t AudioDeviceModuleImpl::TimeUntilNextProcess() {
  const uint32_t now = TickTime::TickCount32();
  // Unsigned difference, so a wrap of the 32-bit tick between the two
  // readings does not matter.
  const int32_t elapsed = static_cast<int32_t>(now - _lastProcessTime);
  return 1000 - elapsed;
}

// Polls the four backend flags and reports those that are set, so an event can wait about a second
// before the observer hears of it. Several flags may be reported in one pass.
int32_t AudioDeviceModuleImpl::Process() {
  // Stamped before the callbacks run, so time spent in an observer does not push the next interval
  // back.
  _lastProcessTime = TickTime::TickCount32();

  // Describes one flag as data: how to test it, how to clear it and how to report it. The warning
  // and error codes belong to two different enums, so which holds a plain integer and isError
  // selects the enum to cast it back to.
  struct Flag {
    bool (AudioDeviceBackend::*isSet)() const;
    void (AudioDeviceBackend::*clear)();
    bool isError;
    int32_t which;
    TraceLevel level;
    const char* text;
  };
  // Table order is report order: playout before recording, and the warning before the error on
  // each side. A new flag needs only a new row, as long as it is one of these two kinds.
  static const Flag kFlags[] = {
      {&AudioDeviceBackend::PlayoutWarning,
       &AudioDeviceBackend::ClearPlayoutWarning, false, kPlayoutWarning,
       kTraceWarning, "=> OnWarningIsReported(kPlayoutWarning)"},
      {&AudioDeviceBackend::PlayoutError, &AudioDeviceBackend::ClearPlayoutError,
       true, kPlayoutError, kTraceError, "=> OnErrorIsReported(kPlayoutError)"},
      {&AudioDeviceBackend::RecordingWarning,
       &AudioDeviceBackend::ClearRecordingWarning, false, kRecordingWarning,
       kTraceWarning, "=> OnWarningIsReported(kRecordingWarning)"},
      {&AudioDeviceBackend::RecordingError,
       &AudioDeviceBackend::ClearRecordingError, true, kRecordingError,
       kTraceError, "=> OnErrorIsReported(kRecordingError)"},
  };
  for (const Flag& flag : kFlags) {
    // Tested without the lock, so a pass with no flags set never takes it.
    if (!(_ptrAudioDevice->*flag.isSet)())
      continue;
    // RegisterEventObserver takes the same lock, so another thread cannot replace the observer in
    // the middle of its callback. An observer that is slow to return holds up such a registration.
    CriticalSectionScoped lock(_critSectEventCb.get());
    // Only the report depends on an observer. The flag is cleared either way, so an old event does
    // not reach an observer registered later.
    if (_ptrCbAudioDeviceObserver != nullptr) {
      ADM_TRACE(flag.level, "%s", flag.text);
      if (flag.isError) {
        _ptrCbAudioDeviceObserver->OnErrorIsReported(
            static_cast<AudioDeviceError>(flag.which));
      } else {
        _ptrCbAudioDeviceObserver->OnWarningIsReported(
            static_cast<AudioDeviceWarning>(flag.which));
      }
    }
    (_ptrAudioDevice->*flag.clear)();
  }
  return 0;
}

// Asks the backend itself, not _platformAudioLayer, and needs no Init. The caller's variable is
// written only on success.
int32_t AudioDeviceModuleImpl::GetAudioLayer(AudioLayer* audioLayer) const {
  AudioLayer activeAudio;
  if (_ptrAudioDevice->GetAudioLayer(&activeAudio) == -1)
    return -1;
  *audioLayer = activeAudio;
  if (*audioLayer == kWindowsWaveAudio) {
    ADM_TRACE(kTraceStateInfo, "output: kWindowsWaveAudio");
  } else if (*audioLayer == kWindowsCoreAudio) {
    ADM_TRACE(kTraceStateInfo, "output: kWindowsCoreAudio");
  } else if (*audioLayer == kLinuxAlsaAudio) {
    ADM_TRACE(kTraceStateInfo, "output: kLinuxAlsaAudio");
  } else {
    // Changes only the trace text: the layer has already been stored for the caller, and the call
    // still returns 0.
    ADM_TRACE(kTraceStateInfo, "output: NOT_SUPPORTED");
  }
  return 0;
}

// Only DeviceName stores a code here, so a -1 from another method does not change the value, and a
// later success does not reset it.
int32_t AudioDeviceModuleImpl::LastError() const { return _lastError; }

// Null is accepted and turns reporting off; Process checks for it under this lock.
int32_t AudioDeviceModuleImpl::RegisterEventObserver(
    AudioDeviceObserver* eventCallback) {
  CriticalSectionScoped lock(_critSectEventCb.get());
  _ptrCbAudioDeviceObserver = eventCallback;
  return 0;
}

// Needs no Init, so the transport can be in place before the first stream starts. The buffer keeps
// the callback; this lock only keeps two registrations apart.
int32_t AudioDeviceModuleImpl::RegisterAudioCallback(
    AudioTransport* audioCallback) {
  CriticalSectionScoped lock(_critSectAudioCb.get());
  _audioDeviceBuffer.RegisterAudioCallback(audioCallback);
  return 0;
}

int32_t AudioDeviceModuleImpl::Init() {
  if (_initialized)
    return 0;
  if (_ptrAudioDevice == nullptr || _ptrAudioDeviceUtility == nullptr)
    return -1;
  _ptrAudioDeviceUtility->Init();
  // A failure leaves _initialized false, so the gated calls stay closed and Init can be tried
  // again.
  if (_ptrAudioDevice->Init() == -1)
    return -1;
  _initialized = true;
  return 0;
}

int32_t AudioDeviceModuleImpl::Terminate() {
  if (!_initialized)
    return 0;
  // If the backend cannot terminate, the module stays initialised. The device calls remain usable
  // and Terminate can be repeated, where clearing the flag first would turn the retry into a
  // no-op.
  if (_ptrAudioDevice->Terminate() == -1)
    return -1;
  _initialized = false;
  return 0;
}

bool AudioDeviceModuleImpl::Initialized() const {
  // The explicit load takes a plain value out of the flag, which cannot itself be passed through
  // the variable arguments.
  ADM_TRACE(kTraceStateInfo, "output: %d", _initialized.load() ? 1 : 0);
  return _initialized;
}

// -1 means either not initialised or a backend failure; 0 is a valid answer meaning no devices.
int16_t AudioDeviceModuleImpl::PlayoutDeviceCount() {
  CHECK_INITIALIZED();
  const int16_t count = _ptrAudioDevice->PlayoutDeviceCount();
  if (count == -1)
    return -1;
  ADM_TRACE(kTraceStateInfo, "output: #playout devices=%d", count);
  return count;
}

int16_t AudioDeviceModuleImpl::RecordingDeviceCount() {
  CHECK_INITIALIZED();
  const int16_t count = _ptrAudioDevice->RecordingDeviceCount();
  if (count == -1)
    return -1;
  ADM_TRACE(kTraceStateInfo, "output: #recording devices=%d", count);
  return count;
}

// Shared by the playout and recording queries, which differ only in the backend method passed as
// query. The fixed-size array parameters of those methods are really char pointers, so both match
// this one signature.
int32_t AudioDeviceModuleImpl::DeviceName(
    int32_t (AudioDeviceBackend::*query)(uint16_t, char*, char*),
    uint16_t index, char* name, char* guid) {
  CHECK_INITIALIZED();
  // Only the name is required. A null guid goes on to the backend unchanged, so each backend has
  // to accept it.
  if (name == nullptr) {
    _lastError = 1;
    return -1;
  }
  if ((_ptrAudioDevice->*query)(index, name, guid) == -1)
    return -1;
  // Printed with %s, so the backend must have terminated the string within the caller's buffer.
  ADM_TRACE(kTraceStateInfo, "output: name=%s", name);
  if (guid != nullptr)
    ADM_TRACE(kTraceStateInfo, "output: guid=%s", guid);
  return 0;
}

int32_t AudioDeviceModuleImpl::PlayoutDeviceName(
    uint16_t index, char name[kAdmMaxDeviceNameSize],
    char guid[kAdmMaxGuidSize]) {
  return DeviceName(&AudioDeviceBackend::PlayoutDeviceName, index, name, guid);
}

int32_t AudioDeviceModuleImpl::RecordingDeviceName(
    uint16_t index, char name[kAdmMaxDeviceNameSize],
    char guid[kAdmMaxGuidSize]) {
  return DeviceName(&AudioDeviceBackend::RecordingDeviceName, index, name,
                    guid);
}

// Parameters and arguments are each wrapped in parentheses, so a list that contains a comma still
// counts as one macro argument. Overloads simply take one line each.
ADM_FORWARD(SetPlayoutDevice, (DefaultDeviceRole device), (device))
ADM_FORWARD(SetPlayoutDevice, (uint16_t index), (index))
ADM_FORWARD(SetRecordingDevice, (DefaultDeviceRole device), (device))
ADM_FORWARD(SetRecordingDevice, (uint16_t index), (index))

// The availability queries: forward, and log the answer on success.
#define ADM_AVAILABILITY(Name, ...)                                     \
  int32_t AudioDeviceModuleImpl::Name(bool* available) __VA_ARGS__ {    \
    CHECK_INITIALIZED();                                                \
    bool isAvailable = false;                                           \
    if (_ptrAudioDevice->Name(&isAvailable) == -1)                      \
      return -1;                                                        \
    *available = isAvailable;                                           \
    ADM_TRACE(kTraceStateInfo, "output: available=%d", isAvailable);    \
    return 0;                                                           \
  }

ADM_AVAILABILITY(PlayoutIsAvailable)
ADM_AVAILABILITY(RecordingIsAvailable)
ADM_AVAILABILITY(SpeakerIsAvailable)
ADM_AVAILABILITY(MicrophoneIsAvailable)
ADM_AVAILABILITY(SpeakerVolumeIsAvailable)
ADM_AVAILABILITY(MicrophoneVolumeIsAvailable)
ADM_AVAILABILITY(SpeakerMuteIsAvailable)
ADM_AVAILABILITY(MicrophoneMuteIsAvailable)
ADM_AVAILABILITY(MicrophoneBoostIsAvailable)
ADM_AVAILABILITY(StereoPlayoutIsAvailable, const)
ADM_AVAILABILITY(StereoRecordingIsAvailable, const)

#undef ADM_AVAILABILITY

int32_t AudioDeviceModuleImpl::InitPlayout() {
  CHECK_INITIALIZED();
  // The buffer is prepared ahead of the backend, before any stream can be started. The return
  // value is the backend's alone.
  _audioDeviceBuffer.InitPlayout();
  return _ptrAudioDevice->InitPlayout();
}

int32_t AudioDeviceModuleImpl::InitRecording() {
  CHECK_INITIALIZED();
  _audioDeviceBuffer.InitRecording();
  return _ptrAudioDevice->InitRecording();
}

// These forwards add nothing but the initialisation check. Order rules, such as init before start,
// are left to the backend, whose -1 comes back unchanged.
ADM_FORWARD_BOOL(PlayoutIsInitialized)
ADM_FORWARD_BOOL(RecordingIsInitialized)
ADM_FORWARD(StartPlayout, (), ())
ADM_FORWARD(StopPlayout, (), ())
ADM_FORWARD_BOOL(Playing)
ADM_FORWARD(StartRecording, (), ())
ADM_FORWARD(StopRecording, (), ())
ADM_FORWARD_BOOL(Recording)
ADM_FORWARD(SetAGC, (bool enable), (enable))
ADM_FORWARD_BOOL(AGC)
ADM_FORWARD(SetWaveOutVolume, (uint16_t volumeLeft, uint16_t volumeRight),
            (volumeLeft, volumeRight))

int32_t AudioDeviceModuleImpl::WaveOutVolume(uint16_t* volumeLeft,
                                             uint16_t* volumeRight) const {
  CHECK_INITIALIZED();
  // Locals take the answer first, so the caller's two variables change together or, on failure,
  // not at all.
  uint16_t left = 0;
  uint16_t right = 0;
  if (_ptrAudioDevice->WaveOutVolume(&left, &right) == -1)
    return -1;
  *volumeLeft = left;
  *volumeRight = right;
  ADM_TRACE(kTraceStateInfo, "outputs: volumeLeft=%u, volumeRight=%u", left,
            right);
  return 0;
}

ADM_FORWARD(InitSpeaker, (), ())

bool AudioDeviceModuleImpl::SpeakerIsInitialized() const {
  CHECK_INITIALIZED_BOOL();
  const bool isInitialized = _ptrAudioDevice->SpeakerIsInitialized();
  ADM_TRACE(kTraceStateInfo, "output: %d", isInitialized);
  return isInitialized;
}

ADM_FORWARD(InitMicrophone, (), ())

bool AudioDeviceModuleImpl::MicrophoneIsInitialized() const {
  CHECK_INITIALIZED_BOOL();
  const bool isInitialized = _ptrAudioDevice->MicrophoneIsInitialized();
  ADM_TRACE(kTraceStateInfo, "output: %d", isInitialized);
  return isInitialized;
}

// In the value queries that follow, the last argument is an expression on value, the macro's own
// local, and so must use that name. An empty failure text means that -1 is returned without an
// error trace.
ADM_FORWARD(SetSpeakerVolume, (uint32_t volume), (volume))

ADM_VALUE_QUERY(SpeakerVolume, uint32_t, false, kTraceStateInfo, "",
                "output: volume=%u", value)

ADM_VALUE_QUERY(MaxSpeakerVolume, uint32_t, false, kTraceStateInfo, "",
                "output: maxVolume=%d", static_cast<int>(value))

ADM_VALUE_QUERY(MinSpeakerVolume, uint32_t, false, kTraceStateInfo, "",
                "output: minVolume=%u", value)

ADM_VALUE_QUERY(SpeakerVolumeStepSize, uint16_t, false, kTraceStateInfo, "failed to retrieve the speaker-volume step size",
                "output: stepSize=%u", value)

ADM_FORWARD(SetMicrophoneVolume, (uint32_t volume), (volume))

ADM_VALUE_QUERY(MicrophoneVolume, uint32_t, true, kTraceStream, "",
                "output: volume=%u", value)

ADM_VALUE_QUERY(MaxMicrophoneVolume, uint32_t, true, kTraceStream, "",
                "output: maxVolume=%d", static_cast<int>(value))

ADM_VALUE_QUERY(MinMicrophoneVolume, uint32_t, false, kTraceStateInfo, "",
                "output: minVolume=%u", value)

ADM_VALUE_QUERY(MicrophoneVolumeStepSize, uint16_t, false, kTraceStateInfo, "",
                "output: stepSize=%u", value)

ADM_FORWARD(SetSpeakerMute, (bool enable), (enable))
ADM_FORWARD(SetMicrophoneMute, (bool enable), (enable))
ADM_FORWARD(SetMicrophoneBoost, (bool enable), (enable))

// The on/off queries: forward, and log the answer on success.
#define ADM_ENABLED_QUERY(Name)                                          \
  int32_t AudioDeviceModuleImpl::Name(bool* enabled) const {            \
    CHECK_INITIALIZED();                                                \
    bool onOff = false;                                                 \
    if (_ptrAudioDevice->Name(&onOff) == -1)                            \
      return -1;                                                        \
    *enabled = onOff;                                                   \
    ADM_TRACE(kTraceStateInfo, "output: enabled=%u", onOff ? 1u : 0u);  \
    return 0;                                                           \
  }

ADM_ENABLED_QUERY(SpeakerMute)
ADM_ENABLED_QUERY(MicrophoneMute)
ADM_ENABLED_QUERY(MicrophoneBoost)
ADM_ENABLED_QUERY(StereoPlayout)
ADM_ENABLED_QUERY(StereoRecording)

#undef ADM_ENABLED_QUERY

int32_t AudioDeviceModuleImpl::SetStereoPlayout(bool enable) {
  CHECK_INITIALIZED();
  // The channel count is part of the stream's setup, so it may change only before InitPlayout.
  if (_ptrAudioDevice->PlayoutIsInitialized()) {
    ADM_TRACE(kTraceError,
              "unable to set stereo mode while playing side is initialized");
    return -1;
  }
  if (_ptrAudioDevice->SetStereoPlayout(enable) != 0) {
    ADM_TRACE(kTraceError, "stereo playout is not supported");
    return -1;
  }
  // Done only after the backend has agreed, so that buffer and backend keep the same channel
  // count. With the dummy backend, a request for stereo returns above and the buffer stays at 1.
  _audioDeviceBuffer.SetPlayoutChannels(enable ? 2 : 1);
  return 0;
}

int32_t AudioDeviceModuleImpl::SetStereoRecording(bool enable) {
  CHECK_INITIALIZED();
  if (_ptrAudioDevice->RecordingIsInitialized()) {
    ADM_TRACE(kTraceError, "recording in stereo is not supported");
    return -1;
  }
  if (_ptrAudioDevice->SetStereoRecording(enable) == -1) {
    ADM_TRACE(kTraceError, "failed to enable stereo recording");
    return -1;
  }
  // As for playout, the buffer follows only once the backend has accepted: 2 channels for true, 1
  // for false.
  _audioDeviceBuffer.SetRecordingChannels(enable ? 2 : 1);
  return 0;
}

int32_t AudioDeviceModuleImpl::SetRecordingChannel(
    const RecordingChannelChoice channel) {
  CHECK_INITIALIZED();
  bool stereo = false;
  if (_ptrAudioDevice->StereoRecording(&stereo) == -1) {
    ADM_TRACE(kTraceError, "recording in stereo is not supported");
    return -1;
  }
  // The choice is stored in the buffer, whose result is returned as it is.
  return _audioDeviceBuffer.SetRecordingChannel(channel);
}

int32_t AudioDeviceModuleImpl::RecordingChannel(
    RecordingChannelChoice* channel) const {
  CHECK_INITIALIZED();
  // Has no initial value, which is fine only because it is read solely after the query has
  // succeeded.
  RecordingChannelChoice choice;
  if (_audioDeviceBuffer.RecordingChannel(&choice) == -1)
    return -1;
  *channel = choice;
  return 0;
}

int32_t AudioDeviceModuleImpl::SetPlayoutBuffer(const PlayoutBufferType type,
                                                uint16_t sizeMS) {
  CHECK_INITIALIZED();
  if (_ptrAudioDevice->PlayoutIsInitialized()) {
    ADM_TRACE(kTraceError,
              "unable to modify the playout buffer while playing side is "
              "initialized");
    return -1;
  }
  // The limits are inclusive and apply to the fixed type alone: 10 and 250 pass, 9 and 251 fail.
  // For other types any size goes through, including the default 0.
  if (type == kFixedPlayoutBuffer && (sizeMS < 10 || sizeMS > 250)) {
    ADM_TRACE(kTraceError, "size parameter is out of range");
    return -1;
  }
  const int32_t ret = _ptrAudioDevice->SetPlayoutBuffer(type, sizeMS);
  if (ret == -1) {
    ADM_TRACE(kTraceError, "failed to set the playout buffer (error: %d)",
              LastError());
  }
  return ret;
}

int32_t AudioDeviceModuleImpl::PlayoutBuffer(PlayoutBufferType* type,
                                             uint16_t* sizeMS) const {
  CHECK_INITIALIZED();
  // Left unset until the backend fills it in; the failure branch returns before it is read.
  PlayoutBufferType bufType;
  uint16_t size = 0;
  if (_ptrAudioDevice->PlayoutBuffer(&bufType, &size) == -1) {
    ADM_TRACE(kTraceError, "failed to retrieve the buffer type and size");
    return -1;
  }
  *type = bufType;
  *sizeMS = size;
  ADM_TRACE(kTraceStateInfo, "output: type=%u, sizeMS=%u",
            static_cast<unsigned>(bufType), size);
  return 0;
}

// This query and the next trace their name ahead of the initialisation check, so even a call that
// is turned away shows up in the stream trace.
ADM_VALUE_QUERY(PlayoutDelay, uint16_t, true, kTraceStream, "failed to retrieve the playout delay",
                "output: delayMS=%u", value)

ADM_VALUE_QUERY(RecordingDelay, uint16_t, true, kTraceStream, "failed to retrieve the recording delay",
                "output: delayMS=%u", value)

ADM_VALUE_QUERY(CPULoad, uint16_t, false, kTraceStateInfo, "failed to retrieve the CPU load",
                "output: load=%u", value)

int32_t AudioDeviceModuleImpl::StartOutputFileRecording(
    const char* fileNameUTF8) {
  CHECK_INITIALIZED();
  // Refused here, so the buffer is never given a null file name.
  if (fileNameUTF8 == nullptr)
    return -1;
  return _audioDeviceBuffer.StartOutputFileRecording(fileNameUTF8);
}

int32_t AudioDeviceModuleImpl::StopOutputFileRecording() {
  CHECK_INITIALIZED();
  return _audioDeviceBuffer.StopOutputFileRecording();
}

int32_t AudioDeviceModuleImpl::StartInputFileRecording(
    const char* fileNameUTF8) {
  CHECK_INITIALIZED();
  // Same rule as for the output file: a null name ends here with -1.
  if (fileNameUTF8 == nullptr)
    return -1;
  return _audioDeviceBuffer.StartInputFileRecording(fileNameUTF8);
}

int32_t AudioDeviceModuleImpl::StopInputFileRecording() {
  CHECK_INITIALIZED();
  return _audioDeviceBuffer.StopInputFileRecording();
}

int32_t AudioDeviceModuleImpl::SetRecordingSampleRate(
    const uint32_t samplesPerSec) {
  CHECK_INITIALIZED();
  // Folds any nonzero backend result into -1, so callers see only 0 or -1; a backend result of 5,
  // for instance, becomes -1.
  return _ptrAudioDevice->SetRecordingSampleRate(samplesPerSec) == 0 ? 0 : -1;
}

int32_t AudioDeviceModuleImpl::ReportSampleRate(
    int32_t sampleRate, uint32_t* samplesPerSec) const {
  // Has to be tested while the rate is still signed: after the cast, -1 would be 4294967295 and
  // pass for a sample rate.
  if (sampleRate == -1) {
    ADM_TRACE(kTraceError, "failed to retrieve the sample rate");
    return -1;
  }
  *samplesPerSec = static_cast<uint32_t>(sampleRate);
  ADM_TRACE(kTraceStateInfo, "output: samplesPerSec=%u", *samplesPerSec);
  return 0;
}

int32_t AudioDeviceModuleImpl::RecordingSampleRate(
    uint32_t* samplesPerSec) const {
  CHECK_INITIALIZED();
  // Read from the buffer, which holds the format the stream runs with. With the dummy backend
  // attached that is 16000.
  return ReportSampleRate(_audioDeviceBuffer.RecordingSampleRate(), samplesPerSec);
}

int32_t AudioDeviceModuleImpl::SetPlayoutSampleRate(
    const uint32_t samplesPerSec) {
  CHECK_INITIALIZED();
  return _ptrAudioDevice->SetPlayoutSampleRate(samplesPerSec) == 0 ? 0 : -1;
}

int32_t AudioDeviceModuleImpl::PlayoutSampleRate(
    uint32_t* samplesPerSec) const {
  CHECK_INITIALIZED();
  return ReportSampleRate(_audioDeviceBuffer.PlayoutSampleRate(), samplesPerSec);
}

int32_t AudioDeviceModuleImpl::ResetAudioDevice() {
  CHECK_INITIALIZED();
  // Only -1 counts as a failure here. Unlike in the sample-rate setters, any other nonzero result
  // is reported as 0.
  return _ptrAudioDevice->ResetAudioDevice() == -1 ? -1 : 0;
}

int32_t AudioDeviceModuleImpl::SetLoudspeakerStatus(bool enable) {
  CHECK_INITIALIZED();
  return _ptrAudioDevice->SetLoudspeakerStatus(enable) == 0 ? 0 : -1;
}

int32_t AudioDeviceModuleImpl::GetLoudspeakerStatus(bool* enabled) const {
  CHECK_INITIALIZED();
  // Hands the caller's pointer straight to the backend, without the local copy other queries use,
  // so what it holds after a failure is up to the backend.
  return _ptrAudioDevice->GetLoudspeakerStatus(enabled) == 0 ? 0 : -1;
}

// Before Init, enabling returns -1 and the query below returns false.
ADM_FORWARD(EnableBuiltInAEC, (bool enable), (enable))
ADM_FORWARD_BOOL(BuiltInAECIsEnabled)

}  // namespace morva
