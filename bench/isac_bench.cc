// Cost of the sub-band codec's signal processing. IsacAnalysisChain runs one
// second of 16 kHz audio (33 frames of 30 ms) through the lower band's
// encoder-side chain: band split, pitch analysis, LPC analysis, lattice
// analysis, pitch pre-filter and time-to-spectrum transform; "pct_realtime" is
// its time as percent of the audio's real time (goal: below 2).
// IsacFft240 and IsacDirectDft240 run the 240-point transform and a direct
// DFT of the same length in the same run (goal: the FFT at least 20 times
// faster); "x_direct" on the FFT is that ratio.
// IsacParameterCoding encodes and decodes one frame's parameters (pitch
// gains and lags, LPC shapes and gains, 480 spectrum values); "pct_realtime"
// is its time as percent of the frame's 30 ms (goal: below 0.5), and
// IsacByteLoop writes the same number of bytes in a plain loop beside it.
// IsacCodecSecond encodes and decodes one second of audio through the codec
// interface (16 kHz at 32000 bit/s with 30 and 60 ms packets in both modes,
// 32 kHz at 56000 bit/s); "pct_realtime" is that time as percent of the second
// (goal: below 5).
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "bench/realtime_bench_util.h"
#include "benchmark/benchmark.h"
#include "morva/audio_codecs/isac/fft.h"
#include "morva/audio_codecs/common/freememory.h"
#include "morva/audio_codecs/isac/filterbanks.h"
#include "morva/audio_codecs/isac/isac.h"
#include "morva/audio_codecs/isac/bitstream.h"
#include "morva/audio_codecs/isac/lattice.h"
#include "morva/audio_codecs/isac/lpccoding.h"
#include "morva/audio_codecs/isac/lpcanalysis.h"
#include "morva/audio_codecs/isac/pitchanalysis.h"
#include "morva/audio_codecs/isac/pitchcoding.h"
#include "morva/audio_codecs/isac/spectrumcoding.h"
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
  realtime_bench::SetPercentOfRealTime(state, seconds, 0.99);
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

// One frame's parameters in the layout of a payload; returns its length.
int CodeFrameParameters(IsacBitstream* s, const int16_t* re, const int16_t* im) {
  MorvaIsac_ResetBitstream(s);
  int16_t gains[4] = {1000, 1100, 900, 800};
  double lags[4] = {50, 51, 52, 53};
  MorvaIsac_EncodePitchGain(gains, s, nullptr);
  MorvaIsac_EncodePitchLag(lags, gains, s, nullptr);
  double low[78] = {}, high[42] = {};
  for (int k = 0; k < 6; ++k) {
    low[13 * k] = 0.005;
    high[7 * k] = 0.004;
    low[13 * k + 1] = -0.9;
    high[7 * k + 1] = 0.3;
  }
  MorvaIsac_EncodeLpcLb(low, high, s, nullptr);
  MorvaIsac_EncodeLpcGainLb(low, high, s, nullptr);
  MorvaIsac_EncodeSpecLb(re, im, s, 950);
  return MorvaIsac_EncTerminate(s);
}

void IsacParameterCoding(benchmark::State& state) {
  int16_t re[240], im[240];
  for (int k = 0; k < 240; ++k) {
    re[k] = int16_t(300 * std::sin(k * 0.3));
    im[k] = int16_t(200 * std::cos(k * 0.7));
  }
  IsacBitstream enc, dec;
  double seconds = 0;
  int length = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    length = CodeFrameParameters(&enc, re, im);
    MorvaIsac_LoadBitstream(&dec, enc.buffer, size_t(length));
    int16_t gains[4];
    double lags[4], low[78], high[42], real[240], imag[240];
    MorvaIsac_DecodePitchGain(&dec, gains);
    MorvaIsac_DecodePitchLag(&dec, gains, lags);
    MorvaIsac_DecodeLpc(&dec, low, high);
    MorvaIsac_DecodeSpecLb(&dec, real, imag, 950);
    benchmark::DoNotOptimize(real);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  realtime_bench::SetPercentOfRealTime(state, seconds, 0.03);
  state.counters["bytes"] = length;
}
BENCHMARK(IsacParameterCoding);

void IsacByteLoop(benchmark::State& state) {
  IsacBitstream s;
  int16_t re[240] = {}, im[240] = {};
  const int length = CodeFrameParameters(&s, re, im);
  uint8_t out[600];
  for (auto _ : state) {
    for (int i = 0; i < length; ++i) out[i] = uint8_t(s.buffer[i] + i);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(IsacByteLoop);

// args: rate in kHz, frame in ms, adaptive (1) or instantaneous (0).
void IsacCodecSecond(benchmark::State& state) {
  const int rate = int(state.range(0));
  const int frame_ms = int(state.range(1));
  const bool adaptive = state.range(2) != 0;
  std::vector<int16_t> x(size_t(rate) * 1000);
  for (size_t i = 0; i < x.size(); ++i) {
    const double t = double(i) / (rate * 1000.0);
    double v = 0;
    for (int h = 1; h <= 12; ++h) v += std::sin(2 * M_PI * 130 * h * t) / (h * h);
    x[i] = int16_t(3000 * v * (0.5 + 0.5 * std::sin(2 * M_PI * 3 * t)));
  }
  IsacInstance* enc = nullptr;
  IsacInstance* dec = nullptr;
  MorvaIsac_Create(&enc);
  MorvaIsac_Create(&dec);
  MorvaIsac_SetEncSampRate(enc, rate);
  MorvaIsac_SetDecSampRate(dec, rate);
  MorvaIsac_EncoderInit(enc, adaptive ? 0 : 1);
  const int bitrate = rate == 16 ? 32000 : 56000;
  if (adaptive) {
    MorvaIsac_ControlBwe(enc, bitrate, int16_t(frame_ms), 1);
  } else {
    MorvaIsac_Control(enc, bitrate, int16_t(frame_ms));
  }
  MorvaIsac_DecoderInit(dec);
  uint8_t payload[600];
  int16_t out[1920];
  const int block = rate * 10;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (size_t b = 0; b + block <= x.size(); b += block) {
      const int16_t bytes = MorvaIsac_Encode(enc, &x[b], payload);
      if (bytes > 0) {
        int16_t type;
        MorvaIsac_Decode(dec, payload, bytes, out, &type);
      }
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(out);
  }
  realtime_bench::SetPercentOfRealTime(state, seconds, 1.0);
  FreeMemory(enc);
  FreeMemory(dec);
}
BENCHMARK(IsacCodecSecond)
    ->Args({16, 30, 0})
    ->Args({16, 60, 0})
    ->Args({16, 30, 1})
    ->Args({16, 60, 1})
    ->Args({32, 30, 0})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
