// The audio device over the wave-audio interface of platform/waveapi.h:
// device selection, the output and input streams with their 200 buffers
// each, volume, mute and boost through the mixer manager, and the warning
// and error flags of the streams.
#ifndef MORVA_AUDIO_DEVICE_AUDIODEVICEWINDOWSWAVE_H_
#define MORVA_AUDIO_DEVICE_AUDIODEVICEWINDOWSWAVE_H_

#include <atomic>
#include <cstdint>
#include <memory>

#include "morva/audio_device/audiodevicebackend.h"
#include "morva/audio_device/audiomixermanager.h"
#include "morva/system/criticalsectionwrapper.h"
#include "morva/system/eventwrapper.h"
#include "platform/waveapi.h"

namespace morva {

class AudioDeviceWindowsWave : public AudioDeviceBackend {
 public:
  static constexpr uint32_t kSampleRate = 48000;
  static constexpr uint32_t kBlockFrames = 480;
  static constexpr uint32_t kBuffers = 200;
  static constexpr uint32_t kBufferBytes = 1920;
  static constexpr unsigned long kStartWaitMs = 10000;

  explicit AudioDeviceWindowsWave(const int32_t id);
  ~AudioDeviceWindowsWave() override;

  int32_t GetAudioLayer(AudioLayer* audioLayer) const override;

  int32_t Init() override;
  int32_t Terminate() override;
  bool Initialized() const override;

  int16_t PlayoutDeviceCount() override;
  int16_t RecordingDeviceCount() override;
  int32_t PlayoutDeviceName(uint16_t index, char name[kAdmMaxDeviceNameSize],
                            char guid[kAdmMaxGuidSize]) override;
  int32_t RecordingDeviceName(uint16_t index, char name[kAdmMaxDeviceNameSize],
                              char guid[kAdmMaxGuidSize]) override;
  int32_t SetPlayoutDevice(DefaultDeviceRole device) override;
  int32_t SetPlayoutDevice(uint16_t index) override;
  int32_t SetRecordingDevice(DefaultDeviceRole device) override;
  int32_t SetRecordingDevice(uint16_t index) override;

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

  AudioDeviceBuffer* _audioBuffer = nullptr;
  std::unique_ptr<CriticalSectionWrapper> _lock;
  std::unique_ptr<EventWrapper> _timerEvent;
  std::unique_ptr<EventWrapper> _recStartedEvent;
  std::unique_ptr<EventWrapper> _playStartedEvent;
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
  alignas(4) char _recBuffers[kBuffers][kBufferBytes];
  alignas(4) char _playBuffers[kBuffers][kBufferBytes];

  uint8_t _recChannels = 1;
  uint8_t _playChannels = 2;
  uint16_t _recBufIndex = 0;
  uint16_t _recQueuedCount = 0;
  PlayoutBufferType _playBufType = kAdaptivePlayoutBuffer;

  bool _initialized = false;
  std::atomic<bool> _recording{false};
  std::atomic<bool> _playing{false};
  bool _recIsInitialized = false;
  bool _playIsInitialized = false;
  std::atomic<bool> _startRec{false};
  std::atomic<bool> _startPlay{false};
  bool _agcEnabled = false;

  uint16_t _playBufIndex = 0;
  uint16_t _playCheckPeriod = 10;
  uint16_t _playBufDelay = 80;
  uint16_t _fixedPlayBufDelay = 80;
  uint16_t _minPlayBufDelay = 20;
  uint16_t _minPlayBufDelayCap = 65;
  int32_t _introPhase = 0;
  int32_t _playTicks = 0;
  int32_t _emptyCount = 0;
  int32_t _useHeader = 0;
  uint32_t _writtenSamples = 0;
  uint32_t _writtenSamplesOld = 0;
  uint32_t _playedSamplesOld = 0;
  uint32_t _playDelayMs = 0;
  uint32_t _recDelayMs = 0;
  int64_t _cbTimeAcc = 0;
  float _cpuLoad = 0;

  std::atomic<uint16_t> _playWarning{0};
  std::atomic<uint16_t> _playError{0};
  std::atomic<uint16_t> _recWarning{0};
  std::atomic<uint16_t> _recError{0};

  uint32_t _maxMicVolume = 0;
  uint32_t _minMicVolume = 0;
  int64_t _perfFrequency = 0;
};

}  // namespace morva

#endif  // MORVA_AUDIO_DEVICE_AUDIODEVICEWINDOWSWAVE_H_
