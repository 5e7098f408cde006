// Cost of the sub-band codec's signal processing. IsacAnalysisChain runs one
// second of 16 kHz audio (33 frames of 30 ms) through the lower band's
// encoder-side chain: band split, pitch analysis, LPC analysis, lattice
// analysis, pitch pre-filter and time-to-spectrum transform; "rt_fraction" is
// its time as a fraction of the audio's real time (goal: below 0.02).
// IsacFft240 and IsacDirectDft240 run the 240-point transform and a direct
// DFT of the same length in the same run (goal: the FFT at least 20 times
// faster); "x_direct" on the FFT is that ratio.
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "benchmark/benchmark.h"
#include "morva/audio_codecs/isac/fft.h"
#include "morva/audio_codecs/isac/filterbanks.h"
#include "morva/audio_codecs/isac/lattice.h"
#include "morva/audio_codecs/isac/lpcanalysis.h"
#include "morva/audio_codecs/isac/pitchanalysis.h"
#include "morva/audio_codecs/isac/transform.h"

namespace {

constexpr int kFramesPerSecond = 33;

std::vector<float> Voice() {
  std::vector<float> x(480 * kFramesPerSecond);
  for (size_t i = 0; i < x.size(); ++i) {
    const double t = double(i) / 16000;
    double v = 0;
    for (int h = 1; h <= 30; ++h) v += std::sin(2 * M_PI * 140 * h * t) / h;
    x[i] = float(6000 * v * (0.5 + 0.5 * std::sin(2 * M_PI * 2 * t)));
  }
  return x;
}

void IsacAnalysisChain(benchmark::State& state) {
  const std::vector<float> x = Voice();
  auto fb = std::make_unique<IsacAnalysisFilterbankState>();
  auto pitch = std::make_unique<IsacPitchAnalysisState>();
  auto mask = std::make_unique<IsacMaskingState>();
  auto pre = std::make_unique<IsacPitchFilterState>();
  auto fft = std::make_unique<IsacFftState>();
  *fb = {};
  *pre = {};
  MorvaIsac_InitPitchAnalysis(pitch.get());
  MorvaIsac_InitMaskingState(mask.get());
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int f = 0; f < kFramesPerSecond; ++f) {
      float low[240], high[240];
      double low_la[240], high_la[240];
      MorvaIsac_AnalysisFilterbank(&x[480 * f], low, high, low_la, high_la, fb.get());
      double pitch_out[264], lags[4], gains[4];
      MorvaIsac_PitchAnalysis(low_la, pitch_out, pitch.get(), lags, gains);
      int16_t q12[4];
      for (int k = 0; k < 4; ++k) q12[k] = int16_t(std::lrint(gains[k] * 4096));
      double lo_rows[6 * 13], hi_rows[6 * 7];
      MorvaIsac_LpcAnalysisLb(pitch_out, high_la, mask.get(), 20.0, q12, lo_rows, hi_rows);
      double lo_white[240], hi_white[240], lo_pf[240];
      MorvaIsac_LatticeAnalysisFilter(12, mask->low_analysis_f, mask->low_analysis_g, low,
                                      lo_rows, lo_white);
      MorvaIsac_LatticeAnalysisFilter(6, mask->high_analysis_f, mask->high_analysis_g, high,
                                      hi_rows, hi_white);
      MorvaIsac_PitchPrefilter(lo_white, lo_pf, pre.get(), lags, gains);
      int16_t re[240], im[240];
      MorvaIsac_TimeToSpectrum(lo_pf, hi_white, re, im, fft.get());
      benchmark::DoNotOptimize(re);
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["rt_fraction"] = seconds / double(state.iterations()) / 0.99;
}
BENCHMARK(IsacAnalysisChain)->Unit(benchmark::kMillisecond);

void DirectDft240(const double* re, const double* im, double* ore, double* oim,
                  const double* c, const double* s) {
  for (int k = 0; k < 240; ++k) {
    double ar = 0, ai = 0;
    for (int n = 0; n < 240; ++n) {
      const int j = (n * k) % 240;
      ar += re[n] * c[j] + im[n] * s[j];
      ai += im[n] * c[j] - re[n] * s[j];
    }
    ore[k] = ar;
    oim[k] = ai;
  }
}

double DirectSeconds() {
  std::vector<double> re(240, 1.0), im(240, 0.5), ore(240), oim(240), c(240), s(240);
  for (int j = 0; j < 240; ++j) {
    c[j] = std::cos(2 * M_PI * j / 240);
    s[j] = std::sin(2 * M_PI * j / 240);
  }
  const int rounds = 2000;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) {
    re[i % 240] += 1e-9;
    DirectDft240(re.data(), im.data(), ore.data(), oim.data(), c.data(), s.data());
    benchmark::DoNotOptimize(ore.data());
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
         rounds;
}

void IsacFft240(benchmark::State& state) {
  auto fft = std::make_unique<IsacFftState>();
  std::vector<double> re(240, 1.0), im(240, 0.5);
  const int dims[1] = {240};
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    MorvaIsac_Fftn(1, dims, re.data(), im.data(), -1, 240.0, fft.get());
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(re.data());
  }
  state.counters["x_direct"] = DirectSeconds() / (seconds / double(state.iterations()));
}
BENCHMARK(IsacFft240);

void IsacDirectDft240(benchmark::State& state) {
  std::vector<double> re(240, 1.0), im(240, 0.5), ore(240), oim(240), c(240), s(240);
  for (int j = 0; j < 240; ++j) {
    c[j] = std::cos(2 * M_PI * j / 240);
    s[j] = std::sin(2 * M_PI * j / 240);
  }
  for (auto _ : state) {
    DirectDft240(re.data(), im.data(), ore.data(), oim.data(), c.data(), s.data());
    benchmark::DoNotOptimize(ore.data());
  }
}
BENCHMARK(IsacDirectDft240);

}  // namespace

BENCHMARK_MAIN();
