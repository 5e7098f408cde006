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

 protected:
  virtual ~VoEHardware() {}
};

}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_VOE_HARDWARE_H_
