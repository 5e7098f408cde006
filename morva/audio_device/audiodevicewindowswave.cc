/*
 * Plays and records 48 kHz, 16-bit PCM through the wave API in 10 ms blocks. Init starts a
 * timer-driven audio thread and two volume threads; the caller then selects a device, opens a
 * stream with InitPlayout or InitRecording and starts it, after which the audio thread moves the
 * blocks. When due, that thread tops up the playout queue from the attached audio buffer and
 * drains filled record buffers into it, measuring how much audio waits on each side. One lock
 * guards the stream handles and counters; it is released while audio is requested or delivered, so
 * the stream state is checked again afterwards. Terminate ends the threads but leaves open streams
 * to StopPlayout and StopRecording, the order the destructor uses.
 */
#include "morva/audio_device/audiodevicewindowswave.h"

#include <chrono>
#include <cstring>
#include <string>

#include "morva/audio_device/audiodevicebuffer.h"
#include "morva/system/trace.h"
#include "platform/mmtime.h"

// Both trace macros read _id from the enclosing scope, so they work only inside member functions
// or lambdas that capture this.
#define WAVE_TRACE(level, ...) \
  Trace::Add(level, kTraceAudioDevice, _id, __VA_ARGS__)
#define WAVE_UTIL_TRACE(level, ...) \
  Trace::Add(level, kTraceUtility, _id, __VA_ARGS__)

namespace morva {

using namespace platform;  // NOLINT: the wave calls read as the platform's

namespace {

const char kWaveSeparator[] =
    "===============================================================";

// The derived fields have to agree with each other or the driver may reject the format. Two
// channels give a blockAlign of 4 bytes and 48000 * 4 = 192000 bytes per second, which is channels
// * 96000.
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
  // Longer names are cut to leave room for the terminator. The buffer behind out must hold
  // kAdmMaxDeviceNameSize bytes, whatever the length of the text.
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
      _volumeGetterStopEvent(EventWrapper::Create()),
      _setMicVolumeEvent(EventWrapper::Create()),
      _id(id),
      _mixerManager(id) {
  WAVE_TRACE(kTraceMemory, "%s created",
             "morva::AudioDeviceWindowsWave::AudioDeviceWindowsWave");
  // Counter ticks per second. ProcessTick divides by it to turn callback times into seconds, and
  // RecProc uses it as a one-second upper bound.
  QueryPerformanceFrequency(&_perfFrequency);
  memset(_recBuffers, 0, sizeof(_recBuffers));
  memset(_playBuffers, 0, sizeof(_playBuffers));
}

AudioDeviceWindowsWave::~AudioDeviceWindowsWave() {
  WAVE_TRACE(kTraceMemory, "%s destroyed",
             "morva::AudioDeviceWindowsWave::~AudioDeviceWindowsWave");
  // Terminate goes first so that the audio thread has ended before the two calls below unprepare
  // and close the buffers it works on.
  Terminate();
  StopPlayout();
  StopRecording();
}

// The pointer must not be null, since it is used at once. The lock keeps the swap apart from the
// audio thread, which reads _audioBuffer while it holds the same lock.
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

int32_t AudioDeviceWindowsWave::Init() {
  CriticalSectionScoped lock(_lock.get());
  if (_initialized)
    return 0;
  // The clocks start from the present so that the first differences taken by the audio thread are
  // small and not the whole system uptime.
  const uint32_t now = timeGetTime();
  _prevRecByteCheckTime = now;
  _lastRecTime = now;
  _lastPlayTime = now;
  _lastTimerTick = now;
  _recBytesSinceCheck = 0;
  _playWarning = 0;
  _playError = 0;
  _recWarning = 0;
  _recError = 0;
  _mixerManager.EnumerateAll();
  if (_audioThread != nullptr)
    return 0;
  ThreadWrapper* thread = ThreadWrapper::CreateThread(
      ThreadFunc, this, kRealtimePriority, "morva_audio_module_thread");
  if (thread == nullptr) {
    WAVE_TRACE(kTraceCritical, "failed to create the audio thread");
    return -1;
  }
  unsigned int threadId = 0;
  if (!thread->Start(threadId)) {
    WAVE_TRACE(kTraceCritical, "failed to start the audio thread");
    delete thread;
    return -1;
  }
  _audioThread = thread;
  _audioThreadId = threadId;
  // The thread waits on this event, so without the timer it would have nothing to pace it. The
  // failure path therefore undoes the thread start: the pointer is cleared first, so that a later
  // Terminate does not stop the same thread again, and the event is set to end the current wait
  // early.
  if (!_timerEvent->StartTimer(true, kTimerPeriodMs)) {
    WAVE_TRACE(kTraceCritical, "failed to start the timer event");
    _audioThread = nullptr;
    thread->SetNotAlive();
    _timerEvent->Set();
    const bool stopped = thread->Stop();
    if (!stopped)
      WAVE_TRACE(kTraceWarning, "unable to stop the activated thread");
    // Deleting waits for a thread that did not stop in time.
    delete thread;
    return -1;
  }
  WAVE_TRACE(kTraceDebugInfo, "periodic timer (dT=%d) is now active",
             static_cast<int>(kTimerPeriodMs));
  // Cleared before the setter thread starts. StopVolumeThread leaves the flag true, and a new
  // setter thread would otherwise leave its loop at the first wake after a Terminate and Init
  // cycle.
  _volumeSetterStop = false;
  try {
    _volumeGetterThread = std::thread([this] { VolumeGetterLoop(); });
  } catch (const std::exception&) {
    WAVE_TRACE(kTraceError, "  failed to create the volume getter thread");
    return -1;
  }
  try {
    _volumeSetterThread = std::thread([this] { VolumeSetterLoop(); });
  } catch (const std::exception&) {
    WAVE_TRACE(kTraceError, "  failed to create the volume setter thread");
    return -1;
  }
  _initialized = true;
  return 0;
}

// Ends one volume thread and joins it, and returns false only if it took longer than the polling
// period. The stop event also tells which thread is meant: the getter reports its end in bit 1 of
// _volumeThreadsEnded and the setter in bit 2. A thread that was not started counts as stopped.
bool AudioDeviceWindowsWave::StopVolumeThread(std::thread& thread,
                                              EventWrapper* stop,
                                              const char* failed,
                                              const char* closed) {
  if (!thread.joinable())
    return true;
  {
    CriticalSectionScoped lock(_lock.get());
    // The setter's event also announces new microphone levels, so a signal alone does not mean
    // stop. The flag has to be set before the event, or the thread could wake, find no stop
    // request and go back to an endless wait.
    if (stop == _setMicVolumeEvent.get())
      _volumeSetterStop = true;
    stop->Set();
  }
  // A thread that has not ended in 2000 ms is still joined: it uses the
  // lock, the events and the mixer that are freed after it.
  bool ended = false;
  for (int i = 0; i < 200 && !ended; ++i) {
    // The end bit is the last thing each loop writes, so once it is seen the join below returns
    // almost at once. 200 rounds of 10 ms give the 2000 ms limit.
    ended = _volumeThreadsEnded.load() & (stop == _volumeGetterStopEvent.get() ? 1 : 2);
    if (!ended)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  thread.join();
  if (!ended) {
    WAVE_TRACE(kTraceError, "%s", failed);
    return false;
  }
  WAVE_TRACE(kTraceDebugInfo, "%s", closed);
  return true;
}

int32_t AudioDeviceWindowsWave::Terminate() {
  // A non-null _audioThread without _initialized is the state left by an Init that failed while
  // starting the volume threads, so that case is cleaned up here as well.
  if (!_initialized && _audioThread == nullptr)
    return 0;
  int32_t result = 0;
  {
    CriticalSectionScoped lock(_lock.get());
    _mixerManager.Close();
  }
  // The pointer is taken under the lock, but the thread is stopped after the lock is released. The
  // audio thread takes the same lock in its tick, and waiting for it with the lock held could
  // block both sides.
  _lock->Enter();
  ThreadWrapper* thread = _audioThread;
  _audioThread = nullptr;
  _lock->Leave();
  if (thread != nullptr) {
    thread->SetNotAlive();
    _timerEvent->Set();
    if (!thread->Stop()) {
      WAVE_TRACE(kTraceWarning, "failed to close down the audio thread");
      result = -1;
    }
    // Deleting the object waits for a thread that did not stop in time.
    delete thread;
  }
  if (!StopVolumeThread(_volumeGetterThread, _volumeGetterStopEvent.get(),
                        "  failed to close down volume getter thread",
                        "  volume getter thread is now closed"))
    result = -1;
  if (!StopVolumeThread(_volumeSetterThread, _setMicVolumeEvent.get(),
                        "  failed to close down volume setter thread",
                        "  volume setter thread is now closed"))
    result = -1;
  // All end bits are cleared once both threads are joined, so that the next Init starts with
  // neither thread marked as ended.
  _volumeThreadsEnded = 0;
  _timerEvent->StopTimer();
  CriticalSectionScoped lock(_lock.get());
  _initialized = false;
  _outputDeviceSelected = false;
  _inputDeviceSelected = false;
  return result;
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
  // The index 0xFFFF is accepted as a request for the first device and becomes 0. The count of 0
  // is tested before count - 1 is formed below, because the unsigned subtraction would wrap to a
  // huge limit.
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
    TraceWaveError(res);
    return -1;
  }
  WaveCopyName(caps.productName, name);
  if (guid == nullptr)
    return 0;
  auto message = output ? waveOutMessage : waveInMessage;
  uint32_t size = 0;
  // The instance ID takes two driver messages, one for its size and one for its text. If either
  // fails, the product name stands in as the guid and the call still succeeds, so callers can get
  // a guid that is equal for two devices of the same product.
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
  // A reported size of 0 leaves no room to write to, so the second message is skipped and handled
  // like a driver error, which leads to the product name.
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
  // Going through c_str() ends the text at the first zero byte, so padding that the driver's size
  // included is not copied.
  WaveCopyName(std::string(id.c_str()), guid);
  return 0;
}

int32_t AudioDeviceWindowsWave::SetPlayoutDevice(uint16_t index) {
  // The selection is read when the stream is opened, so it is refused once a stream exists. Call
  // StopPlayout first to change the device.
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
  // The role is only stored here. OpenStream resolves it through the wave mapper, so a missing
  // device shows up in InitPlayout and not in this call.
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
  // InitPlayout calls this with the lock already held, so the lock has to allow a second entry by
  // the same thread. Playing refuses the call, because it would reopen the mixer line under a
  // running stream.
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
  // The range is cached so that MaxMicrophoneVolume and MinMicrophoneVolume need no mixer access.
  // A failed query stores 0 and does not fail the call; for the maximum, 0 is what
  // MaxMicrophoneVolume treats as unknown and answers with -1.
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

// Answers by opening the speaker in the mixer and closing it again. The line is left closed even
// if it was open before, so a caller that wants volume control afterwards has to call InitSpeaker
// again. While playout runs, InitSpeaker refuses and the answer is false.
int32_t AudioDeviceWindowsWave::SpeakerIsAvailable(bool* available) {
  *available = InitSpeaker() != -1;
  if (*available)
    _mixerManager.CloseSpeaker();
  return 0;
}

// Works like SpeakerIsAvailable, with the side effect that a successful probe also refreshes the
// cached microphone volume range. The return value is 0 even when the microphone is not available.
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
// The first argument names both the method defined here and the mixer method it calls, so the two
// names must match. An answer of not available comes back through the pointer with a return value
// of 0, including the case where the side cannot be opened.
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
  // The level goes through a local variable so that the caller's value stays untouched when the
  // mixer fails.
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
template <typename TraceFn, typename ErrorTextFn>
int32_t WaveVolumeCheck(uintptr_t device, TraceFn trace, ErrorTextFn errorText) {
  // A failed capability query is treated as a device with no capabilities, so it ends in the same
  // -1 as a device without volume control. Lacking separate left and right control is only a
  // warning.
  WaveCaps caps;
  const MmResult res = waveOutGetDevCaps(device, &caps);
  if (res != kMmOk) {
    trace(kTraceWarning, "waveOutGetDevCaps() failed (err=%d)", res);
    errorText(res);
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
    // With no stream open, the handle is 0 and the calls below address device ID 0 instead of a
    // stream.
    WAVE_TRACE(kTraceWarning, "no open playout device exists => using default");
    device = 0;
  }
  // WaveVolumeCheck is a free function and cannot use the trace macro, which needs _id. These
  // lambdas lend it this object's tracing.
  auto trace = [this](TraceLevel level, const char* text, MmResult code) {
    WAVE_TRACE(level, text, code);
  };
  auto errorText = [this](MmResult code) { TraceWaveError(code); };
  if (WaveVolumeCheck(device, trace, errorText) == -1)
    return -1;
  // The wave API packs both channels into one word, left in the low half and right in the high
  // half. Left 0x4000 and right 0x8000 give 0x80004000; WaveOutVolume splits the value the same
  // way.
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
  auto errorText = [this](MmResult code) { TraceWaveError(code); };
  if (WaveVolumeCheck(device, trace, errorText) == -1)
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
  // The size counts only for the fixed type. With the adaptive type sizeMS is ignored and PlayProc
  // keeps tuning _playBufDelay by itself; an earlier fixed delay is kept for a later switch back.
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

// Scales the running fraction from ProcessTick to percent. That fraction is refreshed by recorded
// blocks and set to 0 while nothing is recorded, so playout alone reports 0.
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
  // Turns the numeric code into the platform's message text, as a detail line after the trace that
  // names the failed call.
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
    // A device that cannot be queried is skipped, so one bad driver does not hide the devices
    // after it.
    if (res != kMmOk) {
      WAVE_TRACE(kTraceWarning, output ? "waveOutGetDevCaps() failed (err=%d)"
                                       : "waveInGetDevCaps() failed (err=%d)",
                 res);
      TraceWaveError(res);
      continue;
    }
    WAVE_TRACE(kTraceDebugInfo, "%s", kWaveSeparator);
    WAVE_TRACE(kTraceDebugInfo, "Device ID %u:", i);
    WAVE_TRACE(kTraceDebugInfo, "manufacturer ID      : %u", caps.manufacturerId);
    WAVE_TRACE(kTraceDebugInfo, "product ID           : %u", caps.productId);
    // The version holds the major number in the high byte and the minor number in the low byte:
    // 0x0502 is traced as 5.2.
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
      // The order of kNames follows the capability bits, with bit 0 as the first entry. Moving a
      // name would label the wrong capability.
      for (int b = 0; b < 6; ++b)
        if (caps.support & (1u << b))
          line += kNames[b];
      line.resize(std::min<size_t>(line.size(), 127));
      WAVE_TRACE(kTraceDebugInfo, "%s", line.c_str());
    }
  }
}

// Opens a stream on the chosen device and writes the handle only through a real open. Most paths
// first ask with the query flag, which tests the format without opening anything, and the caller
// gets the code of the last call made. The selection is an explicit index, the default
// communication device or the plain default.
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
      // When the communication device rejects the format, the mapper's ordinary default is tried
      // directly. Its result decides the outcome, so the failed query does not fail the stream.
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

// Purely informative: errors are traced and the stream stays usable. With the mapper this shows
// which device was really opened, which the open call itself does not tell.
void AudioDeviceWindowsWave::TraceOpenedDevice(bool output, WaveHandle handle) {
  WaveCaps caps;
  caps.productName.clear();
  MmResult res =
      output ? waveOutGetDevCaps(handle, &caps) : waveInGetDevCaps(handle, &caps);
  if (res != kMmOk) {
    WAVE_TRACE(kTraceWarning, output ? "waveOutGetDevCaps() failed (err=%d)"
                                     : "waveInGetDevCaps() failed (err=%d)",
               res);
    TraceWaveError(res);
  }
  uint32_t deviceId = 0;
  res = output ? waveOutGetID(handle, &deviceId) : waveInGetID(handle, &deviceId);
  if (res != kMmOk) {
    WAVE_TRACE(kTraceWarning, output ? "waveOutGetID() failed (err=%d)"
                                     : "waveInGetID() failed (err=%d)",
               res);
    TraceWaveError(res);
  }
  WAVE_TRACE(kTraceDebugInfo, "utilized device ID : %u", deviceId);
  WAVE_TRACE(kTraceDebugInfo, "product name       : %s",
             caps.productName.substr(0, 127).c_str());
}

// Opens and prepares the output stream but does not start it. A device must have been selected and
// playout must not be running; a second call on a prepared stream returns 0 without changes. A
// mixer failure costs only volume control, so it is traced and the stream is opened all the same.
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
    if (res != kMmOk) {
      WAVE_TRACE(kTraceWarning, "waveOutClose() failed (err=%d)", res);
      TraceWaveError(res);
    }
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
  // The member handle is set only after a successful open, so a failed attempt leaves _hWaveOut at
  // 0 and StopPlayout with nothing to close.
  _formatOut = format;
  _hWaveOut = hWaveOut;
  for (uint32_t i = 0; i < kBuffers; ++i) {
    WaveHeader& h = _headersOut[i];
    h = WaveHeader();
    h.data = _playBuffers[i];
    // One block per header: 960 bytes per channel are 480 samples of 16 bits, or 10 ms at 48 kHz.
    // Headers are prepared once here and reused by Write until StopPlayout unprepares them.
    h.bufferLength = _playChannels * 960u;
    memset(_playBuffers[i], 0, kBufferBytes);
    const MmResult pres = waveOutPrepareHeader(_hWaveOut, &h);
    if (pres != kMmOk) {
      WAVE_TRACE(kTraceWarning, "waveOutPrepareHeader(%d) failed (err=%d)", i,
                 pres);
      TraceWaveError(pres);
    }
    if (h.flags != kWhdrPrepared)
      WAVE_TRACE(kTraceWarning,
                 "waveOutPrepareHeader(%d) failed (dwFlags != WHDR_PREPARED)",
                 i);
  }
  _playIsInitialized = true;
  // Start values of the adaptive playout buffer, which PlayProc tunes. The stream aims at 80 ms
  // queued, treats less than 25 ms as too low and looks at the queue every 10 ms.
  _playCheckPeriod = 10;
  _playBufIndex = 0;
  _playBufDelay = 80;
  _minPlayBufDelay = 25;
  _minPlayBufDelayCap = 65;
  _introPhase = 1;
  // The counter rises once per PlayProc call and lowers the threshold when it passes 2000.
  // Starting at 1700, the first decrease comes at the 301st call if no adaptation resets it, and
  // that also ends the intro phase.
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
  // As with playout, a missing mixer line does not stop the stream. Capture works without it, but
  // the microphone level may not be readable or adjustable.
  if (InitMicrophone() == -1)
    WAVE_TRACE(kTraceWarning, "InitMicrophone() failed");
  TraceDevices(false);
  if (_hWaveIn != 0) {
    const MmResult res = waveInClose(_hWaveIn);
    if (res != kMmOk) {
      WAVE_TRACE(kTraceWarning, "waveInClose() failed (err=%d)", res);
      TraceWaveError(res);
    }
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
  // Recording headers are not prepared here. PrimeRecording does that on the audio thread, which
  // is why StopRecording unprepares them only if recording had started.
  _recBufIndex = 0;
  _recQueuedCount = 0;
  _recIsInitialized = true;
  return 0;
}

int32_t AudioDeviceWindowsWave::PlayoutIsAvailable(bool* available) {
  // The stream is closed again whatever the result, so use this only while no prepared or running
  // playout has to survive the call.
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
  // Only a request: the audio thread picks it up on its next tick, so Init must have started that
  // thread. The caller must not hold the lock while it waits below, because priming needs it.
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
    // The request is withdrawn before the stream is closed, so that a late tick does not prime a
    // stream the caller has been told did not start.
    _startPlay = false;
    StopPlayout();
    WAVE_TRACE(kTraceError, "failed to activate playout");
    return -1;
  }
  // The flag is checked again after the event, since the signal reports that a start took place
  // but not that the stream is still running.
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
  // The flags fall first, so that the audio thread, once it gets the lock, sees that recording has
  // ended and leaves the handle and headers alone.
  _recIsInitialized = false;
  _recording = false;
  MmResult res = waveInStop(_hWaveIn);
  if (res != kMmOk) {
    WAVE_TRACE(kTraceWarning, "waveInStop() failed (err=%d)", res);
    TraceWaveError(res);
  }
  // The reset makes the driver hand back every queued buffer. Unpreparing a header or closing the
  // device fails while buffers are still queued, so this has to come before both.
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
  // The reset drops what is still queued and returns the buffers, which has to happen before the
  // headers can be unprepared. Up to a full playout buffer of sound is cut off here and not played
  // out.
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


// --- The audio thread -------------------------------------------------------

bool AudioDeviceWindowsWave::ThreadFunc(void* context) {
  return static_cast<AudioDeviceWindowsWave*>(context)->ThreadProcess();
}

void AudioDeviceWindowsWave::RestartTimer() {
  _timerEvent->StopTimer();
  _timerEvent->StartTimer(true, kTimerPeriodMs);
}

// One turn of the audio thread. Each path returns true; the thread ends through SetNotAlive in
// Terminate, which also sets the timer event so that the wait of up to 1000 ms does not delay it.
bool AudioDeviceWindowsWave::ThreadProcess() {
  switch (_timerEvent->Wait(1000)) {
    case kEventSignaled:
      break;
    case kEventError:
      WAVE_TRACE(kTraceWarning, "EventWrapper::Wait() failed => restarting timer");
      RestartTimer();
      return true;
    case kEventTimeout:
      return true;
  }
  ProcessTick();
  return true;
}

void AudioDeviceWindowsWave::ProcessTick() {
  const uint32_t now = timeGetTime();
  // Starts are carried out here so that all stream work stays on the audio thread. If priming
  // fails, the request stays set and is tried again on the next tick, until the waiting caller
  // times out and withdraws it.
  if (_startPlay && PrimePlayout() == 0) {
    _lastTimerTick = now;
    _lastPlayTime = now;
    _startPlay = false;
    // The flag has to be true before the event is set, because StartPlayout reads it as soon as it
    // wakes.
    _playing = true;
    _playStartedEvent->Set();
  }
  if (_startRec && PrimeRecording() == 0) {
    _lastTimerTick = now;
    _lastRecTime = now;
    _prevRecByteCheckTime = now;
    _startRec = false;
    _recording = true;
    _recStartedEvent->Set();
  }
  const uint32_t playDiff = _playing ? now - _lastPlayTime : 0;
  const uint32_t recDiff = _recording ? now - _lastRecTime : 0;
  if (_playing || _recording)
    TimerCheck(now);

  if (_playing && playDiff >= _playCheckPeriod) {
    for (int pass = 0; pass < 2; ++pass) {
      // A second block is allowed when more than 12 ms have passed since the last one, so a late
      // tick can catch up. After 13 ms two passes run, after 10 ms only one.
      if (pass == 1 && !(_playing && playDiff > 12))
        break;
      // The lock is taken anew for each pass, and _playing is tested again under it because
      // another thread may have stopped the stream in between.
      CriticalSectionScoped lock(_lock.get());
      if (!_playing)
        break;
      int64_t consumed = 0;
      if (PlayProc(consumed) == -1)
        WAVE_TRACE(kTraceError, "PlayProc() failed");
      _lastPlayTime = now;
      // Playout time is only collected here. The next recorded block adds it to its own time and
      // clears it when the load is updated.
      _cbTimeAcc += consumed;
    }
  }

  if (_recording && recDiff > 4) {
    {
      CriticalSectionScoped lock(_lock.get());
      if (_recording) {
        int blocks = 0;
        // Takes all filled buffers in one tick, because a late timer can leave several waiting.
        // RecProc returns the bytes taken, 0 when the next buffer is not ready, or -1 on failure.
        for (;;) {
          int64_t consumed = 0;
          const int32_t got = RecProc(consumed);
          if (got == 0)
            break;
          if (got == -1) {
            WAVE_TRACE(kTraceError, "RecProc() failed");
            break;
          }
          _recBytesSinceCheck += static_cast<uint32_t>(got);
          if (consumed != 0 && _perfFrequency != 0) {
            // A decaying sum: each block adds the seconds spent on it and the old value loses 1
            // percent. Work of 1 ms per 10 ms block settles near 0.001 / 0.01 = 0.1, which CPULoad
            // shows as about 10.
            _cpuLoad = static_cast<float>(
                static_cast<double>(_cbTimeAcc + consumed) /
                    static_cast<double>(_perfFrequency) +
                _cpuLoad * 0.99);
            _cbTimeAcc = 0;
          }
          if (++blocks == 10)
            WAVE_TRACE(kTraceDebugInfo,
                       "failed to compensate for reduced MM-timer resolution");
        }
        _lastRecTime = now;
        MonitorRecording(now);
      }
    }
    if (_recording)
      return;
  }
  if (!_recording) {
    // While nothing is recorded the check time follows the clock, so that idle time does not count
    // as missing data in MonitorRecording.
    _prevRecByteCheckTime = now;
    _cpuLoad = 0;
  }
}

// Watches the spacing of the ticks and restarts the timer when it stays too slow. A single gap of
// at most 7 ms counts as healthy and clears both counters.
void AudioDeviceWindowsWave::TimerCheck(uint32_t now) {
  const uint32_t gap = now - _lastTimerTick;
  _lastTimerTick = now;
  if (gap <= 7) {
    _timerFaults = 0;
    _timerRestarts = 0;
    return;
  }
  // The sixth late tick in a row restarts the timer. The counter then goes to -20, so a second
  // restart needs 26 more late ticks, and after two restarts no further one follows until a tick
  // is on time.
  if (++_timerFaults > 5 && _timerRestarts < 2) {
    WAVE_UTIL_TRACE(kTraceWarning, " timer issue detected => timer is restarted");
    RestartTimer();
    ++_timerRestarts;
    _timerFaults = -20;
  }
}

int32_t AudioDeviceWindowsWave::PrimePlayout() {
  CriticalSectionScoped lock(_lock.get());
  if (_hWaveOut == 0)
    return -1;
  static const int8_t kSilence[kBufferBytes] = {};
  // Three blocks put 30 ms of silence in the queue, so the device has something to play before the
  // first real block arrives. Write works here because it needs _playIsInitialized and not
  // _playing.
  for (int i = 0; i < 3; ++i)
    Write(kSilence, kBlockFrames);
  _cbTimeAcc = 0;
  _playWarning = 0;
  _playError = 0;
  _driftMean = 0;
  _driftPrev = 0;
  _driftPrevTime = 0;
  _driftPrevPlayed = 0;
  // The drift check in GetPlayoutBufferDelay pauses for the first 20 measurements, while the
  // position reported by a fresh stream settles.
  _driftHoldOff = 20;
  return 0;
}

int32_t AudioDeviceWindowsWave::PrimeRecording() {
  CriticalSectionScoped lock(_lock.get());
  if (_hWaveIn == 0)
    return -1;
  _cbTimeAcc = 0;
  _recBytesSinceCheck = 0;
  // A consumed buffer goes back to the driver four blocks later. RecProc raises this distance when
  // the driver refuses a buffer.
  _recPutBackDelay = 4;
  uint32_t position = 0;
  const MmResult res = waveInGetPosition(_hWaveIn, &position);
  if (res != kMmOk) {
    WAVE_TRACE(kTraceWarning, "waveInGetPosition(TIME_SAMPLES) failed (err=%d)",
               res);
    TraceWaveError(res);
  }
  // The read count starts at the device's own position, so that their difference, which becomes
  // the recording delay, begins at 0 even if the device does not count from 0.
  _readSamples = position;
  _readSamplesOld = position;
  _rec_samples_old = position;
  _wrapCounter = 0;
  for (uint32_t i = 0; i < kBuffers; ++i) {
    WaveHeader& h = _headersIn[i];
    h = WaveHeader();
    h.data = _recBuffers[i];
    h.bufferLength = _recChannels * 960u;
    memset(_recBuffers[i], 0, kBufferBytes);
    MmResult r = waveInPrepareHeader(_hWaveIn, &h);
    if (r != kMmOk)
      WAVE_TRACE(kTraceWarning, "waveInPrepareHeader(%d) failed (err=%d)", i, r);
    // All buffers are queued before waveInStart, so the driver has somewhere to put the first
    // samples. They fill in ring order, which is the order RecProc reads them in.
    r = waveInAddBuffer(_hWaveIn, &h);
    if (r != kMmOk)
      WAVE_TRACE(kTraceWarning, "waveInAddBuffer(%d) failed (err=%d)", i, r);
  }
  const MmResult start = waveInStart(_hWaveIn);
  if (start != kMmOk)
    WAVE_TRACE(kTraceWarning, "waveInStart() failed (err=%d)", start);
  return 0;
}

// Copies one block into the next ring buffer and queues it. The caller holds the lock, and data
// must hold nSamples frames for the current channel count. On failure the ring index stays, so the
// next block uses the same header again.
int32_t AudioDeviceWindowsWave::Write(const int8_t* data, uint16_t nSamples) {
  if (_hWaveOut == 0)
    return -1;
  if (!_playIsInitialized)
    return 0;
  memcpy(_playBuffers[_playBufIndex], data,
         static_cast<size_t>(nSamples) * _playChannels * 2);
  const MmResult res = waveOutWrite(_hWaveOut, &_headersOut[_playBufIndex]);
  if (res == kMmOk) {
    _writeErrors = 0;
    _playBufIndex = static_cast<uint16_t>((_playBufIndex + 1) % kBuffers);
    // Counts frames, not bytes or single samples, to match the position that the device reports.
    // The difference of the two is the audio still to be played.
    _writtenSamples += nSamples;
    return 0;
  }
  WAVE_TRACE(kTraceError, "waveOutWrite(%d) failed (err=%d)", _playBufIndex, res);
  TraceWaveError(res);
  // Only failures in a row count, since a success sets the counter to 0. The eleventh one raises
  // the playout error flag, which stays until it is cleared or the stream is primed again.
  if (++_writeErrors > 10) {
    if (_playError == 1)
      WAVE_UTIL_TRACE(kTraceWarning, "pending playout error exists");
    _playError = 1;
    WAVE_UTIL_TRACE(kTraceError, "kPlayoutError message posted: _writeErrors=%u",
                    _writeErrors);
  }
  return -1;
}

// Decides whether the queue needs another block, fetches and writes it, and adapts the target
// level. The caller must hold the lock exactly once. consumedTime returns the time spent fetching
// in performance counter ticks, or 0 when no block was due. A -1 means that the stream was stopped
// while the lock was released.
int32_t AudioDeviceWindowsWave::PlayProc(int64_t& consumedTime) {
  consumedTime = 0;
  ++_playTicks;
  uint32_t written = 0, played = 0;
  const uint32_t remaining = GetPlayoutBufferDelay(written, played);
  const uint32_t threshold = _playBufType == kAdaptivePlayoutBuffer
                                 ? _playBufDelay
                                 : _fixedPlayBufDelay;
  // Blocks are 10 ms long, hence the margin of 9 ms. With a threshold of 80, a queue of 88 ms gets
  // a block and rises to 98, one of 89 is left alone, and one of 90 or more goes to the branch
  // that only checks more often.
  if (remaining < threshold + 9u) {
    _playCheckPeriod = 5;
    if (remaining == 0) {
      WAVE_UTIL_TRACE(kTraceDebugInfo,
                      "playout buffer is empty => we must adapt...");
      // An empty queue means audible gaps, so the threshold rises in growing steps. From the start
      // values of 80 and 25, three empties in a row give 95 and 35, then 110 and 55, then 140 and
      // 80, before the limits at the end of the method apply. A tick count of 50 lets the next
      // empty act at once, while 0 blocks changes for 30 calls.
      if (_playTicks > 30) {
        ++_emptyCount;
        if (_emptyCount == 2) {
          _playBufDelay += 15;
          _minPlayBufDelay += 20;
          _playTicks = 50;
          WAVE_UTIL_TRACE(kTraceDebug,
                          "New playout states (er=0,erZero=2): "
                          "minPlayBufDelay=%u, playBufDelay=%u",
                          _minPlayBufDelay, _playBufDelay);
        } else if (_emptyCount == 3) {
          _playBufDelay += 30;
          _minPlayBufDelay += 25;
          _emptyCount = 0;
          _playTicks = 0;
          WAVE_UTIL_TRACE(kTraceDebug,
                          "New playout states (er=0, erZero=3): "
                          "minPlayBufDelay=%u, playBufDelay=%u",
                          _minPlayBufDelay, _playBufDelay);
        } else {
          _playBufDelay += 15;
          _minPlayBufDelay += 10;
          _playTicks = 50;
          WAVE_UTIL_TRACE(kTraceDebug,
                          "New playout states (er=0, erZero=1): "
                          "minPlayBufDelay=%u, playBufDelay=%u",
                          _minPlayBufDelay, _playBufDelay);
        }
      }
    } else if (remaining < _minPlayBufDelay) {
      if (_playTicks > 30) {
        // A low but not empty queue raises the target by 10 ms. In the intro phase the tick count
        // is left alone, so consecutive calls can each raise it and the right level is found fast;
        // later each raise is followed by a pause of 30 calls.
        _playBufDelay += 10;
        if (_introPhase == 0)
          _playTicks = 0;
        WAVE_UTIL_TRACE(kTraceDebug,
                        "Playout threshold is increased: playBufDelay=%u",
                        _playBufDelay);
      }
    } else {
      _emptyCount = 0;
      // Near the target one look per block is enough. With a threshold of 80, a queue of 71 ms
      // returns to the 10 ms period, while 70 ms keeps the 5 ms period and lets the queue fill up.
      if (remaining + 9 >= threshold)
        _playCheckPeriod = 10;
    }

    int64_t t1 = 0;
    QueryPerformanceCounter(&t1);
    // This undoes a single Enter, so a nested hold would keep the lock taken. Other threads can
    // stop the stream or change settings while the audio buffer gathers its samples.
    _lock->Leave();
    if (_audioBuffer != nullptr)
      _audioBuffer->RequestPlayoutBlock(kBlockFrames);
    _lock->Enter();
    // StopPlayout may have run in the gap and closed the handle. Going on would write to a stream
    // that no longer exists.
    if (_hWaveOut == 0 || !_playing) {
      WAVE_TRACE(kTraceError,
                 "output state has been modified during unlocked period");
      return -1;
    }
    // Zeroed first, so that the block plays as silence when no audio buffer is attached.
    alignas(4) int8_t block[kBufferBytes] = {};
    const int32_t n =
        _audioBuffer != nullptr ? _audioBuffer->GetPlayoutData(block) : 0;
    if (n != static_cast<int32_t>(kBlockFrames))
      WAVE_UTIL_TRACE(kTraceError, "invalid number of output samples(%d)", n);
    int64_t t2 = 0;
    QueryPerformanceCounter(&t2);
    consumedTime = t2 - t1;
    Write(block, kBlockFrames);
  } else if (remaining > threshold + 9u) {
    _emptyCount = 0;
    _playCheckPeriod = 2;
    WAVE_UTIL_TRACE(kTraceDebug,
                    "Need to check playout buffer more often (dT=%u, "
                    "remTimeMS=%u)",
                    2, remaining);
  }
  if (_playTicks > 2000) {
    // In steady running the threshold creeps down again to win back delay. The counter returns to
    // 1990, so each further millisecond takes 11 calls.
    if (_playBufDelay > 0)
      --_playBufDelay;
    _introPhase = 0;
    _playTicks = 1990;
    WAVE_UTIL_TRACE(kTraceDebug, "Playout threshold is decreased: playBufDelay=%u",
                    _playBufDelay);
  }
  // The limits have to come after all the changes above. The target stays between the minimum and
  // 150 ms, and the upper bound is applied last so that it wins.
  if (_playBufDelay < _minPlayBufDelay) {
    _playBufDelay = _minPlayBufDelay;
    WAVE_UTIL_TRACE(kTraceDebug, "Playout threshold is limited to %u",
                    _playBufDelay);
  }
  if (_playBufDelay > 150) {
    _playBufDelay = 150;
    WAVE_UTIL_TRACE(kTraceDebug, "Playout threshold is limited to %d",
                    _playBufDelay);
  }
  // The minimum is capped at 65 ms only while the device position is trusted. After a switch to
  // counting headers, the minimum is set to 80 or 100, and this cap would undo it.
  if (_minPlayBufDelay > _minPlayBufDelayCap && _useHeader == 0) {
    _minPlayBufDelay = _minPlayBufDelayCap;
    WAVE_UTIL_TRACE(kTraceDebug, "Minimum playout threshold is limited to %d",
                    _minPlayBufDelay);
  }
  return 0;
}


namespace {

// The largest n in [15, 30] with value > 2^n, or -1.
int WaveHighestBit(uint32_t value) {
  for (int n = 30; n >= 15; --n)
    if (value > (1u << n))
      return n;
  return -1;
}

}  // namespace

// Returns the milliseconds of audio still to be played and hands back both counters, in frames.
// Normally this is written minus played; once the position has proved unreliable, it is the number
// of queued headers instead. It also corrects _writtenSamples when the device counter wraps, so it
// has to be called regularly. While playout is not running it returns 0.
uint32_t AudioDeviceWindowsWave::GetPlayoutBufferDelay(uint32_t& writtenSamples,
                                                       uint32_t& playedSamples) {
  if (!_playing) {
    playedSamples = 0;
    return 0;
  }
  uint32_t position = _playedSamplesOld;  // kept when the query fails
  const MmResult res = waveOutGetPosition(_hWaveOut, &position);
  if (res != kMmOk) {
    WAVE_TRACE(kTraceWarning, "waveOutGetPosition() failed (err=%d)", res);
    TraceWaveError(res);
    position = _playedSamplesOld;
  }
  writtenSamples = _writtenSamples;
  playedSamples = position;
  // There are 48 frames to a millisecond. The unsigned difference stays right when both counters
  // pass 2^32: 1000 written against 0xFFFFFF00 played is 1256 frames, or 26 ms.
  uint32_t ms = (writtenSamples - playedSamples) / 48;

  if (static_cast<int32_t>(_playedSamplesOld - playedSamples) > 64000) {
    // A jump back of more than 64000 frames means that the device counter wrapped at fewer than 32
    // bits. Its width is taken from the last position: 134217000 lies above 2^26, so the wrap is
    // at 2^27 = 134217728. Taking that off 134220000 written leaves 2272, and with 232 now played
    // the result is (2272 - 232) / 48 = 42 ms.
    const int n = WaveHighestBit(_playedSamplesOld);
    if (_playedSamplesOld <= 0x80000000u && n >= 0) {
      WAVE_UTIL_TRACE(kTraceDebug,
                      "msecleft() => wrap around occured: %d bits used by "
                      "sound card)",
                      n + 1);
      _writtenSamples -= 1u << (n + 1);
      writtenSamples = _writtenSamples;
      ms = (writtenSamples - playedSamples) / 48;
    }
  } else if (writtenSamples < 96000 && _writtenSamplesOld > 0x80000000u) {
    WAVE_UTIL_TRACE(kTraceDebug,
                    "  msecleft() (wrap around occured after having used all "
                    "32 bits)");
    ms = (writtenSamples - playedSamples) / 48;
  } else if (writtenSamples < 96000 && playedSamples > 0x80000000u) {
    WAVE_UTIL_TRACE(kTraceDebug,
                    "  msecleft() (wrap around occured: correction of output "
                    "is done)");
    ms = (writtenSamples - playedSamples) / 48;
  }
  _writtenSamplesOld = writtenSamples;
  _playedSamplesOld = playedSamples;

  // Is the position trustworthy? It should move with the clock.
  const uint32_t t = timeGetTime();
  // A queue below 20 ms or more than 40 ms between two calls makes the position a poor witness, so
  // the drift check pauses for the next 100 calls.
  if (ms < 20 || t - _driftPrevTime > 40)
    _driftHoldOff = 100;
  if (playedSamples != 0) {
    // Played time minus clock time, which should stay constant while the device plays. Each change
    // is weighted by 10 and added to a mean that loses 1 percent per call, so small jitter cancels
    // out and a lasting lag adds up.
    const int32_t y = static_cast<int32_t>(playedSamples / 48 - t);
    if (_driftPrev != 0 && _driftHoldOff == 0)
      _driftMean = _driftMean * 990 / 1000 + (y - _driftPrev) * 10;
    _driftPrev = y;
  }
  if (_driftHoldOff > 0)
    --_driftHoldOff;
  // If the position stands still and calls come 10 ms apart, the mean goes -100, -199, -297, and
  // the third call gives up on the position. From then on queued headers are counted, and this
  // holds until InitPlayout clears _useHeader.
  if (_driftMean < -200) {
    ++_useHeader;
    _driftMean = 0;
    if (_useHeader == 1) {
      _minPlayBufDelay = 80;
      Trace::Add(kTraceDebugInfo, kTraceUtility, -1,
                 "Modification #1: _useHeader = %d, _minPlayBufDelay = %d",
                 _useHeader, _minPlayBufDelay);
    } else if (_useHeader == 2) {
      _minPlayBufDelay = 100;
      Trace::Add(kTraceDebugInfo, kTraceUtility, -1,
                 "Modification #2: _useHeader = %d, _minPlayBufDelay = %d",
                 _useHeader, _minPlayBufDelay);
    } else {
      Trace::Add(kTraceWarning, kTraceUtility, -1, "further actions are required!");
    }
    if (_playWarning == 1)
      WAVE_UTIL_TRACE(kTraceWarning, "pending playout warning exists");
    _playWarning = 1;
    WAVE_UTIL_TRACE(kTraceWarning,
                    "kPlayoutWarning message posted: switching to alternative "
                    "playout delay method");
  }
  _driftPrevTime = t;
  _driftPrevPlayed = playedSamples;

  // A second estimate that does not depend on the position: each header still in the driver's
  // queue counts as a full 10 ms, so the block being played is counted whole.
  uint32_t msHeader = 0;
  for (uint32_t i = 0; i < kBuffers; ++i)
    if (WaveHeaderFlags(_headersOut[i]) & kWhdrInQueue)
      msHeader += 10;
  if (msHeader > ms + 50) {
    if (_no_of_msecleft_warnings % 20 == 0)
      WAVE_UTIL_TRACE(kTraceWarning,
                      "writtenSamples=%i, playedSamples=%i, "
                      "msecInPlayoutBuffer=%i, ms_Header=%i",
                      writtenSamples, playedSamples, ms, msHeader);
    ++_no_of_msecleft_warnings;
  }
  if (_useHeader > 0)
    return msHeader;
  // Both estimates exist and the smaller one is preferred, because overrating the queue would let
  // it run dry. The position is finer, so it is used unless the header count falls below it.
  if (msHeader >= ms)
    return ms;
  if (_no_of_msecleft_warnings % 100 == 0)
    WAVE_UTIL_TRACE(kTraceWarning,
                    "_no_of_msecleft_warnings=%i, msecInPlayoutBuffer=%i "
                    "ms_Header=%i (minBuffer=%i buffersize=%i "
                    "writtenSamples=%i playedSamples=%i)",
                    _no_of_msecleft_warnings, ms, msHeader, _minPlayBufDelay,
                    _playBufDelay, writtenSamples, playedSamples);
  ++_no_of_msecleft_warnings;
  // The test against 6 keeps the unsigned subtraction from wrapping: 0 queued headers give 0 and
  // one header gives 4.
  return msHeader >= 6 ? msHeader - 6 : 0;
}

// Returns the milliseconds that the device has captured but RecProc has not yet taken. It follows
// the scheme of GetPlayoutBufferDelay: when the counter wraps, the read count is moved back by the
// same amount. If the result makes no sense, the two counts are set equal and a fixed guess is
// returned.
uint32_t AudioDeviceWindowsWave::GetRecordingBufferDelay(uint32_t& readSamples,
                                                         uint32_t& recSamples) {
  uint32_t position = _rec_samples_old;  // kept when the query fails
  const MmResult res = waveInGetPosition(_hWaveIn, &position);
  if (res != kMmOk) {
    WAVE_TRACE(kTraceWarning, "waveInGetPosition() failed (err=%d)", res);
    TraceWaveError(res);
    position = _rec_samples_old;
  }
  readSamples = _readSamples;
  recSamples = position;
  const int32_t recDifference = static_cast<int32_t>(_rec_samples_old - recSamples);
  if (recDifference > 64000) {
    Trace::Add(kTraceDebug, kTraceUtility, -1, "WRAP 1 (recDifference =%d)",
               recDifference);
    const int n = WaveHighestBit(_rec_samples_old);
    if (_rec_samples_old > 0x80000000u || n < 0) {
      Trace::Add(kTraceWarning, kTraceUtility, -1,
                 "AEC (_rec_samples_old %d recSamples %d)", _rec_samples_old,
                 recSamples);
    } else {
      // The read count may lie just below the wrap point, in which case it goes below zero and
      // becomes a huge unsigned number. The next check expects that value.
      _readSamples -= 1u << (n + 1);
      readSamples = _readSamples;
      ++_wrapCounter;
    }
  }
  // Here one of the counters is past a wrap and the other is not, and unsigned subtraction gives
  // the right distance. A read count of -480, stored as 4294966816, against a position of 480
  // gives 960 frames, or 20 ms.
  if (_wrapCounter <= 200 && recSamples < 96000 &&
      (_rec_samples_old > 0x80000000u || readSamples > 0x80000000u)) {
    if (_rec_samples_old > 0x80000000u)
      Trace::Add(kTraceDebug, kTraceUtility, -1,
                 "WRAP 2 (_rec_samples_old %d recSamples %d)", _rec_samples_old,
                 recSamples);
    else
      Trace::Add(kTraceDebug, kTraceUtility, -1,
                 "WRAP 3 (readSamples %d recSamples %d)", readSamples,
                 recSamples);
    _readSamplesOld = readSamples;
    _rec_samples_old = recSamples;
    ++_wrapCounter;
    return (recSamples - readSamples) / 48;
  }
  _readSamplesOld = _readSamples;
  _rec_samples_old = recSamples;
  // Signed, so that a read count ahead of the device position shows up as negative and is caught
  // below.
  int32_t resMs = static_cast<int32_t>(recSamples - _readSamples) / 48;
  if (resMs < 0 || resMs > 2000 || _wrapCounter > 200) {
    Trace::Add(kTraceWarning, kTraceUtility, -1,
               "msec_read error (res %d wrapCounter %d)", resMs, _wrapCounter);
    uint32_t again = recSamples;
    const MmResult r = waveInGetPosition(_hWaveIn, &again);
    if (r != kMmOk) {
      Trace::Add(kTraceWarning, kTraceUtility, -1,
                 "waveInGetPosition failed (mmr=%d)", r);
      again = recSamples;
    }
    // Starts over from the present position: what was captured up to now counts as read, so later
    // results are sensible again, and 20 ms is reported for this one call.
    _readSamples = again;
    _readSamplesOld = again;
    _rec_samples_old = again;
    resMs = 20;
  }
  _wrapCounter = 0;
  return static_cast<uint32_t>(resMs);
}

namespace {

// Frames a position counter moved since |old|, across its wrap.
uint32_t WaveCounterDiff(uint32_t now, uint32_t old) {
  if (now >= old)
    return now - old;
  // Beyond 2^31 the counter must use all 32 bits, so the plain unsigned difference is already
  // right across the wrap.
  if (old > 0x80000000u)
    return now - old;  // modulo 2^32
  int k = 30;
  while (k > 0 && !(old > (1u << k)))
    --k;
  // The highest power of two below the old value gives the counter width. With old 134217000 and
  // now 232, k is 26 and the wrap is at 134217728, so the result is 728 + 232 = 960 frames. The
  // 64-bit shift keeps the sum free of overflow until the final cast.
  return static_cast<uint32_t>((1ull << (k + 1)) - old + now);
}

}  // namespace

// Returns how many frames more playout moved than recording since the last call, negative if
// recording moved more. It keeps the last positions itself, so each measurement may be passed in
// only once.
int32_t AudioDeviceWindowsWave::GetClockDrift(uint32_t plSamp, uint32_t rcSamp) {
  const uint32_t playDiff = WaveCounterDiff(plSamp, _driftPlayOld);
  const uint32_t recDiff = WaveCounterDiff(rcSamp, _driftRecOld);
  _driftPlayOld = plSamp;
  _driftRecOld = rcSamp;
  return static_cast<int32_t>(playDiff - recDiff);
}

// Takes the next filled buffer in the ring, hands it on with fresh delay values and gives an older
// buffer back to the driver. The caller must hold the lock exactly once, because it is released
// during delivery. Returns the bytes taken, 0 if nothing is ready, or -1 on failure.
int32_t AudioDeviceWindowsWave::RecProc(int64_t& consumedTime) {
  consumedTime = 0;
  if (_recBufIndex == kBuffers)
    _recBufIndex = 0;
  const uint32_t frameBytes = _recChannels * 2u;
  const uint32_t full = kBlockFrames * frameBytes;
  WaveHeader& header = _headersIn[_recBufIndex];
  const uint32_t got = WaveHeaderBytesRecorded(header);
  if (got == 0)
    return 0;
  bool deliver = true;
  if (got != full) {
    // A partly filled buffer may still be filling, so the first four sightings leave it alone. The
    // fifth takes it, without delivery, so that a buffer that stays short does not block the ring.
    if (++_partialBufferCount < 5)
      return 0;
    WAVE_UTIL_TRACE(kTraceDebug, "nBytesRecorded=%d => don't use", got);
    deliver = false;
  }
  _partialBufferCount = 0;

  const uint32_t nSamples = got / frameBytes;
  int64_t t1 = 0, t2 = 0;
  // A partial block taken without delivery still reaches the buffer, so
  // that a recording to file keeps it.
  if (_audioBuffer != nullptr)
    _audioBuffer->SetRecordedBlock(header.data, nSamples);
  // Added before the delay is measured, so that the recording delay covers only what is still
  // waiting behind this block.
  _readSamples += nSamples;
  uint32_t written = 0, played = 0, read = 0, recorded = 0;
  const uint32_t playDelay = GetPlayoutBufferDelay(written, played);
  const uint32_t recDelay = GetRecordingBufferDelay(read, recorded);
  // Drift is worked out from the device positions. Once the playout position is no longer trusted,
  // 0 is reported instead of a misleading number.
  const int32_t drift = _useHeader > 0 ? 0 : GetClockDrift(played, recorded);
  if (_audioBuffer != nullptr)
    _audioBuffer->SetDelaysAndDrift(playDelay, recDelay, drift);
  _playDelayMs = playDelay;
  _recDelayMs = recDelay;

  if (deliver) {
    QueryPerformanceCounter(&t1);
    _lock->Leave();
    if (_audioBuffer != nullptr)
      _audioBuffer->DeliverRecordedBlock();
    _lock->Enter();
    QueryPerformanceCounter(&t2);
    // StopRecording may have closed the device during delivery. The steps below would then return
    // a buffer to a closed handle, so the method leaves here.
    if (_hWaveIn == 0 || !_recording) {
      WAVE_TRACE(kTraceError, "input state has been modified during unlocked period");
      return -1;
    }
  }
  if (_agcEnabled && _audioBuffer != nullptr) {
    const uint32_t level = _audioBuffer->NewMicrophoneLevel();
    // A level of 0 stands for no change. Otherwise the level is only stored, and the setter thread
    // applies it, so that a slow mixer call does not hold up the audio thread.
    if (level != 0) {
      WAVE_UTIL_TRACE(kTraceStream, "AGC change of volume: => new=%u", level);
      _pendingMicLevel = level;
      _setMicVolumeEvent->Set();
    }
  }
  // Early on no buffer is old enough to return. With a distance of 4, buffers 0 to 3 are just
  // counted; taking buffer 4 returns buffer 0, and from then on one goes back for each one taken.
  if (_recQueuedCount >= _recPutBackDelay) {
    const uint32_t k = (_recBufIndex + kBuffers - _recPutBackDelay) % kBuffers;
    WaveHeader& back = _headersIn[k];
    // RecProc takes a byte count of 0 to mean that a buffer is not filled yet. Without this reset
    // the old data would be read again on the next round.
    back.bytesRecorded = 0;
    MmResult res = waveInUnprepareHeader(_hWaveIn, &back);
    if (res != kMmOk) {
      WAVE_TRACE(kTraceWarning, "waveInUnprepareHeader(%d) failed (err=%d)", k, res);
      TraceWaveError(res);
    }
    res = waveInPrepareHeader(_hWaveIn, &back);
    if (res != kMmOk) {
      WAVE_TRACE(kTraceError, "waveInPrepareHeader(%d) failed (err=%d)", k, res);
      TraceWaveError(res);
      return -1;
    }
    res = waveInAddBuffer(_hWaveIn, &back);
    if (res != kMmOk) {
      WAVE_TRACE(kTraceError, "waveInAddBuffer(%d) failed (err=%d)", k, res);
      TraceWaveError(res);
      if (_recPutBackDelay < 50) {
        // Adding 1 to the distance makes the next block, whose index is also 1 higher, try the
        // same buffer again, so a refused buffer is not lost. Once the distance has reached 50, a
        // refusal raises the recording error flag instead.
        ++_recPutBackDelay;
        WAVE_TRACE(kTraceError, "_recPutBackDelay increased to %d",
                   _recPutBackDelay);
      } else {
        if (_recError == 1)
          WAVE_UTIL_TRACE(kTraceWarning, "pending recording error exists");
        _recError = 1;
        WAVE_UTIL_TRACE(kTraceError,
                        "kRecordingError message posted: _recPutBackDelay=%u",
                        _recPutBackDelay);
      }
    }
  }
  // The count stops at one above the distance. It only has to show that enough blocks have been
  // taken, also after the distance has grown by 1.
  if (_recQueuedCount < _recPutBackDelay + 1)
    ++_recQueuedCount;
  ++_recBufIndex;
  if (deliver) {
    consumedTime = t2 - t1;
    // A negative time or one above a full second is taken as a counter glitch and becomes 0, which
    // keeps it out of the load figure.
    if (consumedTime < 0 || consumedTime > _perfFrequency)
      consumedTime = 0;
  }
  return static_cast<int32_t>(got);
}

// Compares the amount recorded with the clock, to notice a device that delivers too slowly or not
// at all. It is called with the lock held, and the outcome is seen only through the warning and
// error flags.
int32_t AudioDeviceWindowsWave::MonitorRecording(uint32_t time) {
  const uint32_t frames = _recBytesSinceCheck / (_recChannels * 2u);
  // 240000 frames are 5 seconds of audio. If collecting them took more than 5700 ms, the device
  // runs over 700 ms behind and the warning is raised; either way a new period begins.
  if (frames > 240000) {
    const uint32_t elapsed = time - _prevRecByteCheckTime;
    if (elapsed > 5700) {
      if (_recWarning == 1)
        WAVE_UTIL_TRACE(kTraceWarning, "pending recording warning exists");
      _recWarning = 1;
      WAVE_UTIL_TRACE(kTraceWarning,
                      "kRecordingWarning message posted: "
                      "time-_prevRecByteCheckTime=%d",
                      elapsed);
    }
    _recBytesSinceCheck = 0;
    _prevRecByteCheckTime = time;
  }
  // Reached when 8 seconds pass without 5 seconds of audio having come in. The check time moves
  // on, so a dead device raises the error again every 8 seconds or so and not on every tick.
  if (time - _prevRecByteCheckTime > 8000) {
    if (_recError == 1)
      WAVE_UTIL_TRACE(kTraceWarning, "pending recording error exists");
    _recError = 1;
    WAVE_UTIL_TRACE(kTraceError,
                    "kRecordingError message posted: "
                    "time-_prevRecByteCheckTime=%d",
                    time - _prevRecByteCheckTime);
    _prevRecByteCheckTime = time;
  }
  return 0;
}

// --- Volume threads ----------------------------------------------------------

void AudioDeviceWindowsWave::VolumeGetterLoop() {
  for (;;) {
    // The stop event doubles as a one-second clock: a timeout is the normal case and leads to one
    // volume reading, while a signal ends the loop at once.
    const EventTypeWrapper r = _volumeGetterStopEvent->Wait(1000);
    if (r == kEventSignaled)
      break;
    if (r != kEventTimeout) {
      WAVE_TRACE(kTraceWarning, "  unknown wait termination on get volume thread");
      break;
    }
    if (AGC()) {
      uint32_t level = 0;
      // The mixer is read before the lock is taken, so that a slow device does not hold up the
      // audio thread. Only passing the level to the audio buffer needs the lock.
      if (MicrophoneVolume(&level) == 0) {
        CriticalSectionScoped lock(_lock.get());
        if (_audioBuffer != nullptr)
          _audioBuffer->SetCurrentMicrophoneLevel(level);
      }
    }
  }
  _volumeThreadsEnded |= 1;
}

void AudioDeviceWindowsWave::VolumeSetterLoop() {
  for (;;) {
    const EventTypeWrapper r = _setMicVolumeEvent->Wait(kEventInfinite);
    // Tested before anything else, because a stop arrives through the same event as a new level
    // and must not be taken for one.
    if (_volumeSetterStop)
      break;
    if (r != kEventSignaled) {
      WAVE_TRACE(kTraceWarning, "  unknown wait termination on set volume thread");
      break;
    }
    uint32_t level = 0;
    {
      CriticalSectionScoped lock(_lock.get());
      // Reads the newest level, so if several were requested before this thread woke, only the
      // last is applied. The lock is released before the mixer call below.
      level = _pendingMicLevel;
    }
    if (SetMicrophoneVolume(level) == -1)
      WAVE_TRACE(kTraceWarning,
                 "  the required modification of the microphone volume failed");
  }
  _volumeThreadsEnded |= 2;
}

}  // namespace morva
