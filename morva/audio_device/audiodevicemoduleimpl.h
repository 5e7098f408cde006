// The audio device module: picks a platform backend at creation, forwards
// the API to it once initialised, owns the hand-over buffer and reports the
// backend's run-time errors and warnings about once a second.
#ifndef MORVA_AUDIO_DEVICE_AUDIODEVICEMODULEIMPL_H_
#define MORVA_AUDIO_DEVICE_AUDIODEVICEMODULEIMPL_H_

#include <atomic>
#include <cstdint>
#include <memory>

#include "morva/audio_device/audiodevicebackend.h"
#include "morva/audio_device/audiodevicebuffer.h"
#include "morva/audio_device/audiodevicemodule.h"
#include "morva/audio_device/audiodeviceutility.h"
#include "morva/system/criticalsectionwrapper.h"

namespace morva {

// The module is reference counted. Create leaves the count at zero, so the caller takes the first
// reference with AddRef, and the Release that brings the count back to zero destroys the module.
// Before a successful Init, the calls meant for the backend answer -1, or false where they return
// bool.
class AudioDeviceModuleImpl : public AudioDeviceModule {
 public:
  // A new module with no reference taken, or null when no backend can be
  // made for |audioLayer|.
  static AudioDeviceModule* Create(const int32_t id,
                                   const AudioLayer audioLayer =
                                       kPlatformDefaultAudio);
  // Deletes an engine module (null is ignored).
  static void DestroyModule(AudioDeviceModule* module);

  AudioDeviceModuleImpl(const int32_t id, const AudioLayer audioLayer);
  // The backend holds a raw pointer to _audioDeviceBuffer, so it has to be deleted before the
  // members are destroyed; a backend that outlived the buffer would be left with a dangling
  // pointer.
  ~AudioDeviceModuleImpl() override;

  int32_t CheckPlatform();
  int32_t CreatePlatformSpecificObjects();
  int32_t AttachAudioBuffer();

  // Module
  int32_t ChangeUniqueId(const int32_t id) override;
  // Milliseconds left of the 1000 ms that follow the last Process. The result goes negative when
  // the call is overdue: 1150 ms after Process it is -150.
  int32_t TimeUntilNextProcess() override;
  // Passes each raised backend flag to the observer and clears it. Flags are cleared even when no
  // observer is registered, so an observer registered later does not hear of old events.
  int32_t Process() override;

  int32_t AddRef() override;
  // Returns the count that is left. After a result of 0 the module is gone and the pointer must
  // not be used.
  int32_t Release() override;

  // The backend answers this, so it can differ from PlatformAudioLayer: a module made with
  // kPlatformDefaultAudio keeps that value while its backend may report kWindowsCoreAudio.
  int32_t GetAudioLayer(AudioLayer* audioLayer) const override;
  int32_t LastError() const override;
  // The observer is held as a raw pointer and must outlive its registration. Null unregisters it.
  int32_t RegisterEventObserver(AudioDeviceObserver* eventCallback) override;
  int32_t RegisterAudioCallback(AudioTransport* audioCallback) override;

  // A repeated Init returns 0 without reaching the backend again.
  int32_t Init() override;
  // Returns 0 on a module that was not initialised, without calling the backend.
  int32_t Terminate() override;
  bool Initialized() const override;

  int16_t PlayoutDeviceCount() override;
  int16_t RecordingDeviceCount() override;
  // A null name is refused with -1 and sets the last error to 1.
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

  int32_t StereoPlayoutIsAvailable(bool* available) const override;
  // Refused once playout is initialised. On success the buffer's playout channel count follows,
  // for example to 2 when stereo is enabled.
  int32_t SetStereoPlayout(bool enable) override;
  int32_t StereoPlayout(bool* enabled) const override;
  int32_t StereoRecordingIsAvailable(bool* available) const override;
  // Refused once recording is initialised. The buffer's channel count changes after the backend
  // has accepted, so a backend failure leaves it as it was.
  int32_t SetStereoRecording(bool enable) override;
  int32_t StereoRecording(bool* enabled) const override;
  int32_t SetRecordingChannel(const RecordingChannelChoice channel) override;
  int32_t RecordingChannel(RecordingChannelChoice* channel) const override;

  // Refused once playout is initialised. A fixed buffer takes 10 to 250 ms, both ends included; an
  // adaptive one may pass 0.
  int32_t SetPlayoutBuffer(const PlayoutBufferType type,
                           uint16_t sizeMS) override;
  int32_t PlayoutBuffer(PlayoutBufferType* type,
                        uint16_t* sizeMS) const override;
  int32_t PlayoutDelay(uint16_t* delayMS) const override;
  int32_t RecordingDelay(uint16_t* delayMS) const override;
  int32_t CPULoad(uint16_t* load) const override;

  int32_t StartOutputFileRecording(const char* fileNameUTF8) override;
  int32_t StopOutputFileRecording() override;
  int32_t StartInputFileRecording(const char* fileNameUTF8) override;
  int32_t StopInputFileRecording() override;

  int32_t SetRecordingSampleRate(const uint32_t samplesPerSec) override;
  int32_t RecordingSampleRate(uint32_t* samplesPerSec) const override;
  int32_t SetPlayoutSampleRate(const uint32_t samplesPerSec) override;
  int32_t PlayoutSampleRate(uint32_t* samplesPerSec) const override;

  int32_t ResetAudioDevice() override;
  int32_t SetLoudspeakerStatus(bool enable) override;
  int32_t GetLoudspeakerStatus(bool* enabled) const override;

  int32_t EnableBuiltInAEC(bool enable) override;
  bool BuiltInAECIsEnabled() const override;

  // The layer the module settled on at creation.
  AudioLayer PlatformAudioLayer() const;

 private:
  // The name query of either side, with the null-name check.
  int32_t DeviceName(
      int32_t (AudioDeviceBackend::*query)(uint16_t, char*, char*),
      uint16_t index, char* name, char* guid);
  // Hands out a rate the buffer reported, or traces that it has none.
  int32_t ReportSampleRate(int32_t sampleRate, uint32_t* samplesPerSec) const;

  std::unique_ptr<CriticalSectionWrapper> _critSectEventCb;
  std::unique_ptr<CriticalSectionWrapper> _critSectAudioCb;

  AudioDeviceObserver* _ptrCbAudioDeviceObserver = nullptr;
  AudioDeviceUtility* _ptrAudioDeviceUtility = nullptr;
  // A raw pointer, so nothing deletes the backend automatically when the members are destroyed.
  AudioDeviceBackend* _ptrAudioDevice = nullptr;

  AudioDeviceBuffer _audioDeviceBuffer;

  std::atomic<int32_t> _id;
  // May differ from the layer asked for: a Core Audio request that falls back to Wave is stored as
  // kWindowsWaveAudio.
  AudioLayer _platformAudioLayer;
  // A 32-bit millisecond tick that wraps. Elapsed time has to come from an unsigned difference,
  // which stays right across the wrap.
  std::atomic<uint32_t> _lastProcessTime;
  std::atomic<bool> _initialized{false};
  // Mutable so that const queries can record an error too.
  mutable std::atomic<int32_t> _lastError{0};
  std::atomic<int32_t> _refCount{0};
};

}  // namespace morva

#endif  // MORVA_AUDIO_DEVICE_AUDIODEVICEMODULEIMPL_H_
