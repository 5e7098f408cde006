/*
 * Checks where the filters' prediction lands and how large it is, and that the post-filter undoes
 * the pre-filter over consecutive frames. Further tests cover lag jumps, a fraction that rounds to
 * a whole sample, and unusable lags or gains. The last one compares the lookahead and derivative
 * variants with the plain filter and with numerical differences. Zero-initialised states stand for
 * the start of a stream; where history matters, a noise frame is filtered first and its state is
 * copied for the runs to be compared.
 */
#include "morva/audio_codecs/isac/pitchfilter.h"

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "gtest/gtest.h"

namespace {

// The fixed seed makes a failure repeatable, and different seeds give the frames of one test
// different content.
std::vector<double> Noise(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1000.0, 1000.0);
  std::vector<double> x(n);
  for (double& v : x) v = u(rng);
  return x;
}

TEST(IsacPitchFilter, ZeroGainsPassTheSignal) {
  IsacPitchFilterState pre{}, post{};
  const std::vector<double> x = Noise(240, 1);
  std::vector<double> y(240), z(240);
  const double lags[4] = {50, 52, 54, 56};
  const double gains[4] = {0, 0, 0, 0};
  double post_gains[4] = {0, 0, 0, 0};
  MorvaIsac_PitchPrefilter(x.data(), y.data(), &pre, lags, gains);
  MorvaIsac_PitchPostfilter(x.data(), z.data(), &post, lags, post_gains);
  EXPECT_EQ(y, x);
  EXPECT_EQ(z, x);
  // With zero gain the output equals the input, so the buffer holds twice the signal. It keeps the
  // last 190 of 240 samples, which start at sample 50.
  for (int j = 0; j < kIsacPitchBufferSize; ++j) EXPECT_EQ(pre.buffer[j], 2 * x[50 + j]);
  EXPECT_EQ(pre.previous_lag, 56);
}

TEST(IsacPitchFilter, IntegerLagPredictsExactlyOneLagBack) {
  // An impulse: the prediction's centre tap (0.64 of twice the impulse, times
  // the gain) lands exactly L samples later, flanked by the damping taps.
  for (int lag : {20, 37, 64, 140}) {
    // The zero state has a previous lag of 0, so the first lag counts as a jump and the full gain
    // holds from sample 0. With a ramp, the short lags would meet a smaller gain than the one
    // expected below.
    IsacPitchFilterState st{};
    std::vector<double> x(240, 0.0), y(240);
    x[0] = 1.0;
    const double g = 0.5;
    const double lags[4] = {double(lag), double(lag), double(lag), double(lag)};
    const double gains[4] = {g, g, g, g};
    MorvaIsac_PitchPrefilter(x.data(), y.data(), &st, lags, gains);
    // The damping taps spread the echo from lag - 2 to lag + 2, so nothing may appear earlier.
    // Signs are turned because the pre-filter subtracts: the tap -0.07 on a buffer value of 2 with
    // gain 0.5 gives +0.07.
    for (int i = 1; i < lag - 2; ++i) ASSERT_EQ(y[i], 0.0) << lag << " " << i;
    EXPECT_NEAR(y[lag - 2], 0.07 * 2 * g, 1e-12) << lag;
    EXPECT_NEAR(y[lag - 1], -0.25 * 2 * g, 1e-12) << lag;
    EXPECT_NEAR(y[lag], -0.64 * 2 * g, 1e-12) << lag;
    EXPECT_NEAR(y[lag + 1], -0.25 * 2 * g, 1e-12) << lag;
  }
}

TEST(IsacPitchFilter, PostfilterInvertsPrefilter) {
  // Both states live across the four frames, so an error in what is carried over would show in a
  // later frame.
  IsacPitchFilterState pre{}, post{};
  const double frames[4][2][4] = {
      {{40.3, 41.2, 42.7, 44.1}, {0.3, 0.4, 0.2, 0.45}},
      {{45.5, 47.0, 49.25, 41.5}, {0.1, 0.0, 0.35, 0.2}},
      {{90.0, 88.8, 87.1, 85.0}, {0.4, 0.4, 0.3, 0.3}},    // jump
      {{30.0, 31.9, 140.0, 20.0}, {0.25, 0.3, 0.1, 0.45}},  // jump back
  };
  for (int f = 0; f < 4; ++f) {
    const std::vector<double> x = Noise(240, 10 + f);
    std::vector<double> y(240), z(240);
    double g[4];
    // The post-filter multiplies its gains by 1.3 itself. Dividing first makes both filters run
    // with the same gains, which the check on g after the call confirms.
    for (int k = 0; k < 4; ++k) g[k] = frames[f][1][k] / kIsacPostfilterGainFactor;
    MorvaIsac_PitchPrefilter(x.data(), y.data(), &pre, frames[f][0], frames[f][1]);
    MorvaIsac_PitchPostfilter(y.data(), z.data(), &post, frames[f][0], g);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(g[k], frames[f][1][k], 1e-15);
    for (int i = 0; i < 240; ++i) ASSERT_NEAR(z[i], x[i], 1e-8) << f << " " << i;
  }
}

TEST(IsacPitchFilter, JumpStartsAtTheNewLag) {
  const std::vector<double> x0 = Noise(240, 3), x = Noise(240, 4);
  const double lags0[4] = {40, 40, 40, 40};
  const double gains0[4] = {0.3, 0.3, 0.3, 0.3};
  std::vector<double> y(240);
  IsacPitchFilterState st{};
  MorvaIsac_PitchPrefilter(x0.data(), y.data(), &st, lags0, gains0);
  // After a lag of 40 the jump limits are 60 and 26.8: 61 and 26 lie outside, 55 between them.
  for (double first : {61.0, 26.0, 55.0}) {
    const double lags[4] = {first, first + 1, first + 2, first + 3};
    const double gains[4] = {0.2, 0.25, 0.3, 0.35};
    IsacPitchFilterState a = st, b = st;
    // Setting the previous values to the first new ones makes the first sub-frame's steps zero by
    // hand. The outputs of a and b must then be identical exactly when the filter takes the jump
    // for a.
    b.previous_lag = first;
    b.previous_gain = gains[0];
    std::vector<double> ya(240), yb(240);
    MorvaIsac_PitchPrefilter(x.data(), ya.data(), &a, lags, gains);
    MorvaIsac_PitchPrefilter(x.data(), yb.data(), &b, lags, gains);
    const bool jump = first > 60 || first < 0.67 * 40;
    EXPECT_EQ(ya == yb, jump) << first;
  }
}

TEST(IsacPitchFilter, WholeSampleFractionUsesTheSameDelay) {
  // 41.5 + 2 rounds up to 44 with a fraction of a whole sample; it must act
  // as lag 41.5 does from just below (43 with row 0).
  const std::vector<double> x = Noise(240, 5);
  // Halves after an odd whole number are needed here: nearbyint rounds ties to even, so 43.5 goes
  // up to 44 and the fraction comes to 8. A lag of 42.5 would give 44.5, which rounds down to 44
  // with fraction 0.
  for (double lag : {41.5, 61.5}) {
    const double below = lag - 1e-9;
    const double l1[4] = {lag, lag, lag, lag}, l2[4] = {below, below, below, below};
    const double g[4] = {0.4, 0.4, 0.4, 0.4};
    IsacPitchFilterState a{}, b{};
    std::vector<double> ya(240), yb(240);
    MorvaIsac_PitchPrefilter(x.data(), ya.data(), &a, l1, g);
    MorvaIsac_PitchPrefilter(x.data(), yb.data(), &b, l2, g);
    for (int i = 0; i < 240; ++i) ASSERT_NEAR(ya[i], yb[i], 1e-9) << lag << " " << i;
  }
}

TEST(IsacPitchFilter, BadLagsAndGainsStayInsideTheBuffer) {
  const double nan = std::nan("");
  const double inf = INFINITY;
  // In turn: NaNs, negative values, values beyond the upper limits, and lags too short for the
  // nine taps, where the smallest are raised to a delay index of 9.
  const double cases[][2][4] = {
      {{nan, nan, nan, nan}, {nan, nan, nan, nan}},
      {{-5, -100, 0, 1}, {-1, -0.5, 0.3, 0.3}},
      {{1e9, 1e300, inf, 500}, {1e9, inf, 3, 0.2}},
      {{2, 3, 5, 8}, {0.9, 0.9, 0.9, 0.9}},
  };
  for (const auto& c : cases) {
    IsacPitchFilterState st{}, post{};
    // The lookahead variants read 24 samples beyond the frame, so input and output need 264
    // entries.
    const std::vector<double> x = Noise(264, 6);
    std::vector<double> y(264), z(264);
    double d[4][264];
    double pg[4] = {c[1][0], c[1][1], c[1][2], c[1][3]};
    MorvaIsac_PitchPrefilter(x.data(), y.data(), &st, c[0], c[1]);
    MorvaIsac_PitchPrefilterLookahead(x.data(), y.data(), &st, c[0], c[1]);
    // Starts from the state that the two calls before it left, so a NaN stored there would spread
    // into the values checked below.
    MorvaIsac_PitchPrefilterGains(x.data(), y.data(), d, &st, c[0], c[1]);
    MorvaIsac_PitchPostfilter(x.data(), z.data(), &post, c[0], pg);
    for (int i = 0; i < 264; ++i) {
      ASSERT_TRUE(std::isfinite(y[i]));
      for (int j = 0; j < 4; ++j) ASSERT_TRUE(std::isfinite(d[j][i]));
    }
    for (int i = 0; i < 240; ++i) ASSERT_TRUE(std::isfinite(z[i]));
  }
}

TEST(IsacPitchFilter, LookaheadAndGainDerivatives) {
  const std::vector<double> x0 = Noise(240, 7), x = Noise(264, 8);
  const double lags0[4] = {50, 51, 52, 53};
  const double gains0[4] = {0.3, 0.2, 0.3, 0.2};
  // The previous lag is 53, so the jump limit is 79.5: 54 ramps the gain from the old value, while
  // 90 starts at the full gain. The two cases begin with different derivative weights.
  for (double first : {54.0, 90.0}) {  // without and with the jump
    IsacPitchFilterState st{};
    std::vector<double> tmp(240);
    MorvaIsac_PitchPrefilter(x0.data(), tmp.data(), &st, lags0, gains0);
    const double lags[4] = {first, first + 1.3, first + 2.6, first - 1.1};
    const double gains[4] = {0.35, 0.1, 0.4, 0.25};

    IsacPitchFilterState plain = st, look = st;
    std::vector<double> yp(240), yl(264), yg(264);
    MorvaIsac_PitchPrefilter(x.data(), yp.data(), &plain, lags, gains);
    MorvaIsac_PitchPrefilterLookahead(x.data(), yl.data(), &look, lags, gains);
    for (int i = 0; i < 240; ++i) ASSERT_EQ(yl[i], yp[i]);
    // The state must be the one after 240 samples, although the lookahead call filtered 264.
    EXPECT_EQ(std::memcmp(&plain, &look, sizeof(plain)), 0);

    static double d[4][264];
    const IsacPitchFilterState before = st;
    MorvaIsac_PitchPrefilterGains(x.data(), yg.data(), d, &st, lags, gains);
    EXPECT_EQ(yg, yl);
    EXPECT_EQ(std::memcmp(&before, &st, sizeof(st)), 0);
    // The output is polynomial in the gains: central differences give the
    // derivative closely.
    for (int j = 0; j < 4; ++j) {
      // The error of a central difference shrinks with the square of h, while rounding noise grows
      // as h gets smaller; the tolerance leaves room for both.
      const double h = 1e-5;
      double gp[4], gm[4];
      for (int k = 0; k < 4; ++k) gp[k] = gm[k] = gains[k];
      gp[j] += h;
      gm[j] -= h;
      std::vector<double> yplus(264), yminus(264);
      MorvaIsac_PitchPrefilterGains(x.data(), yplus.data(), d, &st, lags, gp);
      MorvaIsac_PitchPrefilterGains(x.data(), yminus.data(), d, &st, lags, gm);
      // The two calls before overwrote d with derivatives at the shifted gains, so it is computed
      // again at the gains under test.
      MorvaIsac_PitchPrefilterGains(x.data(), yg.data(), d, &st, lags, gains);
      for (int i = 0; i < 264; ++i) {
        const double num = (yplus[i] - yminus[i]) / (2 * h);
        ASSERT_NEAR(d[j][i], num, 1e-4 * (1 + std::fabs(num)))
            << "first " << first << " gain " << j << " i " << i;
      }
      // A gain cannot act before its own sub-frame starts, so these entries must be exactly zero.
      for (int i = 0; i < 60 * j; ++i) ASSERT_EQ(d[j][i], 0.0);
    }
  }
}

}  // namespace
