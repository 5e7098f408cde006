// Square roots: the exact floor by restoring bits and the approximate root
// by a series around 1.
#include "morva/audio_processing/spl/fixed_point_wrap.h"
#include "morva/audio_processing/spl/signal_processing_library.h"

using morva::WrapAddW32;
using morva::WrapMulW32;

// Here root holds twice the root found so far and rest holds value minus its square. Setting bit n
// adds (2r + 2^n) * 2^n to the square, which is t << n. For 10, bit 1 takes 4 and bit 0 takes 5,
// leaving rest 1 and returning 3. Negative input returns 0.
int32_t MorvaSpl_SqrtFloor(int32_t value) {
  uint32_t rest = value > 0 ? static_cast<uint32_t>(value) : 0;
  uint32_t root = 0;
  for (int n = 15; n >= 0; --n) {
    uint32_t t = root + (1u << n);
    if (rest >= (t << n)) {
      rest -= t << n;
      root |= 2u << n;
    }
  }
  return static_cast<int32_t>(root >> 1);
}

int32_t MorvaSpl_SqrtLocal(int32_t in) {
  // Terms: + x/2 - 0.5 (x/2)^2 + 0.5 (x/2)^3 - 0.625 (x/2)^4 + 0.875 (x/2)^5.
  int32_t b = (in >> 1) - 0x40000000;
  int16_t x_half = static_cast<int16_t>(b >> 16);
  b = WrapAddW32(b, 0x40000000);
  b = WrapAddW32(b, 0x40000000);  // 1 + x/2, wrapping in Q31
  int32_t x2 = WrapMulW32(x_half * x_half, 2);
  int32_t a = morva::WrapSubW32(0, x2);
  b = WrapAddW32(b, a >> 1);
  a = a >> 16;
  a = WrapMulW32(a * a, 2);
  int16_t t = static_cast<int16_t>(a >> 16);
  b = WrapAddW32(b, WrapMulW32(-20480 * t, 2));
  t = static_cast<int16_t>(a >> 16);
  a = WrapMulW32(x_half * t, 2);
  t = static_cast<int16_t>(a >> 16);
  b = WrapAddW32(b, WrapMulW32(28672 * t, 2));
  t = static_cast<int16_t>(x2 >> 16);
  a = WrapMulW32(x_half * t, 2);
  b = WrapAddW32(b, a >> 1);
  // Rounds for the caller, which keeps only the upper 16 bits.
  b = WrapAddW32(b, 32768);
  return b;
}

int32_t MorvaSpl_Sqrt(int32_t value) {
  // The series does not give 0 for a zero input, so zero must leave here.
  if (value == 0) return 0;
  int16_t s = MorvaSpl_NormW32(value);
  int32_t a = value << s;
  if (a <= 0x7FFF7FFF) {
    // Rounds to the upper 16 bits; the other branch saturates where this addition would overflow.
    a += 32768;
  } else {
    a = 0x7FFFFFFF;
  }
  int16_t x = static_cast<int16_t>(a >> 16);
  a = morva::WrapAbsW32(x * 65536);
  a = MorvaSpl_SqrtLocal(a);
  if ((s & 1) == 0) {
    // An even shift leaves a factor 1/sqrt(2) to apply.
    int16_t t = static_cast<int16_t>(a >> 16);
    // Shifting by 15 after the mask, not 16, also doubles the result. For 100, s is 24, t is
    // 28963, this gives 40960, and 40960 >> 12 is 10.
    a = ((23170 * t * 2 + 32768) & 0x7FFF0000) >> 15;
  } else {
    a = a >> 16;
  }
  a &= 0xFFFF;
  return a >> (s >> 1);
}
