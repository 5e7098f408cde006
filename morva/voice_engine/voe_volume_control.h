// The volume control interface of the voice engine.
#ifndef MORVA_VOICE_ENGINE_VOE_VOLUME_CONTROL_H_
#define MORVA_VOICE_ENGINE_VOE_VOLUME_CONTROL_H_

#include <cstdint>

namespace morva {

class VoiceEngine;

class VoEVolumeControl {
 public:
  // The interface of |voiceEngine| with a reference taken; null for null.
  static VoEVolumeControl* GetInterface(VoiceEngine* voiceEngine);

  // Gives the reference back; the references that remain.
  virtual int Release() = 0;

  // Device volumes on a scale of 0..255.
  virtual int SetSpeakerVolume(unsigned int volume) = 0;
  virtual int GetSpeakerVolume(unsigned int& volume) = 0;
  virtual int SetSystemOutputMute(bool enable) = 0;
  virtual int GetSystemOutputMute(bool& enabled) = 0;
  virtual int SetMicVolume(unsigned int volume) = 0;
  virtual int GetMicVolume(unsigned int& volume) = 0;
  // Channel -1 is the microphone side of every channel.
  virtual int SetInputMute(int channel, bool enable) = 0;
  virtual int GetInputMute(int channel, bool& enabled) = 0;
  virtual int SetSystemInputMute(bool enable) = 0;
  virtual int GetSystemInputMute(bool& enabled) = 0;
  // Coarse levels 0..9; full-range levels 0..32767. Channel -1 is the mix.
  virtual int GetSpeechInputLevel(unsigned int& level) = 0;
  virtual int GetSpeechOutputLevel(int channel, unsigned int& level) = 0;
  virtual int GetSpeechInputLevelFullRange(unsigned int& level) = 0;
  virtual int GetSpeechOutputLevelFullRange(int channel, unsigned int& level) = 0;
  // 0.0..10.0.
  virtual int SetChannelOutputVolumeScaling(int channel, float scaling) = 0;
  virtual int GetChannelOutputVolumeScaling(int channel, float& scaling) = 0;
  // Each 0.0..1.0, on a stereo playout device; channel -1 is the mix.
  virtual int SetOutputVolumePan(int channel, float left, float right) = 0;
  virtual int GetOutputVolumePan(int channel, float& left, float& right) = 0;

 protected:
  virtual ~VoEVolumeControl() {}
};

}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_VOE_VOLUME_CONTROL_H_
