#include "morva/audio_codecs/isac/pitchestimate.h"
#include "morva/audio_codecs/isac/pitchsignal_testutil.h"

#include <cmath>
#include <vector>

#include "gtest/gtest.h"

namespace {

std::vector<double> Estimate(const std::vector<double>& x, double old_lag = 50,
                             double old_gain = 0) {
  IsacLagEstimatorState st{};
  double lags[4] = {};
  for (size_t f = 0; f * 240 < x.size(); ++f)
    MorvaIsac_InitialPitchEstimate(x.data() + 240 * f, old_lag, old_gain, &st, lags);
  return {lags[0], lags[1], lags[2], lags[3]};
}

TEST(IsacPitchEstimate, FindsThePeriodOfPeriodicSignals) {
  for (double period : {53.33, 80.0, 40.0, 32.0, 110.0}) {
    const std::vector<double> l = Estimate(Saw(period, 4));
    EXPECT_EQ(l[0], l[1]);
    EXPECT_EQ(l[2], l[3]);
    EXPECT_NEAR(l[0], period, 1.0) << period;
    EXPECT_NEAR(l[2], period, 1.0) << period;
  }
}

TEST(IsacPitchEstimate, SilenceTakesTheNoPeakPath) {
  std::vector<double> zero(240 * 2, 0.0);
  const std::vector<double> l = Estimate(zero);
  EXPECT_EQ(l, (std::vector<double>{20, 20, 34, 34}));
  // Full-scale and DC frames stay finite and in range.
  for (double v : {32767.0, -20000.0}) {
    std::vector<double> x(240 * 3, v);
    for (size_t n = 0; n < x.size(); n += 2) x[n] = v > 0 ? -32768.0 : v;
    for (double lag : Estimate(x)) {
      EXPECT_GE(lag, 20.0);
      EXPECT_LE(lag, 140.0);
    }
  }
}

TEST(IsacPitchEstimate, OldLagBiasIsCappedAtPointEight) {
  // A signal with competing periods 40 and 80: a strong bias towards 80
  // decides. Gains from sqrt(0.2) up give the same (capped) result.
  std::vector<double> x = Saw(40.0, 4);
  const std::vector<double> y = Saw(80.0, 4);
  for (size_t n = 0; n < x.size(); ++n) x[n] += 0.9 * y[n];
  const std::vector<double> capped = Estimate(x, 80, std::sqrt(0.2) + 1e-9);
  EXPECT_EQ(Estimate(x, 80, 1.0), capped);
  EXPECT_EQ(Estimate(x, 80, 5.0), capped);
  EXPECT_NE(Estimate(x, 80, 0.3), capped);
  // Bad old values fall back to no bias.
  EXPECT_EQ(Estimate(x, NAN, 0.5), Estimate(x, 80, 0.0));
  EXPECT_EQ(Estimate(x, -3, 0.5), Estimate(x, 80, 0.0));
}

TEST(IsacPitchEstimate, QuadraticFitFindsTheOptimumWithinOneStep) {
  // T sampled from a concave quadratic in lag offsets (u, w) at
  // ((i + j - 2)/2, (i - j)/2).
  auto fill = [](double u0, double w0, double t[3][3]) {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        const double u = (i + j - 2) / 2.0 - u0, w = (i - j) / 2.0 - w0;
        t[i][j] = 5.0 - 2 * u * u - 3 * w * w + 0.5 * u * w;
      }
  };
  for (const auto& [u0, w0] : {std::pair{0.2, -0.1}, {-0.3, 0.25}, {0.0, 0.0}}) {
    double t[3][3];
    fill(u0, w0, t);
    double l1 = 30, l2 = 40, peak = 0;
    MorvaIsac_PeakInterpolate2D(t, &l1, &l2, &peak);
    EXPECT_NEAR(l1 - 30, u0, 1e-9);
    EXPECT_NEAR(l2 - 40, w0, 1e-9);
    EXPECT_NEAR(peak, 5.0, 1e-9);
  }
  // Far away: the step is cut to length at most 1.
  double t[3][3];
  fill(3.0, 2.5, t);
  double l1 = 30, l2 = 40, peak = 0;
  MorvaIsac_PeakInterpolate2D(t, &l1, &l2, &peak);
  EXPECT_LE(std::hypot(l1 - 30, l2 - 40), 1.0);
  // A flat or convex T keeps the lags and the centre value.
  double flat[3][3] = {{1, 1, 1}, {1, 2, 1}, {1, 1, 1}};
  for (auto& row : flat)
    for (double& v : row) v = -v;
  l1 = 30;
  l2 = 40;
  MorvaIsac_PeakInterpolate2D(flat, &l1, &l2, &peak);
  EXPECT_EQ(l1, 30);
  EXPECT_EQ(l2, 40);
  EXPECT_EQ(peak, -2);
}

}  // namespace
