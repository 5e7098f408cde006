// Shared by the benchmarks of real-time media work: the time spent as
// percent of the duration of the audio or video it handled, in counters
// such as "pct_realtime" (a plain number: 0.26 is 0.26 % of real time).
#ifndef BENCH_REALTIME_BENCH_UTIL_H_
#define BENCH_REALTIME_BENCH_UTIL_H_

#include <chrono>

#include "benchmark/benchmark.h"

namespace realtime_bench {

// Wall-clock seconds since construction; made just before a benchmark loop.
class Stopwatch {
 public:
  double Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// |seconds| spent over the benchmark's iterations, each handling
// |media_seconds| of audio or video, into the counter |name|.
inline void SetPercentOfRealTime(benchmark::State& state, double seconds, double media_seconds,
                                 const char* name = "pct_realtime") {
  const double iterations = static_cast<double>(state.iterations());
  state.counters[name] =
      iterations > 0 && media_seconds > 0 ? 100.0 * seconds / (iterations * media_seconds) : 0.0;
}

}  // namespace realtime_bench

#endif  // BENCH_REALTIME_BENCH_UTIL_H_
