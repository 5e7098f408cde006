// Shared by the audio codec benchmarks: a voiced test signal, memcpy of the
// same PCM as the baseline, and a run over one second of audio that reports
// the coding time as percent of real time beside that baseline.
#ifndef BENCH_AUDIOCODEC_BENCH_UTIL_H_
#define BENCH_AUDIOCODEC_BENCH_UTIL_H_

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "bench/realtime_bench_util.h"
#include "benchmark/benchmark.h"

namespace audiocodec_bench {

inline std::vector<int16_t> Voice(int rate, int channels) {
  std::vector<int16_t> x(rate * channels);
  for (size_t i = 0; i < x.size(); ++i) {
    const double t = double(i / channels) / rate;
    double v = 0;
    for (int h = 1; h <= 15 && 130.0 * h < rate / 2; ++h) v += std::sin(2 * M_PI * 130 * h * t) / h;
    x[i] = static_cast<int16_t>(6000 * v * (0.5 + 0.5 * std::sin(2 * M_PI * 2 * t)));
  }
  return x;
}

// Seconds per memcpy of |bytes| bytes.
inline double MemcpySeconds(size_t bytes) {
  std::vector<uint8_t> from(bytes, 1), to(bytes);
  const int rounds = 2000;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) {
    from[i % bytes] = static_cast<uint8_t>(i);
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds;
}

// Runs |packet| over one second of audio per iteration, |block| samples
// (interleaved) at a time.
inline void RunSecond(benchmark::State& state, const std::vector<int16_t>& audio, int block,
               const std::function<void(const int16_t*)>& packet) {
  const double memcpy_seconds = MemcpySeconds(audio.size() * sizeof(int16_t));
  const realtime_bench::Stopwatch clock;
  for (auto _ : state) {
    for (size_t i = 0; i + block <= audio.size(); i += block) packet(audio.data() + i);
  }
  const double seconds = clock.Seconds();
  realtime_bench::SetPercentOfRealTime(state, seconds, 1.0);
  state.counters["x_memcpy"] =
      seconds / static_cast<double>(state.iterations()) / memcpy_seconds;
}

}  // namespace audiocodec_bench

#endif  // BENCH_AUDIOCODEC_BENCH_UTIL_H_
