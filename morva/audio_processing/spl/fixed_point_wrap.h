// Two's-complement wrap-around arithmetic for the fixed-point algorithms that
// rely on it: computed in uint32 and converted back, so that no signed
// overflow occurs.
#ifndef MORVA_AUDIO_PROCESSING_SPL_FIXED_POINT_WRAP_H_
#define MORVA_AUDIO_PROCESSING_SPL_FIXED_POINT_WRAP_H_

#include <cstdint>

namespace morva {

inline int32_t WrapAddW32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) +
                              static_cast<uint32_t>(b));
}

inline int32_t WrapSubW32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) -
                              static_cast<uint32_t>(b));
}

inline int32_t WrapMulW32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) *
                              static_cast<uint32_t>(b));
}

// |value| as the int32 magnitude; INT32_MIN stays INT32_MIN, as in 32-bit
// two's complement.
inline int32_t WrapAbsW32(int32_t value) {
  return value >= 0 ? value : WrapSubW32(0, value);
}

// High and low halves of the double-precision form value = hi * 2^16 +
// lo * 2 used by the Q31 recursions.
inline void SplitW32(int32_t value, int16_t* hi, int16_t* lo) {
  *hi = static_cast<int16_t>(value >> 16);
  *lo = static_cast<int16_t>(WrapSubW32(value, *hi * 65536) >> 1);
}

inline int32_t JoinW32(int16_t hi, int16_t lo) {
  return WrapAddW32(hi * 65536, lo * 2);
}

}  // namespace morva

#endif  // MORVA_AUDIO_PROCESSING_SPL_FIXED_POINT_WRAP_H_
