// The engine's part behind the volume control interface: one of the fourteen
// parts of the engine object, sharing its data and its reference count
// (VoiceEngineImpl gives Release).
#ifndef MORVA_VOICE_ENGINE_VOE_VOLUME_CONTROL_IMPL_H_
#define MORVA_VOICE_ENGINE_VOE_VOLUME_CONTROL_IMPL_H_

#include "morva/voice_engine/voe_volume_control.h"

namespace morva {

namespace voe {
class SharedData;
}  // namespace voe

class VoEVolumeControlImpl : public VoEVolumeControl {
 public:
  int SetSpeakerVolume(unsigned int volume) override;
  int GetSpeakerVolume(unsigned int& volume) override;
  int SetSystemOutputMute(bool enable) override;
  int GetSystemOutputMute(bool& enabled) override;
  int SetMicVolume(unsigned int volume) override;
  int GetMicVolume(unsigned int& volume) override;
  int SetInputMute(int channel, bool enable) override;
  int GetInputMute(int channel, bool& enabled) override;
  int SetSystemInputMute(bool enable) override;
  int GetSystemInputMute(bool& enabled) override;
  int GetSpeechInputLevel(unsigned int& level) override;
  int GetSpeechOutputLevel(int channel, unsigned int& level) override;
  int GetSpeechInputLevelFullRange(unsigned int& level) override;
  int GetSpeechOutputLevelFullRange(int channel, unsigned int& level) override;
  int SetChannelOutputVolumeScaling(int channel, float scaling) override;
  int GetChannelOutputVolumeScaling(int channel, float& scaling) override;
  int SetOutputVolumePan(int channel, float left, float right) override;
  int GetOutputVolumePan(int channel, float& left, float& right) override;

 protected:
  explicit VoEVolumeControlImpl(voe::SharedData* shared);
  ~VoEVolumeControlImpl() override;

  voe::SharedData* const shared_;
};

}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_VOE_VOLUME_CONTROL_IMPL_H_
