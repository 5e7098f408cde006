// Cost of the noise suppressor, the gain control and the composite
// resamplers per 10 ms block, each as percent of the 10 ms of audio it
// handles ("pct_realtime"). The noise suppressor also reports the noise
// reduction it reaches on white noise after 2 s ("noise_reduction_db").
// Goal: level 2 (high) reduces the noise by >= 15 dB at <= 0.3 % of real
// time per frame.
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "bench/realtime_bench_util.h"
#include "benchmark/benchmark.h"
#include "morva/audio_processing/agc/gain_control.h"
#include "morva/audio_processing/ns/ns_core.h"
#include "morva/audio_processing/spl/resample.h"

namespace {

// Feeds seeded Gaussian noise to the noise suppressor, the gain control and the resamplers, and
// times one 10 ms block per iteration. Each benchmark builds its input before the clock starts and
// keeps one instance or filter state through the loop, so the figures are for a running stream and
// not for a cold start. The fixed seeds repeat the same input from run to run, and samples are
// clamped before rounding so that rare outliers cannot overflow int16_t. The suppressor goes
// through an untimed pass first, which gives its noise reduction and leaves it adapted for the
// timing.
std::vector<int16_t> BenchNoise(size_t count, double rms, unsigned seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> dist(0.0, rms);
  std::vector<int16_t> x(count);
  for (int16_t& v : x) v = static_cast<int16_t>(std::lround(std::clamp(dist(gen), -32768.0, 32767.0)));
  return x;
}

// Holds for loops in which one iteration handles exactly one 10 ms block; more blocks per
// iteration would need a larger audio length than 0.01 s.
void SetRealtime(benchmark::State& state, const realtime_bench::Stopwatch& clock) {
  realtime_bench::SetPercentOfRealTime(state, clock.Seconds(), 0.01);
}

void BM_NoiseSuppression(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  const int level = static_cast<int>(state.range(1));
  // Samples per band in 10 ms: 80 at 8 kHz and 160 otherwise, since a 32 kHz frame of 320 samples
  // is passed as two bands of 160.
  const int band = rate == 8000 ? 80 : 160;
  const int bands = rate == 32000 ? 2 : 1;
  NsInstance* ns = nullptr;
  MorvaNs_Create(&ns);
  MorvaNs_Init(ns, rate);
  MorvaNs_set_policy(ns, level);
  // 500 frames laid end to end, each with its low band first and the high band, if there is one,
  // right behind it. Both bands are plain noise, not the output of a band split.
  const std::vector<int16_t> noise = BenchNoise(static_cast<size_t>(band) * bands * 500, 1000, 35);
  std::vector<int16_t> low(band), high(band);
  // Noise reduction on 5 s of white noise, measured over the last 3 s.
  double in_energy = 0, out_energy = 0;
  for (int f = 0; f < 500; ++f) {
    const int16_t* frame = &noise[static_cast<size_t>(f) * band * bands];
    MorvaNs_Process(ns, frame, bands == 2 ? frame + band : nullptr, low.data(),
                    bands == 2 ? high.data() : nullptr);
    // The first 200 frames (2 s) are processed but not counted, so the suppressor has time to
    // learn the noise before the energies are summed.
    if (f < 200) continue;
    for (int i = 0; i < band; ++i) {
      in_energy += static_cast<double>(frame[i]) * frame[i];
      // The low band alone is measured, also at 32 kHz; the high band's output does not enter the
      // figure.
      out_energy += static_cast<double>(low[i]) * low[i];
    }
  }
  int f = 0;
  const realtime_bench::Stopwatch clock;
  for (auto _ : state) {
    const int16_t* frame = &noise[static_cast<size_t>(f) * band * bands];
    benchmark::DoNotOptimize(MorvaNs_Process(ns, frame, bands == 2 ? frame + band : nullptr,
                                             low.data(), bands == 2 ? high.data() : nullptr));
    f = (f + 1) % 500;
  }
  SetRealtime(state, clock);
  // The floor of 1.0 avoids a division by zero if the output is silent. A reduction of 15 dB means
  // the output keeps about 1/32 of the input's energy.
  state.counters["noise_reduction_db"] = 10 * std::log10(in_energy / std::max(out_energy, 1.0));
  MorvaNs_Free(ns);
}
// Two rates by four policy levels give eight runs.
BENCHMARK(BM_NoiseSuppression)
    ->ArgsProduct({{16000, 32000}, {0, 1, 2, 3}})
    ->ArgNames({"rate", "level"});

// Core modes 1 (adaptive analog), 2 (adaptive digital), 3 (fixed digital)
// at 16 kHz on speech-level noise bursts.
void BM_GainControl(benchmark::State& state) {
  const int16_t mode = static_cast<int16_t>(state.range(0));
  AgcInstance* agc = nullptr;
  MorvaAgc_Create(&agc);
  MorvaAgc_Init(agc, 0, 255, mode, 16000);
  std::vector<int16_t> x = BenchNoise(160 * 100, 2000, 36);
  for (size_t i = 0; i < x.size(); ++i) {
    // Stretches of 4800 samples (300 ms, 30 frames) alternate between full level and a twentieth
    // of it, about 26 dB down. Samples 0 to 4799 stay as they are, 4800 to 9599 are divided, and
    // so on, so the gain control keeps having to react.
    if ((i / 4800) % 2 == 1) x[i] = static_cast<int16_t>(x[i] / 20);
  }
  std::vector<int16_t> frame(160);
  int32_t level = 127;
  int f = 0;
  const realtime_bench::Stopwatch clock;
  for (auto _ : state) {
    // Works on a copy, because MorvaAgc_Process is given the same buffer for input and output;
    // without it the later passes over |x| would start from already processed samples.
    std::copy(x.begin() + f * 160, x.begin() + (f + 1) * 160, frame.begin());
    MorvaAgc_AddFarend(agc, frame.data(), 160);
    int32_t out = 0;
    uint8_t saturated = 0;
    // What comes before Process depends on the mode: the analog mode hands over the microphone
    // frame, the adaptive digital mode goes through the virtual microphone at a constant level of
    // 127, and the fixed digital mode needs neither.
    if (mode == kAgcModeAdaptiveAnalog) {
      MorvaAgc_AddMic(agc, frame.data(), nullptr, 160);
    } else if (mode == kAgcModeAdaptiveDigital) {
      MorvaAgc_VirtualMic(agc, frame.data(), nullptr, 160, 127, &out);
    }
    benchmark::DoNotOptimize(MorvaAgc_Process(agc, frame.data(), nullptr, 160, frame.data(),
                                              nullptr, level, &out, 0, &saturated));
    // The analog mode alone feeds its new level into the next frame; in the digital modes |level|
    // stays at 127.
    if (mode == kAgcModeAdaptiveAnalog) level = out;
    f = (f + 1) % 100;
  }
  SetRealtime(state, clock);
  MorvaAgc_Free(agc);
}
BENCHMARK(BM_GainControl)->Arg(kAgcModeAdaptiveAnalog)->Arg(kAgcModeAdaptiveDigital)
    ->Arg(kAgcModeFixedDigital)->ArgName("mode");

using Composite = void (*)(const int16_t*, int16_t*, int32_t*, int32_t*);

void BM_Resample(benchmark::State& state, Composite convert, int in_length, int out_length,
                 size_t state_words, size_t scratch_words) {
  const std::vector<int16_t> in = BenchNoise(static_cast<size_t>(in_length), 4000, 37);
  std::vector<int16_t> out(static_cast<size_t>(out_length));
  // The filter state starts at zero and carries over from call to call. The sizes come in as
  // arguments, and have to be the constants that belong to |convert|, which gets bare pointers and
  // no lengths.
  std::vector<int32_t> filter_state(state_words, 0), scratch(scratch_words, 0);
  const realtime_bench::Stopwatch clock;
  for (auto _ : state) {
    convert(in.data(), out.data(), filter_state.data(), scratch.data());
    benchmark::DoNotOptimize(out.data());
  }
  SetRealtime(state, clock);
}
BENCHMARK_CAPTURE(BM_Resample, 48to16, &MorvaSpl_Resample48khzTo16khz, 480, 160,
                  kResample48To16StateWords, kResample48To16ScratchWords);
BENCHMARK_CAPTURE(BM_Resample, 16to48, &MorvaSpl_Resample16khzTo48khz, 160, 480,
                  kResample16To48StateWords, kResample16To48ScratchWords);
// 220 samples per 10 ms make the rate 22000 Hz here, not 22050.
BENCHMARK_CAPTURE(BM_Resample, 22to16, &MorvaSpl_Resample22khzTo16khz, 220, 160,
                  kResample22To16StateWords, kResample22To16ScratchWords);
BENCHMARK_CAPTURE(BM_Resample, 16to22, &MorvaSpl_Resample16khzTo22khz, 160, 220,
                  kResample16To22StateWords, kResample16To22ScratchWords);
BENCHMARK_CAPTURE(BM_Resample, 22to8, &MorvaSpl_Resample22khzTo8khz, 220, 80,
                  kResample22To8StateWords, kResample22To8ScratchWords);
BENCHMARK_CAPTURE(BM_Resample, 8to22, &MorvaSpl_Resample8khzTo22khz, 80, 220,
                  kResample8To22StateWords, kResample8To22ScratchWords);

}  // namespace

BENCHMARK_MAIN();
