// The platform device behind the audio device module. Each backend locks
// itself; the module only forwards. Unless noted an operation returns 0 on
// success and -1 on failure, and writes its out-parameters only on success.
#ifndef MORVA_AUDIO_DEVICE_AUDIODEVICEBACKEND_H_
#define MORVA_AUDIO_DEVICE_AUDIODEVICEBACKEND_H_

#include <cstdint>

#include "morva/audio_device/audiodevicedefines.h"

namespace morva {

// Only a pointer to it passes through this interface, so the declaration is enough.
class AudioDeviceBuffer;

// Functions marked = 0 must be supplied by each concrete backend; the few without it have bodies
// that fail, so a backend may leave them alone. Queries that return bool directly have no way to
// report an error, unlike those that return a status and write their answer through a pointer.
class AudioDeviceBackend {
 public:
  virtual int32_t GetAudioLayer(AudioLayer* audioLayer) const = 0;

  virtual int32_t Init() = 0;
  virtual int32_t Terminate() = 0;
  virtual bool Initialized() const = 0;

  // The count is signed while device indexes are unsigned 16-bit, so a negative count must be
  // caught before it is converted: -1 would become 65535.
  virtual int16_t PlayoutDeviceCount() = 0;
  virtual int16_t RecordingDeviceCount() = 0;
  // The array sizes are documentation for the caller, as the parameters are plain pointers to the
  // compiler. Both buffers must really have the full size.
  virtual int32_t PlayoutDeviceName(uint16_t index,
                                    char name[kAdmMaxDeviceNameSize],
                                    char guid[kAdmMaxGuidSize]) = 0;
  virtual int32_t RecordingDeviceName(uint16_t index,
                                      char name[kAdmMaxDeviceNameSize],
                                      char guid[kAdmMaxGuidSize]) = 0;
  // Two overloads, one by role and one by index. Overriding one in a backend hides the other for
  // calls made through the backend's own type, so both need overriding there.
  virtual int32_t SetPlayoutDevice(DefaultDeviceRole device) = 0;
  virtual int32_t SetPlayoutDevice(uint16_t index) = 0;
  virtual int32_t SetRecordingDevice(DefaultDeviceRole device) = 0;
  virtual int32_t SetRecordingDevice(uint16_t index) = 0;

  // The return value tells whether the query worked, |available| what it found: 0 with false is a
  // valid answer, and after -1 |available| holds nothing new.
  virtual int32_t PlayoutIsAvailable(bool* available) = 0;
  // Being initialized and being started are separate states, each with its own query, and playout
  // and recording have separate sets.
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

  // Level, range and step come from separate calls that can each fail. A caller has to check every
  // result before it computes with the values, since a failed call leaves its out-parameter
  // unwritten.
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

  virtual int32_t StereoPlayoutIsAvailable(bool* available) = 0;
  virtual int32_t SetStereoPlayout(bool enable) = 0;
  virtual int32_t StereoPlayout(bool* enabled) const = 0;
  virtual int32_t StereoRecordingIsAvailable(bool* available) = 0;
  virtual int32_t SetStereoRecording(bool enable) = 0;
  virtual int32_t StereoRecording(bool* enabled) const = 0;

  // Type and size are set and read together; the size is in milliseconds, not in samples or bytes.
  virtual int32_t SetPlayoutBuffer(const PlayoutBufferType type,
                                   uint16_t sizeMS) = 0;
  virtual int32_t PlayoutBuffer(PlayoutBufferType* type,
                                uint16_t* sizeMS) const = 0;
  // Delays are in milliseconds, the unit AudioDeviceBuffer::SetDelaysAndDrift takes.
  virtual int32_t PlayoutDelay(uint16_t* delayMS) const = 0;
  virtual int32_t RecordingDelay(uint16_t* delayMS) const = 0;
  virtual int32_t CPULoad(uint16_t* load) const = 0;

  // Not supported by the backends of this family: trace an ERROR line and
  // return -1 (false) unless a backend overrides them.
  virtual int32_t SetRecordingSampleRate(const uint32_t samplesPerSec);
  virtual int32_t SetPlayoutSampleRate(const uint32_t samplesPerSec);
  virtual int32_t SetLoudspeakerStatus(bool enable);
  virtual int32_t GetLoudspeakerStatus(bool* enabled) const;
  virtual int32_t ResetAudioDevice();
  // Default arguments follow the static type of the pointer, not the object: a call through this
  // class passes these zeros even if an override declares other defaults.
  virtual int32_t SoundDeviceControl(unsigned int par1 = 0,
                                     unsigned int par2 = 0,
                                     unsigned int par3 = 0,
                                     unsigned int par4 = 0);
  virtual int32_t EnableBuiltInAEC(bool enable);
  // The default body traces an error on every query, not just on an attempt to enable, so polling
  // it fills the trace.
  virtual bool BuiltInAECIsEnabled() const;

  // True while the backend's flag is set; the streaming threads raise them.
  virtual bool PlayoutWarning() const = 0;
  // Warnings and errors are separate flags for each direction, and clearing one leaves the other
  // three as they are.
  virtual bool PlayoutError() const = 0;
  virtual bool RecordingWarning() const = 0;
  virtual bool RecordingError() const = 0;
  // Reading and clearing are two calls: a warning raised between them is cleared along with the
  // one that was read.
  virtual void ClearPlayoutWarning() = 0;
  virtual void ClearPlayoutError() = 0;
  virtual void ClearRecordingWarning() = 0;
  virtual void ClearRecordingError() = 0;

  // Keeps |audioBuffer| (not owned) for the streaming threads.
  virtual void AttachAudioBuffer(AudioDeviceBuffer* audioBuffer) = 0;

  // Stops the threads and releases everything.
  virtual ~AudioDeviceBackend() {}
};

}  // namespace morva

#endif  // MORVA_AUDIO_DEVICE_AUDIODEVICEBACKEND_H_
