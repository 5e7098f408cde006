// The video synchronisation interface of the voice engine.
#ifndef MORVA_VOICE_ENGINE_VOE_VIDEO_SYNC_H_
#define MORVA_VOICE_ENGINE_VOE_VIDEO_SYNC_H_

#include <cstdint>

namespace morva {

class VoiceEngine;

class VoEVideoSync {
 public:
  // The interface of |voiceEngine| with a reference taken; null for null.
  static VoEVideoSync* GetInterface(VoiceEngine* voiceEngine);

  // Gives the reference back; the references that remain.
  virtual int Release() = 0;

 protected:
  virtual ~VoEVideoSync() {}
};

}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_VOE_VIDEO_SYNC_H_
