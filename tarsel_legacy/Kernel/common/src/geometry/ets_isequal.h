// The tolerance tests of the geometry library. Equality is relative only:
// two zeros are equal, 0 and any other value are not.
#ifndef TARSEL_GEOMETRY_ETS_ISEQUAL_H_
#define TARSEL_GEOMETRY_ETS_ISEQUAL_H_

#include <array>
#include <cmath>
#include <cstddef>

// |a - b| <= max(|a|, |b|) * 0.0001.
inline bool ets_isEqual(double aA, double bA) {
  double aAbsL = std::fabs(aA);
  double bAbsL = std::fabs(bA);
  return std::fabs(aA - bA) <= (aAbsL > bAbsL ? aAbsL : bAbsL) * 0.0001;
}

// The same test in float arithmetic with the float constant 0.0001.
inline bool ets_isEqual(float aA, float bA) {
  float aAbsL = std::fabs(aA);
  float bAbsL = std::fabs(bA);
  return std::fabs(aA - bA) <= (aAbsL > bAbsL ? aAbsL : bAbsL) * 0.0001f;
}

// |a| < b.
inline bool ets_isAbsLess(float aA, float bA) { return std::fabs(aA) < bA; }

// Every pair of elements equal by ets_isEqual.
template <class Type, size_t N>
bool ets_allEqual(const std::array<Type, N>& aA, const std::array<Type, N>& bA) {
  for (size_t i = 0; i < N; ++i) {
    if (!ets_isEqual(aA[i], bA[i])) return false;
  }
  return true;
}

#endif  // TARSEL_GEOMETRY_ETS_ISEQUAL_H_
