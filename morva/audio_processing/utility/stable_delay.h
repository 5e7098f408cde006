// The start-up measurement both echo cancellers make of the reported
// sound-card delay: count the calls whose delay stays near the first one.
#ifndef MORVA_AUDIO_PROCESSING_UTILITY_STABLE_DELAY_H_
#define MORVA_AUDIO_PROCESSING_UTILITY_STABLE_DELAY_H_

#include <algorithm>
#include <cstdint>
#include <cstdlib>

// One call with delay |ms|: a run of delays within max(20 %, 8 ms) of its
// first value grows |counter| and |sum|; any other delay restarts it.
template <typename Sum>
void MorvaUpdateStableDelay(int16_t ms, int16_t* counter, int16_t* first_val, Sum* sum) {
  if (*counter == 0) {
    *first_val = ms;
    *sum = 0;
  }
  if (std::abs(*first_val - ms) < std::max(0.2f * ms, 8.0f)) {
    *sum = static_cast<Sum>(*sum + ms);
    ++*counter;
  } else {
    *counter = 0;
  }
}

#endif  // MORVA_AUDIO_PROCESSING_UTILITY_STABLE_DELAY_H_
