/*
 * Turns an autocorrelation into Q15 reflection coefficients by a fixed-point Schur recursion, and
 * builds a Q12 polynomial from such coefficients. The two steps chain through k, whose sign is
 * opposite to the correlation it cancels. An order outside 1..16 returns with the output
 * untouched.
 */
#include "morva/audio_processing/spl/spl_isac2.h"

#include <cstdlib>

#include "morva/audio_processing/spl/signal_processing_library.h"

namespace {

constexpr int kMaxReflOrder = 16;

// The quotient never exceeds 32767 in magnitude, so a product with it fits int16 after the shift.
int16_t ReflRoundQ15(int32_t a, int32_t b) { return int16_t((a * b + 16384) >> 15); }

}  // namespace

void MorvaSpl_AutoCorrToReflCoef(const int32_t* r, int order, int16_t* k) {
  if (order < 1 || order > kMaxReflOrder) return;
  int16_t p[kMaxReflOrder + 1];
  int16_t w[kMaxReflOrder + 1];
  const int shift = MorvaSpl_NormW32(r[0]);
  for (int i = 0; i <= order; ++i) {
    p[i] = w[i] = int16_t(int32_t(uint32_t(r[i]) << shift) >> 16);
  }
  for (int m = 1; m <= order; ++m) {
    const int32_t magnitude = std::abs(int32_t(p[1]));
    if (magnitude > p[0]) {
      for (int i = m - 1; i < order; ++i) k[i] = 0;
      return;
    }
    // magnitude / p[0] in Q15 by restoring division.
    int32_t quotient = 0;
    // Skipping zero also covers p[0] == 0, where each step would otherwise set a bit. Equal
    // operands set all 15 bits, giving 32767 and not an overflowing 32768.
    if (magnitude != 0) {
      int32_t remainder = magnitude;
      for (int step = 0; step < 15; ++step) {
        quotient <<= 1;
        remainder <<= 1;
        if (remainder >= p[0]) {
          remainder -= p[0];
          ++quotient;
        }
      }
      if (p[1] > 0) quotient = -quotient;
    }
    const int16_t kk = int16_t(quotient);
    k[m - 1] = kk;
    if (m == order) return;
    // The residual energy shrinks: p = (20000, 10000) gives kk = -16384 and a new p[0] of 15000.
    p[0] = MorvaSpl_SatW32ToW16(p[0] + ReflRoundQ15(p[1], kk));
    // p moves down one index while w stays in place, so each stage has one fewer valid entry and
    // both updates need the old values.
    for (int i = 1; i <= order - m; ++i) {
      const int16_t next_p = p[i + 1];
      const int16_t old_w = w[i];
      p[i] = MorvaSpl_SatW32ToW16(next_p + ReflRoundQ15(old_w, kk));
      w[i] = MorvaSpl_SatW32ToW16(old_w + ReflRoundQ15(next_p, kk));
    }
  }
}

void MorvaSpl_ReflCoefToLpc(const int16_t* k, int order, int16_t* a) {
  if (order < 1 || order > kMaxReflOrder) return;
  int16_t t[kMaxReflOrder + 1];
  a[0] = 4096;
  a[1] = int16_t(k[0] >> 3);
  for (int m = 1; m < order; ++m) {
    // The shift floors the product instead of rounding it.
    for (int i = 1; i <= m; ++i) t[i] = int16_t(a[i] + int16_t((a[m - i + 1] * k[m]) >> 15));
    t[m + 1] = int16_t(k[m] >> 3);
    for (int i = 1; i <= m + 1; ++i) a[i] = t[i];
  }
}
