// The DTMF interface of the voice engine.
#ifndef MORVA_VOICE_ENGINE_VOE_DTMF_H_
#define MORVA_VOICE_ENGINE_VOE_DTMF_H_

#include <cstdint>

namespace morva {

class VoiceEngine;

class VoEDtmf {
 public:
  // The interface of |voiceEngine| with a reference taken; null for null.
  static VoEDtmf* GetInterface(VoiceEngine* voiceEngine);

  // Gives the reference back; the references that remain.
  virtual int Release() = 0;

 protected:
  virtual ~VoEDtmf() {}
};

}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_VOE_DTMF_H_
