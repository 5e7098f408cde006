/*
 * Checks the integer conversions against a double-precision Levinson recursion on a synthetic
 * signal, then the cases where the correlation exceeds or equals the energy. The integer
 * polynomial is built from the integer coefficients, so its tolerance covers the errors of both
 * steps.
 */
#include "morva/audio_processing/spl/spl_isac2.h"

#include <cmath>
#include <vector>

#include "gtest/gtest.h"

namespace {

TEST(SplReflection, AutoCorrelationMatchesLevinson) {
  // Autocorrelation of an AR(2) process x[n] = 0.9 x[n-1] - 0.4 x[n-2] + e.
  std::vector<double> x(4000, 0.0);
  uint32_t seed = 1;
  for (size_t n = 2; n < x.size(); ++n) {
    seed = seed * 1103515245u + 12345u;
    // The shift leaves 24 bits, so the cast stays non-negative and e lies in -1000..1000.
    const double e = double(int32_t(seed >> 8) % 2001 - 1000);
    x[n] = 0.9 * x[n - 1] - 0.4 * x[n - 2] + e;
  }
  double rd[7];
  int32_t r[7];
  for (int lag = 0; lag <= 6; ++lag) {
    rd[lag] = 0;
    for (size_t n = lag; n < x.size(); ++n) rd[lag] += x[n] * x[n - lag];
    rd[lag] /= 4000.0;
    r[lag] = int32_t(rd[lag]);
  }
  // Double Levinson with the same sign convention (k opposite to r[1]).
  double a[7] = {1}, k[6];
  double err = rd[0];
  for (int m = 0; m < 6; ++m) {
    double acc = rd[m + 1];
    for (int i = 1; i <= m; ++i) acc += a[i] * rd[m + 1 - i];
    // For this process k[0] comes out near -0.9 / 1.4 = -0.64 and k[1] near 0.4, with later stages
    // close to zero.
    k[m] = -acc / err;
    double t[7];
    for (int i = 1; i <= m; ++i) t[i] = a[i] + k[m] * a[m + 1 - i];
    for (int i = 1; i <= m; ++i) a[i] = t[i];
    a[m + 1] = k[m];
    err *= 1 - k[m] * k[m];
  }
  int16_t kq[6];
  MorvaSpl_AutoCorrToReflCoef(r, 6, kq);
  for (int m = 0; m < 6; ++m) EXPECT_NEAR(kq[m] / 32768.0, k[m], 0.01) << m;

  int16_t aq[7];
  MorvaSpl_ReflCoefToLpc(kq, 6, aq);
  EXPECT_EQ(aq[0], 4096);
  for (int i = 1; i <= 6; ++i) EXPECT_NEAR(aq[i] / 4096.0, a[i], 0.02) << i;
}

TEST(SplReflection, CorrelationAboveEnergyGivesZeros) {
  // r[1] is 1.5 times r[0], so the first stage already stops; k starts as ones to show that the
  // zeros are really written.
  const int32_t r[4] = {1 << 30, (1 << 30) + (1 << 29), 0, 0};
  int16_t k[3] = {1, 1, 1};
  MorvaSpl_AutoCorrToReflCoef(r, 3, k);
  EXPECT_EQ(k[0], 0);
  EXPECT_EQ(k[1], 0);
  EXPECT_EQ(k[2], 0);
  // A correlation equal to the energy gives the largest magnitude.
  const int32_t full[2] = {1000, 1000};
  MorvaSpl_AutoCorrToReflCoef(full, 1, k);
  EXPECT_EQ(k[0], -32767);
}

}  // namespace
