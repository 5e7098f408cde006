// Float-to-integer conversion of stored values: truncation toward zero that
// saturates at the target's limits, NaN giving 0.
#ifndef TARSEL_COMMON_EBS_SATURATE_H_
#define TARSEL_COMMON_EBS_SATURATE_H_

#include <cmath>
#include <limits>

template <class Int>
Int ebs_saturatingCast(double valueA) {
  if (std::isnan(valueA)) return 0;
  // The limits as doubles: the minimum is exact, the maximum + 1 is a power
  // of two and exact.
  constexpr double minL = static_cast<double>(std::numeric_limits<Int>::min());
  constexpr double maxPlusOneL =
      static_cast<double>(std::numeric_limits<Int>::max() / 2 + 1) * 2.0;
  if (valueA <= minL) return std::numeric_limits<Int>::min();
  if (valueA >= maxPlusOneL) return std::numeric_limits<Int>::max();
  return static_cast<Int>(valueA);
}

#endif  // TARSEL_COMMON_EBS_SATURATE_H_
