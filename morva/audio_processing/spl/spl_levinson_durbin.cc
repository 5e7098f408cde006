// Levinson-Durbin recursion in 32-bit double precision: every intermediate
// is kept as a high and a low int16 half (value = hi * 2^16 + lo * 2).
#include "morva/audio_processing/spl/fixed_point_wrap.h"
#include "morva/audio_processing/spl/signal_processing_library.h"

namespace {

using morva::JoinW32;
using morva::SplitW32;
using morva::WrapAddW32;

constexpr int kSplMaxLpcOrder = 20;

// (ah * bh + (ah * bl >> 15) + (al * bh >> 15)) << 1.
int32_t SplMulHalves(int16_t ah, int16_t al, int16_t bh, int16_t bl) {
  int32_t sum = WrapAddW32(WrapAddW32(ah * bh, (ah * bl) >> 15), (al * bh) >> 15);
  return sum << 1;
}

// 1 - K^2 in Q31 from the halves of K.
int32_t SplOneMinusSquare(int16_t kh, int16_t kl) {
  int32_t square = WrapAddW32((kh * kl) >> 14, kh * kh) << 1;
  return morva::WrapSubW32(0x7FFFFFFF, morva::WrapAbsW32(square));
}

}  // namespace

int16_t MorvaSpl_LevinsonDurbin(const int32_t* R, int16_t* A, int16_t* K,
                                int order) {
  if (order < 1 || order > kSplMaxLpcOrder) return 0;
  int16_t r_hi[kSplMaxLpcOrder + 1];
  int16_t r_lo[kSplMaxLpcOrder + 1];
  int16_t a_hi[kSplMaxLpcOrder + 1];
  int16_t a_lo[kSplMaxLpcOrder + 1];
  int16_t new_hi[kSplMaxLpcOrder + 1];
  int16_t new_lo[kSplMaxLpcOrder + 1];

  // Normalise the autocorrelation by R[0].
  int16_t norm = MorvaSpl_NormW32(R[0]);
  for (int i = order; i >= 0; --i) SplitW32(R[i] << norm, &r_hi[i], &r_lo[i]);

  // First reflection coefficient: K = -R[1] / R[0].
  int32_t r1 = JoinW32(r_hi[1], r_lo[1]);
  int32_t k = MorvaSpl_DivW32HiLow(morva::WrapAbsW32(r1), r_hi[0], r_lo[0]);
  if (r1 > 0) k = -k;
  int16_t k_hi;
  int16_t k_lo;
  SplitW32(k, &k_hi, &k_lo);
  K[0] = k_hi;
  SplitW32(k >> 4, &a_hi[1], &a_lo[1]);  // Q27

  // Alpha = R[0] * (1 - K^2), normalised.
  int16_t t_hi;
  int16_t t_lo;
  SplitW32(SplOneMinusSquare(k_hi, k_lo), &t_hi, &t_lo);
  int32_t alpha = SplMulHalves(r_hi[0], r_lo[0], t_hi, t_lo);
  int16_t alpha_exp = MorvaSpl_NormW32(alpha);
  int16_t alpha_hi;
  int16_t alpha_lo;
  SplitW32(alpha << alpha_exp, &alpha_hi, &alpha_lo);

  for (int i = 2; i <= order; ++i) {
    // t = sum of R[j] * A[i-j] for j = 1..i-1, in Q27 << 4, plus R[i].
    int32_t t = 0;
    for (int j = 1; j < i; ++j) {
      int32_t product =
          WrapAddW32((r_hi[j] * a_hi[i - j]) << 1,
                     (((r_hi[j] * a_lo[i - j]) >> 15) + ((r_lo[j] * a_hi[i - j]) >> 15))
                         << 1);
      t = WrapAddW32(t, product);
    }
    t = WrapAddW32(t << 4, JoinW32(r_hi[i], r_lo[i]));

    // K = -t / Alpha, de-normalised by Alpha's exponent.
    k = MorvaSpl_DivW32HiLow(morva::WrapAbsW32(t), alpha_hi, alpha_lo);
    if (t > 0) k = -k;
    int16_t k_norm = MorvaSpl_NormW32(k);
    if (alpha_exp <= k_norm || k == 0) {
      k = k << alpha_exp;
    } else {
      k = k > 0 ? 0x7FFFFFFF : INT32_MIN;
    }
    SplitW32(k, &k_hi, &k_lo);
    K[i - 1] = k_hi;
    if (k_hi > 32750 || k_hi < -32750) return 0;

    // A_new[j] = A[j] + K * A[i-j]; A_new[i] = K.
    for (int j = 1; j < i; ++j) {
      int32_t updated = WrapAddW32(
          JoinW32(a_hi[j], a_lo[j]),
          SplMulHalves(k_hi, k_lo, a_hi[i - j], a_lo[i - j]));
      SplitW32(updated, &new_hi[j], &new_lo[j]);
    }
    SplitW32(k >> 4, &new_hi[i], &new_lo[i]);

    // Alpha = Alpha * (1 - K^2), renormalised.
    SplitW32(SplOneMinusSquare(k_hi, k_lo), &t_hi, &t_lo);
    alpha = SplMulHalves(alpha_hi, alpha_lo, t_hi, t_lo);
    int16_t shift = MorvaSpl_NormW32(alpha);
    SplitW32(alpha << shift, &alpha_hi, &alpha_lo);
    alpha_exp = static_cast<int16_t>(alpha_exp + shift);

    for (int j = 1; j <= i; ++j) {
      a_hi[j] = new_hi[j];
      a_lo[j] = new_lo[j];
    }
  }

  A[0] = 4096;
  for (int i = 1; i <= order; ++i) {
    int32_t q27 = JoinW32(a_hi[i], a_lo[i]);
    A[i] = static_cast<int16_t>(WrapAddW32(q27 << 1, 32768) >> 16);
  }
  return 1;
}
