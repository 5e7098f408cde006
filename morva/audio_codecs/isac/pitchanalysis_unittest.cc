#include "morva/audio_codecs/isac/pitchanalysis.h"
#include "morva/audio_codecs/isac/pitchsignal_testutil.h"

#include <cmath>
#include <random>
#include <vector>

#include "gtest/gtest.h"

namespace {

TEST(IsacPitchAnalysis, PeriodicSignalGivesItsLagAndAGain) {
  for (double period : {53.33, 80.0, 40.0, 32.0}) {
    IsacPitchAnalysisState st;
    MorvaIsac_InitPitchAnalysis(&st);
    const std::vector<double> x = Saw(period, 6);
    double out[264], lags[4], gains[4];
    for (int f = 0; f < 6; ++f) {
      MorvaIsac_PitchAnalysis(x.data() + 240 * f, out, &st, lags, gains);
      if (f == 0) {
        for (int i = 0; i < 24; ++i) EXPECT_EQ(out[i], 0.0);
      }
    }
    for (int k = 0; k < 4; ++k) {
      EXPECT_NEAR(lags[k], period, 1.0) << period;
      EXPECT_GT(gains[k], 0.0) << period;
      EXPECT_LE(gains[k], kIsacMaxPitchGain) << period;
    }
    // The output is the input with the pitch taken out: less energy.
    double ein = 0, eout = 0;
    for (int i = 24; i < 264; ++i) {
      ein += x[240 * 5 + i - 24] * x[240 * 5 + i - 24];
      eout += out[i] * out[i];
    }
    EXPECT_LT(eout, ein) << period;
  }
}

TEST(IsacPitchAnalysis, SilenceKeepsTheInitialGains) {
  IsacPitchAnalysisState st;
  MorvaIsac_InitPitchAnalysis(&st);
  std::vector<double> zero(240, 0.0);
  double out[264], lags[4], gains[4];
  for (int f = 0; f < 2; ++f) {
    MorvaIsac_PitchAnalysis(zero.data(), out, &st, lags, gains);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(gains[k], kIsacInitialPitchGain);
    EXPECT_EQ(lags[0], 20);
    EXPECT_EQ(lags[3], 34);
    for (double v : out) EXPECT_EQ(v, 0.0);
  }
}

TEST(IsacPitchAnalysis, GainsStayInRangeForAnyInput) {
  std::mt19937 rng(1);
  std::uniform_real_distribution<double> u(-32768, 32767);
  for (int kind = 0; kind < 4; ++kind) {
    IsacPitchAnalysisState st;
    MorvaIsac_InitPitchAnalysis(&st);
    double out[264], lags[4], gains[4];
    for (int f = 0; f < 5; ++f) {
      std::vector<double> x(240);
      for (int n = 0; n < 240; ++n)
        x[n] = kind == 0 ? u(rng) : kind == 1 ? 32767.0 : kind == 2 ? ((n % 2) ? 32767 : -32768)
                                                                    : (n == 0 ? 30000.0 : 0.0);
      MorvaIsac_PitchAnalysis(x.data(), out, &st, lags, gains);
      for (int k = 0; k < 4; ++k) {
        EXPECT_GE(gains[k], 0.0) << kind;
        EXPECT_LE(gains[k], kIsacMaxPitchGain) << kind;
        EXPECT_GE(lags[k], 20.0);
        EXPECT_LE(lags[k], 140.0);
      }
      for (double v : out) ASSERT_TRUE(std::isfinite(v)) << kind;
    }
  }
}

TEST(IsacPitchAnalysis, WeightingWindowAndHighpass) {
  IsacPitchAnalysisState st;
  MorvaIsac_InitPitchAnalysis(&st);
  const double t = 100.5;
  const double s = std::sin(3.14159265 * (0.7 * t * t / 57600 + 0.3 * t / 240));
  EXPECT_DOUBLE_EQ(st.weighting.window[100], s * s);
  EXPECT_EQ(st.weighted_filter.previous_lag, 50.0);
  EXPECT_EQ(st.weighted_filter.previous_gain, 0.0);
  // The high-pass takes DC down by more than 20 dB.
  std::vector<double> dc(4000, 1000.0), y(4000);
  double hs[2] = {};
  MorvaIsac_PitchHighpass(dc.data(), y.data(), hs, 4000);
  EXPECT_LT(std::fabs(y[3999]), 100.0);
}

}  // namespace
