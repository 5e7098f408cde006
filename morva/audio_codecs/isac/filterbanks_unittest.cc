/*
 * Checks the all-pass cascade by itself, then the analysis and synthesis filterbanks as a pair.
 * Closed-form and split-call tests cover the cascade, and a zero frame covers outputs and analysis
 * state. Tone signals then run frame by frame through both banks, with one state per direction
 * kept across frames, to measure band separation, reconstruction error and delay.
 */
#include "morva/audio_codecs/isac/filterbanks.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "gtest/gtest.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

TEST(IsacFilterbanks, AllPassSectionImpulseResponse) {
  // (a + z^-1)/(1 + a z^-1): h[0] = a, h[n] = (1 - a^2)(-a)^(n-1).
  const float a = 0.3826f;
  std::vector<float> x(20, 0.f);
  x[0] = 1.f;
  float s = 0.f;
  MorvaIsac_AllPassCascade(x.data(), &a, 20, 1, &s);
  EXPECT_FLOAT_EQ(x[0], a);
  for (int n = 1; n < 20; ++n)
    EXPECT_NEAR(x[n], (1 - a * a) * std::pow(-a, n - 1), 1e-6) << n;

  // Split in two calls with the carried state gives the same as one call.
  const float c[3] = {0.1f, -0.5f, 0.7f};
  // Three sections need three carried states. The cut at 17 lands in the middle of the signal, so
  // a state not written back would show from sample 17 on.
  std::vector<float> one(50), two(50);
  for (int k = 0; k < 50; ++k) one[k] = two[k] = std::sin(0.3f * k) + 0.1f * k;
  float s1[3] = {}, s2[3] = {};
  MorvaIsac_AllPassCascade(one.data(), c, 50, 3, s1);
  MorvaIsac_AllPassCascade(two.data(), c, 17, 3, s2);
  MorvaIsac_AllPassCascade(two.data() + 17, c, 33, 3, s2);
  // Section-by-section order means a split differs only through float rounding.
  for (int k = 0; k < 50; ++k) EXPECT_NEAR(one[k], two[k], 1e-5) << k;
}

// The float and double outputs start at 1 so that a sample the filters fail to write is caught.
TEST(IsacFilterbanks, ZeroInputStaysZero) {
  IsacAnalysisFilterbankState a{};
  IsacSynthesisFilterbankState s{};
  std::vector<float> in(480, 0.f), low(240, 1.f), high(240, 1.f), out(480, 1.f);
  std::vector<double> ll(240, 1.0), hl(240, 1.0);
  MorvaIsac_AnalysisFilterbank(in.data(), low.data(), high.data(), ll.data(), hl.data(), &a);
  MorvaIsac_SynthesisFilterbank(low.data(), high.data(), out.data(), &s);
  for (int k = 0; k < 240; ++k) {
    EXPECT_EQ(low[k], 0.f);
    EXPECT_EQ(high[k], 0.f);
    EXPECT_EQ(ll[k], 0.0);
    EXPECT_EQ(hl[k], 0.0);
  }
  for (float v : out) EXPECT_EQ(v, 0.f);
  // The byte compare is stricter than EXPECT_EQ on values: a state of -0.0 would fail here
  // although it equals 0. The struct holds floats alone, so no padding bytes disturb it.
  const IsacAnalysisFilterbankState zero_a{};
  EXPECT_EQ(std::memcmp(&a, &zero_a, sizeof(a)), 0);
}

double Energy(const float* x, int n) {
  double e = 0;
  for (int k = 0; k < n; ++k) e += double(x[k]) * x[k];
  return e;
}

// Runs `frames` frames of a signal through analysis and synthesis; returns
// the band energies of the last frame and the best-aligned reconstruction SNR.
struct SplitResult {
  double low_energy, high_energy, low_la_energy, high_la_energy, snr_db;
  int delay;
};

SplitResult RunSplit(const std::vector<double>& freqs_hz) {
  constexpr int kFrames = 10;
  std::vector<float> x(480 * kFrames), y(480 * kFrames);
  for (size_t n = 0; n < x.size(); ++n) {
    double v = 0;
    for (double f : freqs_hz) v += 3000.0 * std::sin(2 * kPi * f * n / 16000.0);
    x[n] = float(v);
  }
  IsacAnalysisFilterbankState a{};
  IsacSynthesisFilterbankState s{};
  SplitResult r{};
  for (int f = 0; f < kFrames; ++f) {
    float low[240], high[240];
    double ll[240], hl[240];
    MorvaIsac_AnalysisFilterbank(&x[480 * f], low, high, ll, hl, &a);
    MorvaIsac_SynthesisFilterbank(low, high, &y[480 * f], &s);
    // Overwritten in each frame, so the values left are those of the last frame, long after the
    // filters' start-up.
    r.low_energy = Energy(low, 240);
    r.high_energy = Energy(high, 240);
    r.low_la_energy = r.high_la_energy = 0;
    for (int k = 0; k < 240; ++k) {
      r.low_la_energy += ll[k] * ll[k];
      r.high_la_energy += hl[k] * hl[k];
    }
  }
  double best = -1e9;
  // Tries each delay from 0 to 199 full-rate samples. The sums start at sample 1920, which skips
  // four frames of start-up and keeps n - d at 1721 or more.
  for (int d = 0; d < 200; ++d) {
    double sig = 0, err = 0;
    for (int n = 480 * 4; n < 480 * kFrames; ++n) {
      sig += double(x[n - d]) * x[n - d];
      err += (double(y[n]) - x[n - d]) * (double(y[n]) - x[n - d]);
    }
    // The floor on err avoids a division by zero on a perfect match.
    const double snr = 10 * std::log10(sig / std::max(err, 1e-30));
    if (snr > best) {
      best = snr;
      r.delay = d;
    }
  }
  r.snr_db = best;
  return r;
}

// The bands meet at 4 kHz, so 1 kHz must land in the low one and 6 kHz in the high one, with under
// 1/1000 of the energy (30 dB) leaking across.
TEST(IsacFilterbanks, BandsSeparateAndRecombine) {
  const SplitResult lo = RunSplit({1000.0});
  EXPECT_GT(lo.low_energy, 1000 * lo.high_energy);
  EXPECT_GT(lo.low_la_energy, 1000 * lo.high_la_energy);
  const SplitResult hi = RunSplit({6000.0});
  EXPECT_GT(hi.high_energy, 1000 * hi.low_energy);
  EXPECT_GT(hi.high_la_energy, 1000 * hi.low_la_energy);

  // 20 dB allows an error energy of 1/100 of the signal's.
  const SplitResult mix = RunSplit({1030.0, 2170.0, 2910.0, 5230.0, 6070.0});
  EXPECT_GE(mix.snr_db, 20.0);
  // 24 half-rate samples of lookahead in the backward pass, plus the
  // causal all-pass group delay.
  EXPECT_GE(mix.delay, 48);
  EXPECT_LE(mix.delay, 60) << mix.snr_db;
}

}  // namespace
