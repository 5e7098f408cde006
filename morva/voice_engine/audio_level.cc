/*
 * Turns a run of audio frames into two level readings. ComputeLevel raises a running peak with the
 * largest sample of each frame and, on each eleventh call, publishes that peak as it is and as a
 * coarse level through SpeechLevelFromPeak. The members are relaxed atomics, so a reader on
 * another thread gets whole values but not necessarily two from the same refresh.
 */
#include "morva/voice_engine/audio_level.h"

#include <algorithm>

#include "morva/audio_processing/spl/signal_processing_library.h"

namespace morva {
namespace voe {

namespace {

// Levels by peak / 1000 (peak 0..32768).
constexpr int8_t kSpeechLevelTable[33] = {0, 1, 2, 3, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 6, 7, 7,
                                          7, 7, 8, 8, 8, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};

// A refresh every eleventh frame.
constexpr int16_t kFramesPerRefresh = 10;

}  // namespace

int SpeechLevelFromPeak(int32_t peak) {
  // The clamp keeps the index inside the 33 entries: 32768 / 1000 = 32, the last one.
  int32_t index = std::clamp<int32_t>(peak, 0, 32768) / 1000;
  if (index == 0 && peak > 250) index = 1;
  return kSpeechLevelTable[index];
}

void AudioLevel::ComputeLevel(const AudioFrame& audio_frame) {
  // A frame that fails this test leaves the peak alone but still counts towards the refresh.
  if (AudioFrameLayoutFits(audio_frame.samples_per_channel_, audio_frame.num_channels_) &&
      audio_frame.samples_per_channel_ > 0) {
    const int16_t largest = MorvaSpl_MaxAbsValueW16(
        audio_frame.data_, audio_frame.samples_per_channel_ * audio_frame.num_channels_);
    if (largest > peak_.load(std::memory_order_relaxed)) {
      peak_.store(largest, std::memory_order_relaxed);
    }
  }
  const int16_t frames = count_.load(std::memory_order_relaxed);
  // The count runs from 0 to 10: ten calls raise it and return, the next finds 10 and refreshes.
  if (frames != kFramesPerRefresh) {
    count_.store(static_cast<int16_t>(frames + 1), std::memory_order_relaxed);
    return;
  }
  const int16_t peak = peak_.load(std::memory_order_relaxed);
  level_full_range_.store(peak, std::memory_order_relaxed);
  count_.store(0, std::memory_order_relaxed);
  level_.store(static_cast<int8_t>(SpeechLevelFromPeak(peak)), std::memory_order_relaxed);
  // The peak decays to a quarter at each refresh.
  peak_.store(static_cast<int16_t>(peak >> 2), std::memory_order_relaxed);
}

void AudioLevel::Clear() {
  peak_.store(0, std::memory_order_relaxed);
  count_.store(0, std::memory_order_relaxed);
  level_.store(0, std::memory_order_relaxed);
  level_full_range_.store(0, std::memory_order_relaxed);
}

}  // namespace voe
}  // namespace morva
