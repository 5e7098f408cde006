// What the plane and ARGB scalers share: 16.16 positions from a source
// length to a destination length, the filter mode the environment may
// replace, and the last position that still has a next sample.

#ifndef PIXAN_SCALE_POSITION_H_
#define PIXAN_SCALE_POSITION_H_

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace pixan {

struct ScaleSteps {
  int step;
  int start;
};

// The step and the first position, so that destination pixel centres map to
// source pixel centres.
inline ScaleSteps PositionSteps(int src, int dst) {
  const int step = static_cast<int>((static_cast<int64_t>(src) << 16) / dst);
  return {step, step < 65536 ? step / 2 : step / 2 - 32768};
}

// "PIXAN_FILTER", when present, replaces the caller's mode (text that is not
// a number reads as 0).
inline int ReadFilterMode(int filtering) {
  const char* value = getenv("PIXAN_FILTER");
  if (value == nullptr) return filtering;
  return static_cast<int>(strtol(value, nullptr, 10));
}

// Highest position that leaves a next sample to interpolate with.
inline int ClampPosition(int pos, int length) {
  const int limit = length < 2 ? 0 : (length << 16) - 65537;
  return std::min(pos, limit);
}

}  // namespace pixan

#endif  // PIXAN_SCALE_POSITION_H_
