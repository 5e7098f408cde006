// The level 0..9 of the conference mixer's output, for its status receiver:
// a peak of the frames that halves at each refresh, every eleventh frame.
#ifndef MORVA_VOICE_ENGINE_MIX_LEVEL_INDICATOR_H_
#define MORVA_VOICE_ENGINE_MIX_LEVEL_INDICATOR_H_

#include <cstdint>

namespace morva {

class MixLevelIndicator {
 public:
  // Measures |count| samples (the mixer passes the samples per channel, so
  // of a stereo mix the first half of the interleaved samples).
  void ComputeLevel(const int16_t* speech, uint16_t count);
  int32_t GetLevel() const { return level_; }

 private:
  int32_t peak_ = 0;
  int32_t count_ = 0;
  int32_t level_ = 0;
};

}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_MIX_LEVEL_INDICATOR_H_
