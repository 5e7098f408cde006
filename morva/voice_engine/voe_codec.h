// The codec interface of the voice engine.
#ifndef MORVA_VOICE_ENGINE_VOE_CODEC_H_
#define MORVA_VOICE_ENGINE_VOE_CODEC_H_

#include <cstdint>

namespace morva {

class VoiceEngine;

class VoECodec {
 public:
  // The interface of |voiceEngine| with a reference taken; null for null.
  static VoECodec* GetInterface(VoiceEngine* voiceEngine);

  // Gives the reference back; the references that remain.
  virtual int Release() = 0;

 protected:
  virtual ~VoECodec() {}
};

}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_VOE_CODEC_H_
