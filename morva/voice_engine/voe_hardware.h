// The hardware interface of the voice engine: devices and their settings.
#ifndef MORVA_VOICE_ENGINE_VOE_HARDWARE_H_
#define MORVA_VOICE_ENGINE_VOE_HARDWARE_H_

#include <cstdint>

namespace morva {

class VoiceEngine;

class VoEHardware {
 public:
  // The interface of |voiceEngine| with a reference taken; null for null.
  static VoEHardware* GetInterface(VoiceEngine* voiceEngine);

  // Gives the reference back; the references that remain.
  virtual int Release() = 0;

  virtual int GetNumOfRecordingDevices(int& devices) = 0;
  virtual int GetNumOfPlayoutDevices(int& devices) = 0;
  // |index| -1 is the default communication device, -2 the default device.
  virtual int GetRecordingDeviceName(int index, char strNameUTF8[128], char strGuidUTF8[128]) = 0;
  virtual int GetPlayoutDeviceName(int index, char strNameUTF8[128], char strGuidUTF8[128]) = 0;
  virtual int GetRecordingDeviceStatus(bool& isAvailable) = 0;
  virtual int GetPlayoutDeviceStatus(bool& isAvailable) = 0;
  // |recordingChannel|: 0 left, 1 right, else both.
  virtual int SetRecordingDevice(int index, int recordingChannel = 2) = 0;
  virtual int SetPlayoutDevice(int index) = 0;
  // Before Init only.
  virtual int SetAudioDeviceLayer(int audioLayer) = 0;
  virtual int GetAudioDeviceLayer(int& audioLayer) = 0;
  virtual int GetCPULoad(int& loadPercent) = 0;
  virtual int GetSystemCPULoad(int& loadPercent) = 0;
  // Not offered: these fail with 8003.
  virtual int ResetAudioDevice() = 0;
  virtual int AudioDeviceControl(unsigned int par1, unsigned int par2, unsigned int par3) = 0;
  virtual int SetLoudspeakerStatus(bool enable) = 0;
  virtual int GetLoudspeakerStatus(bool& enabled) = 0;
  virtual int EnableBuiltInAEC(bool enable) = 0;
  virtual bool BuiltInAECIsEnabled() const = 0;

 protected:
  virtual ~VoEHardware() {}
};

}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_VOE_HARDWARE_H_
