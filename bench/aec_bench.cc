// Cost of the echo cancellers per 10 ms frame at 16 kHz (BufferFarend plus
// Process) as percent of the 10 ms of audio ("pct_realtime"; goal
// <= 0.4 for the full canceller with the SSE2 kernels): the full
// canceller with the SSE2 and the plain kernels, and the mobile echo
// control; each with its echo return loss enhancement ("erle_db", after
// 5 s; goal >= 30 for the full canceller) on a synthetic case: bursts of
// white noise (a quarter second on, a quarter second 40 dB down) as the far
// end, through a 20 ms decaying-noise path 40 ms late, with faint near-end
// noise.
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "bench/realtime_bench_util.h"
#include "benchmark/benchmark.h"
#include "morva/audio_processing/aec/echo_cancellation.h"
#include "morva/audio_processing/aecm/echo_control_mobile.h"
#include "morva/audio_processing/utility/cpu_features.h"

namespace {

constexpr int kRate = 16000;
constexpr int kFrame = kRate / 100;
constexpr int kSeconds = 8;

struct AecBenchCase {
  std::vector<int16_t> far, near;
};

const AecBenchCase& Case() {
  static const AecBenchCase c = [] {
    AecBenchCase made;
    std::mt19937 rng(34);
    std::normal_distribution<float> gauss(0.0f, 1.0f);
    const int delay = kRate / 25, length = kRate / 50, total = kRate * kSeconds;
    std::vector<float> path(length);
    for (int i = 0; i < length; ++i) path[i] = 0.1f * gauss(rng) * std::exp(-5.0f * i / length);
    made.far.resize(total);
    made.near.resize(total);
    for (int n = 0; n < total; ++n) {
      made.far[n] = static_cast<int16_t>(((n / (kRate / 4)) % 2 ? 3000.0f : 30.0f) * gauss(rng));
    }
    for (int n = 0; n < total; ++n) {
      float echo = 0.0f;
      for (int i = 0; i < length && n - delay - i >= 0; ++i) echo += path[i] * made.far[n - delay - i];
      made.near[n] = static_cast<int16_t>(echo + 3.0f * gauss(rng));
    }
    return made;
  }();
  return c;
}

int AecBenchNoSse2(int) { return 0; }

// One untimed pass over the case for the echo reduction, then the timed
// frames; |frame_step|(index, out) queues the far end and processes the
// near end of frame |index|.
template <typename FrameStep>
void MeasureCanceller(benchmark::State& state, FrameStep frame_step) {
  const AecBenchCase& c = Case();
  std::vector<int16_t> out(kFrame);
  double near_energy = 0.0, out_energy = 0.0;
  const int frames = static_cast<int>(c.near.size()) / kFrame;
  for (int f = 0; f < frames; ++f) {
    frame_step(f, out.data());
    if (f >= 500) {
      for (int i = 0; i < kFrame; ++i) {
        near_energy += double(c.near[f * kFrame + i]) * c.near[f * kFrame + i];
        out_energy += double(out[i]) * out[i];
      }
    }
  }
  int f = 0;
  const realtime_bench::Stopwatch clock;
  for (auto _ : state) {
    frame_step(f, out.data());
    benchmark::DoNotOptimize(out.data());
    if (++f == frames) f = 0;
  }
  realtime_bench::SetPercentOfRealTime(state, clock.Seconds(), 0.01);
  state.counters["erle_db"] = 10.0 * std::log10(near_energy / (out_energy + 1.0));
}

void BM_AecFrame(benchmark::State& state) {
  Morva_GetCpuFeature = state.range(0) ? &Morva_QueryCpuFeature : &AecBenchNoSse2;
  const AecBenchCase& c = Case();
  void* aec = nullptr;
  MorvaAec_Create(&aec);
  MorvaAec_Init(aec, kRate, kRate);
  MeasureCanceller(state, [&](int f, int16_t* out) {
    MorvaAec_BufferFarend(aec, &c.far[f * kFrame], kFrame);
    MorvaAec_Process(aec, &c.near[f * kFrame], nullptr, out, nullptr, kFrame, 40, 0);
  });
  MorvaAec_Free(aec);
  Morva_GetCpuFeature = &Morva_QueryCpuFeature;
}
BENCHMARK(BM_AecFrame)->ArgName("sse2")->Arg(1)->Arg(0);

void BM_AecmFrame(benchmark::State& state) {
  const AecBenchCase& c = Case();
  void* aecm = nullptr;
  MorvaAecm_Create(&aecm);
  MorvaAecm_Init(aecm, kRate);
  MeasureCanceller(state, [&](int f, int16_t* out) {
    MorvaAecm_BufferFarend(aecm, &c.far[f * kFrame], kFrame);
    MorvaAecm_Process(aecm, &c.near[f * kFrame], nullptr, out, kFrame, 40);
  });
  MorvaAecm_Free(aecm);
}
BENCHMARK(BM_AecmFrame);

}  // namespace

BENCHMARK_MAIN();
