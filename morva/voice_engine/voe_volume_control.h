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

 protected:
  virtual ~VoEVolumeControl() {}
};

}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_VOE_VOLUME_CONTROL_H_
