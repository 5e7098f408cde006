// The base interface of the voice engine: initialisation, channels and
// their start and stop, and the observer that hears the engine's
// asynchronous errors and warnings.
#ifndef MORVA_VOICE_ENGINE_VOE_BASE_H_
#define MORVA_VOICE_ENGINE_VOE_BASE_H_

#include <cstdint>

namespace morva {

class VoiceEngine;

// Called with the channel (-1 for engine-wide events) and an error or
// warning code, from the engine's threads.
class VoiceEngineObserver {
 public:
  virtual void CallbackOnError(int channel, int errCode) = 0;

 protected:
  virtual ~VoiceEngineObserver() {}
};

// What a channel holds: both directions, only sending, only playing.
enum OnHoldModes { kHoldSendAndPlay = 0, kHoldSendOnly = 1, kHoldPlayOnly = 2 };

// A channel's jitter-buffer playout modes and background-noise modes.
enum JitBufModes { kJitBufDefault = 0, kJitBufStreaming = 1, kJitBufFax = 2 };
enum JitBufBgnModes { kJitBufBgnOn = 0, kJitBufBgnFade = 1, kJitBufBgnOff = 2 };

class VoEBase {
 public:
  // The interface of |voiceEngine| with a reference taken; null for null.
  static VoEBase* GetInterface(VoiceEngine* voiceEngine);

  // Gives the reference back; the references that remain.
  virtual int Release() = 0;

 protected:
  virtual ~VoEBase() {}
};

}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_VOE_BASE_H_
