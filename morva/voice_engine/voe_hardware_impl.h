// The engine's part behind the hardware interface: one of the fourteen
// parts of the engine object, sharing its data and its reference count
// (VoiceEngineImpl gives Release).
#ifndef MORVA_VOICE_ENGINE_VOE_HARDWARE_IMPL_H_
#define MORVA_VOICE_ENGINE_VOE_HARDWARE_IMPL_H_

#include <memory>

#include "morva/system/cpuwrapper.h"
#include "morva/voice_engine/voe_hardware.h"

namespace morva {

namespace voe {
class SharedData;
}  // namespace voe

class VoEHardwareImpl : public VoEHardware {
 public:
  int GetNumOfRecordingDevices(int& devices) override;
  int GetNumOfPlayoutDevices(int& devices) override;
  int GetRecordingDeviceName(int index, char strNameUTF8[128], char strGuidUTF8[128]) override;
  int GetPlayoutDeviceName(int index, char strNameUTF8[128], char strGuidUTF8[128]) override;
  int GetRecordingDeviceStatus(bool& isAvailable) override;
  int GetPlayoutDeviceStatus(bool& isAvailable) override;
  int SetRecordingDevice(int index, int recordingChannel) override;
  int SetPlayoutDevice(int index) override;
  int SetAudioDeviceLayer(int audioLayer) override;
  int GetAudioDeviceLayer(int& audioLayer) override;
  int GetCPULoad(int& loadPercent) override;
  int GetSystemCPULoad(int& loadPercent) override;
  int ResetAudioDevice() override;
  int AudioDeviceControl(unsigned int par1, unsigned int par2, unsigned int par3) override;
  int SetLoudspeakerStatus(bool enable) override;
  int GetLoudspeakerStatus(bool& enabled) override;
  int EnableBuiltInAEC(bool enable) override;
  bool BuiltInAECIsEnabled() const override;

 protected:
  explicit VoEHardwareImpl(voe::SharedData* shared);
  ~VoEHardwareImpl() override;

  voe::SharedData* const shared_;

 private:
  // One device name row of either side.
  int GetDeviceName(bool recording, int index, char strNameUTF8[128], char strGuidUTF8[128]);

  // The system's load; null when it cannot be sampled.
  const std::unique_ptr<CpuWrapper> cpu_;
};

}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_VOE_HARDWARE_IMPL_H_
