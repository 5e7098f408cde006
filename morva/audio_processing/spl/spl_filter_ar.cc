// Double-precision all-pole filter, the rounding step-up from reflection
// coefficients, and the table-driven Gaussian noise source.
#include <cstring>

#include "morva/audio_processing/spl/fixed_point_wrap.h"
#include "morva/audio_processing/spl/signal_processing_library.h"

namespace {

constexpr int kSplRoundedReflMaxOrder = 16;
// These bounds are the widest that still round into int16: (2^27 - 2049 + 2048) >> 12 is 32767,
// and an upper bound one higher would give 32768 and turn negative when narrowed.
constexpr int32_t kSplFilterArAccLow = -(1 << 27);
constexpr int32_t kSplFilterArAccHigh = (1 << 27) - 2049;

// The last |length| values of (state, then out[0..n)) into the state.
void SplFilterArKeepHistory(int16_t* state, int length, const int16_t* out, int n) {
  if (n >= length) {
    std::memcpy(state, out + (n - length), sizeof(int16_t) * length);
    return;
  }
  // With n = 7 and length = 12, the newest 5 old values slide to the front and the 7 outputs
  // follow, so the latest value stays last. The ranges can overlap, hence memmove.
  std::memmove(state, state + n, sizeof(int16_t) * (length - n));
  std::memcpy(state + (length - n), out, sizeof(int16_t) * n);
}

}  // namespace

void MorvaSpl_ReflCoefToLpcRounded(const int16_t* k, int order, int16_t* a) {
  if (order < 1 || order > kSplRoundedReflMaxOrder) return;
  int16_t t[kSplRoundedReflMaxOrder + 1];
  a[0] = 4096;
  a[1] = static_cast<int16_t>((k[0] + 4) >> 3);
  for (int m = 1; m < order; ++m) {
    t[m + 1] = static_cast<int16_t>((k[m] + 4) >> 3);
    // Both operands must come from the previous order, so results wait in t. For k = (-16384,
    // 8192), a[1] starts at -2048 and becomes -2048 - 512 = -2560.
    for (int i = 1; i <= m; ++i) {
      t[i] = static_cast<int16_t>(a[i] + ((k[m] * a[m + 1 - i] + 16384) >> 15));
    }
    for (int i = 1; i <= m + 1; ++i) a[i] = t[i];
  }
}

int MorvaSpl_FilterAR(const int16_t* coef, int coef_length, const int16_t* in,
                      int in_length, int16_t* state_high, int state_high_length,
                      int16_t* state_low, int state_low_length,
                      int16_t* out_high, int16_t* out_low, int out_length) {
  const int order = coef_length - 1;
  if (coef == nullptr || in == nullptr || state_high == nullptr || state_low == nullptr ||
      out_high == nullptr || out_low == nullptr || coef_length < 1 || in_length < 0 ||
      state_high_length < order || state_low_length < order || out_length < in_length) {
    return -1;
  }
  for (int i = 0; i < in_length; ++i) {
    int32_t sum_high = 0;
    int32_t sum_low = 0;
    // coef[0] is not read; the recursion takes it as 4096, which is 1.0 in Q12.
    for (int j = 1; j <= order; ++j) {
      const int at = i - j;
      const int16_t high = at >= 0 ? out_high[at] : state_high[state_high_length + at];
      const int16_t low = at >= 0 ? out_low[at] : state_low[state_low_length + at];
      sum_high = morva::WrapAddW32(sum_high, coef[j] * high);
      sum_low = morva::WrapAddW32(sum_low, coef[j] * low);
    }
    // sum_high is in Q12, while sum_low is in Q24 and drops 12 bits to match. The 64-bit
    // subtraction cannot wrap before the clamp.
    int64_t acc = int64_t{in[i]} * 4096 - sum_high - (sum_low >> 12);
    if (acc < kSplFilterArAccLow) acc = kSplFilterArAccLow;
    if (acc > kSplFilterArAccHigh) acc = kSplFilterArAccHigh;
    const int32_t value = static_cast<int32_t>(acc);
    out_high[i] = static_cast<int16_t>((value + 2048) >> 12);
    // The rounding remainder, -2048..2047, feeds later samples as 12 extra fraction bits.
    out_low[i] = static_cast<int16_t>(value - out_high[i] * 4096);
  }
  // The states change only after the loop, because its first samples still read the previous
  // call's history.
  SplFilterArKeepHistory(state_high, state_high_length, out_high, in_length);
  SplFilterArKeepHistory(state_low, state_low_length, out_low, in_length);
  return in_length;
}

int16_t MorvaSpl_RandN(uint32_t* seed) {
  *seed = (*seed * 69069u + 1u) & 0x7FFFFFFFu;
  // The 31-bit mask limits this index to 0..255.
  return kMorvaSplRandNTable[*seed >> 23];
}
