#include "morva/audio_device/audiodevicewindowswave.h"

#include <cstring>
#include <string>

#include "morva/audio_device/audiodevicebuffer.h"
#include "morva/system/trace.h"
#include "platform/mmtime.h"

#define WAVE_TRACE(level, ...) \
  Trace::Add(level, kTraceAudioDevice, _id, __VA_ARGS__)
#define WAVE_UTIL_TRACE(level, ...) \
  Trace::Add(level, kTraceUtility, _id, __VA_ARGS__)

namespace morva {

using namespace platform;  // NOLINT: the wave calls read as the platform's

namespace {

const char kWaveSeparator[] =
    "===============================================================";

WaveFormat WavePcm48(uint16_t channels) {
  WaveFormat f;
  f.formatTag = kWaveFormatPcm;
  f.channels = channels;
  f.samplesPerSec = 48000;
  f.avgBytesPerSec = channels * 96000u;
  f.blockAlign = static_cast<uint16_t>(channels * 2);
  f.bitsPerSample = 16;
  f.extraSize = 0;
  return f;
}

// Bounded copy of |text| into a 128-byte name buffer.
void WaveCopyName(const std::string& text, char* out) {
  const size_t n = std::min<size_t>(text.size(), kAdmMaxDeviceNameSize - 1);
  memcpy(out, text.data(), n);
  out[n] = '\0';
}

}  // namespace

AudioDeviceWindowsWave::AudioDeviceWindowsWave(const int32_t id)
    : _lock(CriticalSectionWrapper::CreateCriticalSection()),
      _timerEvent(EventWrapper::Create()),
      _recStartedEvent(EventWrapper::Create()),
      _playStartedEvent(EventWrapper::Create()),
      _id(id),
      _mixerManager(id) {
  WAVE_TRACE(kTraceMemory, "%s created",
             "morva::AudioDeviceWindowsWave::AudioDeviceWindowsWave");
  _perfFrequency = QueryPerformanceFrequency();
  memset(_recBuffers, 0, sizeof(_recBuffers));
  memset(_playBuffers, 0, sizeof(_playBuffers));
}

AudioDeviceWindowsWave::~AudioDeviceWindowsWave() {
  WAVE_TRACE(kTraceMemory, "%s destroyed",
             "morva::AudioDeviceWindowsWave::~AudioDeviceWindowsWave");
  Terminate();
  StopPlayout();
  StopRecording();
}

void AudioDeviceWindowsWave::AttachAudioBuffer(AudioDeviceBuffer* audioBuffer) {
  CriticalSectionScoped lock(_lock.get());
  _audioBuffer = audioBuffer;
  _audioBuffer->SetRecordingSampleRate(kSampleRate);
  _audioBuffer->SetPlayoutSampleRate(kSampleRate);
  _audioBuffer->SetRecordingChannels(1);
  _audioBuffer->SetPlayoutChannels(2);
}

int32_t AudioDeviceWindowsWave::GetAudioLayer(AudioLayer* audioLayer) const {
  *audioLayer = kWindowsWaveAudio;
  return 0;
}

// The audio thread and the volume threads are not part of this device yet:
// Init prepares the clocks and flags and dumps the mixers.
int32_t AudioDeviceWindowsWave::Init() {
  CriticalSectionScoped lock(_lock.get());
  if (_initialized)
    return 0;
  _playWarning = 0;
  _playError = 0;
  _recWarning = 0;
  _recError = 0;
  _mixerManager.EnumerateAll();
  _initialized = true;
  return 0;
}

int32_t AudioDeviceWindowsWave::Terminate() {
  if (!_initialized)
    return 0;
  CriticalSectionScoped lock(_lock.get());
  _mixerManager.Close();
  _initialized = false;
  _outputDeviceSelected = false;
  _inputDeviceSelected = false;
  return 0;
}

bool AudioDeviceWindowsWave::Initialized() const { return _initialized; }

int16_t AudioDeviceWindowsWave::PlayoutDeviceCount() {
  return static_cast<int16_t>(waveOutGetNumDevs());
}

int16_t AudioDeviceWindowsWave::RecordingDeviceCount() {
  return static_cast<int16_t>(waveInGetNumDevs());
}

int32_t AudioDeviceWindowsWave::PlayoutDeviceName(uint16_t index,
                                                  char name[kAdmMaxDeviceNameSize],
                                                  char guid[kAdmMaxGuidSize]) {
  return DeviceName(true, index, name, guid);
}

int32_t AudioDeviceWindowsWave::RecordingDeviceName(
    uint16_t index, char name[kAdmMaxDeviceNameSize],
    char guid[kAdmMaxGuidSize]) {
  return DeviceName(false, index, name, guid);
}

int32_t AudioDeviceWindowsWave::DeviceName(bool output, uint16_t index,
                                           char* name, char* guid) {
  if (index == 0xFFFF)
    index = 0;
  const uint32_t count = output ? waveOutGetNumDevs() : waveInGetNumDevs();
  if (count == 0 || index > count - 1 || name == nullptr)
    return -1;
  memset(name, 0, kAdmMaxDeviceNameSize);
  if (guid != nullptr)
    memset(guid, 0, kAdmMaxGuidSize);
  WaveCaps caps;
  const MmResult res =
      output ? waveOutGetDevCaps(index, &caps) : waveInGetDevCaps(index, &caps);
  if (res != kMmOk) {
    WAVE_TRACE(kTraceWarning, output ? "waveOutGetDevCapsW() failed (err=%d)"
                                     : "waveInGetDevCapsW() failed (err=%d)",
               res);
    return -1;
  }
  WaveCopyName(caps.productName, name);
  if (guid == nullptr)
    return 0;
  auto message = output ? waveOutMessage : waveInMessage;
  uint32_t size = 0;
  MmResult mres = message(index, kDrvQueryFunctionInstanceIdSize,
                          reinterpret_cast<uintptr_t>(&size), 0);
  if (mres != kMmOk) {
    WAVE_TRACE(kTraceDebugInfo,
               output ? "waveOutMessage(DRV_QUERYFUNCTIONINSTANCEIDSIZE) "
                        "failed (err=%d)"
                      : "waveInMessage(DRV_QUERYFUNCTIONINSTANCEIDSIZE) "
                        "failed (err=%d)",
               mres);
    TraceWaveError(mres);
    WaveCopyName(caps.productName, guid);
    return 0;
  }
  // The driver's size is outside input: bounded before it sizes anything.
  std::string id(std::min<uint32_t>(size, 4096), '\0');
  mres = id.empty() ? kMmInvalidParam
                    : message(index, kDrvQueryFunctionInstanceId,
                              reinterpret_cast<uintptr_t>(id.data()),
                              id.size());
  if (mres != kMmOk) {
    WAVE_TRACE(kTraceDebugInfo,
               output ? "waveOutMessage(DRV_QUERYFUNCTIONINSTANCEID) failed "
                        "(err=%d)"
                      : "waveInMessage(DRV_QUERYFUNCTIONINSTANCEID) failed "
                        "(err=%d)",
               mres);
    TraceWaveError(mres);
    WaveCopyName(caps.productName, guid);
    return 0;
  }
  WaveCopyName(std::string(id.c_str()), guid);
  return 0;
}

int32_t AudioDeviceWindowsWave::SetPlayoutDevice(uint16_t index) {
  if (_playIsInitialized)
    return -1;
  const uint32_t count = waveOutGetNumDevs();
  WAVE_TRACE(kTraceDebugInfo,
             "number of availiable waveform-audio output devices is %u", count);
  if (index >= count) {
    WAVE_TRACE(kTraceError, "device index is out of range [0,%u]",
               count - 1);
    return -1;
  }
  _outputByIndex = true;
  _outputDeviceIndex = index;
  _outputDeviceSelected = true;
  return 0;
}

int32_t AudioDeviceWindowsWave::SetPlayoutDevice(DefaultDeviceRole device) {
  if (_playIsInitialized)
    return -1;
  _outputDeviceType = device;
  _outputByIndex = false;
  _outputDeviceSelected = true;
  return 0;
}

int32_t AudioDeviceWindowsWave::SetRecordingDevice(uint16_t index) {
  if (_recIsInitialized)
    return -1;
  const uint32_t count = waveInGetNumDevs();
  WAVE_TRACE(kTraceDebugInfo,
             "number of availiable waveform-audio input devices is %u", count);
  if (index >= count) {
    WAVE_TRACE(kTraceError, "device index is out of range [0,%u]",
               count - 1);
    return -1;
  }
  _inputByIndex = true;
  _inputDeviceIndex = index;
  _inputDeviceSelected = true;
  return 0;
}

int32_t AudioDeviceWindowsWave::SetRecordingDevice(DefaultDeviceRole device) {
  if (_recIsInitialized)
    return -1;
  _inputDeviceType = device;
  _inputByIndex = false;
  _inputDeviceSelected = true;
  return 0;
}

// --- Speaker and microphone -----------------------------------------------

int32_t AudioDeviceWindowsWave::InitSpeaker() {
  CriticalSectionScoped lock(_lock.get());
  if (_playing)
    return -1;
  if (_mixerManager.EnumerateSpeakers() == -1)
    return -1;
  const int32_t res = _outputByIndex
                          ? _mixerManager.OpenSpeaker(_outputDeviceIndex)
                          : _mixerManager.OpenSpeaker(_outputDeviceType);
  return res == -1 ? -1 : 0;
}

int32_t AudioDeviceWindowsWave::InitMicrophone() {
  CriticalSectionScoped lock(_lock.get());
  if (_recording)
    return -1;
  if (_mixerManager.EnumerateMicrophones() == -1)
    return -1;
  const int32_t res = _inputByIndex
                          ? _mixerManager.OpenMicrophone(_inputDeviceIndex)
                          : _mixerManager.OpenMicrophone(_inputDeviceType);
  if (res == -1)
    return -1;
  uint32_t maxVol = 0;
  if (_mixerManager.MaxMicrophoneVolume(maxVol) == -1) {
    WAVE_TRACE(kTraceWarning, "  unable to retrieve max microphone volume");
    maxVol = 0;
  }
  _maxMicVolume = maxVol;
  uint32_t minVol = 0;
  if (_mixerManager.MinMicrophoneVolume(minVol) == -1) {
    WAVE_TRACE(kTraceWarning, "  unable to retrieve min microphone volume");
    minVol = 0;
  }
  _minMicVolume = minVol;
  return 0;
}

bool AudioDeviceWindowsWave::SpeakerIsInitialized() const {
  return _mixerManager.SpeakerIsInitialized();
}

bool AudioDeviceWindowsWave::MicrophoneIsInitialized() const {
  return _mixerManager.MicrophoneIsInitialized();
}

int32_t AudioDeviceWindowsWave::SpeakerIsAvailable(bool* available) {
  *available = InitSpeaker() != -1;
  if (*available)
    _mixerManager.CloseSpeaker();
  return 0;
}

int32_t AudioDeviceWindowsWave::MicrophoneIsAvailable(bool* available) {
  *available = InitMicrophone() != -1;
  if (*available)
    _mixerManager.CloseMicrophone();
  return 0;
}

// Opens the side, asks the mixer and closes the side again.
#define WAVE_AVAILABILITY(Method, Init, CloseSide)   \
  int32_t AudioDeviceWindowsWave::Method(bool* available) { \
    bool isAvailable = false;                              \
    if (Init() == -1) {                                    \
      *available = false;                                  \
      return 0;                                            \
    }                                                      \
    _mixerManager.Method(isAvailable);                     \
    *available = isAvailable;                              \
    _mixerManager.CloseSide();                             \
    return 0;                                              \
  }
WAVE_AVAILABILITY(SpeakerVolumeIsAvailable, InitSpeaker, CloseSpeaker)
WAVE_AVAILABILITY(SpeakerMuteIsAvailable, InitSpeaker, CloseSpeaker)
WAVE_AVAILABILITY(MicrophoneVolumeIsAvailable, InitMicrophone, CloseMicrophone)
WAVE_AVAILABILITY(MicrophoneMuteIsAvailable, InitMicrophone, CloseMicrophone)
WAVE_AVAILABILITY(MicrophoneBoostIsAvailable, InitMicrophone, CloseMicrophone)
#undef WAVE_AVAILABILITY

int32_t AudioDeviceWindowsWave::SetSpeakerVolume(uint32_t volume) {
  return _mixerManager.SetSpeakerVolume(volume);
}
int32_t AudioDeviceWindowsWave::SpeakerVolume(uint32_t* volume) const {
  return _mixerManager.SpeakerVolume(*volume);
}
int32_t AudioDeviceWindowsWave::MaxSpeakerVolume(uint32_t* maxVolume) const {
  return _mixerManager.MaxSpeakerVolume(*maxVolume);
}
int32_t AudioDeviceWindowsWave::MinSpeakerVolume(uint32_t* minVolume) const {
  return _mixerManager.MinSpeakerVolume(*minVolume);
}
int32_t AudioDeviceWindowsWave::SpeakerVolumeStepSize(uint16_t* stepSize) const {
  return _mixerManager.SpeakerVolumeStepSize(*stepSize);
}
int32_t AudioDeviceWindowsWave::SetSpeakerMute(bool enable) {
  return _mixerManager.SetSpeakerMute(enable);
}
int32_t AudioDeviceWindowsWave::SpeakerMute(bool* enabled) const {
  return _mixerManager.SpeakerMute(*enabled);
}
int32_t AudioDeviceWindowsWave::SetMicrophoneMute(bool enable) {
  return _mixerManager.SetMicrophoneMute(enable);
}
int32_t AudioDeviceWindowsWave::MicrophoneMute(bool* enabled) const {
  return _mixerManager.MicrophoneMute(*enabled);
}
int32_t AudioDeviceWindowsWave::SetMicrophoneBoost(bool enable) {
  return _mixerManager.SetMicrophoneBoost(enable);
}
int32_t AudioDeviceWindowsWave::MicrophoneBoost(bool* enabled) const {
  return _mixerManager.MicrophoneBoost(*enabled);
}
int32_t AudioDeviceWindowsWave::SetMicrophoneVolume(uint32_t volume) {
  return _mixerManager.SetMicrophoneVolume(volume);
}
int32_t AudioDeviceWindowsWave::MicrophoneVolumeStepSize(
    uint16_t* stepSize) const {
  return _mixerManager.MicrophoneVolumeStepSize(*stepSize);
}

int32_t AudioDeviceWindowsWave::MicrophoneVolume(uint32_t* volume) const {
  uint32_t level = 0;
  if (_mixerManager.MicrophoneVolume(level) == -1) {
    WAVE_TRACE(kTraceWarning, "failed to retrive current microphone level");
    return -1;
  }
  *volume = level;
  return 0;
}

int32_t AudioDeviceWindowsWave::MaxMicrophoneVolume(uint32_t* maxVolume) const {
  // Read from the mixer by InitMicrophone.
  if (_maxMicVolume == 0)
    return -1;
  *maxVolume = _maxMicVolume;
  return 0;
}

int32_t AudioDeviceWindowsWave::MinMicrophoneVolume(uint32_t* minVolume) const {
  *minVolume = _minMicVolume;
  return 0;
}

// --- Wave-out volume ------------------------------------------------------

namespace {

// Checks the volume capability bits of |device|; -1 when there is no
// volume control at all.
template <typename TraceFn>
int32_t WaveVolumeCheck(uintptr_t device, TraceFn trace) {
  WaveCaps caps;
  const MmResult res = waveOutGetDevCaps(device, &caps);
  if (res != kMmOk) {
    trace(kTraceWarning, "waveOutGetDevCaps() failed (err=%d)", res);
    caps.support = 0;
  }
  if ((caps.support & kWaveCapsVolume) == 0) {
    trace(kTraceError, "device does not support volume control using the Wave API", 0);
    return -1;
  }
  if ((caps.support & kWaveCapsLrVolume) == 0)
    trace(kTraceWarning, "device does not support volume control on both channels", 0);
  return 0;
}

}  // namespace

int32_t AudioDeviceWindowsWave::SetWaveOutVolume(uint16_t volumeLeft,
                                                 uint16_t volumeRight) {
  CriticalSectionScoped lock(_lock.get());
  uintptr_t device = _hWaveOut;
  if (_hWaveOut == 0) {
    WAVE_TRACE(kTraceWarning, "no open playout device exists => using default");
    device = 0;
  }
  auto trace = [this](TraceLevel level, const char* text, MmResult code) {
    WAVE_TRACE(level, text, code);
  };
  if (WaveVolumeCheck(device, trace) == -1)
    return -1;
  const uint32_t value = volumeLeft | (static_cast<uint32_t>(volumeRight) << 16);
  const MmResult res = waveOutSetVolume(device, value);
  if (res != kMmOk) {
    WAVE_TRACE(kTraceError, "waveOutSetVolume() failed (err=%d)", res);
    TraceWaveError(res);
    return -1;
  }
  return 0;
}

int32_t AudioDeviceWindowsWave::WaveOutVolume(uint16_t* volumeLeft,
                                              uint16_t* volumeRight) const {
  CriticalSectionScoped lock(_lock.get());
  uintptr_t device = _hWaveOut;
  if (_hWaveOut == 0) {
    WAVE_TRACE(kTraceWarning, "no open playout device exists => using default");
    device = 0;
  }
  auto trace = [this](TraceLevel level, const char* text, MmResult code) {
    WAVE_TRACE(level, text, code);
  };
  if (WaveVolumeCheck(device, trace) == -1)
    return -1;
  uint32_t value = 0;
  const MmResult res = waveOutGetVolume(device, &value);
  if (res != kMmOk) {
    WAVE_TRACE(kTraceError, "waveOutGetVolume() failed (err=%d)", res);
    TraceWaveError(res);
    return -1;
  }
  *volumeLeft = static_cast<uint16_t>(value & 0xFFFF);
  *volumeRight = static_cast<uint16_t>(value >> 16);
  return 0;
}

// --- Stereo, AGC, playout buffer, delays, flags ----------------------------

int32_t AudioDeviceWindowsWave::StereoPlayoutIsAvailable(bool* available) {
  *available = true;
  return 0;
}
int32_t AudioDeviceWindowsWave::SetStereoPlayout(bool enable) {
  _playChannels = enable ? 2 : 1;
  return 0;
}
int32_t AudioDeviceWindowsWave::StereoPlayout(bool* enabled) const {
  *enabled = _playChannels == 2;
  return 0;
}
int32_t AudioDeviceWindowsWave::StereoRecordingIsAvailable(bool* available) {
  *available = true;
  return 0;
}
int32_t AudioDeviceWindowsWave::SetStereoRecording(bool enable) {
  _recChannels = enable ? 2 : 1;
  return 0;
}
int32_t AudioDeviceWindowsWave::StereoRecording(bool* enabled) const {
  *enabled = _recChannels == 2;
  return 0;
}

int32_t AudioDeviceWindowsWave::SetAGC(bool enable) {
  _agcEnabled = enable;
  return 0;
}
bool AudioDeviceWindowsWave::AGC() const { return _agcEnabled; }

int32_t AudioDeviceWindowsWave::SetPlayoutBuffer(const PlayoutBufferType type,
                                                 uint16_t sizeMS) {
  CriticalSectionScoped lock(_lock.get());
  _playBufType = type;
  if (type == kFixedPlayoutBuffer)
    _fixedPlayBufDelay = sizeMS;
  return 0;
}

int32_t AudioDeviceWindowsWave::PlayoutBuffer(PlayoutBufferType* type,
                                              uint16_t* sizeMS) const {
  CriticalSectionScoped lock(_lock.get());
  *type = _playBufType;
  *sizeMS = _playBufType == kAdaptivePlayoutBuffer ? _playBufDelay
                                                  : _fixedPlayBufDelay;
  return 0;
}

int32_t AudioDeviceWindowsWave::PlayoutDelay(uint16_t* delayMS) const {
  CriticalSectionScoped lock(_lock.get());
  *delayMS = static_cast<uint16_t>(_playDelayMs);
  return 0;
}

int32_t AudioDeviceWindowsWave::RecordingDelay(uint16_t* delayMS) const {
  CriticalSectionScoped lock(_lock.get());
  *delayMS = static_cast<uint16_t>(_recDelayMs);
  return 0;
}

int32_t AudioDeviceWindowsWave::CPULoad(uint16_t* load) const {
  *load = static_cast<uint16_t>(100 * _cpuLoad);
  return 0;
}

bool AudioDeviceWindowsWave::PlayoutWarning() const { return _playWarning > 0; }
bool AudioDeviceWindowsWave::PlayoutError() const { return _playError > 0; }
bool AudioDeviceWindowsWave::RecordingWarning() const { return _recWarning > 0; }
bool AudioDeviceWindowsWave::RecordingError() const { return _recError > 0; }
void AudioDeviceWindowsWave::ClearPlayoutWarning() { _playWarning = 0; }
void AudioDeviceWindowsWave::ClearPlayoutError() { _playError = 0; }
void AudioDeviceWindowsWave::ClearRecordingWarning() { _recWarning = 0; }
void AudioDeviceWindowsWave::ClearRecordingError() { _recError = 0; }

// --- Streams ----------------------------------------------------------------

void AudioDeviceWindowsWave::TraceWaveError(MmResult error) const {
  WAVE_TRACE(kTraceDebugInfo, "Error details: %s", MmErrorText(error).c_str());
}

void AudioDeviceWindowsWave::TraceDevices(bool output) {
  const uint32_t count = output ? waveOutGetNumDevs() : waveInGetNumDevs();
  WAVE_TRACE(kTraceDebugInfo, "%s", kWaveSeparator);
  WAVE_TRACE(kTraceDebugInfo, output ? "#output devices: %u" : "#input devices: %u",
             count);
  for (uint32_t i = 0; i < count; ++i) {
    WaveCaps caps;
    const MmResult res =
        output ? waveOutGetDevCaps(i, &caps) : waveInGetDevCaps(i, &caps);
    if (res != kMmOk) {
      WAVE_TRACE(kTraceWarning, output ? "waveOutGetDevCaps() failed (err=%d)"
                                       : "waveInGetDevCaps() failed (err=%d)",
                 res);
      continue;
    }
    WAVE_TRACE(kTraceDebugInfo, "%s", kWaveSeparator);
    WAVE_TRACE(kTraceDebugInfo, "Device ID %u:", i);
    WAVE_TRACE(kTraceDebugInfo, "manufacturer ID      : %u", caps.manufacturerId);
    WAVE_TRACE(kTraceDebugInfo, "product ID           : %u", caps.productId);
    WAVE_TRACE(kTraceDebugInfo, "version of driver    : %u.%u",
               (caps.driverVersion >> 8) & 0xFF, caps.driverVersion & 0xFF);
    WAVE_TRACE(kTraceDebugInfo, "product name         : %s",
               caps.productName.substr(0, 127).c_str());
    WAVE_TRACE(kTraceDebugInfo, "dwFormats            : 0x%x", caps.formats);
    if (caps.formats & kWaveFormat48Stereo16)
      WAVE_TRACE(kTraceDebugInfo, "  48kHz,stereo,16bit : SUPPORTED");
    else
      WAVE_TRACE(kTraceWarning, " 48kHz,stereo,16bit  : *NOT* SUPPORTED");
    if (caps.formats & kWaveFormat48Mono16)
      WAVE_TRACE(kTraceDebugInfo, "  48kHz,mono,16bit   : SUPPORTED");
    else
      WAVE_TRACE(kTraceWarning, " 48kHz,mono,16bit    : *NOT* SUPPORTED");
    WAVE_TRACE(kTraceDebugInfo, "wChannels            : %u", caps.channels);
    if (output) {
      static const char* const kNames[] = {"(PITCH)",  "(PLAYBACKRATE)",
                                           "(VOLUME)", "(LRVOLUME)",
                                           "(SYNC)",   "(SAMPLEACCURATE)"};
      char head[64];
      snprintf(head, sizeof(head), "support flags        : 0x%x ", caps.support);
      std::string line = head;
      for (int b = 0; b < 6; ++b)
        if (caps.support & (1u << b))
          line += kNames[b];
      line.resize(std::min<size_t>(line.size(), 127));
      WAVE_TRACE(kTraceDebugInfo, "%s", line.c_str());
    }
  }
}

MmResult AudioDeviceWindowsWave::OpenStream(bool output,
                                            const WaveFormat& format,
                                            WaveHandle* handle) {
  auto open = output ? waveOutOpen : waveInOpen;
  const bool byIndex = output ? _outputByIndex : _inputByIndex;
  const DefaultDeviceRole role = output ? _outputDeviceType : _inputDeviceType;
  MmResult res;
  if (byIndex) {
    const uint16_t index = output ? _outputDeviceIndex : _inputDeviceIndex;
    res = open(nullptr, index, format, kWaveFormatQuery);
    if (res == kMmOk) {
      res = open(handle, index, format, 0);
      WAVE_TRACE(kTraceDebugInfo,
                 output ? "opening output device corresponding to device ID %u"
                        : "opening input device corresponding to device ID %u",
                 index);
    }
  } else if (role == kDefaultCommunicationDevice) {
    res = open(nullptr, kWaveMapper, format,
               kWaveMappedDefaultComm | kWaveFormatQuery);
    if (res == kMmOk) {
      res = open(handle, kWaveMapper, format, kWaveMappedDefaultComm);
      WAVE_TRACE(kTraceDebugInfo, "opening default communication device");
    } else {
      res = open(handle, kWaveMapper, format, 0);
      WAVE_TRACE(kTraceDebugInfo,
                 "unable to open default communication device => using "
                 "default instead");
    }
  } else {
    res = open(nullptr, kWaveMapper, format, kWaveFormatQuery);
    if (res == kMmOk) {
      res = open(handle, kWaveMapper, format, 0);
      WAVE_TRACE(kTraceDebugInfo, output ? "opening default output device"
                                         : "opening default input device");
    }
  }
  return res;
}

void AudioDeviceWindowsWave::TraceOpenedDevice(bool output, WaveHandle handle) {
  WaveCaps caps;
  caps.productName.clear();
  MmResult res =
      output ? waveOutGetDevCaps(handle, &caps) : waveInGetDevCaps(handle, &caps);
  if (res != kMmOk)
    WAVE_TRACE(kTraceWarning, output ? "waveOutGetDevCaps() failed (err=%d)"
                                     : "waveInGetDevCaps() failed (err=%d)",
               res);
  uint32_t deviceId = 0;
  res = output ? waveOutGetID(handle, &deviceId) : waveInGetID(handle, &deviceId);
  if (res != kMmOk)
    WAVE_TRACE(kTraceWarning, output ? "waveOutGetID() failed (err=%d)"
                                     : "waveInGetID() failed (err=%d)",
               res);
  WAVE_TRACE(kTraceDebugInfo, "utilized device ID : %u", deviceId);
  WAVE_TRACE(kTraceDebugInfo, "product name       : %s",
             caps.productName.substr(0, 127).c_str());
}

int32_t AudioDeviceWindowsWave::InitPlayout() {
  CriticalSectionScoped lock(_lock.get());
  if (_playing || !_outputDeviceSelected)
    return -1;
  if (_playIsInitialized)
    return 0;
  if (InitSpeaker() == -1)
    WAVE_TRACE(kTraceWarning, "InitSpeaker() failed");
  TraceDevices(true);
  if (_hWaveOut != 0) {
    const MmResult res = waveOutClose(_hWaveOut);
    if (res != kMmOk)
      WAVE_TRACE(kTraceWarning, "waveOutClose() failed (err=%d)", res);
    _hWaveOut = 0;
  }
  const WaveFormat format = WavePcm48(_playChannels);
  WaveHandle hWaveOut = 0;
  const MmResult res = OpenStream(true, format, &hWaveOut);
  if (res != kMmOk) {
    WAVE_TRACE(kTraceError, "waveOutOpen() failed (err=%d)", res);
    TraceWaveError(res);
    return -1;
  }
  TraceOpenedDevice(true, hWaveOut);
  _formatOut = format;
  _hWaveOut = hWaveOut;
  for (uint32_t i = 0; i < kBuffers; ++i) {
    WaveHeader& h = _headersOut[i];
    h = WaveHeader();
    h.data = _playBuffers[i];
    h.bufferLength = _playChannels * 960u;
    memset(_playBuffers[i], 0, kBufferBytes);
    const MmResult pres = waveOutPrepareHeader(_hWaveOut, &h);
    if (pres != kMmOk)
      WAVE_TRACE(kTraceWarning, "waveOutPrepareHeader(%d) failed (err=%d)", i,
                 pres);
    if (h.flags != kWhdrPrepared)
      WAVE_TRACE(kTraceWarning,
                 "waveOutPrepareHeader(%d) failed (dwFlags != WHDR_PREPARED)",
                 i);
  }
  _playIsInitialized = true;
  _playCheckPeriod = 10;
  _playBufIndex = 0;
  _playBufDelay = 80;
  _minPlayBufDelay = 25;
  _minPlayBufDelayCap = 65;
  _introPhase = 1;
  _playTicks = 1700;
  _emptyCount = 0;
  _useHeader = 0;
  _writtenSamples = 0;
  _writtenSamplesOld = 0;
  _playedSamplesOld = 0;
  _playDelayMs = 0;
  _recDelayMs = 0;
  WAVE_UTIL_TRACE(kTraceDebugInfo,
                  "initial playout status: _playBufDelay=%d, _minPlayBufDelay=%d",
                  _playBufDelay, _minPlayBufDelay);
  return 0;
}

int32_t AudioDeviceWindowsWave::InitRecording() {
  CriticalSectionScoped lock(_lock.get());
  if (_recording || !_inputDeviceSelected)
    return -1;
  if (_recIsInitialized)
    return 0;
  _cbTimeAcc = 0;
  _cpuLoad = 0;
  if (InitMicrophone() == -1)
    WAVE_TRACE(kTraceWarning, "InitMicrophone() failed");
  TraceDevices(false);
  if (_hWaveIn != 0) {
    const MmResult res = waveInClose(_hWaveIn);
    if (res != kMmOk)
      WAVE_TRACE(kTraceWarning, "waveInClose() failed (err=%d)", res);
    _hWaveIn = 0;
  }
  const WaveFormat format = WavePcm48(_recChannels);
  WaveHandle hWaveIn = 0;
  const MmResult res = OpenStream(false, format, &hWaveIn);
  if (res != kMmOk) {
    WAVE_TRACE(kTraceError, "waveInOpen() failed (err=%d)", res);
    TraceWaveError(res);
    return -1;
  }
  TraceOpenedDevice(false, hWaveIn);
  _formatIn = format;
  _hWaveIn = hWaveIn;
  _recBufIndex = 0;
  _recQueuedCount = 0;
  _recIsInitialized = true;
  return 0;
}

int32_t AudioDeviceWindowsWave::PlayoutIsAvailable(bool* available) {
  const bool ok = InitPlayout() != -1;
  StopPlayout();
  *available = ok;
  return 0;
}

int32_t AudioDeviceWindowsWave::RecordingIsAvailable(bool* available) {
  const bool ok = InitRecording() != -1;
  StopRecording();
  *available = ok;
  return 0;
}

bool AudioDeviceWindowsWave::PlayoutIsInitialized() const {
  return _playIsInitialized;
}
bool AudioDeviceWindowsWave::RecordingIsInitialized() const {
  return _recIsInitialized;
}
bool AudioDeviceWindowsWave::Playing() const { return _playing; }
bool AudioDeviceWindowsWave::Recording() const { return _recording; }

// The audio thread primes the stream, sets the flag and the event.
int32_t AudioDeviceWindowsWave::StartRecording() {
  if (!_recIsInitialized)
    return -1;
  if (_recording)
    return 0;
  _startRec = true;
  if (_recStartedEvent->Wait(kStartWaitMs) != kEventSignaled) {
    _startRec = false;
    StopRecording();
    WAVE_TRACE(kTraceError, "failed to activate recording");
    return -1;
  }
  if (_recording)
    return 0;
  WAVE_TRACE(kTraceError, "failed to activate recording");
  return -1;
}

int32_t AudioDeviceWindowsWave::StartPlayout() {
  if (!_playIsInitialized)
    return -1;
  if (_playing)
    return 0;
  _startPlay = true;
  if (_playStartedEvent->Wait(kStartWaitMs) != kEventSignaled) {
    _startPlay = false;
    StopPlayout();
    WAVE_TRACE(kTraceError, "failed to activate playout");
    return -1;
  }
  if (_playing)
    return 0;
  WAVE_TRACE(kTraceError, "failed to activate playing");
  return -1;
}

int32_t AudioDeviceWindowsWave::StopRecording() {
  CriticalSectionScoped lock(_lock.get());
  if (!_recIsInitialized)
    return 0;
  if (_hWaveIn == 0)
    return -1;
  const bool wasRecording = _recording;
  _recIsInitialized = false;
  _recording = false;
  MmResult res = waveInStop(_hWaveIn);
  if (res != kMmOk) {
    WAVE_TRACE(kTraceWarning, "waveInStop() failed (err=%d)", res);
    TraceWaveError(res);
  }
  res = waveInReset(_hWaveIn);
  if (res != kMmOk) {
    WAVE_TRACE(kTraceWarning, "waveInReset() failed (err=%d)", res);
    TraceWaveError(res);
  }
  if (wasRecording) {
    WAVE_TRACE(kTraceDebugInfo, "waveInUnprepareHeader() will be performed");
    for (uint32_t i = 0; i < kBuffers; ++i) {
      res = waveInUnprepareHeader(_hWaveIn, &_headersIn[i]);
      if (res != kMmOk) {
        WAVE_TRACE(kTraceWarning, "waveInUnprepareHeader() failed (err=%d)", res);
        TraceWaveError(res);
      }
    }
  }
  res = waveInClose(_hWaveIn);
  if (res != kMmOk) {
    WAVE_TRACE(kTraceWarning, "waveInClose() failed (err=%d)", res);
    TraceWaveError(res);
  }
  _hWaveIn = 0;
  WAVE_TRACE(kTraceDebugInfo, "_hWaveIn is now set to NULL");
  return 0;
}

int32_t AudioDeviceWindowsWave::StopPlayout() {
  CriticalSectionScoped lock(_lock.get());
  if (!_playIsInitialized)
    return 0;
  if (_hWaveOut == 0)
    return -1;
  _playIsInitialized = false;
  _playing = false;
  _playDelayMs = 0;
  _recDelayMs = 0;
  MmResult res = waveOutReset(_hWaveOut);
  if (res != kMmOk) {
    WAVE_TRACE(kTraceWarning, "waveOutReset() failed (err=%d)", res);
    TraceWaveError(res);
  }
  for (uint32_t i = 0; i < kBuffers; ++i) {
    res = waveOutUnprepareHeader(_hWaveOut, &_headersOut[i]);
    if (res != kMmOk) {
      WAVE_TRACE(kTraceWarning, "waveOutUnprepareHeader() failed (err=%d)", res);
      TraceWaveError(res);
    }
  }
  res = waveOutClose(_hWaveOut);
  if (res != kMmOk) {
    WAVE_TRACE(kTraceWarning, "waveOutClose() failed (err=%d)", res);
    TraceWaveError(res);
  }
  _hWaveOut = 0;
  WAVE_TRACE(kTraceDebugInfo, "_hWaveOut is now set to NULL");
  return 0;
}

}  // namespace morva
