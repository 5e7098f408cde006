// Maximum and minimum searches over int16 and int32 vectors.
#include <cstdlib>

#include "morva/audio_processing/spl/signal_processing_library.h"

// A valid result is at least 0, so -1 marks bad arguments. The search runs in 32 bits, where
// -32768 has a magnitude, and the result is then clamped to 32767.
int16_t MorvaSpl_MaxAbsValueW16(const int16_t* vector, int length) {
  if (vector == nullptr || length < 1) return -1;
  int32_t maximum = 0;
  for (int i = 0; i < length; ++i) {
    int32_t absolute = std::abs(static_cast<int32_t>(vector[i]));
    if (absolute > maximum) maximum = absolute;
  }
  return static_cast<int16_t>(maximum > 32767 ? 32767 : maximum);
}

int32_t MorvaSpl_MaxAbsValueW32(const int32_t* vector, int length) {
  if (vector == nullptr || length < 1) return -1;
  uint32_t maximum = 0;
  for (int i = 0; i < length; ++i) {
    // Widened to 64 bits because INT32_MIN cannot be negated in 32.
    int64_t v = vector[i];
    uint32_t absolute = static_cast<uint32_t>(v < 0 ? -v : v);
    if (absolute > maximum) maximum = absolute;
  }
  return static_cast<int32_t>(maximum > 0x7FFFFFFFu ? 0x7FFFFFFFu : maximum);
}

int32_t MorvaSpl_MaxValueW32(const int32_t* vector, int length) {
  // Also the result for a null or empty vector, which callers cannot tell from a vector holding
  // only INT32_MIN.
  int32_t maximum = INT32_MIN;
  if (vector == nullptr || length < 1) return maximum;
  for (int i = 0; i < length; ++i) {
    if (vector[i] > maximum) maximum = vector[i];
  }
  return maximum;
}

int MorvaSpl_MaxAbsIndexW16(const int16_t* vector, int length) {
  if (vector == nullptr || length < 1) return -1;
  int index = 0;
  int32_t maximum = 0;
  for (int i = 0; i < length; ++i) {
    int32_t absolute = std::abs(static_cast<int32_t>(vector[i]));
    // Strict comparison keeps the first of equal peaks: {3, -7, 7} gives 1. Nothing is clamped
    // here, so -32768 ranks above 32767.
    if (absolute > maximum) {
      maximum = absolute;
      index = i;
    }
  }
  return index;
}

int MorvaSpl_MaxIndexW16(const int16_t* vector, int length) {
  if (vector == nullptr || length < 1) return -1;
  int index = 0;
  // A vector filled with -32768 never passes the test below, and index 0 is then still right.
  int16_t maximum = INT16_MIN;
  for (int i = 0; i < length; ++i) {
    if (vector[i] > maximum) {
      maximum = vector[i];
      index = i;
    }
  }
  return index;
}

int MorvaSpl_MaxIndexW32(const int32_t* vector, int length) {
  if (vector == nullptr || length < 1) return -1;
  int index = 0;
  // Element 0 is the first best, so the search starts at 1; ties keep the lower index.
  for (int i = 1; i < length; ++i) {
    if (vector[i] > vector[index]) index = i;
  }
  return index;
}

int MorvaSpl_MinIndexW32(const int32_t* vector, int length) {
  if (vector == nullptr || length < 1) return -1;
  int index = 0;
  for (int i = 1; i < length; ++i) {
    // Strict, so the first of equal minima wins.
    if (vector[i] < vector[index]) index = i;
  }
  return index;
}
