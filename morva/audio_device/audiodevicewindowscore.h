// The backend over the system's multimedia device interfaces: endpoint
// enumeration and selection, names, volumes, and shared-mode event-driven
// streams moved by one render and one capture thread, with two volume
// threads serving the engine's gain control. A streaming thread that ends on
// an error raises the direction's error flag and is started again on a
// fresh stream (StreamRestarter), a few times, until the device streams.
#ifndef MORVA_AUDIO_DEVICE_AUDIODEVICEWINDOWSCORE_H_
#define MORVA_AUDIO_DEVICE_AUDIODEVICEWINDOWSCORE_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "morva/audio_device/audiodevicebackend.h"
#include "morva/audio_device/streamrestarter.h"
#include "morva/system/criticalsectionwrapper.h"
#include "platform/audio/coreaudio.h"
#include "platform/audio/mmcss.h"
#include "platform/mmtime.h"
#include "platform/audio/voicecapturedmo.h"
#include "platform/waitableevent.h"

namespace morva {

class AudioDeviceWindowsCore : public AudioDeviceBackend {
 public:
  explicit AudioDeviceWindowsCore(const int32_t id);
  ~AudioDeviceWindowsCore() override;

  static bool CoreAudioIsSupported();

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

  int32_t EnableBuiltInAEC(bool enable) override;
  bool BuiltInAECIsEnabled() const override;

  bool PlayoutWarning() const override;
  bool PlayoutError() const override;
  bool RecordingWarning() const override;
  bool RecordingError() const override;
  void ClearPlayoutWarning() override;
  void ClearPlayoutError() override;
  void ClearRecordingWarning() override;
  void ClearRecordingError() override;

  void AttachAudioBuffer(AudioDeviceBuffer* audioBuffer) override;

  // The engine-side formats and the drift per capture block (for tests and
  // the probe).
  uint32_t PlayoutSampleRate() const { return _playSampleRate; }
  uint32_t PlayoutDeviceSampleRate() const { return _devicePlaySampleRate; }
  uint32_t PlayoutBlockSize() const { return _playBlockSize; }
  uint16_t PlayoutChannels() const { return _playChannels; }
  uint32_t RecordingSampleRate() const { return _recSampleRate; }
  uint32_t RecordingBlockSize() const { return _recBlockSize; }
  uint16_t RecordingChannels() const { return _recChannels; }
  float SampleDriftPerBlock() const { return _sampleDriftAt48kHz; }

 private:
  using IMMDevice = platform::IMMDevice;
  using IMMDeviceCollection = platform::IMMDeviceCollection;

  void _TraceCOMError(platform::HRESULT hr) const;

  int32_t _EnumerateEndpointDevicesAll(platform::EDataFlow dataFlow) const;
  int32_t _RefreshDeviceList(platform::EDataFlow dir);
  int16_t _DeviceListCount(platform::EDataFlow dir);
  int32_t _GetDefaultDeviceName(platform::EDataFlow dir, platform::ERole role,
                                char16_t* szBuffer, int bufferLen);
  int32_t _GetListDeviceName(platform::EDataFlow dir, int index,
                             char16_t* szBuffer, int bufferLen);
  int32_t _GetDeviceName(IMMDevice* pDevice, char16_t* pszBuffer,
                         int bufferLen);
  int32_t _GetListDeviceID(platform::EDataFlow dir, int index,
                           char16_t* szBuffer, int bufferLen);
  int32_t _GetDefaultDeviceID(platform::EDataFlow dir, platform::ERole role,
                              char16_t* szBuffer, int bufferLen);
  int32_t _GetDeviceID(IMMDevice* pDevice, char16_t* pszBuffer, int bufferLen);
  int32_t _GetDefaultDeviceIndex(platform::EDataFlow dir, platform::ERole role,
                                 int* index);
  int32_t _GetDefaultDevice(platform::EDataFlow dir, platform::ERole role,
                            IMMDevice** ppDevice);
  int32_t _GetListDevice(platform::EDataFlow dir, int index,
                         IMMDevice** ppDevice);
  // Item |index| of the stored active collection.
  int32_t _GetCollectionItem(platform::EDataFlow dir, int index,
                             IMMDevice** ppDevice);

  int32_t RefetchDevice(platform::EDataFlow dir);
  // One direction's name query and selections.
  int32_t DeviceName(platform::EDataFlow dir, uint16_t index,
                     char name[kAdmMaxDeviceNameSize],
                     char guid[kAdmMaxGuidSize]);
  int32_t SelectDeviceByIndex(platform::EDataFlow dir, uint16_t index);
  int32_t SelectDeviceByRole(platform::EDataFlow dir, DefaultDeviceRole role);
  // UTF-16 to UTF-8 into a |bytes|-byte buffer, empty on failure.
  void WideToName(const char16_t* wide, char* out, int bytes) const;

  template <class Apply>
  int32_t VolumeOperation(bool initialized, IMMDevice* const& device,
                          Apply apply) const;
  int32_t MuteIsAvailable(IMMDevice* device, bool* available);
  // Sets (|set|) or reads the endpoint mute of one direction into |*enabled|.
  int32_t EndpointMute(bool initialized, IMMDevice* device, bool set,
                       bool* enabled) const;

  // Format negotiation over |client|; true with the chosen pair.
  bool NegotiateFormat(platform::IAudioClient* client,
                       const uint16_t channelsPrioList[2],
                       platform::WAVEFORMATEX* format,
                       platform::WAVEFORMATEX** closest);
  // Opens one direction's stream on its selected device (under the lock).
  int32_t InitStream(bool render);
  void TraceFormat(const platform::WAVEFORMATEX* f, const char* const* labels);
  void TraceClosestMatch(const platform::WAVEFORMATEX* closest);
  void UpdateDrift();
  void ReapRenderThread();
  void ReapCaptureThreads();
  // The render thread, made and waited for until it has started its stream
  // (StartPlayout and the restarts); 0 or -1.
  int32_t StartRenderThread();
  // The capture thread (of the stream or of the echo-cancelling object),
  // made; false with the trace when it cannot be.
  bool MakeCaptureThread();
  // A direction whose thread ended on an error, on a fresh stream (the
  // restarter's worker calls it).
  StreamRestarter::Outcome RestartStream(StreamRestarter::Direction direction);
  // A streaming thread's wait for its shutdown or samples-ready event.
  static int WaitForStreamEvent(platform::WaitableEvent* const* events);

  // Streaming threads.
  void DoRenderThread();
  void DoCaptureThread();

  // The render thread's stream from its start to its end: the last COM
  // result, whether it ended on an error (a COM one among them), the
  // device's clock and its buffer.
  struct RenderRun {
    platform::HRESULT hr = platform::S_OK;
    bool error = false;
    bool comFailure = false;
    platform::IAudioClock* clock = nullptr;
    uint32_t bufferLength = 0;
    double endpointBufferSizeMS = 0;
  };
  // The steps of DoRenderThread. Starts the stream (its delay, a buffer of
  // silence, the clock) and reports the start; false on an error.
  bool StartRenderStream(RenderRun* run);
  // One wake-up: every block the buffer has room for, then the sound card's
  // delay from the clock; false when the thread must end.
  bool RenderAvailableBlocks(RenderRun* run);
  // One block from the audio buffer (or silence) into the device's buffer,
  // under the lock; false on an error.
  bool RenderBlock(RenderRun* run);
  // Stops and resets the stream after an error and asks for its restart.
  void EndRenderOnError();

  // The capture thread's stream: the last COM result, whether it ended on
  // an error, the device's buffer and the sync buffer of two device
  // buffers that packets are gathered in until a block is whole.
  struct CaptureRun {
    platform::HRESULT hr = platform::S_OK;
    bool error = false;
    uint32_t bufferLength = 0;
    std::unique_ptr<uint8_t[]> syncBuffer;
    uint32_t syncBufferFrames = 0;
    uint32_t syncBufIndex = 0;
  };
  // What one read of the capture client gave.
  enum class CapturePacket { kEmpty, kRead, kFailed };
  // The steps of DoCaptureThread. Sizes the sync buffer and starts the
  // stream; false only when the sync buffer cannot be had (the thread then
  // ends at once), a failed start sets |run->error|.
  bool StartCaptureStream(CaptureRun* run);
  // One wake-up: every packet the device holds, each delivered in whole
  // blocks; false when the thread must end.
  bool ReadCapturePackets(CaptureRun* run);
  // One packet copied into the sync buffer and given back, with the time it
  // was recorded at.
  CapturePacket CopyCapturePacket(CaptureRun* run, uint64_t* recTime);
  // The whole blocks of the sync buffer delivered, with the delays (the
  // playout delay as it stands at the packet's read) and the drift; false
  // on an error.
  bool DeliverCapturedBlocks(CaptureRun* run, uint32_t sndCardPlayDelay);
  // The level the gain control asks for, handed to the volume setter.
  void PassNewMicrophoneLevel();
  // Stops and resets the stream after an error.
  void EndCaptureOnError();

  void DoCaptureThreadPollDMO();
  void DoGetCaptureVolumeThread();
  void DoSetCaptureVolumeThread();
  void RaiseThreadToMmcss(bool render, platform::MmcssHandle* task);
  void RevertMmcss(platform::MmcssHandle* task);
  // Joins an ended or abandoned thread (waits for it when it still runs).
  static void JoinThread(std::unique_ptr<std::thread>* thread);
  // Waits up to |ms| for |done|; true when the thread finished.
  static bool WaitThreadDone(platform::WaitableEvent* done, uint32_t ms);
  int32_t ConfigureEchoCancellerDmo();
  int32_t InitRecordingThroughDmo();
  void ReleaseRenderStream();
  void ReleaseCaptureStream();


  AudioDeviceBuffer* _ptrAudioBuffer = nullptr;
  std::unique_ptr<CriticalSectionWrapper> _critSect;
  std::unique_ptr<CriticalSectionWrapper> _volumeMutex;
  int32_t _id;

  const platform::MmcssEntryPoints* _avrtLibrary = nullptr;
  bool _winSupportAvrt = false;
  int32_t _comInit;

  platform::IMMDeviceEnumerator* _ptrEnumerator = nullptr;
  IMMDeviceCollection* _ptrRenderCollection = nullptr;
  IMMDeviceCollection* _ptrCaptureCollection = nullptr;
  IMMDevice* _ptrDeviceOut = nullptr;
  IMMDevice* _ptrDeviceIn = nullptr;
  platform::IAudioClient* _ptrClientOut = nullptr;
  platform::IAudioClient* _ptrClientIn = nullptr;
  platform::IAudioRenderClient* _ptrRenderClient = nullptr;
  platform::IAudioCaptureClient* _ptrCaptureClient = nullptr;
  platform::IAudioEndpointVolume* _ptrCaptureVolume = nullptr;
  platform::ISimpleAudioVolume* _ptrRenderSimpleVolume = nullptr;
  platform::IMediaObject* _dmo = nullptr;
  platform::IMediaBuffer* _mediaBuffer = nullptr;
  bool _builtInAecEnabled = false;

  platform::WaitableEvent _hRenderSamplesReadyEvent;
  platform::WaitableEvent _hRenderStartedEvent;
  platform::WaitableEvent _hShutdownRenderEvent;
  platform::WaitableEvent _hCaptureSamplesReadyEvent;
  platform::WaitableEvent _hCaptureStartedEvent;
  platform::WaitableEvent _hShutdownCaptureEvent;
  platform::WaitableEvent _hSetCaptureVolumeEvent;
  // Set by each thread as it ends.
  platform::WaitableEvent _hRenderDone;
  platform::WaitableEvent _hCaptureDone;
  platform::WaitableEvent _hGetVolumeDone;
  platform::WaitableEvent _hSetVolumeDone;
  std::unique_ptr<std::thread> _hPlayThread;
  std::unique_ptr<std::thread> _hRecThread;
  std::unique_ptr<std::thread> _hGetCaptureVolumeThread;
  std::unique_ptr<std::thread> _hSetCaptureVolumeThread;
  platform::MmcssHandle _hMmTask = nullptr;

  uint32_t _playAudioFrameSize = 0;
  uint32_t _playSampleRate = 0;
  uint32_t _devicePlaySampleRate = 0;
  uint32_t _playBlockSize = 0;
  uint32_t _devicePlayBlockSize = 0;
  uint16_t _playChannels = 2;
  std::atomic<uint32_t> _sndCardPlayDelay{0};
  // The performance counter when the render thread last measured
  // _sndCardPlayDelay from the clock (0: not measured since the start).
  std::atomic<int64_t> _sndCardPlayDelayAt{0};
  uint64_t _writtenSamples = 0;
  int64_t _playAcc = 0;

  uint32_t _recAudioFrameSize = 0;
  uint32_t _recSampleRate = 0;
  uint32_t _recBlockSize = 0;
  uint16_t _recChannels = 2;
  uint64_t _readSamples = 0;
  std::atomic<uint32_t> _sndCardRecDelay{0};

  float _sampleDriftAt48kHz = 0.0f;
  float _driftAccumulator = 0.0f;

  uint16_t _recChannelsPrioList[2] = {2, 1};
  uint16_t _playChannelsPrioList[2] = {2, 1};

  // The playout delay at performance-counter instant |now|: what the
  // render thread measured, less the time played since.
  uint32_t PlayDelayAt(int64_t now) const;

  int64_t _perfCounterFreq = 1;
  double _perfCounterFactor = 0.0;
  std::atomic<float> _avgCPULoad{0.0f};

  std::atomic<bool> _initialized{false};
  std::atomic<bool> _recording{false};
  std::atomic<bool> _playing{false};
  std::atomic<bool> _recIsInitialized{false};
  std::atomic<bool> _playIsInitialized{false};
  std::atomic<bool> _speakerIsInitialized{false};
  std::atomic<bool> _microphoneIsInitialized{false};
  bool _usingInputDeviceIndex = false;
  bool _usingOutputDeviceIndex = false;
  DefaultDeviceRole _inputDevice = kDefaultCommunicationDevice;
  DefaultDeviceRole _outputDevice = kDefaultCommunicationDevice;
  uint16_t _inputDeviceIndex = 0;
  uint16_t _outputDeviceIndex = 0;

  std::atomic<bool> _AGC{false};

  std::atomic<uint16_t> _playWarning{0};
  std::atomic<uint16_t> _playError{0};
  std::atomic<uint16_t> _recWarning{0};
  std::atomic<uint16_t> _recError{0};

  PlayoutBufferType _playBufType = kAdaptivePlayoutBuffer;
  uint16_t _playBufDelayFixed = 80;

  std::atomic<uint16_t> _newMicLevel{0};

  // Serialises the streams' set-up, start and stop with the restarts.
  std::recursive_mutex _streamsMutex;
  // Set by a streaming thread that ends on an error, cleared by its restart
  // or the direction's stop.
  std::atomic<bool> _renderNeedsRestart{false};
  std::atomic<bool> _captureNeedsRestart{false};
  std::unique_ptr<StreamRestarter> _restarter;

  mutable char _str[512];
};

}  // namespace morva

#endif  // MORVA_AUDIO_DEVICE_AUDIODEVICEWINDOWSCORE_H_
