// The audio device over the wave-audio interface of platform/audio/waveapi.h:
// device selection, the output and input streams with their 200 buffers
// each, volume, mute and boost through the mixer manager, and the warning
// and error flags of the streams.
#ifndef MORVA_AUDIO_DEVICE_AUDIODEVICEWINDOWSWAVE_H_
#define MORVA_AUDIO_DEVICE_AUDIODEVICEWINDOWSWAVE_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "morva/audio_device/audiodevicebackend.h"
#include "morva/audio_device/audiomixermanager.h"
#include "morva/system/criticalsectionwrapper.h"
#include "morva/system/eventwrapper.h"
#include "morva/system/threadwrapper.h"
#include "platform/audio/waveapi.h"

namespace morva {

// Each side goes through the same order: select a device, initialise the stream, start it, stop
// it. A start request is picked up by the next tick of the audio thread, which primes the stream;
// later ticks move audio between the attached AudioDeviceBuffer and the wave buffers. The playout
// selection can't change while its stream is open, and Terminate drops it, so a caller has to
// select again before the next InitPlayout.
class AudioDeviceWindowsWave : public AudioDeviceBackend {
 public:
  static constexpr uint32_t kSampleRate = 48000;
  // One block is 10 ms, since 480 frames are a hundredth of 48000. Milliseconds turn into samples
  // by a factor of 48, so a delay of 20 ms is 960 samples.
  static constexpr uint32_t kBlockFrames = 480;
  // 200 blocks of 10 ms give each side room for 2 s of audio. The header and buffer arrays below
  // are sized by this value, so an index into them has to stay under 200.
  static constexpr uint32_t kBuffers = 200;
  // Room for one stereo block: 480 frames times 2 channels times 2 bytes. A mono stream uses 960
  // bytes of the same buffer. The number is written out, so a change to kBlockFrames has to be
  // carried over here by hand.
  static constexpr uint32_t kBufferBytes = 1920;
  static constexpr unsigned long kStartWaitMs = 10000;
  // Lateness of a tick is measured against this period. Ticks that come 10 ms apart are 8 ms late,
  // past the 7 ms limit, and a run of them restarts the timer.
  static constexpr unsigned long kTimerPeriodMs = 2;

  explicit AudioDeviceWindowsWave(const int32_t id);
  ~AudioDeviceWindowsWave() override;

  int32_t GetAudioLayer(AudioLayer* audioLayer) const override;

  int32_t Init() override;
  int32_t Terminate() override;
  bool Initialized() const override;

  int16_t PlayoutDeviceCount() override;
  int16_t RecordingDeviceCount() override;
  // Index 0xFFFF stands for device 0. An index past the last device or a null name gives -1, while
  // a null guid is accepted and just not filled. The array bounds in the signature are not
  // enforced by the language, so the caller must supply buffers of the full sizes.
  int32_t PlayoutDeviceName(uint16_t index, char name[kAdmMaxDeviceNameSize],
                            char guid[kAdmMaxGuidSize]) override;
  int32_t RecordingDeviceName(uint16_t index, char name[kAdmMaxDeviceNameSize],
                              char guid[kAdmMaxGuidSize]) override;
  int32_t SetPlayoutDevice(DefaultDeviceRole device) override;
  int32_t SetPlayoutDevice(uint16_t index) override;
  // A role is accepted even when no device exists; the failure then shows in InitRecording. The
  // overload by index checks the range at once and returns -1.
  int32_t SetRecordingDevice(DefaultDeviceRole device) override;
  int32_t SetRecordingDevice(uint16_t index) override;

  // The answer comes from a trial InitPlayout that is closed again, so the stream is not
  // initialised afterwards, though the speaker side of the mixer may stay open. The return value
  // tells whether the query ran, not whether playout is available.
  int32_t PlayoutIsAvailable(bool* available) override;
  int32_t InitPlayout() override;
  bool PlayoutIsInitialized() const override;
  int32_t RecordingIsAvailable(bool* available) override;
  int32_t InitRecording() override;
  bool RecordingIsInitialized() const override;

  int32_t StartPlayout() override;
  int32_t StopPlayout() override;
  bool Playing() const override;
  int32_t StartRecording() override;
  int32_t StopRecording() override;
  bool Recording() const override;

  int32_t SetAGC(bool enable) override;
  bool AGC() const override;

  int32_t SetWaveOutVolume(uint16_t volumeLeft, uint16_t volumeRight) override;
  int32_t WaveOutVolume(uint16_t* volumeLeft,
                        uint16_t* volumeRight) const override;

  int32_t SpeakerIsAvailable(bool* available) override;
  int32_t InitSpeaker() override;
  bool SpeakerIsInitialized() const override;
  int32_t MicrophoneIsAvailable(bool* available) override;
  int32_t InitMicrophone() override;
  bool MicrophoneIsInitialized() const override;

  int32_t SpeakerVolumeIsAvailable(bool* available) override;
  int32_t SetSpeakerVolume(uint32_t volume) override;
  int32_t SpeakerVolume(uint32_t* volume) const override;
  int32_t MaxSpeakerVolume(uint32_t* maxVolume) const override;
  int32_t MinSpeakerVolume(uint32_t* minVolume) const override;
  int32_t SpeakerVolumeStepSize(uint16_t* stepSize) const override;

  int32_t MicrophoneVolumeIsAvailable(bool* available) override;
  int32_t SetMicrophoneVolume(uint32_t volume) override;
  int32_t MicrophoneVolume(uint32_t* volume) const override;
  int32_t MaxMicrophoneVolume(uint32_t* maxVolume) const override;
  int32_t MinMicrophoneVolume(uint32_t* minVolume) const override;
  int32_t MicrophoneVolumeStepSize(uint16_t* stepSize) const override;

  int32_t SpeakerMuteIsAvailable(bool* available) override;
  int32_t SetSpeakerMute(bool enable) override;
  int32_t SpeakerMute(bool* enabled) const override;
  int32_t MicrophoneMuteIsAvailable(bool* available) override;
  int32_t SetMicrophoneMute(bool enable) override;
  int32_t MicrophoneMute(bool* enabled) const override;

  int32_t MicrophoneBoostIsAvailable(bool* available) override;
  int32_t SetMicrophoneBoost(bool enable) override;
  int32_t MicrophoneBoost(bool* enabled) const override;

  int32_t StereoPlayoutIsAvailable(bool* available) override;
  int32_t SetStereoPlayout(bool enable) override;
  int32_t StereoPlayout(bool* enabled) const override;
  int32_t StereoRecordingIsAvailable(bool* available) override;
  int32_t SetStereoRecording(bool enable) override;
  int32_t StereoRecording(bool* enabled) const override;

  int32_t SetPlayoutBuffer(const PlayoutBufferType type,
                           uint16_t sizeMS) override;
  int32_t PlayoutBuffer(PlayoutBufferType* type,
                        uint16_t* sizeMS) const override;
  int32_t PlayoutDelay(uint16_t* delayMS) const override;
  int32_t RecordingDelay(uint16_t* delayMS) const override;
  int32_t CPULoad(uint16_t* load) const override;

  bool PlayoutWarning() const override;
  bool PlayoutError() const override;
  bool RecordingWarning() const override;
  bool RecordingError() const override;
  void ClearPlayoutWarning() override;
  void ClearPlayoutError() override;
  void ClearRecordingWarning() override;
  void ClearRecordingError() override;

  void AttachAudioBuffer(AudioDeviceBuffer* audioBuffer) override;

  // One tick of the audio thread after its timer fired (tests run it on
  // the stepped clock without the thread).
  void ProcessTick();
  // Test hooks: ask the next tick to prime playout or recording, as the
  // start operations do.
  void RequestStartForTesting(bool playout, bool recording) {
    // A false argument leaves an earlier request pending instead of cancelling it, so the two
    // sides can be asked for in separate calls before one tick.
    if (playout)
      _startPlay = true;
    if (recording)
      _startRec = true;
  }
  // The playout threshold state.
  uint16_t PlayCheckPeriod() const { return _playCheckPeriod; }
  // 0 means that the playout delay is taken from the sound card's position. When that position
  // drifts, the value goes to 1 and later to 2, where buffers are counted instead, with minimum
  // thresholds of 80 and 100 ms.
  int32_t UseHeader() const { return _useHeader; }
  uint32_t WrittenSamples() const { return _writtenSamples; }
  // Counts how many looks a partly filled input buffer gets before it is given up. Recording
  // starts with 4, so the fifth look drops the buffer; failed requeues raise the value up to 50.
  uint16_t RecPutBackDelay() const { return _recPutBackDelay; }
  int32_t TimerRestarts() const { return _timerRestarts; }
  // The index is not checked and must be below kBuffers. The reference points into the device
  // itself, so its contents change with later ticks.
  const platform::WaveHeader& InputHeader(uint32_t i) const {
    return _headersIn[i];
  }

  // Test view of the stream state.
  const platform::WaveHeader& OutputHeader(uint32_t i) const {
    return _headersOut[i];
  }
  uint16_t PlayBufDelay() const { return _playBufDelay; }
  uint16_t MinPlayBufDelay() const { return _minPlayBufDelay; }

 private:
  int32_t DeviceName(bool output, uint16_t index, char* name, char* guid);
  void TraceDevices(bool output);
  void TraceWaveError(platform::MmResult error) const;
  // Opens the stream of one side by index or role; DEBUGINFO names it.
  platform::MmResult OpenStream(bool output, const platform::WaveFormat& format,
                                platform::WaveHandle* handle);
  void TraceOpenedDevice(bool output, platform::WaveHandle handle);

  // Static, so that it can serve as a plain thread function; the device has to reach it through
  // the context pointer.
  static bool ThreadFunc(void* context);
  bool ThreadProcess();
  void TimerCheck(uint32_t now);
  void RestartTimer();
  int32_t PrimePlayout();
  int32_t PrimeRecording();
  int32_t Write(const int8_t* data, uint16_t nSamples);
  int32_t PlayProc(int64_t& consumedTime);
  int32_t RecProc(int64_t& consumedTime);
  uint32_t GetPlayoutBufferDelay(uint32_t& writtenSamples,
                                 uint32_t& playedSamples);
  uint32_t GetRecordingBufferDelay(uint32_t& readSamples,
                                   uint32_t& recSamples);
  int32_t GetClockDrift(uint32_t plSamp, uint32_t rcSamp);
  int32_t MonitorRecording(uint32_t time);
  void VolumeGetterLoop();
  void VolumeSetterLoop();
  bool StopVolumeThread(std::thread& thread, EventWrapper* stop,
                        const char* failed, const char* closed);

  AudioDeviceBuffer* _audioBuffer = nullptr;
  std::unique_ptr<CriticalSectionWrapper> _lock;
  std::unique_ptr<EventWrapper> _timerEvent;
  std::unique_ptr<EventWrapper> _recStartedEvent;
  std::unique_ptr<EventWrapper> _playStartedEvent;
  std::unique_ptr<EventWrapper> _volumeGetterStopEvent;
  std::unique_ptr<EventWrapper> _volumeSetterStopEvent;
  std::unique_ptr<EventWrapper> _setMicVolumeEvent;
  std::atomic<bool> _volumeSetterStop{false};
  std::atomic<int> _volumeThreadsEnded{0};  // bit 1 getter, bit 2 setter
  // A std::thread that is still joinable when it is destroyed ends the program, so both volume
  // threads must be joined before the device goes away.
  std::thread _volumeGetterThread;
  std::thread _volumeSetterThread;
  ThreadWrapper* _audioThread = nullptr;
  unsigned int _audioThreadId = 0;
  const int32_t _id;
  AudioMixerManager _mixerManager;

  bool _inputByIndex = false;
  bool _outputByIndex = false;
  DefaultDeviceRole _inputDeviceType = kDefaultDevice;
  DefaultDeviceRole _outputDeviceType = kDefaultDevice;
  uint16_t _inputDeviceIndex = 0;
  uint16_t _outputDeviceIndex = 0;
  bool _inputDeviceSelected = false;
  bool _outputDeviceSelected = false;

  platform::WaveFormat _formatIn;
  platform::WaveFormat _formatOut;
  platform::WaveHandle _hWaveIn = 0;
  platform::WaveHandle _hWaveOut = 0;
  platform::WaveHeader _headersIn[kBuffers];
  platform::WaveHeader _headersOut[kBuffers];
  // The samples are 16 bits wide while the storage is char, hence the alignment. As 1920 is a
  // multiple of 4, each of the 200 rows is aligned too, not just the first.
  alignas(4) char _recBuffers[kBuffers][kBufferBytes];
  alignas(4) char _playBuffers[kBuffers][kBufferBytes];

  uint8_t _recChannels = 1;
  uint8_t _playChannels = 2;
  uint16_t _recBufIndex = 0;
  uint16_t _recQueuedCount = 0;
  uint16_t _recPutBackDelay = 0;
  PlayoutBufferType _playBufType = kAdaptivePlayoutBuffer;

  bool _initialized = false;
  std::atomic<bool> _recording{false};
  std::atomic<bool> _playing{false};
  bool _recIsInitialized = false;
  bool _playIsInitialized = false;
  // Atomic because the request is made on the caller's thread and consumed by the audio thread's
  // tick.
  std::atomic<bool> _startRec{false};
  std::atomic<bool> _startPlay{false};
  bool _agcEnabled = false;

  uint16_t _playBufIndex = 0;
  uint16_t _playCheckPeriod = 10;
  // The adaptive threshold in milliseconds. An empty output queue raises it, for example from 80
  // to 95, 110 and 140, and it stays at or below 150.
  uint16_t _playBufDelay = 80;
  uint16_t _fixedPlayBufDelay = 80;
  // The value here holds until InitPlayout, after which the minimum is 25.
  uint16_t _minPlayBufDelay = 20;
  // Limits the minimum while the card's position is in use: 55 plus 25 would be 80 but is held at
  // 65. Counting buffers sets minimums above this cap.
  uint16_t _minPlayBufDelayCap = 65;
  int32_t _introPhase = 0;
  int32_t _playTicks = 0;
  int32_t _emptyCount = 0;
  int32_t _useHeader = 0;
  // Arithmetic on this count is modulo 2^32. When a 24-bit card counter wraps, 2^24 is taken off,
  // which can leave a huge value such as 4278194880 for 4800 written samples.
  uint32_t _writtenSamples = 0;
  uint32_t _writtenSamplesOld = 0;
  uint32_t _playedSamplesOld = 0;
  uint32_t _playDelayMs = 0;
  uint32_t _recDelayMs = 0;
  int64_t _cbTimeAcc = 0;
  float _cpuLoad = 0;

  uint32_t _lastPlayTime = 0;
  uint32_t _lastRecTime = 0;
  uint32_t _lastTimerTick = 0;
  int32_t _timerFaults = 0;
  int32_t _timerRestarts = 0;
  uint32_t _readSamples = 0;
  uint32_t _readSamplesOld = 0;
  uint32_t _rec_samples_old = 0;
  int32_t _wrapCounter = 0;
  uint32_t _driftPlayOld = 0;
  uint32_t _driftRecOld = 0;
  int32_t _driftMean = 0;
  int32_t _driftPrev = 0;
  int32_t _driftHoldOff = 0;
  uint32_t _driftPrevTime = 0;
  uint32_t _driftPrevPlayed = 0;
  int32_t _no_of_msecleft_warnings = 0;
  int32_t _writeErrors = 0;
  int16_t _partialBufferCount = 0;
  uint32_t _recBytesSinceCheck = 0;
  uint32_t _prevRecByteCheckTime = 0;
  uint32_t _pendingMicLevel = 0;

  // These flags stay set until the matching Clear call, so a caller that polls them late still
  // sees the event.
  std::atomic<uint16_t> _playWarning{0};
  std::atomic<uint16_t> _playError{0};
  std::atomic<uint16_t> _recWarning{0};
  std::atomic<uint16_t> _recError{0};

  uint32_t _maxMicVolume = 0;
  uint32_t _minMicVolume = 0;
  // Zero means that there is no performance counter; the CPU load then stays 0 while the streams
  // run normally.
  int64_t _perfFrequency = 0;
};

}  // namespace morva

#endif  // MORVA_AUDIO_DEVICE_AUDIODEVICEWINDOWSWAVE_H_
