// Integer and Q31 divisions.
#include "morva/audio_processing/spl/fixed_point_wrap.h"
#include "morva/audio_processing/spl/signal_processing_library.h"

using morva::WrapAddW32;
using morva::WrapMulW32;

uint32_t MorvaSpl_DivU32U16(uint32_t num, uint16_t den) {
  if (den == 0) return 0xFFFFFFFFu;
  return num / den;
}

int32_t MorvaSpl_DivW32W16(int32_t num, int16_t den) {
  if (den == 0) return 0x7FFFFFFF;
  // The one quotient outside the int32 range saturates: divided as it is,
  // it overflows, which is undefined and traps on this processor.
  if (num == INT32_MIN && den == -1) return 0x7FFFFFFF;
  return num / den;
}

int16_t MorvaSpl_DivW32W16ResW16(int32_t num, int16_t den) {
  if (den == 0) return 0x7FFF;
  return static_cast<int16_t>(static_cast<int64_t>(num) / den);
}

int32_t MorvaSpl_DivResultInQ31(int32_t num, int32_t den) {
  if (num == 0) return 0;
  bool negative = (num < 0) != (den < 0);
  uint64_t remainder = num < 0 ? -static_cast<int64_t>(num) : num;
  uint64_t divisor = den < 0 ? -static_cast<int64_t>(den) : den;
  uint32_t result = 0;
  for (int k = 0; k < 31; ++k) {
    remainder <<= 1;
    result <<= 1;
    if (remainder >= divisor) {
      remainder -= divisor;
      result += 1;
    }
  }
  int32_t quotient = static_cast<int32_t>(result & 0x7FFFFFFFu);
  return negative ? -quotient : quotient;
}

int32_t MorvaSpl_DivW32HiLow(int32_t num, int16_t den_hi, int16_t den_low) {
  // Reciprocal of the divisor by one Newton step from a Q14 first guess.
  int16_t approx = static_cast<int16_t>(MorvaSpl_DivW32W16(0x1FFFFFFF, den_hi));
  int32_t d = WrapAddW32(WrapMulW32(den_hi * approx, 2),
                         ((den_low * approx) >> 15) * 2);
  int32_t r = morva::WrapSubW32(0x7FFFFFFF, d);  // 2 - den * approx, Q30
  int16_t hi;
  int16_t lo;
  morva::SplitW32(r, &hi, &lo);
  int32_t reciprocal =
      WrapMulW32(WrapAddW32(hi * approx, (lo * approx) >> 15), 2);  // Q29
  int16_t rh;
  int16_t rl;
  morva::SplitW32(reciprocal, &rh, &rl);
  int16_t nh;
  int16_t nl;
  morva::SplitW32(num, &nh, &nl);
  int32_t result = WrapAddW32(WrapAddW32(nh * rh, (nh * rl) >> 15),
                              (nl * rh) >> 15);
  return static_cast<int32_t>(static_cast<uint32_t>(result) << 3);
}
