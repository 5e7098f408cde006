#include "morva/audio_codecs/isac/pitchanalysis.h"
#include "morva/audio_codecs/isac/pitchsignal_testutil.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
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

// The tests' 32-bit linear congruential sequence mapped to [lo, hi], as in
// pitchanalysis_reference.py.
std::vector<double> IsacPattern(int count, uint32_t seed, int lo, int hi) {
  std::vector<double> out(static_cast<size_t>(count));
  uint32_t state = seed;
  for (double& v : out) {
    state = state * 1103515245u + 12345u;
    v = lo + static_cast<int>((state >> 8) % static_cast<uint32_t>(hi - lo + 1));
  }
  return out;
}

bool IsacClose(double got, double want) {
  return std::fabs(got - want) <= 1e-9 * std::max(1.0, std::fabs(want));
}

// One Newton step gives the gains that the independent model of
// pitchanalysis_reference.py computed from the same pre-filter output and
// derivatives (its step is solved by a general linear solver): inside the
// limits, at both limits, and above the upper one.
TEST(IsacPitchAnalysis, GainStepMatchesTheReferenceModel) {
  struct Case {
    double alpha[4];
    double wn_factor;
    double old_gain;
    double g[4];
    double want[4];
  } cases[] = {
      {{0.6, 0.6, 0.6, 0.6}, 0.25, 0.0, {0.0, 0.45, 0.2, 0.1},
       {0.18046788841328276, 0.2883532587012849, 0.3655568905340415, 0.4294163076997588}},
      {{3.0, -6.0, 0.8, 2.5}, 1.0, 0.3, {0.27, 0.05, 0.27, 0.40},
       {0.38379945460057996, 0.0, 0.40218207782219906, 0.45}},
      {{0.8, 0.5, 0.9, 0.3}, 1.0, 0.1, {0.27, 0.27, 0.27, 0.27},
       {0.45, 0.45, 0.45, 0.45}},
  };
  const std::vector<double> o = IsacPattern(kIsacPitchLookaheadSamples, 1, -3000, 3000);
  double energy = 0;
  for (double v : o) energy += v * v;
  for (const Case& c : cases) {
    // d[k] is -alpha[k] times o over sub-frame k and the 24 samples after
    // it, over a small pattern of its own.
    double d[kIsacPitchSubframes][kIsacPitchLookaheadSamples];
    for (int k = 0; k < 4; ++k) {
      const std::vector<double> noise =
          IsacPattern(kIsacPitchLookaheadSamples, 11 + static_cast<uint32_t>(k), -300, 300);
      for (int n = 0; n < kIsacPitchLookaheadSamples; ++n) {
        d[k][n] = noise[n];
        if (n >= 60 * k && n < 60 * k + 84) d[k][n] += -c.alpha[k] * o[n];
      }
    }
    double g[4] = {c.g[0], c.g[1], c.g[2], c.g[3]};
    MorvaIsac_PitchGainStep(o.data(), d, c.wn_factor / energy, c.old_gain, g);
    for (int k = 0; k < 4; ++k)
      EXPECT_TRUE(IsacClose(g[k], c.want[k])) << k << ": " << g[k] << " " << c.want[k];
  }
}

// Two frames through the weighting filter give the weighted and whitened
// samples of the independent model of pitchanalysis_reference.py (its
// polynomials come from the normal equations, not the recursion); the
// second frame also depends on what the first left in the state.
TEST(IsacPitchAnalysis, WeightingFilterMatchesTheReferenceModel) {
  const int picks[] = {0, 30, 60, 90, 120, 150, 180, 210, 239};
  const double want[2][2][9] = {
      {{-893.0, -2037.270277703837, -69.51672878580501, 1538.551620065042, -2330.819960922736, -573.8237326325245, 1738.740690865601, -13.852994407178926, 458.85321925573174},
       {-893.0, -1859.362423972624, -129.64907945500855, 1277.1373055216975, -2347.573540469226, -463.09542209836866, 1700.2654823353391, -175.61356032698734, 234.10425733988686}},
      {{-2538.7481026176265, -749.2259416628497, 514.2175239143698, 1880.1482910348848, -1355.6147761284553, -2204.46265935683, -975.7512804574164, -562.2858079855214, 1555.72312763741},
       {-2658.158374574887, -634.2137375069997, 466.33967101818337, 1857.006292525836, -1296.0638272238357, -1961.1085257106095, -1069.1684532752465, -356.11096999058594, 1749.27346757066}},
  };
  IsacPitchAnalysisState st;
  MorvaIsac_InitPitchAnalysis(&st);
  const std::vector<double> noise = IsacPattern(480, 2, -2000, 2000);
  for (int f = 0; f < 2; ++f) {
    double in[240], weighted[240], whitened[240];
    for (int i = 0; i < 240; ++i) {
      const int n = 240 * f + i;
      in[i] = noise[static_cast<size_t>(n)] + 100 * ((7 * n) % 40 - 20);
    }
    MorvaIsac_WeightingFilter(in, weighted, whitened, &st.weighting);
    for (int p = 0; p < 9; ++p) {
      const int i = picks[p];
      EXPECT_TRUE(IsacClose(weighted[i], want[f][0][p]))
          << f << " " << i << ": " << weighted[i] << " " << want[f][0][p];
      EXPECT_TRUE(IsacClose(whitened[i], want[f][1][p]))
          << f << " " << i << ": " << whitened[i] << " " << want[f][1][p];
    }
  }
}

}  // namespace
