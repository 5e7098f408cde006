// The file interface of the voice engine: playing, recording and converting files.
#ifndef MORVA_VOICE_ENGINE_VOE_FILE_H_
#define MORVA_VOICE_ENGINE_VOE_FILE_H_

#include <cstdint>

namespace morva {

class VoiceEngine;

class VoEFile {
 public:
  // The interface of |voiceEngine| with a reference taken; null for null.
  static VoEFile* GetInterface(VoiceEngine* voiceEngine);

  // Gives the reference back; the references that remain.
  virtual int Release() = 0;

 protected:
  virtual ~VoEFile() {}
};

}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_VOE_FILE_H_
