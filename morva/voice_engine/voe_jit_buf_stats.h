// The jitter-buffer statistics interface of the voice engine.
#ifndef MORVA_VOICE_ENGINE_VOE_JIT_BUF_STATS_H_
#define MORVA_VOICE_ENGINE_VOE_JIT_BUF_STATS_H_

#include <cstdint>

#include "morva/audio_coding/audio_coding_module.h"

namespace morva {

class VoiceEngine;

class VoEJitBufStats {
 public:
  // The interface of |voiceEngine| with a reference taken; null for null.
  static VoEJitBufStats* GetInterface(VoiceEngine* voiceEngine);

  // Gives the reference back; the references that remain.
  virtual int Release() = 0;

  virtual int GetNetworkStatistics(int channel, ACMNetworkStatistics& stats) = 0;

 protected:
  virtual ~VoEJitBufStats() {}
};

}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_VOE_JIT_BUF_STATS_H_
