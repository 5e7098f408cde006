// The speech level of 10 ms frames as the voice engine reports it: a coarse
// level 0..9 for a level bar and a full-range level 0..32767, refreshed on
// every eleventh frame from a decaying peak.
#ifndef MORVA_VOICE_ENGINE_AUDIO_LEVEL_H_
#define MORVA_VOICE_ENGINE_AUDIO_LEVEL_H_

#include <atomic>
#include <cstdint>

#include "morva/audio_processing/audio_frame.h"

namespace morva {
namespace voe {

// The coarse level of a peak of 0..32768: the level table indexed by
// peak / 1000, where a peak of 251..999 counts as index 1.
int SpeechLevelFromPeak(int32_t peak);

// Fed by one thread; the levels and Clear may be used from others.
class AudioLevel {
 public:
  AudioLevel() = default;
  virtual ~AudioLevel() {}

  AudioLevel(const AudioLevel&) = delete;
  AudioLevel& operator=(const AudioLevel&) = delete;

  void ComputeLevel(const AudioFrame& audio_frame);
  int8_t Level() const { return level_.load(std::memory_order_relaxed); }
  int16_t LevelFullRange() const { return level_full_range_.load(std::memory_order_relaxed); }
  // Peak, frame count and both levels back to 0.
  void Clear();

 private:
  std::atomic<int16_t> peak_{0};
  std::atomic<int16_t> count_{0};
  std::atomic<int8_t> level_{0};
  std::atomic<int16_t> level_full_range_{0};
};

}  // namespace voe
}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_AUDIO_LEVEL_H_
