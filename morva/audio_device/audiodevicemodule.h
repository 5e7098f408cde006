// The voice engine's single door to the sound hardware.
#ifndef MORVA_AUDIO_DEVICE_AUDIODEVICEMODULE_H_
#define MORVA_AUDIO_DEVICE_AUDIODEVICEMODULE_H_

#include <cstdint>

#include "morva/audio_device/audiodevicedefines.h"
#include "morva/audio_device/audiodeviceobserver.h"
#include "morva/audio_device/audiotransport.h"
#include "morva/system/module.h"

namespace morva {

// Declares what the engine can ask of an audio device, whichever backend does the work. A caller
// registers its observer and transport, calls Init, chooses devices and format, initialises each
// direction and then starts it. Until Init has succeeded, the device calls of
// AudioDeviceModuleImpl return -1, or false where the result is a bool. Queries hand their result
// back through a pointer and use the return value for success (0) or failure (-1). The inherited
// Process has to be called regularly, as device warnings and errors reach the observer from there.
class AudioDeviceModule : public Module {
 public:
  // Reference counting: the creator takes the first reference; the last
  // Release deletes the module. Both return the new count.
  virtual int32_t AddRef() = 0;
  // When this returns 0 the object is already gone, and the pointer must not be used again.
  virtual int32_t Release() = 0;

  // Can be called before Init. Reports the layer of the backend in use, which may be Wave although
  // Core Audio was requested.
  virtual int32_t GetAudioLayer(AudioLayer* audioLayer) const = 0;
  // A separate code kept by the module, not a record of each call that returned -1; a null name
  // given to a device-name query sets it to 1.
  virtual int32_t LastError() const = 0;

  // Pass null to unregister. A warning or error raised while no observer is registered is dropped,
  // not kept for the next one.
  virtual int32_t RegisterEventObserver(AudioDeviceObserver* eventCallback) = 0;
  virtual int32_t RegisterAudioCallback(AudioTransport* audioCallback) = 0;

  // A second Init or Terminate in a row does nothing and returns 0.
  virtual int32_t Init() = 0;
  virtual int32_t Terminate() = 0;
  virtual bool Initialized() const = 0;

  virtual int16_t PlayoutDeviceCount() = 0;
  virtual int16_t RecordingDeviceCount() = 0;
  // The array sizes are only a promise by the caller: the parameters are plain pointers to the
  // compiler, so shorter buffers would not be rejected. The guid may be null, the name may not.
  virtual int32_t PlayoutDeviceName(uint16_t index,
                                    char name[kAdmMaxDeviceNameSize],
                                    char guid[kAdmMaxGuidSize]) = 0;
  virtual int32_t RecordingDeviceName(uint16_t index,
                                      char name[kAdmMaxDeviceNameSize],
                                      char guid[kAdmMaxGuidSize]) = 0;
  virtual int32_t SetPlayoutDevice(DefaultDeviceRole device) = 0;
  virtual int32_t SetPlayoutDevice(uint16_t index) = 0;
  virtual int32_t SetRecordingDevice(DefaultDeviceRole device) = 0;
  virtual int32_t SetRecordingDevice(uint16_t index) = 0;

  virtual int32_t PlayoutIsAvailable(bool* available) = 0;
  // Settings that shape the playout stream, stereo and the playout buffer, have to be made before
  // this call; afterwards they are refused.
  virtual int32_t InitPlayout() = 0;
  virtual bool PlayoutIsInitialized() const = 0;
  virtual int32_t RecordingIsAvailable(bool* available) = 0;
  virtual int32_t InitRecording() = 0;
  virtual bool RecordingIsInitialized() const = 0;

  virtual int32_t StartPlayout() = 0;
  virtual int32_t StopPlayout() = 0;
  virtual bool Playing() const = 0;
  virtual int32_t StartRecording() = 0;
  virtual int32_t StopRecording() = 0;
  virtual bool Recording() const = 0;

  virtual int32_t SetAGC(bool enable) = 0;
  virtual bool AGC() const = 0;

  virtual int32_t SetWaveOutVolume(uint16_t volumeLeft,
                                   uint16_t volumeRight) = 0;
  virtual int32_t WaveOutVolume(uint16_t* volumeLeft,
                                uint16_t* volumeRight) const = 0;

  virtual int32_t SpeakerIsAvailable(bool* available) = 0;
  virtual int32_t InitSpeaker() = 0;
  virtual bool SpeakerIsInitialized() const = 0;
  virtual int32_t MicrophoneIsAvailable(bool* available) = 0;
  virtual int32_t InitMicrophone() = 0;
  virtual bool MicrophoneIsInitialized() const = 0;

  virtual int32_t SpeakerVolumeIsAvailable(bool* available) = 0;
  virtual int32_t SetSpeakerVolume(uint32_t volume) = 0;
  virtual int32_t SpeakerVolume(uint32_t* volume) const = 0;
  virtual int32_t MaxSpeakerVolume(uint32_t* maxVolume) const = 0;
  virtual int32_t MinSpeakerVolume(uint32_t* minVolume) const = 0;
  virtual int32_t SpeakerVolumeStepSize(uint16_t* stepSize) const = 0;

  virtual int32_t MicrophoneVolumeIsAvailable(bool* available) = 0;
  virtual int32_t SetMicrophoneVolume(uint32_t volume) = 0;
  virtual int32_t MicrophoneVolume(uint32_t* volume) const = 0;
  virtual int32_t MaxMicrophoneVolume(uint32_t* maxVolume) const = 0;
  virtual int32_t MinMicrophoneVolume(uint32_t* minVolume) const = 0;
  virtual int32_t MicrophoneVolumeStepSize(uint16_t* stepSize) const = 0;

  virtual int32_t SpeakerMuteIsAvailable(bool* available) = 0;
  virtual int32_t SetSpeakerMute(bool enable) = 0;
  virtual int32_t SpeakerMute(bool* enabled) const = 0;
  virtual int32_t MicrophoneMuteIsAvailable(bool* available) = 0;
  virtual int32_t SetMicrophoneMute(bool enable) = 0;
  virtual int32_t MicrophoneMute(bool* enabled) const = 0;

  virtual int32_t MicrophoneBoostIsAvailable(bool* available) = 0;
  virtual int32_t SetMicrophoneBoost(bool enable) = 0;
  virtual int32_t MicrophoneBoost(bool* enabled) const = 0;

  virtual int32_t StereoPlayoutIsAvailable(bool* available) const = 0;
  // On success the audio buffer's channel count changes along with the backend, to 2 for true and
  // 1 for false.
  virtual int32_t SetStereoPlayout(bool enable) = 0;
  virtual int32_t StereoPlayout(bool* enabled) const = 0;
  virtual int32_t StereoRecordingIsAvailable(bool* available) const = 0;
  virtual int32_t SetStereoRecording(bool enable) = 0;
  virtual int32_t StereoRecording(bool* enabled) const = 0;
  // Kept by the audio buffer, not by the backend.
  virtual int32_t SetRecordingChannel(const RecordingChannelChoice channel) = 0;
  virtual int32_t RecordingChannel(RecordingChannelChoice* channel) const = 0;

  // The default size of 0 suits only the types that ignore it. With kFixedPlayoutBuffer the size
  // must be given, from 10 to 250 ms, or the call fails.
  virtual int32_t SetPlayoutBuffer(const PlayoutBufferType type,
                                   uint16_t sizeMS = 0) = 0;
  virtual int32_t PlayoutBuffer(PlayoutBufferType* type,
                                uint16_t* sizeMS) const = 0;
  virtual int32_t PlayoutDelay(uint16_t* delayMS) const = 0;
  virtual int32_t RecordingDelay(uint16_t* delayMS) const = 0;
  virtual int32_t CPULoad(uint16_t* load) const = 0;

  // File recording is done by the audio buffer, so it works the same with any backend. A null file
  // name gives -1.
  virtual int32_t StartOutputFileRecording(const char* fileNameUTF8) = 0;
  virtual int32_t StopOutputFileRecording() = 0;
  virtual int32_t StartInputFileRecording(const char* fileNameUTF8) = 0;
  virtual int32_t StopInputFileRecording() = 0;

  // The setters address the backend, while the getters report the rate that the audio buffer
  // holds.
  virtual int32_t SetRecordingSampleRate(const uint32_t samplesPerSec) = 0;
  virtual int32_t RecordingSampleRate(uint32_t* samplesPerSec) const = 0;
  virtual int32_t SetPlayoutSampleRate(const uint32_t samplesPerSec) = 0;
  virtual int32_t PlayoutSampleRate(uint32_t* samplesPerSec) const = 0;

  virtual int32_t ResetAudioDevice() = 0;
  virtual int32_t SetLoudspeakerStatus(bool enable) = 0;
  virtual int32_t GetLoudspeakerStatus(bool* enabled) const = 0;

  virtual int32_t EnableBuiltInAEC(bool enable) = 0;
  virtual bool BuiltInAECIsEnabled() const = 0;

  // Virtual through Module, so deleting through an AudioDeviceModule pointer also runs the
  // implementation's destructor, which is what stops the backend.
  ~AudioDeviceModule() override {}
};

}  // namespace morva

#endif  // MORVA_AUDIO_DEVICE_AUDIODEVICEMODULE_H_
