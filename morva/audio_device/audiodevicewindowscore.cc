/*
 * Plays and records audio through Windows Core Audio, or records through an echo-cancelling media
 * object when that is enabled. A caller selects a device, then initialises, starts and stops a
 * direction. One thread per direction waits for the device's event and moves blocks of about 10 ms
 * between the device and the attached AudioDeviceBuffer; two more threads carry the microphone
 * level. |_streamsMutex| serialises start, stop and restart and is taken before |_critSect|, which
 * guards the stream objects. A streaming thread that ends on an error asks the StreamRestarter for
 * a restart, which arrives through RestartStream().
 */
#include "morva/audio_device/audiodevicewindowscore.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>

#include "morva/audio_device/audiodevicebuffer.h"
#include "morva/audio_device/dmooutputbuffer.h"
#include "morva/system/trace.h"
#include "platform/com/comobject.h"
#include "platform/osversion.h"
#include "platform/threads.h"

// Needs a variable named |_id| in scope: the member in ordinary methods, a local one in the static
// CoreAudioIsSupported().
#define CORE_TRACE(level, ...) \
  Trace::Add(level, kTraceAudioDevice, _id, __VA_ARGS__)

namespace morva {

using platform::eCapture;
using platform::eCommunications;
using platform::eConsole;
using platform::EDataFlow;
using platform::ERole;
using platform::eRender;
using platform::Failed;
using platform::HRESULT;
using platform::IAudioClient;
using platform::IMMDevice;
using platform::IMMDeviceCollection;
using platform::SafeRelease;
using platform::S_OK;
using platform::WAVEFORMATEX;

namespace {

constexpr int kCoreMaxWideName = 260;
// The engine counts volume from 0 to 255, the Core Audio interfaces from 0.0 to 1.0. The
// conversions further down write 255.0 themselves, so a change here must go along with them.
constexpr uint32_t kCoreEngineVolumeMax = 255;
constexpr uint32_t kCoreStartWaitMs = 1000;
// The limit for the end of one thread. The render thread first sleeps for the length of the device
// buffer when it is stopped, so the limit must stay well above that length.
constexpr uint32_t kCoreStopWaitMs = 2000;
constexpr uint32_t kCoreEventWaitMs = 500;
// A streaming thread whose wait timed out looks once more for this long: a
// thread that was held up itself (the process stopped, the machine busy)
// finds the device's event set then, and reports no stall.
constexpr uint32_t kCoreEventGraceMs = 50;
// Doubles as the getter thread's shutdown wait: it wakes at once on the shutdown event and
// otherwise reads the microphone level once a second.
constexpr uint32_t kCoreVolumeGetterPeriodMs = 1000;
// Tried in this order, and the first rate the device accepts wins: 48 kHz is preferred to 44.1 kHz
// even where both work.
constexpr uint32_t kCoreSampleRates[] = {48000, 44100, 16000, 96000, 32000, 8000};
constexpr char kCoreDeviceNotAvailable[] = "<Device not available>";

ERole CoreRoleOf(DefaultDeviceRole role) {
  return role == kDefaultDevice ? eConsole : eCommunications;
}

// Copies a UTF-8 text into a wide buffer of |len| characters (cut to fit).
void CoreWideCopy(const char* text, char16_t* out, int len) {
  const std::u16string wide = platform::Utf8ToWide(text);
  // One place is kept for the terminator, so |len| must be at least 1; with |len| at 260, at most
  // 259 characters are copied.
  const size_t n = std::min(wide.size(), static_cast<size_t>(len - 1));
  std::copy(wide.begin(), wide.begin() + n, out);
  out[n] = 0;
}

void CoreWideCopy(const char16_t* text, char16_t* out, int len) {
  int i = 0;
  for (; i < len - 1 && text[i] != 0; ++i)
    out[i] = text[i];
  out[i] = 0;
}

// The buffer holds 1040 bytes. A UTF-16 unit needs three bytes of UTF-8 at most, so a text from a
// buffer of kCoreMaxWideName characters fits; one that can't be converted comes back empty.
std::string CoreNarrow(const char16_t* wide) {
  char buf[4 * kCoreMaxWideName];
  uint32_t error = 0;
  if (platform::WideToUtf8(wide, buf, sizeof(buf), &error) == 0)
    return std::string();
  return buf;
}

}  // namespace

// --- Construction -----------------------------------------------------------

AudioDeviceWindowsCore::AudioDeviceWindowsCore(const int32_t id)
    : _critSect(CriticalSectionWrapper::CreateCriticalSection()),
      _volumeMutex(CriticalSectionWrapper::CreateCriticalSection()),
      _id(id),
      _comInit(platform::ComInitializeMultithreaded()),
      _hShutdownCaptureEvent(platform::WaitableEvent::Reset::kManual),
      _hRenderDone(platform::WaitableEvent::Reset::kManual),
      _hCaptureDone(platform::WaitableEvent::Reset::kManual),
      _hGetVolumeDone(platform::WaitableEvent::Reset::kManual),
      _hSetVolumeDone(platform::WaitableEvent::Reset::kManual) {
  memset(_str, 0, sizeof(_str));
  CORE_TRACE(kTraceMemory, "%s created",
             "morva::AudioDeviceWindowsCore::AudioDeviceWindowsCore");
  // The restarter calls back into RestartStream() with the direction to reopen. The callback holds
  // a plain |this|, so the destructor must shut the restarter down before the members it uses go.
  _restarter = std::make_unique<StreamRestarter>(
      id, [this](StreamRestarter::Direction d) { return RestartStream(d); });

  _avrtLibrary = platform::LoadMmcss();
  if (_avrtLibrary != nullptr) {
    CORE_TRACE(kTraceDebugInfo,
               "AudioDeviceWindowsCore::AudioDeviceWindowsCore() The Avrt DLL "
               "module is now loaded");
    // The flag is set only when all three functions are present, so the code that registers a
    // thread needs to test nothing else before calling them.
    if (_avrtLibrary->revertThreadCharacteristics &&
        _avrtLibrary->setThreadCharacteristics &&
        _avrtLibrary->setThreadPriority) {
      CORE_TRACE(kTraceDebugInfo,
                 "AudioDeviceWindowsCore::AudioDeviceWindowsCore() "
                 "AvRevertMmThreadCharacteristics() is OK");
      CORE_TRACE(kTraceDebugInfo,
                 "AudioDeviceWindowsCore::AudioDeviceWindowsCore() "
                 "AvSetMmThreadCharacteristicsA() is OK");
      CORE_TRACE(kTraceDebugInfo,
                 "AudioDeviceWindowsCore::AudioDeviceWindowsCore() "
                 "AvSetMmThreadPriority() is OK");
      _winSupportAvrt = true;
    }
  }

  // The result isn't tested here. Without an enumerator the device list methods return -1, which
  // is how the failure reaches the caller.
  platform::CoCreateInstance(platform::CLSID_MMDeviceEnumerator, nullptr,
                             platform::CLSCTX_ALL,
                             platform::IID_IMMDeviceEnumerator,
                             reinterpret_cast<void**>(&_ptrEnumerator));

  const HRESULT hr = platform::CoCreateInstance(
      platform::CLSID_CWMAudioAEC, nullptr, platform::CLSCTX_INPROC_SERVER,
      platform::IID_IMediaObject, reinterpret_cast<void**>(&_dmo));
  // A system without this object can still record: |_dmo| stays null, and EnableBuiltInAEC()
  // refuses because of it.
  if (Failed(hr) || _dmo == nullptr) {
    _dmo = nullptr;
    _TraceCOMError(hr);
  }
}

// Both directions should have been stopped before this runs. Neither the destructor nor
// Terminate() sets a shutdown event, so the joins below wait for as long as a thread goes on
// streaming.
AudioDeviceWindowsCore::~AudioDeviceWindowsCore() {
  CORE_TRACE(kTraceMemory, "%s destroyed",
             "morva::AudioDeviceWindowsCore::~AudioDeviceWindowsCore");
  // No restart may run into what goes below.
  _restarter->Shutdown();
  Terminate();
  // Threads that outlived their stop wait are joined before what they use
  // goes.
  JoinThread(&_hPlayThread);
  JoinThread(&_hRecThread);
  JoinThread(&_hGetCaptureVolumeThread);
  JoinThread(&_hSetCaptureVolumeThread);
  ReleaseRenderStream();
  ReleaseCaptureStream();
  SafeRelease(&_ptrEnumerator);
  _ptrAudioBuffer = nullptr;
  if (_avrtLibrary != nullptr) {
    if (platform::FreeMmcss(_avrtLibrary)) {
      CORE_TRACE(kTraceWarning,
                 "AudioDeviceWindowsCore::~AudioDeviceWindowsCore() the Avrt "
                 "DLL module is now unloaded");
    } else {
      CORE_TRACE(kTraceWarning,
                 "AudioDeviceWindowsCore::~AudioDeviceWindowsCore() failed to "
                 "free the loaded Avrt DLL module correctly");
    }
  }
  SafeRelease(&_mediaBuffer);
  SafeRelease(&_dmo);
  // Undone only when it succeeded, since COM counts the two calls against each other. The
  // interface pointers are released above, because they must not be used once COM is closed down.
  if (_comInit >= 0)
    platform::ComUninitialize();
}

// Traces the code in hexadecimal and then the system's message for it, with trailing white space
// stripped. If the text doesn't fit |_str| or can't be converted, the second line is empty.
void AudioDeviceWindowsCore::_TraceCOMError(HRESULT hr) const {
  std::string text = platform::HresultMessage(hr);
  while (!text.empty() && isspace(static_cast<unsigned char>(text.back())))
    text.pop_back();
  CORE_TRACE(kTraceError, "Core Audio method failed (hr=0x%x)",
             static_cast<unsigned>(hr));
  const std::string details = "Error details: " + text;
  const std::u16string wide = platform::Utf8ToWide(details);
  uint32_t error = 0;
  if (platform::WideToUtf8(wide.c_str(), _str, sizeof(_str), &error) == 0)
    _str[0] = '\0';
  CORE_TRACE(kTraceError, "%s", _str);
}

// --- Support test ----------------------------------------------------------

bool AudioDeviceWindowsCore::CoreAudioIsSupported() {
  // A static function has no |_id| member, so this local one serves CORE_TRACE.
  const int32_t _id = -1;
  CORE_TRACE(kTraceDebugInfo, "%s",
             "morva::AudioDeviceWindowsCore::CoreAudioIsSupported");

  platform::OsVersionRecord os;
  // Vista without a service pack is turned away here, before any COM work; Vista with service pack
  // 1 goes on to the real test. If the version can't be read, the decision is left to the tests
  // below.
  if (platform::GetOsVersionRecord(&os) &&
      os.productType == platform::kProductWorkstation && os.major <= 6 &&
      os.minor <= 0 && os.servicePackMajor == 0 && os.servicePackMinor == 0) {
    CORE_TRACE(kTraceStateInfo,
               "*** Windows Core Audio is only supported on Vista SP1 or later "
               "=> will revert to the Wave API ***");
    return false;
  }

  // The ComUninitialize() at the end balances this call, so no return may be added between the
  // two.
  if (platform::ComInitializeMultithreaded() < 0)
    return false;

  bool supported = false;
  platform::IMMDeviceEnumerator* enumerator = nullptr;
  const HRESULT hr = platform::CoCreateInstance(
      platform::CLSID_MMDeviceEnumerator, nullptr, platform::CLSCTX_ALL,
      platform::IID_IMMDeviceEnumerator,
      reinterpret_cast<void**>(&enumerator));
  if (Failed(hr) || enumerator == nullptr) {
    CORE_TRACE(kTraceError,
               "AudioDeviceWindowsCore::CoreAudioIsSupported() Failed to "
               "create the required COM object");
    CORE_TRACE(kTraceDebugInfo,
               "AudioDeviceWindowsCore::CoreAudioIsSupported() "
               "CoCreateInstance(MMDeviceEnumerator) failed (hr=0x%x)",
               static_cast<unsigned>(hr));
    const std::string details = "Error details: " + platform::HresultMessage(hr);
    CORE_TRACE(kTraceDebugInfo, "%s", details.c_str());
  } else {
    CORE_TRACE(kTraceDebugInfo,
               "AudioDeviceWindowsCore::CoreAudioIsSupported() "
               "CoCreateInstance(MMDeviceEnumerator) succeeded");
    enumerator->Release();
    supported = true;
  }

  if (supported) {
    // The trial uses a full instance and tries each active device in turn: select it, open and
    // close its stream, then initialise its microphone or speaker. Results are ORed into |ok|, so
    // one failing device makes Core Audio count as unsupported.
    AudioDeviceWindowsCore* p = new (std::nothrow) AudioDeviceWindowsCore(-1);
    if (p == nullptr) {
      supported = false;
    } else {
      int ok = p->Init();
      const int16_t numDevsRec = p->RecordingDeviceCount();
      // |i| is promoted to int for the comparison, so with a count of -1 the body isn't entered.
      for (uint16_t i = 0; i < numDevsRec; ++i) {
        ok |= p->SetRecordingDevice(i);
        bool available = false;
        ok |= p->RecordingIsAvailable(&available);
        if (!available)
          ok |= -1;
        else
          ok |= p->InitMicrophone();
        if (ok) {
          CORE_TRACE(kTraceWarning,
                     "AudioDeviceWindowsCore::CoreAudioIsSupported() Failed to "
                     "use Core Audio Recording for device id=%i",
                     i);
        }
      }
      const int16_t numDevsPlay = p->PlayoutDeviceCount();
      for (uint16_t i = 0; i < numDevsPlay; ++i) {
        ok |= p->SetPlayoutDevice(i);
        bool available = false;
        ok |= p->PlayoutIsAvailable(&available);
        if (!available)
          ok |= -1;
        else
          ok |= p->InitSpeaker();
        if (ok) {
          CORE_TRACE(kTraceWarning,
                     "AudioDeviceWindowsCore::CoreAudioIsSupported() Failed to "
                     "use Core Audio Playout for device id=%i",
                     i);
        }
      }
      ok |= p->Terminate();
      delete p;
      supported = ok == 0;
    }
  }

  if (supported) {
    CORE_TRACE(kTraceStateInfo, "*** Windows Core Audio is supported ***");
  } else {
    CORE_TRACE(kTraceStateInfo,
               "*** Windows Core Audio is NOT supported => will revert to the "
               "Wave API ***");
  }
  platform::ComUninitialize();
  return supported;
}

// --- Life cycle -------------------------------------------------------------

int32_t AudioDeviceWindowsCore::GetAudioLayer(AudioLayer* audioLayer) const {
  *audioLayer = kWindowsCoreAudio;
  return 0;
}

// A second call does nothing. The two enumerations only write the endpoints to the trace; their
// results aren't used, so a machine without a working device still initialises.
int32_t AudioDeviceWindowsCore::Init() {
  CriticalSectionScoped lock(_critSect.get());
  if (_initialized)
    return 0;
  _playWarning = 0;
  _playError = 0;
  _recWarning = 0;
  _recError = 0;
  _EnumerateEndpointDevicesAll(eRender);
  _EnumerateEndpointDevicesAll(eCapture);
  _initialized = true;
  return 0;
}

// Releases the devices, the volume interfaces and, where no thread is left, the streams. It
// doesn't end the streaming threads; StopPlayout() and StopRecording() do that and come first.
// |_streamsMutex| is taken before |_critSect| as elsewhere, since the reverse order could deadlock
// with a restart.
int32_t AudioDeviceWindowsCore::Terminate() {
  std::lock_guard<std::recursive_mutex> streams(_streamsMutex);
  CriticalSectionScoped lock(_critSect.get());
  if (!_initialized)
    return 0;
  _initialized = false;
  _speakerIsInitialized = false;
  _microphoneIsInitialized = false;
  _playing = false;
  _recording = false;
  SafeRelease(&_ptrRenderCollection);
  SafeRelease(&_ptrCaptureCollection);
  SafeRelease(&_ptrDeviceOut);
  SafeRelease(&_ptrDeviceIn);
  // A thread abandoned by a stop may still use the streams: they go with its
  // join.
  if (!_hPlayThread)
    ReleaseRenderStream();
  if (!_hRecThread)
    ReleaseCaptureStream();
  SafeRelease(&_ptrCaptureVolume);
  SafeRelease(&_ptrRenderSimpleVolume);
  return 0;
}

bool AudioDeviceWindowsCore::Initialized() const { return _initialized; }

// Callers hold |_critSect|, except for the destructor, which has joined the threads by then. The
// null pointers left behind are what tells RenderBlock() that its stream has gone.
void AudioDeviceWindowsCore::ReleaseRenderStream() {
  SafeRelease(&_ptrClientOut);
  SafeRelease(&_ptrRenderClient);
}

void AudioDeviceWindowsCore::ReleaseCaptureStream() {
  SafeRelease(&_ptrClientIn);
  SafeRelease(&_ptrCaptureClient);
}

// The buffer is used at once and must not be null. Attach it before a direction is initialised:
// rates and channel counts are set to 0 here, and InitStream() gives the negotiated values only to
// a buffer it finds attached.
void AudioDeviceWindowsCore::AttachAudioBuffer(AudioDeviceBuffer* audioBuffer) {
  _ptrAudioBuffer = audioBuffer;
  _ptrAudioBuffer->SetRecordingSampleRate(0);
  _ptrAudioBuffer->SetPlayoutSampleRate(0);
  _ptrAudioBuffer->SetRecordingChannels(0);
  _ptrAudioBuffer->SetPlayoutChannels(0);
}

// --- Endpoints --------------------------------------------------------------

int32_t AudioDeviceWindowsCore::_EnumerateEndpointDevicesAll(
    EDataFlow dataFlow) const {
  CORE_TRACE(kTraceDebugInfo, "%s",
             "morva::AudioDeviceWindowsCore::_EnumerateEndpointDevicesAll");
  if (_ptrEnumerator == nullptr)
    return -1;
  IMMDeviceCollection* collection = nullptr;
  // Endpoints in each state are asked for, so disabled and unplugged ones show up in the trace,
  // unlike in the list of _RefreshDeviceList(), which holds active ones only.
  HRESULT hr = _ptrEnumerator->EnumAudioEndpoints(
      dataFlow, platform::DEVICE_STATEMASK_ALL, &collection);
  uint32_t count = 0;
  if (!Failed(hr))
    hr = collection->GetCount(&count);
  if (!Failed(hr)) {
    CORE_TRACE(kTraceDebugInfo,
               dataFlow == eRender
                   ? "#rendering endpoint devices (counting all): %u"
                   : "#capturing endpoint devices (counting all): %u",
               count);
  }
  // Each step runs only while |hr| holds no failure, and the first failure also ends the loop. The
  // releases at the bottom of the body still run for the endpoint that failed.
  for (uint32_t i = 0; i < count && !Failed(hr); ++i) {
    CORE_TRACE(kTraceDebugInfo, "Endpoint %d:", i);
    IMMDevice* device = nullptr;
    platform::IPropertyStore* props = nullptr;
    platform::IAudioEndpointVolume* volume = nullptr;
    char16_t* id = nullptr;
    hr = collection->Item(i, &device);
    if (!Failed(hr))
      hr = device->GetId(&id);
    if (!Failed(hr)) {
      CORE_TRACE(kTraceDebugInfo, "ID string    : %s", CoreNarrow(id).c_str());
      platform::CoTaskMemFree(id);
      hr = device->OpenPropertyStore(platform::STGM_READ, &props);
    }
    if (!Failed(hr)) {
      platform::PROPVARIANT name;
      platform::PropVariantInit(&name);
      hr = props->GetValue(platform::PKEY_Device_FriendlyName, &name);
      if (!Failed(hr)) {
        CORE_TRACE(kTraceDebugInfo, "friendly name: \"%s\"",
                   name.vt == platform::VT_LPWSTR
                       ? CoreNarrow(name.pwszVal).c_str()
                       : "");
      }
      platform::PropVariantClear(&name);
    }
    uint32_t state = 0;
    if (!Failed(hr))
      hr = device->GetState(&state);
    if (!Failed(hr)) {
      static const char* const kStates[] = {
          "state (0x%x)  : *ACTIVE*", "state (0x%x)  : DISABLED",
          "state (0x%x)  : NOTPRESENT", "state (0x%x)  : UNPLUGGED"};
      // Bit 0 belongs to the first text and bit 3 to the last, so a state of 8 prints UNPLUGGED.
      for (int bit = 0; bit < 4; ++bit) {
        if (state & (1u << bit))
          CORE_TRACE(kTraceDebugInfo, kStates[bit], state);
      }
      hr = device->Activate(platform::IID_IAudioEndpointVolume,
                            platform::CLSCTX_ALL, nullptr,
                            reinterpret_cast<void**>(&volume));
    }
    uint32_t hwmask = 0;
    if (!Failed(hr))
      hr = volume->QueryHardwareSupport(&hwmask);
    if (!Failed(hr)) {
      static const char* const kHw[] = {
          "hwmask (0x%x) : HARDWARE_SUPPORT_VOLUME",
          "hwmask (0x%x) : HARDWARE_SUPPORT_MUTE",
          "hwmask (0x%x) : HARDWARE_SUPPORT_METER"};
      for (int bit = 0; bit < 3; ++bit) {
        if (hwmask & (1u << bit))
          CORE_TRACE(kTraceDebugInfo, kHw[bit], hwmask);
      }
      uint32_t channels = 0;
      hr = volume->GetChannelCount(&channels);
      if (!Failed(hr))
        CORE_TRACE(kTraceDebugInfo, "#channels    : %u", channels);
    }
    if (!Failed(hr) && (hwmask & platform::ENDPOINT_HARDWARE_SUPPORT_VOLUME)) {
      float minDb = 0, maxDb = 0, incDb = 0;
      hr = volume->GetVolumeRange(&minDb, &maxDb, &incDb);
      if (!Failed(hr)) {
        CORE_TRACE(kTraceDebugInfo,
                   "volume range : %4.2f (min), %4.2f (max), %4.2f (inc) [dB]",
                   minDb, maxDb, incDb);
        // A range of -60 to 0 dB in steps of 1.5 dB gives 40 intervals; a step of 0 is answered
        // with 0 to avoid dividing by it.
        CORE_TRACE(kTraceDebugInfo, "#intervals   : %d",
                   incDb > 0 ? static_cast<int>((maxDb - minDb) / incDb) : 0);
        uint32_t step = 0, stepCount = 0;
        hr = volume->GetVolumeStepInfo(&step, &stepCount);
        if (!Failed(hr)) {
          CORE_TRACE(kTraceDebugInfo,
                     "volume steps : %d (nStep), %d (nStepCount)", step,
                     stepCount);
        }
      }
    }
    SafeRelease(&volume);
    SafeRelease(&props);
    SafeRelease(&device);
  }
  SafeRelease(&collection);
  if (Failed(hr)) {
    _TraceCOMError(hr);
    return -1;
  }
  return 0;
}

// Replaces the stored collection of |dir| with the endpoints active now. The old one is released
// only after the new one has been fetched, so a failure leaves the previous list in place. An
// index obtained earlier may name another device afterwards.
int32_t AudioDeviceWindowsCore::_RefreshDeviceList(EDataFlow dir) {
  CORE_TRACE(kTraceDebugInfo, "%s",
             "morva::AudioDeviceWindowsCore::_RefreshDeviceList");
  if (_ptrEnumerator == nullptr)
    return -1;
  IMMDeviceCollection* collection = nullptr;
  const HRESULT hr = _ptrEnumerator->EnumAudioEndpoints(
      dir, platform::DEVICE_STATE_ACTIVE, &collection);
  if (Failed(hr)) {
    _TraceCOMError(hr);
    SafeRelease(&collection);
    return -1;
  }
  IMMDeviceCollection** slot =
      dir == eRender ? &_ptrRenderCollection : &_ptrCaptureCollection;
  SafeRelease(slot);
  *slot = collection;
  return 0;
}

// Counts the stored list, so _RefreshDeviceList() has to come first; -1 means that there is no
// list, 0 that it is empty.
int16_t AudioDeviceWindowsCore::_DeviceListCount(EDataFlow dir) {
  CORE_TRACE(kTraceDebugInfo, "%s",
             "morva::AudioDeviceWindowsCore::_DeviceListCount");
  IMMDeviceCollection* collection =
      dir == eRender ? _ptrRenderCollection : _ptrCaptureCollection;
  uint32_t count = 0;
  if (collection == nullptr)
    return -1;
  const HRESULT hr = collection->GetCount(&count);
  if (Failed(hr)) {
    _TraceCOMError(hr);
    return -1;
  }
  return static_cast<int16_t>(count);
}

// Counting also refreshes the stored collection, and the lookups by index depend on that: they
// read from the list made here.
int16_t AudioDeviceWindowsCore::PlayoutDeviceCount() {
  CriticalSectionScoped lock(_critSect.get());
  if (_RefreshDeviceList(eRender) == -1)
    return -1;
  return _DeviceListCount(eRender);
}

int16_t AudioDeviceWindowsCore::RecordingDeviceCount() {
  CriticalSectionScoped lock(_critSect.get());
  if (_RefreshDeviceList(eCapture) == -1)
    return -1;
  return _DeviceListCount(eCapture);
}

// Fills |pszBuffer| and returns 0 in each case: a null device, a failed read or a value that isn't
// a string gives the placeholder text. A 0 from here therefore doesn't prove that the device could
// be read.
int32_t AudioDeviceWindowsCore::_GetDeviceName(IMMDevice* pDevice,
                                               char16_t* pszBuffer,
                                               int bufferLen) {
  CORE_TRACE(kTraceDebugInfo, "%s",
             "morva::AudioDeviceWindowsCore::_GetDeviceName");
  platform::IPropertyStore* props = nullptr;
  platform::PROPVARIANT value;
  platform::PropVariantInit(&value);
  HRESULT hr = platform::E_POINTER;
  if (pDevice != nullptr) {
    hr = pDevice->OpenPropertyStore(platform::STGM_READ, &props);
    if (Failed(hr)) {
      CORE_TRACE(kTraceError, "IMMDevice::OpenPropertyStore failed, hr = 0x%08X",
                 static_cast<unsigned>(hr));
    }
  }
  if (!Failed(hr)) {
    hr = props->GetValue(platform::PKEY_Device_FriendlyName, &value);
    if (Failed(hr)) {
      CORE_TRACE(kTraceError, "IPropertyStore::GetValue failed, hr = 0x%08X",
                 static_cast<unsigned>(hr));
    } else if (value.vt == platform::VT_EMPTY) {
      // An empty value, like one of another type below, counts as a failure although GetValue()
      // succeeded, so that |pwszVal| is read only when it holds a string.
      hr = platform::E_FAIL;
      CORE_TRACE(kTraceError,
                 "IPropertyStore::GetValue returned no value, hr = 0x%08X",
                 static_cast<unsigned>(hr));
    } else if (value.vt != platform::VT_LPWSTR) {
      hr = platform::E_UNEXPECTED;
      CORE_TRACE(kTraceError,
                 "IPropertyStore::GetValue returned unexpected type, hr = "
                 "0x%08X",
                 static_cast<unsigned>(hr));
    }
  }
  if (!Failed(hr) && value.pwszVal != nullptr)
    CoreWideCopy(value.pwszVal, pszBuffer, bufferLen);
  else
    CoreWideCopy(kCoreDeviceNotAvailable, pszBuffer, bufferLen);
  platform::PropVariantClear(&value);
  SafeRelease(&props);
  return 0;
}

int32_t AudioDeviceWindowsCore::_GetDeviceID(IMMDevice* pDevice,
                                             char16_t* pszBuffer,
                                             int bufferLen) {
  CORE_TRACE(kTraceDebugInfo, "%s",
             "morva::AudioDeviceWindowsCore::_GetDeviceID");
  char16_t* id = nullptr;
  HRESULT hr = platform::E_FAIL;
  if (pDevice != nullptr)
    hr = pDevice->GetId(&id);
  if (!Failed(hr) && id != nullptr)
    CoreWideCopy(id, pszBuffer, bufferLen);
  else
    CoreWideCopy(kCoreDeviceNotAvailable, pszBuffer, bufferLen);
  platform::CoTaskMemFree(id);
  return 0;
}

// Reads from a list enumerated on the spot and not from the stored collection, so RefetchDevice()
// gets an object for an endpoint that is active now. The caller releases the device.
int32_t AudioDeviceWindowsCore::_GetListDevice(EDataFlow dir, int index,
                                               IMMDevice** ppDevice) {
  if (_ptrEnumerator == nullptr)
    return -1;
  IMMDeviceCollection* collection = nullptr;
  HRESULT hr = _ptrEnumerator->EnumAudioEndpoints(
      dir, platform::DEVICE_STATE_ACTIVE, &collection);
  if (!Failed(hr))
    hr = collection->Item(static_cast<uint32_t>(index), ppDevice);
  SafeRelease(&collection);
  if (Failed(hr)) {
    _TraceCOMError(hr);
    return -1;
  }
  return 0;
}

// The answer follows the system's current default for |role|, so two calls may return different
// endpoints. The caller releases the device.
int32_t AudioDeviceWindowsCore::_GetDefaultDevice(EDataFlow dir, ERole role,
                                                  IMMDevice** ppDevice) {
  CORE_TRACE(kTraceDebugInfo, "%s",
             "morva::AudioDeviceWindowsCore::_GetDefaultDevice");
  if (_ptrEnumerator == nullptr)
    return -1;
  const HRESULT hr =
      _ptrEnumerator->GetDefaultAudioEndpoint(dir, role, ppDevice);
  if (Failed(hr)) {
    _TraceCOMError(hr);
    return -1;
  }
  return 0;
}

// Fetches a device from the stored collection (|index| >= 0) or as the
// default of |role|, then reads its name or id into |buffer|.
#define CORE_DEVICE_LOOKUP(getDevice, read)                         \
  IMMDevice* device = nullptr;                                     \
  if (getDevice != 0 || device == nullptr) {                       \
    SafeRelease(&device);                                          \
    return -1;                                                     \
  }                                                                \
  const int32_t result = read(device, szBuffer, bufferLen);        \
  SafeRelease(&device);                                            \
  return result

int32_t AudioDeviceWindowsCore::_GetListDeviceName(EDataFlow dir, int index,
                                                   char16_t* szBuffer,
                                                   int bufferLen) {
  CORE_TRACE(kTraceDebugInfo, "%s",
             "morva::AudioDeviceWindowsCore::_GetListDeviceName");
  CORE_DEVICE_LOOKUP(_GetCollectionItem(dir, index, &device), _GetDeviceName);
}

int32_t AudioDeviceWindowsCore::_GetDefaultDeviceName(EDataFlow dir,
                                                      ERole role,
                                                      char16_t* szBuffer,
                                                      int bufferLen) {
  CORE_TRACE(kTraceDebugInfo, "%s",
             "morva::AudioDeviceWindowsCore::_GetDefaultDeviceName");
  CORE_DEVICE_LOOKUP(_GetDefaultDevice(dir, role, &device), _GetDeviceName);
}

int32_t AudioDeviceWindowsCore::_GetListDeviceID(EDataFlow dir, int index,
                                                 char16_t* szBuffer,
                                                 int bufferLen) {
  CORE_TRACE(kTraceDebugInfo, "%s",
             "morva::AudioDeviceWindowsCore::_GetListDeviceID");
  CORE_DEVICE_LOOKUP(_GetCollectionItem(dir, index, &device), _GetDeviceID);
}

int32_t AudioDeviceWindowsCore::_GetDefaultDeviceID(EDataFlow dir, ERole role,
                                                    char16_t* szBuffer,
                                                    int bufferLen) {
  CORE_TRACE(kTraceDebugInfo, "%s",
             "morva::AudioDeviceWindowsCore::_GetDefaultDeviceID");
  CORE_DEVICE_LOOKUP(_GetDefaultDevice(dir, role, &device), _GetDeviceID);
}

#undef CORE_DEVICE_LOOKUP

// Takes the device from the stored collection; the caller releases it. An index past the end is
// left to Item(), whose failure becomes -1.
int32_t AudioDeviceWindowsCore::_GetCollectionItem(EDataFlow dir, int index,
                                                   IMMDevice** ppDevice) {
  IMMDeviceCollection* collection =
      dir == eRender ? _ptrRenderCollection : _ptrCaptureCollection;
  if (collection == nullptr)
    return -1;
  const HRESULT hr = collection->Item(static_cast<uint32_t>(index), ppDevice);
  if (Failed(hr)) {
    _TraceCOMError(hr);
    return -1;
  }
  return 0;
}

// Finds the default endpoint's place in the stored collection by comparing id strings, because two
// device objects for one endpoint needn't be the same pointer. It fails when the default isn't in
// the list, for example when the list was made before that device appeared.
int32_t AudioDeviceWindowsCore::_GetDefaultDeviceIndex(EDataFlow dir,
                                                       ERole role, int* index) {
  CORE_TRACE(kTraceDebugInfo, "%s",
             "morva::AudioDeviceWindowsCore::_GetDefaultDeviceIndex");
  char16_t szDefaultDeviceID[kCoreMaxWideName] = {};
  char16_t szDeviceID[kCoreMaxWideName] = {};
  if (_GetDefaultDeviceID(dir, role, szDefaultDeviceID, kCoreMaxWideName) ==
      -1) {
    return -1;
  }
  IMMDeviceCollection* collection =
      dir == eRender ? _ptrRenderCollection : _ptrCaptureCollection;
  if (collection == nullptr) {
    CORE_TRACE(kTraceError, "Device collection not valid");
    return -1;
  }
  uint32_t count = 0;
  HRESULT hr = collection->GetCount(&count);
  if (Failed(hr)) {
    _TraceCOMError(hr);
    return -1;
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (_GetListDeviceID(dir, static_cast<int>(i), szDeviceID,
                         kCoreMaxWideName) == -1) {
      return -1;
    }
    if (std::u16string(szDeviceID) == std::u16string(szDefaultDeviceID)) {
      *index = static_cast<int>(i);
      return 0;
    }
  }
  CORE_TRACE(kTraceError, "Unable to find collection index for default device");
  return -1;
}

// Leaves an empty string on failure, for instance when the UTF-8 text doesn't fit into |bytes|.
void AudioDeviceWindowsCore::WideToName(const char16_t* wide, char* out,
                                        int bytes) const {
  uint32_t error = 0;
  if (platform::WideToUtf8(wide, out, bytes, &error) == 0) {
    out[0] = '\0';
    CORE_TRACE(kTraceError, "WideCharToMultiByte(CP_UTF8) failed with error code %d",
               static_cast<int>(error));
  }
}

// An index of 65535, which is -1 cast to 16 bits, asks for the default communications device. It
// is replaced by 0 for the range check, so the call still fails when there is no device at all;
// the lookups then go by role and leave the index aside.
int32_t AudioDeviceWindowsCore::DeviceName(EDataFlow dir, uint16_t index,
                                           char name[kAdmMaxDeviceNameSize],
                                           char guid[kAdmMaxGuidSize]) {
  bool defaultCommunicationDevice = false;
  const int16_t nDevices =
      dir == eRender ? PlayoutDeviceCount() : RecordingDeviceCount();
  if (index == static_cast<uint16_t>(-1)) {
    defaultCommunicationDevice = true;
    index = 0;
    CORE_TRACE(kTraceDebugInfo,
               "Default Communication endpoint device will be used");
  }
  if (nDevices < 0 || index >= nDevices || name == nullptr)
    return -1;
  memset(name, 0, kAdmMaxDeviceNameSize);
  if (guid != nullptr)
    memset(guid, 0, kAdmMaxGuidSize);

  CriticalSectionScoped lock(_critSect.get());
  char16_t szDeviceName[kCoreMaxWideName] = {};
  int32_t ret = defaultCommunicationDevice
                    ? _GetDefaultDeviceName(dir, eCommunications, szDeviceName,
                                            kCoreMaxWideName)
                    : _GetListDeviceName(dir, index, szDeviceName,
                                         kCoreMaxWideName);
  if (ret == 0)
    WideToName(szDeviceName, name, kAdmMaxDeviceNameSize);
  if (guid != nullptr) {
    ret = defaultCommunicationDevice
              ? _GetDefaultDeviceID(dir, eCommunications, szDeviceName,
                                    kCoreMaxWideName)
              : _GetListDeviceID(dir, index, szDeviceName, kCoreMaxWideName);
    if (ret == 0)
      WideToName(szDeviceName, guid, kAdmMaxGuidSize);
  }
  return ret;
}

int32_t AudioDeviceWindowsCore::PlayoutDeviceName(
    uint16_t index, char name[kAdmMaxDeviceNameSize],
    char guid[kAdmMaxGuidSize]) {
  return DeviceName(eRender, index, name, guid);
}

int32_t AudioDeviceWindowsCore::RecordingDeviceName(
    uint16_t index, char name[kAdmMaxDeviceNameSize],
    char guid[kAdmMaxGuidSize]) {
  return DeviceName(eCapture, index, name, guid);
}

// Replaces the selected device of |dir|. This is refused once the stream is initialised, because
// that stream was opened on the old device. The index is kept besides the object, since
// RefetchDevice() looks the device up anew by it.
int32_t AudioDeviceWindowsCore::SelectDeviceByIndex(EDataFlow dir,
                                                    uint16_t index) {
  const bool render = dir == eRender;
  if (render ? _playIsInitialized.load() : _recIsInitialized.load())
    return -1;
  const int16_t nDevices =
      render ? PlayoutDeviceCount() : RecordingDeviceCount();
  // The count is -1 on failure and 0 without devices, and both are refused here. With 3 devices,
  // indexes 0 to 2 pass.
  if (nDevices <= 0 || index > nDevices - 1) {
    CORE_TRACE(kTraceError, "device index is out of range [0,%u]",
               static_cast<unsigned>(nDevices - 1));
    return -1;
  }
  CriticalSectionScoped lock(_critSect.get());
  IMMDevice** slot = render ? &_ptrDeviceOut : &_ptrDeviceIn;
  SafeRelease(slot);
  if (_GetCollectionItem(dir, index, slot) != 0) {
    // A failure leaves the direction without a device, as the old one is released already;
    // InitPlayout() or InitRecording() then returns -1.
    SafeRelease(slot);
    return -1;
  }
  char16_t szDeviceName[kCoreMaxWideName] = {};
  if (_GetDeviceName(*slot, szDeviceName, kCoreMaxWideName) == 0) {
    CORE_TRACE(kTraceDebugInfo, "friendly name: \"%s\"",
               CoreNarrow(szDeviceName).c_str());
  }
  if (render) {
    _outputDeviceIndex = index;
    _usingOutputDeviceIndex = true;
  } else {
    _inputDeviceIndex = index;
    _usingInputDeviceIndex = true;
  }
  return 0;
}

// Selects by role and remembers the role, so that a later RefetchDevice() follows a changed system
// default.
int32_t AudioDeviceWindowsCore::SelectDeviceByRole(EDataFlow dir,
                                                   DefaultDeviceRole device) {
  const bool render = dir == eRender;
  if (render ? _playIsInitialized.load() : _recIsInitialized.load())
    return -1;
  const ERole role = CoreRoleOf(device);
  CriticalSectionScoped lock(_critSect.get());
  // The refreshed list isn't used for this lookup; it lets _GetDefaultDeviceIndex() find the new
  // default when the echo canceller is configured.
  _RefreshDeviceList(dir);
  IMMDevice** slot = render ? &_ptrDeviceOut : &_ptrDeviceIn;
  SafeRelease(slot);
  if (_GetDefaultDevice(dir, role, slot) != 0) {
    SafeRelease(slot);
    return -1;
  }
  char16_t szDeviceName[kCoreMaxWideName] = {};
  if (_GetDeviceName(*slot, szDeviceName, kCoreMaxWideName) == 0) {
    CORE_TRACE(kTraceDebugInfo, "friendly name: \"%s\"",
               CoreNarrow(szDeviceName).c_str());
  }
  if (render) {
    _outputDevice = device;
    _usingOutputDeviceIndex = false;
  } else {
    _inputDevice = device;
    _usingInputDeviceIndex = false;
  }
  return 0;
}

int32_t AudioDeviceWindowsCore::SetPlayoutDevice(uint16_t index) {
  return SelectDeviceByIndex(eRender, index);
}
int32_t AudioDeviceWindowsCore::SetPlayoutDevice(DefaultDeviceRole device) {
  return SelectDeviceByRole(eRender, device);
}
int32_t AudioDeviceWindowsCore::SetRecordingDevice(uint16_t index) {
  return SelectDeviceByIndex(eCapture, index);
}
int32_t AudioDeviceWindowsCore::SetRecordingDevice(DefaultDeviceRole device) {
  return SelectDeviceByRole(eCapture, device);
}

// --- Speaker and microphone -------------------------------------------------

int32_t AudioDeviceWindowsCore::SpeakerIsAvailable(bool* available) {
  CriticalSectionScoped lock(_critSect.get());
  if (_ptrDeviceOut == nullptr)
    return -1;
  *available = true;
  return 0;
}

int32_t AudioDeviceWindowsCore::MicrophoneIsAvailable(bool* available) {
  CriticalSectionScoped lock(_critSect.get());
  if (_ptrDeviceIn == nullptr)
    return -1;
  *available = true;
  return 0;
}

// Fetches the selected device of |dir| again (by index from a fresh list, or
// as the current default of its role); -1 when it is gone.
int32_t AudioDeviceWindowsCore::RefetchDevice(EDataFlow dir) {
  const bool render = dir == eRender;
  IMMDevice** device = render ? &_ptrDeviceOut : &_ptrDeviceIn;
  const bool byIndex = render ? _usingOutputDeviceIndex : _usingInputDeviceIndex;
  const uint16_t index = render ? _outputDeviceIndex : _inputDeviceIndex;
  // A running stream must keep its device object, and a direction without a selection has nothing
  // to fetch.
  if ((render ? _playing.load() : _recording.load()) || *device == nullptr)
    return -1;
  if (byIndex) {
    const int16_t nDevices =
        render ? PlayoutDeviceCount() : RecordingDeviceCount();
    if (nDevices < 0 || index > nDevices - 1) {
      CORE_TRACE(kTraceError,
                 "current device selection is invalid => unable to initialize");
      return -1;
    }
  }
  SafeRelease(device);
  const int32_t ret =
      byIndex ? _GetListDevice(dir, index, device)
              : _GetDefaultDevice(
                    dir, CoreRoleOf(render ? _outputDevice : _inputDevice),
                    device);
  if (ret != 0 || *device == nullptr) {
    CORE_TRACE(kTraceError,
               render ? "failed to initialize the rendering enpoint device"
                      : "failed to initialize the capturing enpoint device");
    SafeRelease(device);
    return -1;
  }
  return 0;
}

// Renews the device object first, then asks its session manager for the volume of the default
// session, the one a stream opened without a session id belongs to. The manager is only a step on
// the way and is released at once.
int32_t AudioDeviceWindowsCore::InitSpeaker() {
  CriticalSectionScoped lock(_critSect.get());
  if (RefetchDevice(eRender) == -1)
    return -1;
  platform::IAudioSessionManager* manager = nullptr;
  HRESULT hr = _ptrDeviceOut->Activate(platform::IID_IAudioSessionManager,
                                       platform::CLSCTX_ALL, nullptr,
                                       reinterpret_cast<void**>(&manager));
  if (Failed(hr) || manager == nullptr) {
    CORE_TRACE(kTraceError, "  failed to initialize the render manager");
    SafeRelease(&manager);
    return -1;
  }
  SafeRelease(&_ptrRenderSimpleVolume);
  hr = manager->GetSimpleAudioVolume(nullptr, 0, &_ptrRenderSimpleVolume);
  SafeRelease(&manager);
  if (Failed(hr) || _ptrRenderSimpleVolume == nullptr) {
    CORE_TRACE(kTraceError, "  failed to initialize the render simple volume");
    SafeRelease(&_ptrRenderSimpleVolume);
    return -1;
  }
  _speakerIsInitialized = true;
  return 0;
}

// The capture side controls the endpoint's own volume and not that of a session, so a change of
// the level also affects other programs that record from this device.
int32_t AudioDeviceWindowsCore::InitMicrophone() {
  CriticalSectionScoped lock(_critSect.get());
  if (RefetchDevice(eCapture) == -1)
    return -1;
  SafeRelease(&_ptrCaptureVolume);
  const HRESULT hr = _ptrDeviceIn->Activate(
      platform::IID_IAudioEndpointVolume, platform::CLSCTX_ALL, nullptr,
      reinterpret_cast<void**>(&_ptrCaptureVolume));
  if (Failed(hr) || _ptrCaptureVolume == nullptr) {
    CORE_TRACE(kTraceError, "  failed to initialize the capture volume");
    SafeRelease(&_ptrCaptureVolume);
    return -1;
  }
  _microphoneIsInitialized = true;
  return 0;
}

bool AudioDeviceWindowsCore::SpeakerIsInitialized() const {
  return _speakerIsInitialized;
}
bool AudioDeviceWindowsCore::MicrophoneIsInitialized() const {
  return _microphoneIsInitialized;
}

// --- Volume and mute --------------------------------------------------------

namespace {

// Runs |read| on the default session volume of |device| through a fresh
// session manager; the HRESULT of the first failure.
template <class Read>
HRESULT CoreWithSessionVolume(IMMDevice* device, Read read) {
  platform::IAudioSessionManager* manager = nullptr;
  platform::ISimpleAudioVolume* volume = nullptr;
  HRESULT hr = device->Activate(platform::IID_IAudioSessionManager,
                                platform::CLSCTX_ALL, nullptr,
                                reinterpret_cast<void**>(&manager));
  if (!Failed(hr))
    hr = manager->GetSimpleAudioVolume(nullptr, 0, &volume);
  if (!Failed(hr))
    hr = read(volume);
  SafeRelease(&volume);
  SafeRelease(&manager);
  return hr;
}

// Activates the endpoint volume for the length of one call. |activated| tells a device that can't
// be used at all from a failure of |use|, which lets MuteIsAvailable() answer false instead of
// returning -1.
template <class Use>
HRESULT CoreWithEndpointVolume(IMMDevice* device, bool* activated, Use use) {
  platform::IAudioEndpointVolume* volume = nullptr;
  HRESULT hr = device->Activate(platform::IID_IAudioEndpointVolume,
                                platform::CLSCTX_ALL, nullptr,
                                reinterpret_cast<void**>(&volume));
  *activated = !Failed(hr);
  if (!Failed(hr))
    hr = use(volume);
  SafeRelease(&volume);
  return hr;
}

}  // namespace

int32_t AudioDeviceWindowsCore::SpeakerVolumeIsAvailable(bool* available) {
  CriticalSectionScoped lock(_critSect.get());
  if (_ptrDeviceOut == nullptr)
    return -1;
  bool readFailed = false;
  const HRESULT hr =
      CoreWithSessionVolume(_ptrDeviceOut, [&](platform::ISimpleAudioVolume* v) {
        // A failed read means that there is no usable volume, not that the query failed, so the
        // lambda notes it and returns S_OK; |available| then becomes false.
        float level = 0;
        readFailed = Failed(v->GetMasterVolume(&level));
        return S_OK;
      });
  if (Failed(hr)) {
    _TraceCOMError(hr);
    return -1;
  }
  *available = !readFailed;
  return 0;
}

// The volume operations of both directions: |initialized| and |device| are
// that direction's, |apply| sets or reads through its interface.
template <class Apply>
int32_t AudioDeviceWindowsCore::VolumeOperation(bool initialized,
                                                IMMDevice* const& device,
                                                Apply apply) const {
  {
    // The check holds |_critSect| only briefly, and the device call below runs under
    // |_volumeMutex|, so a slow endpoint doesn't hold up the streaming threads. |device| is a
    // reference, so the pointer tested is the one of this moment and not a copy made before the
    // lock.
    CriticalSectionScoped lock(_critSect.get());
    if (!initialized || device == nullptr)
      return -1;
  }
  CriticalSectionScoped lock(_volumeMutex.get());
  const HRESULT hr = apply();
  if (Failed(hr)) {
    _TraceCOMError(hr);
    return -1;
  }
  return 0;
}

// Maps 0 to 255 onto 0.0 to 1.0, so 51 sets 0.2. A larger value is refused, and a missing volume
// interface counts as an error instead of being skipped.
int32_t AudioDeviceWindowsCore::SetSpeakerVolume(uint32_t volume) {
  if (volume > kCoreEngineVolumeMax)
    return -1;
  return VolumeOperation(_speakerIsInitialized, _ptrDeviceOut, [&] {
    return _ptrRenderSimpleVolume
               ? _ptrRenderSimpleVolume->SetMasterVolume(
                     static_cast<float>(volume / 255.0), nullptr)
               : platform::E_POINTER;
  });
}

int32_t AudioDeviceWindowsCore::SpeakerVolume(uint32_t* volume) const {
  float level = 0;
  const int32_t ret = VolumeOperation(_speakerIsInitialized, _ptrDeviceOut, [&] {
    return _ptrRenderSimpleVolume
               ? _ptrRenderSimpleVolume->GetMasterVolume(&level)
               : platform::E_POINTER;
  });
  // The cast cuts off the fraction: a level of 0.5 is 127.5 and reads as 127. On failure |volume|
  // keeps its old value.
  if (ret == 0)
    *volume = static_cast<uint32_t>(level * 255.0);
  return ret;
}

namespace {

// The fixed scale of the engine's volumes, once that side is initialised.
template <class T>
int32_t CoreVolumeScale(bool initialized, T* out, T value) {
  if (!initialized)
    return -1;
  *out = value;
  return 0;
}

}  // namespace

int32_t AudioDeviceWindowsCore::MaxSpeakerVolume(uint32_t* maxVolume) const {
  return CoreVolumeScale(_speakerIsInitialized.load(), maxVolume,
                         kCoreEngineVolumeMax);
}
int32_t AudioDeviceWindowsCore::MinSpeakerVolume(uint32_t* minVolume) const {
  return CoreVolumeScale(_speakerIsInitialized.load(), minVolume, 0u);
}
int32_t AudioDeviceWindowsCore::SpeakerVolumeStepSize(
    uint16_t* stepSize) const {
  return CoreVolumeScale(_speakerIsInitialized.load(), stepSize, uint16_t{1});
}

int32_t AudioDeviceWindowsCore::MicrophoneVolumeIsAvailable(bool* available) {
  CriticalSectionScoped lock(_critSect.get());
  if (_ptrDeviceIn == nullptr)
    return -1;
  bool activated = false;
  bool readFailed = false;
  const HRESULT hr = CoreWithEndpointVolume(
      _ptrDeviceIn, &activated, [&](platform::IAudioEndpointVolume* v) {
        float level = 0;
        readFailed = Failed(v->GetMasterVolumeLevelScalar(&level));
        return S_OK;
      });
  if (!activated) {
    _TraceCOMError(hr);
    return -1;
  }
  *available = !readFailed;
  return 0;
}

int32_t AudioDeviceWindowsCore::SetMicrophoneVolume(uint32_t volume) {
  CORE_TRACE(kTraceStream,
             "AudioDeviceWindowsCore::SetMicrophoneVolume(volume=%u)", volume);
  if (volume > kCoreEngineVolumeMax)
    return -1;
  // A refused set is a failure, so the volume setter thread can warn:
  // answering 0 whatever the endpoint reports would tell the engine's gain
  // control of a level that was never set.
  return VolumeOperation(_microphoneIsInitialized, _ptrDeviceIn, [&] {
    return _ptrCaptureVolume ? _ptrCaptureVolume->SetMasterVolumeLevelScalar(
                                   static_cast<float>(volume / 255.0), nullptr)
                             : platform::E_POINTER;
  });
}

int32_t AudioDeviceWindowsCore::MicrophoneVolume(uint32_t* volume) const {
  float level = 0;
  const int32_t ret =
      VolumeOperation(_microphoneIsInitialized, _ptrDeviceIn, [&] {
        return _ptrCaptureVolume
                   ? _ptrCaptureVolume->GetMasterVolumeLevelScalar(&level)
                   : platform::E_POINTER;
      });
  if (ret == 0)
    *volume = static_cast<uint32_t>(level * 255.0);
  return ret;
}

int32_t AudioDeviceWindowsCore::MaxMicrophoneVolume(uint32_t* maxVolume) const {
  CORE_TRACE(kTraceStream, "%s",
             "morva::AudioDeviceWindowsCore::MaxMicrophoneVolume");
  return CoreVolumeScale(_microphoneIsInitialized.load(), maxVolume,
                         kCoreEngineVolumeMax);
}
int32_t AudioDeviceWindowsCore::MinMicrophoneVolume(uint32_t* minVolume) const {
  return CoreVolumeScale(_microphoneIsInitialized.load(), minVolume, 0u);
}
int32_t AudioDeviceWindowsCore::MicrophoneVolumeStepSize(
    uint16_t* stepSize) const {
  return CoreVolumeScale(_microphoneIsInitialized.load(), stepSize,
                         uint16_t{1});
}

// Mute counts as available when the endpoint can report its mute state; the value read is thrown
// away.
int32_t AudioDeviceWindowsCore::MuteIsAvailable(IMMDevice* device,
                                                bool* available) {
  CriticalSectionScoped lock(_critSect.get());
  if (device == nullptr)
    return -1;
  bool activated = false;
  const HRESULT hr = CoreWithEndpointVolume(
      device, &activated, [](platform::IAudioEndpointVolume* v) {
        platform::BOOL mute = 0;
        return v->GetMute(&mute);
      });
  if (!activated) {
    _TraceCOMError(hr);
    return -1;
  }
  *available = !Failed(hr);
  return 0;
}

// Sets or reads the endpoint's mute through one path. For a set, |enabled| brings the wanted state
// in; for a read, it takes the result. It is written only on success.
int32_t AudioDeviceWindowsCore::EndpointMute(bool initialized,
                                             IMMDevice* device, bool set,
                                             bool* enabled) const {
  CriticalSectionScoped lock(_critSect.get());
  if (!initialized || device == nullptr)
    return -1;
  bool activated = false;
  platform::BOOL mute = *enabled ? 1 : 0;
  const HRESULT hr = CoreWithEndpointVolume(
      device, &activated, [&](platform::IAudioEndpointVolume* v) {
        return set ? v->SetMute(mute, nullptr) : v->GetMute(&mute);
      });
  if (Failed(hr)) {
    _TraceCOMError(hr);
    return -1;
  }
  *enabled = mute == 1;
  return 0;
}

int32_t AudioDeviceWindowsCore::SpeakerMuteIsAvailable(bool* available) {
  return MuteIsAvailable(_ptrDeviceOut, available);
}
int32_t AudioDeviceWindowsCore::MicrophoneMuteIsAvailable(bool* available) {
  return MuteIsAvailable(_ptrDeviceIn, available);
}
int32_t AudioDeviceWindowsCore::SetSpeakerMute(bool enable) {
  return EndpointMute(_speakerIsInitialized, _ptrDeviceOut, true, &enable);
}
int32_t AudioDeviceWindowsCore::SetMicrophoneMute(bool enable) {
  return EndpointMute(_microphoneIsInitialized, _ptrDeviceIn, true, &enable);
}
int32_t AudioDeviceWindowsCore::SpeakerMute(bool* enabled) const {
  bool mute = false;
  const int32_t ret =
      EndpointMute(_speakerIsInitialized, _ptrDeviceOut, false, &mute);
  if (ret == 0)
    *enabled = mute;
  return ret;
}
int32_t AudioDeviceWindowsCore::MicrophoneMute(bool* enabled) const {
  bool mute = false;
  const int32_t ret =
      EndpointMute(_microphoneIsInitialized, _ptrDeviceIn, false, &mute);
  if (ret == 0)
    *enabled = mute;
  return ret;
}

// --- Simple settings --------------------------------------------------------

int32_t AudioDeviceWindowsCore::SetAGC(bool enable) {
  CriticalSectionScoped lock(_critSect.get());
  // The capture thread and the volume getter thread look at this flag in each round, so a change
  // takes effect while recording.
  _AGC = enable;
  return 0;
}
bool AudioDeviceWindowsCore::AGC() const {
  CriticalSectionScoped lock(_critSect.get());
  return _AGC;
}

int32_t AudioDeviceWindowsCore::SetWaveOutVolume(uint16_t, uint16_t) {
  return -1;
}
int32_t AudioDeviceWindowsCore::WaveOutVolume(uint16_t*, uint16_t*) const {
  return -1;
}

int32_t AudioDeviceWindowsCore::MicrophoneBoostIsAvailable(bool* available) {
  *available = false;
  return 0;
}
int32_t AudioDeviceWindowsCore::SetMicrophoneBoost(bool) { return -1; }
int32_t AudioDeviceWindowsCore::MicrophoneBoost(bool*) const { return -1; }

int32_t AudioDeviceWindowsCore::StereoPlayoutIsAvailable(bool* available) {
  *available = true;
  return 0;
}
int32_t AudioDeviceWindowsCore::StereoRecordingIsAvailable(bool* available) {
  *available = true;
  return 0;
}

// Sets a preference and not the format: NegotiateFormat() tries the channel counts in the order of
// the list, so a device that refuses stereo can still be opened in mono. InitStream() then
// overwrites |_playChannels| with what was accepted, and StereoPlayout() reports that. A running
// stream isn't changed.
int32_t AudioDeviceWindowsCore::SetStereoPlayout(bool enable) {
  CriticalSectionScoped lock(_critSect.get());
  _playChannels = enable ? 2 : 1;
  _playChannelsPrioList[0] = enable ? 2 : 1;
  _playChannelsPrioList[1] = enable ? 1 : 2;
  return 0;
}
// The list matters for capture from the endpoint only: InitRecordingThroughDmo() fixes one channel
// without looking at it.
int32_t AudioDeviceWindowsCore::SetStereoRecording(bool enable) {
  CriticalSectionScoped lock(_critSect.get());
  _recChannels = enable ? 2 : 1;
  _recChannelsPrioList[0] = enable ? 2 : 1;
  _recChannelsPrioList[1] = enable ? 1 : 2;
  return 0;
}
int32_t AudioDeviceWindowsCore::StereoPlayout(bool* enabled) const {
  *enabled = _playChannels == 2;
  return 0;
}
int32_t AudioDeviceWindowsCore::StereoRecording(bool* enabled) const {
  *enabled = _recChannels == 2;
  return 0;
}

// The setting is stored and reported back; InitStream() doesn't take the stream's buffer length
// from it. |sizeMS| counts for the fixed type only, since PlayoutBuffer() answers with the current
// delay for the adaptive one.
int32_t AudioDeviceWindowsCore::SetPlayoutBuffer(const PlayoutBufferType type,
                                                 uint16_t sizeMS) {
  CriticalSectionScoped lock(_critSect.get());
  _playBufType = type;
  if (type == kFixedPlayoutBuffer)
    _playBufDelayFixed = sizeMS;
  return 0;
}
int32_t AudioDeviceWindowsCore::PlayoutBuffer(PlayoutBufferType* type,
                                              uint16_t* sizeMS) const {
  CriticalSectionScoped lock(_critSect.get());
  *type = _playBufType;
  *sizeMS = _playBufType == kAdaptivePlayoutBuffer
                ? static_cast<uint16_t>(_sndCardPlayDelay.load())
                : _playBufDelayFixed;
  return 0;
}
int32_t AudioDeviceWindowsCore::PlayoutDelay(uint16_t* delayMS) const {
  CriticalSectionScoped lock(_critSect.get());
  *delayMS = static_cast<uint16_t>(_sndCardPlayDelay.load());
  return 0;
}
// Ages the last measured playout delay to the moment |now|, a performance counter value. With 40
// ms measured 70000 ticks ago on a 10 MHz counter, 7 ms have passed and 33 are left; a measurement
// older than its own delay gives 0. A time of 0 marks the estimate made at stream start, which is
// returned unchanged.
uint32_t AudioDeviceWindowsCore::PlayDelayAt(int64_t now) const {
  const uint32_t delay = _sndCardPlayDelay;
  const int64_t at = _sndCardPlayDelayAt;
  if (at == 0 || now <= at)
    return delay;
  // InitRecording() sets the counter frequency, so a measured delay can be aged only after that;
  // the capture thread, which calls this, exists only then.
  const int64_t since = (now - at) * 1000 / _perfCounterFreq;
  return since >= delay ? 0 : delay - static_cast<uint32_t>(since);
}

int32_t AudioDeviceWindowsCore::RecordingDelay(uint16_t* delayMS) const {
  CriticalSectionScoped lock(_critSect.get());
  *delayMS = static_cast<uint16_t>(_sndCardRecDelay.load());
  return 0;
}
// Turns the running average kept by DeliverCapturedBlocks() into percent: 0.1 reads as 10.
int32_t AudioDeviceWindowsCore::CPULoad(uint16_t* load) const {
  *load = static_cast<uint16_t>(100 * _avgCPULoad.load());
  return 0;
}

// Has to come before InitRecording(), because the flag decides there whether an endpoint stream or
// the media object is set up, and later which capture loop is started.
int32_t AudioDeviceWindowsCore::EnableBuiltInAEC(bool enable) {
  if (_recIsInitialized) {
    CORE_TRACE(kTraceError,
               "Attempt to set Windows AEC with recording already initialized");
    return -1;
  }
  if (_dmo == nullptr) {
    CORE_TRACE(kTraceError,
               "Built-in AEC DMO was not initialized properly at create time");
    return -1;
  }
  _builtInAecEnabled = enable;
  return 0;
}
bool AudioDeviceWindowsCore::BuiltInAECIsEnabled() const {
  return _builtInAecEnabled;
}

// These flags stay set until the matching Clear call, so an error raised by a streaming thread
// isn't lost between two polls.
bool AudioDeviceWindowsCore::PlayoutWarning() const { return _playWarning > 0; }
bool AudioDeviceWindowsCore::PlayoutError() const { return _playError > 0; }
bool AudioDeviceWindowsCore::RecordingWarning() const {
  return _recWarning > 0;
}
bool AudioDeviceWindowsCore::RecordingError() const { return _recError > 0; }
void AudioDeviceWindowsCore::ClearPlayoutWarning() { _playWarning = 0; }
void AudioDeviceWindowsCore::ClearPlayoutError() { _playError = 0; }
void AudioDeviceWindowsCore::ClearRecordingWarning() { _recWarning = 0; }
void AudioDeviceWindowsCore::ClearRecordingError() { _recError = 0; }

// --- Stream initialisation --------------------------------------------------

int32_t AudioDeviceWindowsCore::PlayoutIsAvailable(bool* available) {
  // Probes by really opening the stream and closing it again. Use it only while playout is idle:
  // InitPlayout() refuses a running stream and StopPlayout() then ends it; one that was merely
  // initialised is closed as well.
  const int32_t res = InitPlayout();
  StopPlayout();
  *available = res != -1;
  return 0;
}

int32_t AudioDeviceWindowsCore::RecordingIsAvailable(bool* available) {
  const int32_t res = InitRecording();
  StopRecording();
  *available = res != -1;
  return 0;
}

bool AudioDeviceWindowsCore::PlayoutIsInitialized() const {
  return _playIsInitialized;
}
bool AudioDeviceWindowsCore::RecordingIsInitialized() const {
  return _recIsInitialized;
}
bool AudioDeviceWindowsCore::Playing() const { return _playing; }
bool AudioDeviceWindowsCore::Recording() const { return _recording; }

void AudioDeviceWindowsCore::TraceFormat(const WAVEFORMATEX* f,
                                         const char* const* labels) {
  // The first label takes the format tag twice, in hexadecimal and in decimal, so each label table
  // must keep its seven entries in this order.
  CORE_TRACE(kTraceDebugInfo, labels[0], f->wFormatTag, f->wFormatTag);
  CORE_TRACE(kTraceDebugInfo, labels[1], f->nChannels);
  CORE_TRACE(kTraceDebugInfo, labels[2], f->nSamplesPerSec);
  CORE_TRACE(kTraceDebugInfo, labels[3], f->nAvgBytesPerSec);
  CORE_TRACE(kTraceDebugInfo, labels[4], f->nBlockAlign);
  CORE_TRACE(kTraceDebugInfo, labels[5], f->wBitsPerSample);
  CORE_TRACE(kTraceDebugInfo, labels[6], f->cbSize);
}

namespace {

const char* const kCoreMixFormatLabels[] = {
    "wFormatTag     : 0x%X (%u)", "nChannels      : %d",
    "nSamplesPerSec : %d",        "nAvgBytesPerSec: %d",
    "nBlockAlign    : %d",        "wBitsPerSample : %d",
    "cbSize         : %d"};
const char* const kCorePlayFormatLabels[] = {
    "wFormatTag         : 0x%X (%u)", "nChannels          : %d",
    "nSamplesPerSec     : %d",        "nAvgBytesPerSec    : %d",
    "nBlockAlign        : %d",        "wBitsPerSample     : %d",
    "cbSize             : %d"};
const char* const kCoreRecFormatLabels[] = {
    "wFormatTag        : 0x%X (%u)", "nChannels         : %d",
    "nSamplesPerSec    : %d",        "nAvgBytesPerSec   : %d",
    "nBlockAlign       : %d",        "wBitsPerSample    : %d",
    "cbSize            : %d"};

}  // namespace

void AudioDeviceWindowsCore::TraceClosestMatch(const WAVEFORMATEX* closest) {
  if (closest) {
    CORE_TRACE(kTraceError,
               "closest mix format: #channels=%d, samples/sec=%d, "
               "bits/sample=%d",
               closest->nChannels, closest->nSamplesPerSec,
               closest->wBitsPerSample);
  } else {
    CORE_TRACE(kTraceError, "no format suggested");
  }
}

// Fills |format| with the first pair the device takes as it is. Rates form the outer loop, so with
// stereo preferred the order is 48000/2, 48000/1, 44100/2 and so on: a preferred rate in mono goes
// before the next one in stereo. On false, |format| holds the last pair tried and must not be
// used.
bool AudioDeviceWindowsCore::NegotiateFormat(IAudioClient* client,
                                             const uint16_t channelsPrioList[2],
                                             WAVEFORMATEX* format,
                                             WAVEFORMATEX** closest) {
  format->wFormatTag = platform::WAVE_FORMAT_PCM;
  format->wBitsPerSample = 16;
  format->cbSize = 0;
  for (uint32_t rate : kCoreSampleRates) {
    for (int k = 0; k < 2; ++k) {
      format->nChannels = channelsPrioList[k];
      format->nSamplesPerSec = rate;
      // A 16-bit sample takes two bytes, so stereo at 48000 Hz has frames of 4 bytes and 192000
      // bytes per second.
      format->nBlockAlign = static_cast<uint16_t>(format->nChannels * 2);
      format->nAvgBytesPerSec = rate * format->nBlockAlign;
      // Each query may allocate a new suggestion. The previous one is freed first, so at most one
      // remains, and the caller frees that.
      platform::CoTaskMemFree(*closest);
      *closest = nullptr;
      const HRESULT hr = client->IsFormatSupported(
          platform::AUDCLNT_SHAREMODE_SHARED, format, closest);
      // S_FALSE isn't a failure code but means that a similar format was suggested instead, so the
      // test is for S_OK exactly.
      if (hr == S_OK)
        return true;
      CORE_TRACE(kTraceDebugInfo, "nChannels=%d, nSamplesPerSec=%d is not supported",
                 format->nChannels, format->nSamplesPerSec);
    }
  }
  return false;
}

void AudioDeviceWindowsCore::UpdateDrift() {
  if (_playSampleRate == 44000 && _recSampleRate != 44000)
    _sampleDriftAt48kHz = 48.0f / 44.0f;
  else if (_recSampleRate == 44000 && _playSampleRate != 44000)
    _sampleDriftAt48kHz = -48.0f / 44.1f;
  else
    _sampleDriftAt48kHz = 0.0f;
  // A fraction gathered under the old pair of rates has no meaning for the new one.
  _driftAccumulator = 0.0f;
}

// Blocks until the thread has ended, so it must not be called with |_critSect| held while the
// thread may still need that lock. An empty pointer is accepted, which lets the teardown paths
// call it without a test.
void AudioDeviceWindowsCore::JoinThread(std::unique_ptr<std::thread>* thread) {
  if (*thread && (*thread)->joinable())
    (*thread)->join();
  thread->reset();
}

bool AudioDeviceWindowsCore::WaitThreadDone(platform::WaitableEvent* done,
                                            uint32_t ms) {
  return platform::WaitForEvent(done, ms) == 0;
}

// A stream thread that a stop gave up on still uses the stream objects: it
// is joined before they are replaced.
void AudioDeviceWindowsCore::ReapRenderThread() {
  if (!_hPlayThread)
    return;
  // Joined before the lock is taken, because the render thread enters |_critSect| on its way out.
  // The shutdown event is cleared only after the join; cleared earlier, a thread that hasn't seen
  // it yet would go on streaming.
  JoinThread(&_hPlayThread);
  CriticalSectionScoped lock(_critSect.get());
  _hShutdownRenderEvent.ResetEvent();
  ReleaseRenderStream();
}

void AudioDeviceWindowsCore::ReapCaptureThreads() {
  // The three threads are handled as a set, since StopRecording() keeps all of them when one fails
  // to end in time.
  if (!_hRecThread && !_hGetCaptureVolumeThread && !_hSetCaptureVolumeThread)
    return;
  JoinThread(&_hRecThread);
  JoinThread(&_hGetCaptureVolumeThread);
  JoinThread(&_hSetCaptureVolumeThread);
  CriticalSectionScoped lock(_critSect.get());
  _hShutdownCaptureEvent.ResetEvent();
  ReleaseCaptureStream();
}

// Opens the render stream without starting it; returns -1 while playing and 0 when the stream is
// open already. A thread left over from an earlier stop is joined between the two locks.
int32_t AudioDeviceWindowsCore::InitPlayout() {
  std::lock_guard<std::recursive_mutex> streams(_streamsMutex);
  ReapRenderThread();
  CriticalSectionScoped lock(_critSect.get());
  if (_playing)
    return -1;
  if (_playIsInitialized)
    return 0;
  if (_ptrDeviceOut == nullptr)
    return -1;
  // A failed volume setup doesn't prevent playout, but InitSpeaker() also renews the device and
  // may leave none, hence the second test of |_ptrDeviceOut|.
  if (InitSpeaker() == -1)
    CORE_TRACE(kTraceWarning, "InitSpeaker() failed");
  if (_ptrDeviceOut == nullptr)
    return -1;
  // The capture object needs the current render index.
  if (_builtInAecEnabled && _recIsInitialized &&
      ConfigureEchoCancellerDmo() == -1) {
    return -1;
  }

  return InitStream(true);
}

int32_t AudioDeviceWindowsCore::InitRecording() {
  std::lock_guard<std::recursive_mutex> streams(_streamsMutex);
  ReapCaptureThreads();
  CriticalSectionScoped lock(_critSect.get());
  if (_recording)
    return -1;
  if (_recIsInitialized)
    return 0;
  if (!platform::QueryPerformanceFrequency(&_perfCounterFreq))
    return -1;
  // Converts counter ticks to units of 100 ns, the unit of the capture time stamps: 1.0 for a 10
  // MHz counter, about 3.33 for 3 MHz. The capture thread computes its delay with it.
  _perfCounterFactor = 10000000.0 / static_cast<double>(_perfCounterFreq);
  if (_ptrDeviceIn == nullptr)
    return -1;
  if (InitMicrophone() == -1)
    CORE_TRACE(kTraceWarning, "InitMicrophone() failed");
  if (_ptrDeviceIn == nullptr)
    return -1;
  if (_builtInAecEnabled)
    return InitRecordingThroughDmo();

  return InitStream(false);
}

// Opens one direction: activate the client, negotiate the format, derive the block sizes,
// initialise, hand over the event and fetch the render or capture service. Serves first openings
// and restarts alike. The caller holds |_critSect| and has made sure that a device is selected.
int32_t AudioDeviceWindowsCore::InitStream(bool render) {
  IMMDevice* device = render ? _ptrDeviceOut : _ptrDeviceIn;
  IAudioClient** client = render ? &_ptrClientOut : &_ptrClientIn;
  WAVEFORMATEX* pWfxMix = nullptr;
  WAVEFORMATEX* pWfxClosestMatch = nullptr;
  WAVEFORMATEX Wfx = {};
  // The common way out of a failure frees both formats and the half-opened stream. S_OK is passed
  // when the failure has been traced already and no COM error goes with it.
  auto fail = [&](HRESULT hr) {
    if (Failed(hr))
      _TraceCOMError(hr);
    platform::CoTaskMemFree(pWfxMix);
    platform::CoTaskMemFree(pWfxClosestMatch);
    if (render)
      ReleaseRenderStream();
    else
      ReleaseCaptureStream();
    return -1;
  };

  SafeRelease(client);
  HRESULT hr = device->Activate(platform::IID_IAudioClient,
                                platform::CLSCTX_ALL, nullptr,
                                reinterpret_cast<void**>(client));
  if (Failed(hr))
    return fail(hr);
  // The mix format is read for the trace only; a failure to get it doesn't stop the opening.
  hr = (*client)->GetMixFormat(&pWfxMix);
  if (!Failed(hr)) {
    CORE_TRACE(kTraceDebugInfo,
               render ? "Audio Engine's current rendering mix format:"
                      : "Audio Engine's current capturing mix format:");
    TraceFormat(pWfxMix, kCoreMixFormatLabels);
  }
  if (!NegotiateFormat(*client,
                       render ? _playChannelsPrioList : _recChannelsPrioList,
                       &Wfx, &pWfxClosestMatch)) {
    // No stream is opened with a format nobody accepted: opened with the
    // last pair tried, the stream's format and the block sizes kept from
    // before would disagree, and the blocks moved would be cut or overrun.
    CORE_TRACE(kTraceError, "no supported %s format was found",
               render ? "rendering" : "capturing");
    TraceClosestMatch(pWfxClosestMatch);
    return fail(S_OK);
  }
  // 44.1 kHz devices run the engine at 44 kHz in 440-frame blocks.
  const uint32_t deviceRate = Wfx.nSamplesPerSec;
  // At 44100 Hz the engine rate becomes 44000 and its block 440 frames, while the device block
  // stays at 441; at 48000 Hz both blocks are 480. The device values serve to turn frames into
  // real playing time.
  const uint32_t engineRate = deviceRate == 44100 ? 44000 : deviceRate;
  if (render) {
    _playAudioFrameSize = Wfx.nBlockAlign;
    _playSampleRate = engineRate;
    _playBlockSize = engineRate / 100;
    _devicePlaySampleRate = deviceRate;
    _devicePlayBlockSize = deviceRate / 100;
    _playChannels = Wfx.nChannels;
  } else {
    _recAudioFrameSize = Wfx.nBlockAlign;
    _recSampleRate = engineRate;
    _recBlockSize = engineRate / 100;
    _recChannels = Wfx.nChannels;
  }
  UpdateDrift();
  const uint32_t frameSize = Wfx.nBlockAlign;
  CORE_TRACE(kTraceDebugInfo, render ? "VoE selected this rendering format:"
                                     : "VoE selected this capturing format:");
  TraceFormat(&Wfx, render ? kCorePlayFormatLabels : kCoreRecFormatLabels);
  CORE_TRACE(kTraceDebugInfo, "Additional settings:");
  if (render) {
    CORE_TRACE(kTraceDebugInfo, "_playAudioFrameSize: %d", _playAudioFrameSize);
    CORE_TRACE(kTraceDebugInfo, "_playBlockSize     : %d", _playBlockSize);
    CORE_TRACE(kTraceDebugInfo, "_playChannels      : %d", _playChannels);
  } else {
    CORE_TRACE(kTraceDebugInfo, "_recAudioFrameSize: %d", _recAudioFrameSize);
    CORE_TRACE(kTraceDebugInfo, "_recBlockSize     : %d", _recBlockSize);
    CORE_TRACE(kTraceDebugInfo, "_recChannels      : %d", _recChannels);
  }

  // Render asks for 30 ms at 44.1 kHz; capture does not keep its session.
  const platform::REFERENCE_TIME hnsBufferDuration =
      render && deviceRate == 44100 ? 300000 : 0;
  // The event flag makes the device signal when it needs service, which is what the streaming
  // threads wait for; without it, SetEventHandle() below would fail.
  const uint32_t flags =
      render ? platform::AUDCLNT_STREAMFLAGS_EVENTCALLBACK
             : platform::AUDCLNT_STREAMFLAGS_EVENTCALLBACK |
                   platform::AUDCLNT_STREAMFLAGS_NOPERSIST;
  // |hnsBufferDuration| counts units of 100 ns; 0 leaves the buffer length to the audio engine.
  hr = (*client)->Initialize(platform::AUDCLNT_SHAREMODE_SHARED, flags,
                             hnsBufferDuration, 0, &Wfx, nullptr);
  if (hr != S_OK) {
    CORE_TRACE(kTraceError, "IAudioClient::Initialize() failed:");
    TraceClosestMatch(pWfxClosestMatch);
    // Success codes other than S_OK are traced but accepted; only a real failure ends the opening.
    if (Failed(hr))
      return fail(hr);
  }

  if (_ptrAudioBuffer) {
    if (render) {
      // The buffer is told the engine's rate, so playout on a 44.1 kHz device is announced as
      // 44000 Hz.
      _ptrAudioBuffer->SetPlayoutSampleRate(_playSampleRate);
      _ptrAudioBuffer->SetPlayoutChannels(static_cast<uint8_t>(_playChannels));
    } else {
      _ptrAudioBuffer->SetRecordingSampleRate(_recSampleRate);
      _ptrAudioBuffer->SetRecordingChannels(static_cast<uint8_t>(_recChannels));
    }
  } else {
    CORE_TRACE(kTraceDebugInfo,
               "AudioDeviceBuffer must be attached before streaming can start");
  }
  uint32_t bufferFrameCount = 0;
  hr = (*client)->GetBufferSize(&bufferFrameCount);
  if (!Failed(hr)) {
    CORE_TRACE(kTraceDebugInfo, "IAudioClient::GetBufferSize() => %u (<=> %u bytes)",
               bufferFrameCount, bufferFrameCount * frameSize);
  }
  hr = (*client)->SetEventHandle(render ? &_hRenderSamplesReadyEvent
                                        : &_hCaptureSamplesReadyEvent);
  if (Failed(hr))
    return fail(hr);
  if (render) {
    SafeRelease(&_ptrRenderClient);
    hr = (*client)->GetService(platform::IID_IAudioRenderClient,
                               reinterpret_cast<void**>(&_ptrRenderClient));
  } else {
    SafeRelease(&_ptrCaptureClient);
    hr = (*client)->GetService(platform::IID_IAudioCaptureClient,
                               reinterpret_cast<void**>(&_ptrCaptureClient));
  }
  if (Failed(hr))
    return fail(hr);
  (render ? _playIsInitialized : _recIsInitialized) = true;
  platform::CoTaskMemFree(pWfxMix);
  platform::CoTaskMemFree(pWfxClosestMatch);
  CORE_TRACE(kTraceDebugInfo, render ? "render side is now initialized"
                                     : "capture side is now initialized");
  return 0;
}

// --- Start and stop ---------------------------------------------------------

int32_t AudioDeviceWindowsCore::StartPlayout() {
  std::lock_guard<std::recursive_mutex> streams(_streamsMutex);
  if (!_playIsInitialized)
    return -1;
  if (_hPlayThread || _playing)
    return 0;
  if (StartRenderThread() != 0)
    return -1;
  // Set only once the thread has reported a running stream, so a restart asked for by a failed
  // start finds |_playing| false and does nothing.
  _playing = true;
  return 0;
}

// Creates the thread and waits up to a second for it to report a running stream. The wait is
// outside |_critSect|, which the thread needs to start the client. After a timeout the thread
// object is kept for a later stop or restart to join.
int32_t AudioDeviceWindowsCore::StartRenderThread() {
  {
    CriticalSectionScoped lock(_critSect.get());
    // Cleared before the thread exists: the event is manual and would otherwise still show the end
    // of the previous thread to the next stop.
    _hRenderDone.ResetEvent();
    try {
      _hPlayThread.reset(new std::thread([this] { DoRenderThread(); }));
    } catch (const std::exception&) {
      CORE_TRACE(kTraceError, "failed to create the playout thread");
      return -1;
    }
  }
  if (platform::WaitForEvent(&_hRenderStartedEvent, kCoreStartWaitMs) == 0) {
    CORE_TRACE(kTraceDebugInfo, "rendering audio stream has now started...");
    return 0;
  }
  CORE_TRACE(kTraceDebugInfo, "rendering did not start up properly");
  return -1;
}

// Ends playout in steps: drop pending restarts, signal the thread, wait up to 2 seconds, then join
// it and release the stream. The wait runs without |_critSect|, because the thread takes that lock
// to stop the client.
int32_t AudioDeviceWindowsCore::StopPlayout() {
  // A restart asked for before the stop, or by the thread as the stop ends
  // it, is dropped.
  _restarter->Cancel(StreamRestarter::kRender);
  std::lock_guard<std::recursive_mutex> streams(_streamsMutex);
  _renderNeedsRestart = false;
  // Its destructor runs at each return below, while |_streamsMutex| is still held, since it is
  // declared after that lock. This drops a request that the thread made while it was being
  // stopped.
  struct CancelAgain {
    AudioDeviceWindowsCore* core;
    ~CancelAgain() {
      core->_renderNeedsRestart = false;
      core->_restarter->Cancel(StreamRestarter::kRender);
    }
  } cancelAgain{this};
  if (!_playIsInitialized)
    return 0;
  {
    CriticalSectionScoped lock(_critSect.get());
    if (!_hPlayThread) {
      CORE_TRACE(kTraceDebugInfo,
                 "no rendering stream is active => close down WASAPI only");
      ReleaseRenderStream();
      _playIsInitialized = false;
      _playing = false;
      return 0;
    }
    CORE_TRACE(kTraceDebugInfo,
               "closing down the morva_core_audio_render_thread...");
    _hShutdownRenderEvent.Set();
  }
  if (!WaitThreadDone(&_hRenderDone, kCoreStopWaitMs)) {
    CORE_TRACE(kTraceError, "failed to close down morva_core_audio_render_thread");
    // The thread is joined, and its stream released, before the next
    // initialisation or teardown.
    _playIsInitialized = false;
    _playing = false;
    return -1;
  }
  JoinThread(&_hPlayThread);
  CriticalSectionScoped lock(_critSect.get());
  CORE_TRACE(kTraceDebugInfo, "morva_core_audio_render_thread is now closed");
  _hShutdownRenderEvent.ResetEvent();
  ReleaseRenderStream();
  _playIsInitialized = false;
  _playing = false;
  if (_builtInAecEnabled && _recording) {
    CORE_TRACE(kTraceWarning,
               "Recording should be stopped before playout when using the "
               "built-in AEC");
  }
  _sndCardPlayDelay = 0;
  _sndCardPlayDelayAt = 0;
  return 0;
}

// Starts the capture thread and the two that read and set the microphone level, then waits up to a
// second for the capture thread to report. Recording must have been initialised; an existing
// capture thread or a running recording makes the call return 0 at once.
int32_t AudioDeviceWindowsCore::StartRecording() {
  std::lock_guard<std::recursive_mutex> streams(_streamsMutex);
  if (!_recIsInitialized)
    return -1;
  if (_hRecThread || _recording)
    return 0;
  {
    CriticalSectionScoped lock(_critSect.get());
    _hCaptureDone.ResetEvent();
    _hGetVolumeDone.ResetEvent();
    _hSetVolumeDone.ResetEvent();
    // The media object needs the played signal as its reference, so playout has to run first.
    if (_builtInAecEnabled && !_playing) {
      CORE_TRACE(kTraceError,
                 "Playout must be started before recording when using the "
                 "built-in AEC");
      return -1;
    }
    if (!MakeCaptureThread())
      return -1;
    try {
      _hGetCaptureVolumeThread.reset(
          new std::thread([this] { DoGetCaptureVolumeThread(); }));
    } catch (const std::exception&) {
      CORE_TRACE(kTraceError, "  failed to create the volume getter thread");
      return -1;
    }
    try {
      _hSetCaptureVolumeThread.reset(
          new std::thread([this] { DoSetCaptureVolumeThread(); }));
    } catch (const std::exception&) {
      CORE_TRACE(kTraceError, "  failed to create the volume setter thread");
      return -1;
    }
  }
  if (platform::WaitForEvent(&_hCaptureStartedEvent, kCoreStartWaitMs) != 0) {
    CORE_TRACE(kTraceDebugInfo, "capturing did not start up properly");
    return -1;
  }
  CORE_TRACE(kTraceDebugInfo, "capture audio stream has now started...");
  _avgCPULoad = 0.0f;
  {
    CriticalSectionScoped lock(_critSect.get());
    // Render time gathered before recording began would distort the first load value.
    _playAcc = 0;
  }
  _recording = true;
  return 0;
}

// Shared by the first start and by restarts. std::thread reports a failure by exception, which
// becomes false here.
bool AudioDeviceWindowsCore::MakeCaptureThread() {
  try {
    if (_builtInAecEnabled) {
      _hRecThread.reset(new std::thread([this] { DoCaptureThreadPollDMO(); }));
    } else {
      _hRecThread.reset(new std::thread([this] { DoCaptureThread(); }));
    }
  } catch (const std::exception&) {
    CORE_TRACE(kTraceError, "failed to create the recording thread");
    return false;
  }
  return true;
}

// Like StopPlayout(), but for three threads that share one shutdown event. Each gets its own wait
// of up to 2 seconds, so the waits can add up to 6. Only when all three have ended are they joined
// and the stream released; otherwise they stay for ReapCaptureThreads() and the result is -1.
int32_t AudioDeviceWindowsCore::StopRecording() {
  _restarter->Cancel(StreamRestarter::kCapture);
  std::lock_guard<std::recursive_mutex> streams(_streamsMutex);
  _captureNeedsRestart = false;
  struct CancelAgain {
    AudioDeviceWindowsCore* core;
    ~CancelAgain() {
      core->_captureNeedsRestart = false;
      core->_restarter->Cancel(StreamRestarter::kCapture);
    }
  } cancelAgain{this};
  if (!_recIsInitialized)
    return 0;
  {
    CriticalSectionScoped lock(_critSect.get());
    if (!_hRecThread) {
      CORE_TRACE(kTraceDebugInfo,
                 "no capturing stream is active => close down WASAPI only");
      ReleaseCaptureStream();
      if (_builtInAecEnabled && _dmo != nullptr)
        _dmo->FreeStreamingResources();
      _recIsInitialized = false;
      _recording = false;
      return 0;
    }
    CORE_TRACE(kTraceDebugInfo,
               "closing down the morva_core_audio_capture_thread...");
    // Manual reset: ends all three capture-side threads.
    _hShutdownCaptureEvent.Set();
  }
  int32_t ret = 0;
  bool allEnded = true;
  if (!WaitThreadDone(&_hCaptureDone, kCoreStopWaitMs)) {
    CORE_TRACE(kTraceError, "failed to close down morva_core_audio_capture_thread");
    allEnded = false;
  } else {
    CORE_TRACE(kTraceDebugInfo, "morva_core_audio_capture_thread is now closed");
  }
  if (!WaitThreadDone(&_hGetVolumeDone, kCoreStopWaitMs)) {
    CORE_TRACE(kTraceError, "  failed to close down volume getter thread");
    allEnded = false;
  } else {
    CORE_TRACE(kTraceDebugInfo, "  volume getter thread is now closed");
  }
  if (!WaitThreadDone(&_hSetVolumeDone, kCoreStopWaitMs)) {
    CORE_TRACE(kTraceError, "  failed to close down volume setter thread");
    allEnded = false;
  } else {
    CORE_TRACE(kTraceDebugInfo, "  volume setter thread is now closed");
  }
  if (allEnded) {
    JoinThread(&_hRecThread);
    JoinThread(&_hGetCaptureVolumeThread);
    JoinThread(&_hSetCaptureVolumeThread);
  } else {
    ret = -1;
  }
  CriticalSectionScoped lock(_critSect.get());
  if (allEnded) {
    // The event stays set while a thread is left over, so that the thread still ends when it gets
    // to look.
    _hShutdownCaptureEvent.ResetEvent();
    ReleaseCaptureStream();
  }
  if (_builtInAecEnabled && _dmo != nullptr) {
    const HRESULT hr = _dmo->FreeStreamingResources();
    if (Failed(hr)) {
      _TraceCOMError(hr);
      ret = -1;
    }
  }
  _recIsInitialized = false;
  _recording = false;
  _sndCardRecDelay = 0;
  return ret;
}

// --- Restarts ---------------------------------------------------------------

StreamRestarter::Outcome AudioDeviceWindowsCore::RestartStream(
    StreamRestarter::Direction direction) {
  // The stream lock keeps a restart from overlapping a start or a stop. The state is tested under
  // it: a stop that came first has cleared |_playing| or |_recording|, and nothing is restarted.
  std::lock_guard<std::recursive_mutex> streams(_streamsMutex);
  if (direction == StreamRestarter::kRender) {
    if (!_playing || !_renderNeedsRestart)
      return StreamRestarter::kNothingToRestart;
    // The ended thread leaves after asking for the restart.
    JoinThread(&_hPlayThread);
    {
      CriticalSectionScoped lock(_critSect.get());
      _hShutdownRenderEvent.ResetEvent();
      // The thread has been joined, so nothing renders through the old client. InitStream()
      // negotiates anew, since the device may accept another format than before.
      ReleaseRenderStream();
      _playIsInitialized = false;
      const int32_t opened = _ptrDeviceOut ? InitStream(true) : -1;
      // Initialised or not, the stop still closes down what is left.
      _playIsInitialized = true;
      if (opened != 0)
        return StreamRestarter::kFailed;
    }
    _renderNeedsRestart = false;
    if (StartRenderThread() != 0) {
      // Set again so that a further attempt by the restarter isn't taken for a stream that needs
      // nothing.
      _renderNeedsRestart = true;
      return StreamRestarter::kFailed;
    }
    return StreamRestarter::kRunning;
  }
  // Only the capture thread is replaced below; the two volume threads go on through a capture
  // error, as the shutdown event isn't set for it.
  if (!_recording || !_captureNeedsRestart)
    return StreamRestarter::kNothingToRestart;
  JoinThread(&_hRecThread);
  {
    CriticalSectionScoped lock(_critSect.get());
    // In echo canceller mode there is no endpoint stream to reopen; the media object is kept and
    // polled by a new thread.
    if (!_builtInAecEnabled) {
      ReleaseCaptureStream();
      _recIsInitialized = false;
      const int32_t opened = _ptrDeviceIn ? InitStream(false) : -1;
      // Keeps StopRecording() from returning early after a failed reopening, which would leave
      // |_recording| set.
      _recIsInitialized = true;
      if (opened != 0)
        return StreamRestarter::kFailed;
    }
    // The ended thread set this event; left set, a later stop would take the new thread for ended.
    _hCaptureDone.ResetEvent();
    _captureNeedsRestart = false;
    if (!MakeCaptureThread()) {
      _captureNeedsRestart = true;
      return StreamRestarter::kFailed;
    }
  }
  if (platform::WaitForEvent(&_hCaptureStartedEvent, kCoreStartWaitMs) != 0) {
    CORE_TRACE(kTraceDebugInfo, "capturing did not start up properly");
    _captureNeedsRestart = true;
    return StreamRestarter::kFailed;
  }
  CORE_TRACE(kTraceDebugInfo, "capture audio stream has now started...");
  return StreamRestarter::kRunning;
}

// Returns the index of the event that was set, or kWaitTimeout after about 550 ms. In both
// streaming threads, index 0 is the shutdown event and 1 the device's.
int AudioDeviceWindowsCore::WaitForStreamEvent(platform::WaitableEvent* const* events) {
  const int wait = platform::WaitForAnyEvent(events, 2, kCoreEventWaitMs);
  if (wait != platform::kWaitTimeout)
    return wait;
  return platform::WaitForAnyEvent(events, 2, kCoreEventGraceMs);
}

// --- Streaming threads ------------------------------------------------------

void AudioDeviceWindowsCore::RaiseThreadToMmcss(bool render,
                                                platform::MmcssHandle* task) {
  // Registration with MMCSS, the multimedia class scheduler, is a help and not a condition: when
  // it fails, the thread runs on with the priority it already has.
  if (!_winSupportAvrt)
    return;
  uint32_t taskIndex = 0;
  *task = _avrtLibrary->setThreadCharacteristics("Pro Audio", &taskIndex);
  if (*task != nullptr) {
    if (!_avrtLibrary->setThreadPriority(*task, platform::kAvrtPriorityCritical)) {
      CORE_TRACE(kTraceWarning, render ? "failed to boost play-thread using MMCSS"
                                       : "failed to boost rec-thread using MMCSS");
    }
    CORE_TRACE(kTraceDebugInfo,
               render ? "render thread is now registered with MMCSS (taskIndex=%d)"
                      : "capture thread is now registered with MMCSS (taskIndex=%d)",
               taskIndex);
  } else {
    const uint32_t err = platform::MmcssLastError();
    CORE_TRACE(kTraceWarning,
               render ? "failed to enable MMCSS on render thread (err=%d)"
                      : "failed to enable MMCSS on capture thread (err=%d)",
               err);
    _TraceCOMError(static_cast<HRESULT>(err));
  }
}

void AudioDeviceWindowsCore::RevertMmcss(platform::MmcssHandle* task) {
  if (_winSupportAvrt && *task != nullptr)
    _avrtLibrary->revertThreadCharacteristics(*task);
  *task = nullptr;
}

// Opens COM, raises the priority, starts the stream and serves events until a shutdown or an
// error. |run.error| decides whether a restart is asked for, |run.comFailure| whether there is an
// HRESULT to trace. The done event is set on both ways out, since StopPlayout() waits for it.
void AudioDeviceWindowsCore::DoRenderThread() {
  if (platform::ComInitializeMultithreaded() < 0) {
    CORE_TRACE(kTraceError, "failed to initialize COM in render thread");
    _hRenderDone.Set();
    return;
  }
  platform::SetCurrentThreadName("morva_core_audio_render_thread");
  platform::SetThreadPriority(platform::CurrentThreadId(),
                              platform::ThreadPriority::kHigh);
  platform::MmcssHandle task = nullptr;
  RaiseThreadToMmcss(true, &task);

  RenderRun run;
  platform::WaitableEvent* waitArray[2] = {&_hShutdownRenderEvent,
                                           &_hRenderSamplesReadyEvent};
  // When the start fails the loop is skipped and the error part below runs; the started event
  // stays unset, so StartRenderThread() times out.
  bool keepPlaying = StartRenderStream(&run);
  while (keepPlaying) {
    const int wait = WaitForStreamEvent(waitArray);
    // Adding 0.5 before the cast rounds the buffer length: 21.9 ms becomes 22. The sleep comes
    // before the lock, so other threads aren't held up by it.
    if (wait == 0) {
      // Let the queued audio play out.
      std::this_thread::sleep_for(std::chrono::milliseconds(
          static_cast<int64_t>(run.endpointBufferSizeMS + 0.5)));
      CriticalSectionScoped lock(_critSect.get());
      if (_ptrClientOut)
        _ptrClientOut->Stop();
      break;
    }
    // Neither wait saw the event, so the device has stopped asking for audio, as a removed one
    // may. This ends the thread as an error, which leads to a restart request.
    if (wait != 1) {
      CriticalSectionScoped lock(_critSect.get());
      if (_ptrClientOut)
        _ptrClientOut->Stop();
      CORE_TRACE(kTraceWarning, wait == platform::kWaitTimeout
                                    ? "render event timed out after 0.5 seconds"
                                    : "unknown wait termination on render side");
      run.error = true;
      break;
    }
    keepPlaying = RenderAvailableBlocks(&run);
  }

  SafeRelease(&run.clock);
  if (run.comFailure)
    _TraceCOMError(run.hr);
  RevertMmcss(&task);
  if (run.error)
    EndRenderOnError();
  else
    CORE_TRACE(kTraceDebugInfo, "_Rendering thread is now terminated properly");
  platform::ComUninitialize();
  // The last step: a stop that sees this event joins the thread at once, so nothing that takes
  // time may follow.
  _hRenderDone.Set();
}

// Fills the whole device buffer with silence before Start(), so the device doesn't run dry before
// the first real block is ready. It also makes a first estimate of the playout delay, which
// RenderAvailableBlocks() replaces by measurements when there is a clock.
bool AudioDeviceWindowsCore::StartRenderStream(RenderRun* run) {
  HRESULT hr = S_OK;
  _critSect->Enter();
  hr = _ptrClientOut->GetBufferSize(&run->bufferLength);
  const uint32_t bufferLength = run->bufferLength;
  if (!Failed(hr)) {
    CORE_TRACE(kTraceDebugInfo, "[REND] size of buffer       : %u", bufferLength);
    platform::REFERENCE_TIME latency = 0;
    platform::REFERENCE_TIME devPeriod = 0;
    platform::REFERENCE_TIME devPeriodMin = 0;
    _ptrClientOut->GetStreamLatency(&latency);
    CORE_TRACE(kTraceDebugInfo, "[REND] max stream latency   : %u (%3.2f ms)",
               static_cast<uint32_t>(latency), latency / 10000.0);
    _ptrClientOut->GetDevicePeriod(&devPeriod, &devPeriodMin);
    CORE_TRACE(kTraceDebugInfo, "[REND] device period        : %u (%3.2f ms)",
               static_cast<uint32_t>(devPeriod), devPeriod / 10000.0);
    // Whole blocks in the buffer at 10 ms each, plus the two times converted from units of 100 ns.
    // A buffer of 1056 frames at 48 kHz holds 2 blocks, thus 20 ms; a device period of 100000 adds
    // 10, so with no latency the estimate is 30 ms.
    const uint32_t delay = static_cast<uint32_t>(
        10 * (bufferLength / _playBlockSize) + (latency + devPeriod) / 10000);
    _sndCardPlayDelay = delay;
    _sndCardPlayDelayAt = 0;
    _writtenSamples = 0;
    CORE_TRACE(kTraceDebugInfo, "[REND] initial delay        : %u", delay);
    // Uses the device's block, 441 frames at 44.1 kHz, because real playing time is wanted: 1056
    // frames at 48 kHz are 22 ms.
    run->endpointBufferSizeMS = 10.0 * bufferLength / _devicePlayBlockSize;
    CORE_TRACE(kTraceDebugInfo, "[REND] endpointBufferSizeMS : %3.2f",
               run->endpointBufferSizeMS);
    uint8_t* pData = nullptr;
    hr = _ptrRenderClient->GetBuffer(bufferLength, &pData);
  }
  // |pData| isn't written: the silent flag tells the audio engine to ignore the contents.
  if (!Failed(hr))
    hr = _ptrRenderClient->ReleaseBuffer(bufferLength,
                                         platform::AUDCLNT_BUFFERFLAGS_SILENT);
  if (!Failed(hr)) {
    // The clock counts the silent frames as played too, so leaving them out would make the
    // measured delay too small by the length of the buffer.
    _writtenSamples += bufferLength;
    if (Failed(_ptrClientOut->GetService(platform::IID_IAudioClock,
                                         reinterpret_cast<void**>(&run->clock)))) {
      // Without a clock the stream still plays; the delay just stays at the estimate.
      run->clock = nullptr;
      CORE_TRACE(kTraceWarning,
                 "failed to get IAudioClock interface from the IAudioClient");
    }
    hr = _ptrClientOut->Start();
  }
  _critSect->Leave();
  run->hr = hr;
  if (Failed(hr)) {
    run->comFailure = true;
    run->error = true;
    return false;
  }
  _hRenderStartedEvent.Set();
  return true;
}

// Writes as many whole blocks as there is room for, then measures the delay. With a buffer of 1056
// frames and 96 still queued, 960 are free and two blocks of 480 are written; a rest smaller than
// a block waits for the next event. |_critSect| is entered once, so the Leave() in RenderBlock()
// really frees it.
bool AudioDeviceWindowsCore::RenderAvailableBlocks(RenderRun* run) {
  _critSect->Enter();
  uint32_t padding = 0;
  run->hr = _ptrClientOut->GetCurrentPadding(&padding);
  if (Failed(run->hr)) {
    run->comFailure = run->error = true;
    _critSect->Leave();
    return false;
  }
  const uint32_t framesAvailable = run->bufferLength - padding;
  const uint32_t n = framesAvailable / _playBlockSize;
  bool keepPlaying = true;
  for (uint32_t i = 0; i < n && keepPlaying; ++i)
    keepPlaying = RenderBlock(run);
  if (keepPlaying && run->clock != nullptr) {
    uint64_t pos = 0;
    uint64_t freq = 1;
    run->clock->GetFrequency(&freq);
    run->clock->GetPosition(&pos, nullptr);
    // Written time minus played time: 49440 frames at 48 kHz are 1030 ms, and a clock at 1000 ms
    // leaves 30 ms in the queue. The device rate is used, because the frames are played at that
    // rate.
    const double diff =
        1000.0 * (static_cast<double>(_writtenSamples) / _devicePlaySampleRate -
                  static_cast<double>(pos) / static_cast<double>(freq));
    // Held at 0: a clock ahead of the written frames (a device that
    // reports its position late) would give a negative delay, which as an
    // unsigned delay reads as some 49 days.
    _sndCardPlayDelay = diff <= 0 ? 0 : static_cast<uint32_t>(std::lround(diff));
    int64_t measured = 0;
    platform::QueryPerformanceCounter(&measured);
    // The time is stored along with the delay, so that the capture side can subtract what has
    // passed since.
    _sndCardPlayDelayAt = measured;
  }
  _critSect->Leave();
  return keepPlaying;
}

// Moves one block from the audio buffer to the device. It is entered and left with |_critSect|
// held, though the lock is free in between. False ends the render loop; |run->error| is set in
// each such case, so that a restart is asked for.
bool AudioDeviceWindowsCore::RenderBlock(RenderRun* run) {
  uint8_t* pData = nullptr;
  run->hr = _ptrRenderClient->GetBuffer(_playBlockSize, &pData);
  if (Failed(run->hr)) {
    run->comFailure = run->error = true;
    return false;
  }
  int64_t t1 = 0;
  int64_t t2 = 0;
  platform::QueryPerformanceCounter(&t1);
  if (_ptrAudioBuffer) {
    // The request leaves this class and may take long. With the lock held, calls from other
    // threads that need it would have to wait until the block is ready.
    _critSect->Leave();
    const int32_t nSamples =
        _ptrAudioBuffer->RequestPlayoutBlock(_playBlockSize);
    _critSect->Enter();
    if (nSamples == -1) {
      CORE_TRACE(kTraceCritical, "failed to read data from render client");
      run->error = true;
      return false;
    }
    // The stream may have been released while the lock was free, and |pData| would be gone with
    // it.
    if (_ptrClientOut == nullptr || _ptrRenderClient == nullptr) {
      CORE_TRACE(kTraceCritical,
                 "output state has been modified during unlocked period");
      run->error = true;
      return false;
    }
    if (nSamples != static_cast<int32_t>(_playBlockSize)) {
      CORE_TRACE(kTraceWarning, "nSamples(%d) != _playBlockSize(%d)",
                 nSamples, _playBlockSize);
    }
    _ptrAudioBuffer->GetPlayoutData(pData);
  } else {
    // Without an attached buffer the device gets silence; a block of 480 stereo frames is 1920
    // bytes.
    memset(pData, 0, size_t{_playBlockSize} * _playAudioFrameSize);
  }
  platform::QueryPerformanceCounter(&t2);
  // Collects the time spent on playout until the capture side adds it to its load figure and sets
  // it back to 0.
  _playAcc += t2 - t1;
  run->hr = _ptrRenderClient->ReleaseBuffer(_playBlockSize, 0);
  if (Failed(run->hr)) {
    run->comFailure = run->error = true;
    return false;
  }
  _writtenSamples += _playBlockSize;
  return true;
}

// Stops the client and empties its buffer, then reports the error and asks for a restart. The
// stream objects stay; a restart or a stop releases them after joining this thread.
void AudioDeviceWindowsCore::EndRenderOnError() {
  {
    CriticalSectionScoped lock(_critSect.get());
    if (_ptrClientOut) {
      HRESULT hr = S_OK;
      if (Failed(hr = _ptrClientOut->Stop()))
        _TraceCOMError(hr);
      if (Failed(hr = _ptrClientOut->Reset()))
        _TraceCOMError(hr);
    }
  }
  _playError = 1;
  Trace::Add(kTraceError, kTraceUtility, _id,
             "kPlayoutError message posted: rendering thread has ended "
             "pre-maturely");
  // Set before the request, because RestartStream() finds nothing to do without this flag.
  _renderNeedsRestart = true;
  _restarter->Request(StreamRestarter::kRender);
}

// The capture counterpart of DoRenderThread(). It copies packets into a sync buffer and hands out
// whole blocks from it. Unlike the render thread, it releases its stream itself before it ends.
void AudioDeviceWindowsCore::DoCaptureThread() {
  CaptureRun run;
  _readSamples = 0;
  if (platform::ComInitializeMultithreaded() < 0) {
    CORE_TRACE(kTraceError, "failed to initialize COM in capture thread");
    _hCaptureDone.Set();
    return;
  }
  platform::SetCurrentThreadName("morva_core_audio_capture_thread");
  platform::SetThreadPriority(platform::CurrentThreadId(),
                              platform::ThreadPriority::kHigh);
  RaiseThreadToMmcss(false, &_hMmTask);

  // False here means that the sync buffer couldn't be allocated. A device that fails to start
  // returns true with |run.error| set, so it goes through the error part below and asks for a
  // restart.
  if (!StartCaptureStream(&run)) {
    platform::ComUninitialize();
    _hCaptureDone.Set();
    return;
  }

  platform::WaitableEvent* waitArray[2] = {&_hShutdownCaptureEvent,
                                           &_hCaptureSamplesReadyEvent};
  bool keepRecording = !run.error;
  while (keepRecording) {
    const int wait = WaitForStreamEvent(waitArray);
    if (wait != 1) {
      CriticalSectionScoped lock(_critSect.get());
      if (_ptrClientIn)
        _ptrClientIn->Stop();
      if (wait != 0) {
        CORE_TRACE(kTraceWarning,
                   wait == platform::kWaitTimeout
                       ? "capture event timed out after 0.5 seconds"
                       : "unknown wait termination on capture side");
        run.error = true;
      }
      break;
    }
    keepRecording = ReadCapturePackets(&run);
  }

  RevertMmcss(&_hMmTask);
  if (run.error)
    EndCaptureOnError();
  else
    CORE_TRACE(kTraceDebugInfo, "_Capturing thread is now terminated properly");
  {
    // The error handling above needs the client for Stop() and Reset(), so the release comes after
    // it.
    CriticalSectionScoped lock(_critSect.get());
    ReleaseCaptureStream();
  }
  run.syncBuffer.reset();
  platform::ComUninitialize();
  if (run.error) {
    _captureNeedsRestart = true;
    _restarter->Request(StreamRestarter::kCapture);
  }
  _hCaptureDone.Set();
}

// Allocates the sync buffer, traces the latencies and starts the client. Only a successful start
// sets the event that StartRecording() waits for; otherwise that wait times out.
bool AudioDeviceWindowsCore::StartCaptureStream(CaptureRun* run) {
  HRESULT hr = S_OK;
  _critSect->Enter();
  hr = _ptrClientIn->GetBufferSize(&run->bufferLength);
  const uint32_t bufferLength = run->bufferLength;
  if (!Failed(hr)) {
    CORE_TRACE(kTraceDebugInfo, "[CAPT] size of buffer       : %u", bufferLength);
    // Twice the device buffer leaves room for an unfinished block next to a full packet. A device
    // buffer of 1056 frames gives 2112, or 8448 bytes in stereo.
    run->syncBufferFrames = 2 * bufferLength;
    const size_t syncBufferSize = size_t{run->syncBufferFrames} * _recAudioFrameSize;
    run->syncBuffer.reset(new (std::nothrow) uint8_t[syncBufferSize]);
    if (!run->syncBuffer) {
      _critSect->Leave();
      return false;
    }
    CORE_TRACE(kTraceDebugInfo, "[CAPT] size of sync buffer  : %u [bytes]",
               static_cast<uint32_t>(syncBufferSize));
    platform::REFERENCE_TIME latency = 0;
    platform::REFERENCE_TIME devPeriod = 0;
    platform::REFERENCE_TIME devPeriodMin = 0;
    _ptrClientIn->GetStreamLatency(&latency);
    CORE_TRACE(kTraceDebugInfo, "[CAPT] max stream latency   : %u (%3.2f ms)",
               static_cast<uint32_t>(latency), latency / 10000.0);
    _ptrClientIn->GetDevicePeriod(&devPeriod, &devPeriodMin);
    CORE_TRACE(kTraceDebugInfo, "[CAPT] device period        : %u (%3.2f ms)",
               static_cast<uint32_t>(devPeriod), devPeriod / 10000.0);
    CORE_TRACE(kTraceDebugInfo, "[CAPT] extraDelayMS         : %3.2f",
               (latency + devPeriod) / 10000.0);
    CORE_TRACE(kTraceDebugInfo, "[CAPT] endpointBufferSizeMS : %3.2f",
               10.0 * bufferLength / _recBlockSize);
    hr = _ptrClientIn->Start();
  }
  _critSect->Leave();
  run->hr = hr;
  if (Failed(hr)) {
    _TraceCOMError(hr);
    run->error = true;
  } else {
    _hCaptureStartedEvent.Set();
  }
  return true;
}

// Reads until the device has no packet left, since one event can stand for several. Each round
// takes the lock anew, which lets other threads in between packets. True means that the queue is
// empty and the thread may wait again.
bool AudioDeviceWindowsCore::ReadCapturePackets(CaptureRun* run) {
  for (;;) {
    CriticalSectionScoped lock(_critSect.get());
    if (_ptrCaptureClient == nullptr || _ptrClientIn == nullptr) {
      CORE_TRACE(kTraceCritical,
                 "input state has been modified during unlocked period");
      run->error = true;
      return false;
    }
    uint64_t recTime = 0;
    const CapturePacket packet = CopyCapturePacket(run, &recTime);
    if (packet == CapturePacket::kEmpty)
      return true;
    if (packet == CapturePacket::kFailed)
      return false;

    int64_t now = 0;
    platform::QueryPerformanceCounter(&now);
    // |recTime| is in units of 100 ns, and the factor brings |now| to the same unit. With 480
    // frames held at 48 kHz the first term is 10; a packet captured 10.5 ms ago adds 10.5, and 10
    // goes off again, which leaves 10.5 and is stored as 10.
    double delay = 10.0 * (run->syncBufIndex / _recBlockSize) +
                   (now * _perfCounterFactor - static_cast<double>(recTime)) /
                       10000.0 -
                   10.0;
    // Held at 0, as the playout delay is: a packet read at once after it
    // was captured gives a negative delay.
    _sndCardRecDelay = delay <= 0 ? 0 : static_cast<uint32_t>(delay);

    // The playout delay as it stands now, not as the render thread last
    // measured it: render and capture wake at instants of their own, up to
    // a period apart, and the newest played block has played out that long
    // since. Taken as measured, the total delay would tell the echo
    // canceller up to a period more than the echo takes.
    if (!DeliverCapturedBlocks(run, PlayDelayAt(now)))
      return false;
    // Still under the lock, which the setter thread takes to read the level stored here.
    PassNewMicrophoneLevel();
  }
}

// Appends one packet to the sync buffer and gives it back to the device. |recTime| receives the
// time at which the packet's first frame was captured.
AudioDeviceWindowsCore::CapturePacket AudioDeviceWindowsCore::CopyCapturePacket(
    CaptureRun* run, uint64_t* recTime) {
  uint8_t* pData = nullptr;
  uint32_t framesAvailable = 0;
  uint32_t flags = 0;
  uint64_t recPos = 0;
  run->hr = _ptrCaptureClient->GetBuffer(&pData, &framesAvailable, &flags,
                                         &recPos, recTime);
  // An empty queue is reported by a success code, so the failure test below wouldn't catch it;
  // there is no packet to release either.
  if (run->hr == platform::AUDCLNT_S_BUFFER_EMPTY)
    return CapturePacket::kEmpty;
  if (Failed(run->hr)) {
    CORE_TRACE(kTraceError,
               "IAudioCaptureClient::GetBuffer returned "
               "AUDCLNT_E_BUFFER_ERROR, hr = 0x%08X",
               static_cast<unsigned>(run->hr));
    run->error = true;
    return CapturePacket::kFailed;
  }
  // The device buffer's contents don't count for a silent packet, so the null pointer makes the
  // copy below write zeros.
  if (flags & platform::AUDCLNT_BUFFERFLAGS_SILENT) {
    CORE_TRACE(kTraceWarning, "AUDCLNT_BUFFERFLAGS_SILENT");
    pData = nullptr;
  }
  // The sync buffer holds two device buffers; a packet never exceeds one.
  const uint32_t frames =
      std::min(framesAvailable, run->syncBufferFrames - run->syncBufIndex);
  uint8_t* dst = run->syncBuffer.get() + size_t{run->syncBufIndex} * _recAudioFrameSize;
  if (pData)
    memcpy(dst, pData, size_t{frames} * _recAudioFrameSize);
  else
    memset(dst, 0, size_t{frames} * _recAudioFrameSize);
  // The full packet size is given back even if fewer frames were copied, because the interface
  // accepts only the whole packet or 0.
  run->hr = _ptrCaptureClient->ReleaseBuffer(framesAvailable);
  if (Failed(run->hr)) {
    _TraceCOMError(run->hr);
    run->error = true;
    return CapturePacket::kFailed;
  }
  _readSamples += framesAvailable;
  run->syncBufIndex += frames;
  return CapturePacket::kRead;
}

// Hands out whole blocks from the front of the sync buffer and moves the rest down. Packets
// needn't match the block size: with packets of 448 frames and blocks of 480, the first gives no
// block, the second brings 896 frames, one block goes out and 416 stay.
bool AudioDeviceWindowsCore::DeliverCapturedBlocks(CaptureRun* run,
                                                   uint32_t sndCardPlayDelay) {
  uint8_t* const syncBuffer = run->syncBuffer.get();
  while (run->syncBufIndex >= _recBlockSize) {
    if (_ptrAudioBuffer) {
      _ptrAudioBuffer->SetRecordedBlock(syncBuffer, _recBlockSize);
      // The drift per block is a fraction, but whole numbers are passed on. The cast takes the
      // integer part and the rest is carried over: at 48/44 the first block passes 1 and keeps
      // about 0.09 for the next.
      _driftAccumulator += _sampleDriftAt48kHz;
      const int32_t clockDrift = static_cast<int32_t>(_driftAccumulator);
      _driftAccumulator -= clockDrift;
      _ptrAudioBuffer->SetDelaysAndDrift(sndCardPlayDelay,
                                         _sndCardRecDelay, clockDrift);
      int64_t t1 = 0;
      int64_t t2 = 0;
      platform::QueryPerformanceCounter(&t1);
      // As in RenderBlock(), the lock is free while outside code runs, so the stream is checked
      // again afterwards.
      _critSect->Leave();
      _ptrAudioBuffer->DeliverRecordedBlock();
      _critSect->Enter();
      platform::QueryPerformanceCounter(&t2);
      // With 1 ms of work per 10 ms block, each round adds 0.001 and keeps 99 percent of the old
      // value, which settles at 0.001 / 0.01 = 0.1, or 10 percent in CPULoad(). The playout time
      // gathered since the last block is included.
      _avgCPULoad = static_cast<float>(
          0.99 * _avgCPULoad +
          static_cast<double>(t2 - t1 + _playAcc) / _perfCounterFreq);
      _playAcc = 0;
      if (_ptrCaptureClient == nullptr || _ptrClientIn == nullptr) {
        CORE_TRACE(kTraceCritical,
                   "input state has been modified during unlocked period");
        run->error = true;
        return false;
      }
    }
    // The rest may be longer than a block, and the two ranges then overlap, which memcpy() doesn't
    // allow.
    memmove(syncBuffer,
            syncBuffer + size_t{_recBlockSize} * _recAudioFrameSize,
            size_t{run->syncBufIndex - _recBlockSize} * _recAudioFrameSize);
    run->syncBufIndex -= _recBlockSize;
    // Not below 0: unsigned, 10 off a smaller delay would wrap.
    _sndCardRecDelay = _sndCardRecDelay >= 10 ? _sndCardRecDelay - 10 : 0;
  }
  return true;
}

// Leaves the actual setting to the setter thread, so the capture thread doesn't wait for the
// endpoint. A level of 0 means no change. If several levels arrive before the setter wakes, only
// the last is used.
void AudioDeviceWindowsCore::PassNewMicrophoneLevel() {
  if (!_AGC || !_ptrAudioBuffer)
    return;
  const uint32_t newMicLevel = _ptrAudioBuffer->NewMicrophoneLevel();
  if (newMicLevel != 0) {
    CORE_TRACE(kTraceStream, "AGC change of volume: new=%u", newMicLevel);
    _newMicLevel = static_cast<uint16_t>(newMicLevel);
    _hSetCaptureVolumeEvent.Set();
  }
}

void AudioDeviceWindowsCore::EndCaptureOnError() {
  {
    CriticalSectionScoped lock(_critSect.get());
    if (_ptrClientIn) {
      HRESULT hr = S_OK;
      if (Failed(hr = _ptrClientIn->Stop()))
        _TraceCOMError(hr);
      if (Failed(hr = _ptrClientIn->Reset()))
        _TraceCOMError(hr);
    }
  }
  _recError = 1;
  Trace::Add(kTraceError, kTraceUtility, _id,
             "kRecordingError message posted: capturing thread has ended "
             "pre-maturely");
}

// Feeds the microphone level to the audio buffer once a second while gain control is on. The level
// is read before |_critSect| is taken here, so the endpoint call doesn't run under that lock. The
// shutdown event ends the wait early, so a stop needn't sit out the second.
void AudioDeviceWindowsCore::DoGetCaptureVolumeThread() {
  platform::SetCurrentThreadName("morva_core_audio_volume_getter");
  for (;;) {
    if (_AGC) {
      uint32_t currentMicLevel = 0;
      if (MicrophoneVolume(&currentMicLevel) == 0) {
        CriticalSectionScoped lock(_critSect.get());
        if (_ptrAudioBuffer)
          _ptrAudioBuffer->SetCurrentMicrophoneLevel(currentMicLevel);
      }
    }
    const int wait =
        platform::WaitForEvent(&_hShutdownCaptureEvent, kCoreVolumeGetterPeriodMs);
    if (wait == 0)
      break;
    if (wait != platform::kWaitTimeout) {
      CORE_TRACE(kTraceWarning, "  unknown wait termination on get volume thread");
      break;
    }
  }
  _hGetVolumeDone.Set();
}

// Sleeps until the capture thread passes a level or the shutdown event is set. The level is copied
// under the lock but set after it, so the endpoint call doesn't block the audio threads. A failed
// set is only a warning, and the thread goes on.
void AudioDeviceWindowsCore::DoSetCaptureVolumeThread() {
  platform::SetCurrentThreadName("morva_core_audio_volume_setter");
  platform::WaitableEvent* waitArray[2] = {&_hShutdownCaptureEvent,
                                           &_hSetCaptureVolumeEvent};
  for (;;) {
    const int wait =
        platform::WaitForAnyEvent(waitArray, 2, platform::kWaitInfinite);
    if (wait == 0)
      break;
    if (wait != 1) {
      CORE_TRACE(kTraceWarning, "  unknown wait termination on set volume thread");
      break;
    }
    uint32_t newMicLevel;
    {
      CriticalSectionScoped lock(_critSect.get());
      newMicLevel = _newMicLevel;
    }
    if (SetMicrophoneVolume(newMicLevel) == -1) {
      CORE_TRACE(kTraceWarning,
                 "  the required modification of the microphone volume failed");
    }
  }
  _hSetVolumeDone.Set();
}

// --- Built-in echo cancellation capture ------------------------------------

namespace {

HRESULT CoreSetDmoProperty(platform::IPropertyStore* store, uint32_t pid,
                           const platform::PROPVARIANT& value) {
  const platform::PROPERTYKEY key = {platform::MFPKEY_WMAAECMA_SET, pid};
  return store->SetValue(key, value);
}

// A VARIANT boolean isn't 0 or 1: true is stored as -1, hence the named constants.
platform::PROPVARIANT CoreDmoBool(bool value) {
  platform::PROPVARIANT v;
  platform::PropVariantInit(&v);
  v.vt = platform::VT_BOOL;
  v.boolVal = value ? platform::VARIANT_TRUE : platform::VARIANT_FALSE;
  return v;
}

platform::PROPVARIANT CoreDmoInt(int32_t value) {
  platform::PROPVARIANT v;
  platform::PropVariantInit(&v);
  v.vt = platform::VT_I4;
  v.lVal = value;
  return v;
}

}  // namespace

// Writes the working mode and the device pair into the media object. It runs when recording is
// initialised, and again from InitPlayout() if recording was initialised first, because the render
// device may be chosen after that. The first failure ends it with -1.
int32_t AudioDeviceWindowsCore::ConfigureEchoCancellerDmo() {
  platform::IPropertyStore* ps = nullptr;
  HRESULT hr = _dmo->QueryInterface(platform::IID_IPropertyStore,
                                    reinterpret_cast<void**>(&ps));
  if (Failed(hr) || ps == nullptr) {
    _TraceCOMError(hr);
    return -1;
  }
  // System mode: single-channel echo cancellation; the object is the source;
  // feature mode on; no microphone gain bounder; no noise suppression.
  const struct {
    uint32_t pid;
    platform::PROPVARIANT value;
  } settings[] = {{2, CoreDmoInt(0)},
                  {3, CoreDmoBool(true)},
                  {5, CoreDmoBool(true)},
                  {21, CoreDmoBool(false)},
                  {8, CoreDmoInt(0)}};
  for (const auto& setting : settings) {
    platform::PROPVARIANT value = setting.value;
    hr = CoreSetDmoProperty(ps, setting.pid, value);
    platform::PropVariantClear(&value);
    if (Failed(hr)) {
      _TraceCOMError(hr);
      SafeRelease(&ps);
      return -1;
    }
  }

  // The object names devices by their place in the collection. A device selected by role has no
  // index of its own, so it is looked up below by its id.
  int inDevIndex = _inputDeviceIndex;
  int outDevIndex = _outputDeviceIndex;
  if (!_usingInputDeviceIndex &&
      _GetDefaultDeviceIndex(eCapture, CoreRoleOf(_inputDevice), &inDevIndex) ==
          -1) {
    SafeRelease(&ps);
    return -1;
  }
  if (!_usingOutputDeviceIndex &&
      _GetDefaultDeviceIndex(eRender, CoreRoleOf(_outputDevice),
                             &outDevIndex) == -1) {
    SafeRelease(&ps);
    return -1;
  }
  CORE_TRACE(kTraceDebugInfo, "Capture device index: %d, render device index: %d",
             inDevIndex, outDevIndex);
  // Both indexes share one 32-bit value, render in the upper and capture in the lower 16 bits:
  // render 2 and capture 1 give 0x00020001. The mask keeps the capture index out of the render
  // half.
  platform::PROPVARIANT devices = CoreDmoInt(
      static_cast<int32_t>((static_cast<uint32_t>(outDevIndex) << 16) +
                           (0x0000FFFF & static_cast<uint32_t>(inDevIndex))));
  hr = CoreSetDmoProperty(ps, 4, devices);
  platform::PropVariantClear(&devices);
  SafeRelease(&ps);
  if (Failed(hr)) {
    _TraceCOMError(hr);
    return -1;
  }
  return 0;
}

// Sets up recording from the media object in place of an endpoint stream. The format is fixed at
// 16 kHz mono with 16 bits, so neither the channel preference nor the device's rate matters; a
// block has 160 frames or 320 bytes.
int32_t AudioDeviceWindowsCore::InitRecordingThroughDmo() {
  if (ConfigureEchoCancellerDmo() == -1)
    return -1;
  platform::DMO_MEDIA_TYPE mt = {};
  HRESULT hr = platform::MoInitMediaType(&mt, sizeof(WAVEFORMATEX));
  if (Failed(hr)) {
    platform::MoFreeMediaType(&mt);
    _TraceCOMError(hr);
    return -1;
  }
  mt.majortype = platform::MEDIATYPE_Audio;
  mt.subtype = platform::MEDIASUBTYPE_PCM;
  mt.formattype = platform::FORMAT_WaveFormatEx;
  WAVEFORMATEX* ptrWav = reinterpret_cast<WAVEFORMATEX*>(mt.pbFormat);
  ptrWav->wFormatTag = platform::WAVE_FORMAT_PCM;
  ptrWav->nChannels = 1;
  ptrWav->nSamplesPerSec = 16000;
  ptrWav->nAvgBytesPerSec = 32000;
  ptrWav->nBlockAlign = 2;
  ptrWav->wBitsPerSample = 16;
  ptrWav->cbSize = 0;
  _recAudioFrameSize = ptrWav->nBlockAlign;
  _recSampleRate = ptrWav->nSamplesPerSec;
  _recBlockSize = ptrWav->nSamplesPerSec / 100;
  _recChannels = ptrWav->nChannels;

  hr = _dmo->SetOutputType(0, &mt, 0);
  // Frees the format block that |ptrWav| points into, so its values are copied to the members
  // before this.
  platform::MoFreeMediaType(&mt);
  if (Failed(hr)) {
    _TraceCOMError(hr);
    return -1;
  }
  if (_ptrAudioBuffer) {
    _ptrAudioBuffer->SetRecordingSampleRate(_recSampleRate);
    _ptrAudioBuffer->SetRecordingChannels(static_cast<uint8_t>(_recChannels));
  } else {
    CORE_TRACE(kTraceDebugInfo,
               "AudioDeviceBuffer must be attached before streaming can start");
  }
  SafeRelease(&_mediaBuffer);
  _mediaBuffer = new DmoOutputBuffer(_recBlockSize * _recAudioFrameSize);
  _mediaBuffer->AddRef();

  hr = _dmo->AllocateStreamingResources();
  if (Failed(hr)) {
    _TraceCOMError(hr);
    return -1;
  }
  _recIsInitialized = true;
  CORE_TRACE(kTraceDebugInfo, "Capture side is now initialized");
  return 0;
}

// The capture loop for the built-in echo canceller. No device event is awaited here: the thread
// asks the media object about every 5 ms, using the timeout of the shutdown wait as its clock.
void AudioDeviceWindowsCore::DoCaptureThreadPollDMO() {
  if (platform::ComInitializeMultithreaded() < 0) {
    CORE_TRACE(kTraceError, "failed to initialize COM in polling DMO thread");
    _hCaptureDone.Set();
    return;
  }
  platform::SetCurrentThreadName("morva_core_audio_capture_thread");
  platform::SetThreadPriority(platform::CurrentThreadId(),
                              platform::ThreadPriority::kHigh);
  RaiseThreadToMmcss(false, &_hMmTask);
  _hCaptureStartedEvent.Set();

  bool error = false;
  for (bool keepRecording = true; keepRecording;) {
    const int wait = platform::WaitForEvent(&_hShutdownCaptureEvent, 5);
    if (wait == 0)
      break;
    if (wait != platform::kWaitTimeout) {
      CORE_TRACE(kTraceWarning, "Unknown wait termination on capture side");
      error = true;
      break;
    }
    for (;;) {
      CriticalSectionScoped lock(_critSect.get());
      platform::DMO_OUTPUT_DATA_BUFFER dmoBuffer = {};
      dmoBuffer.pBuffer = _mediaBuffer;
      // The call below gets a reference of its own, which is dropped right after it;
      // |_mediaBuffer| keeps the one that belongs to the class.
      dmoBuffer.pBuffer->AddRef();
      uint32_t dwStatus = 0;
      HRESULT hr = _dmo->ProcessOutput(0, 1, &dmoBuffer, &dwStatus);
      SafeRelease(&dmoBuffer.pBuffer);
      // The flag for more data is in the status of the buffer entry, not in the one returned for
      // the whole call.
      dwStatus = dmoBuffer.dwStatus;
      uint8_t* data = nullptr;
      uint32_t dwLength = 0;
      if (!Failed(hr))
        hr = _mediaBuffer->GetBufferAndLength(&data, &dwLength);
      if (!Failed(hr) && dwLength > 0 && _ptrAudioBuffer) {
        // A length of 320 bytes gives 160 frames. A call that produced nothing leaves the length
        // at 0 and is skipped by the test above.
        _ptrAudioBuffer->SetRecordedBlock(data, dwLength / _recAudioFrameSize);
        // The echo has been removed already, so the delays and the drift, which a later echo
        // canceller would need, are passed as 0.
        _ptrAudioBuffer->SetDelaysAndDrift(0, 0, 0);
        _critSect->Leave();
        _ptrAudioBuffer->DeliverRecordedBlock();
        _critSect->Enter();
      }
      // The same buffer serves the next round; with its length back at 0, the object writes from
      // the start again.
      if (!Failed(hr))
        hr = _mediaBuffer->SetLength(0);
      if (Failed(hr)) {
        _TraceCOMError(hr);
        keepRecording = false;
        error = true;
        break;
      }
      // The incomplete flag says that more output is waiting, so the loop asks again at once
      // instead of after 5 ms.
      if (!(dwStatus & platform::DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE))
        break;
    }
  }

  RevertMmcss(&_hMmTask);
  if (error) {
    _recError = 1;
    Trace::Add(kTraceError, kTraceUtility, _id,
               "kRecordingError message posted: capturing thread has ended "
               "prematurely");
    _captureNeedsRestart = true;
    _restarter->Request(StreamRestarter::kCapture);
  } else {
    CORE_TRACE(kTraceDebugInfo, "Capturing thread is now terminated properly");
  }
  platform::ComUninitialize();
  _hCaptureDone.Set();
}

}  // namespace morva
