// Conversions of the send side's floating-point figures to integers: a value
// outside the target's range (an infinity, NaN) is clamped first, since a
// plain conversion of it is undefined.
#ifndef MORVA_VIDEO_MODULES_VIDEO_CODING_VCMNUMERIC_H_
#define MORVA_VIDEO_MODULES_VIDEO_CODING_VCMNUMERIC_H_

#include <cmath>
#include <limits>

namespace morva {

// Truncates toward zero; NaN becomes 0.
template <typename Int>
Int VcmTruncate(double value) {
  if (std::isnan(value)) return 0;
  if (value <= static_cast<double>(std::numeric_limits<Int>::min())) {
    return std::numeric_limits<Int>::min();
  }
  if (value >= static_cast<double>(std::numeric_limits<Int>::max())) {
    return std::numeric_limits<Int>::max();
  }
  return static_cast<Int>(value);
}

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CODING_VCMNUMERIC_H_
