/*
 * Carries half of the old peak into the next round, so a loud burst fades over several refreshes.
 */
#include "morva/voice_engine/mix_level_indicator.h"

#include "morva/voice_engine/audio_level.h"

namespace morva {

void MixLevelIndicator::ComputeLevel(const int16_t* speech, uint16_t count) {
  int32_t lowest = 0;
  for (int i = 0; speech != nullptr && i < count; ++i) {
    if (speech[i] > peak_) peak_ = speech[i];
    if (speech[i] < lowest) lowest = speech[i];
  }
  // Negating in 32 bits lets a sample of -32768 count as 32768.
  if (-lowest > peak_) peak_ = -lowest;
  if (count_ == 10) {
    level_ = voe::SpeechLevelFromPeak(peak_);
    peak_ >>= 1;
    count_ = 0;
  } else {
    ++count_;
  }
}

}  // namespace morva
