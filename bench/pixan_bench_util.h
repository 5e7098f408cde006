// Shared by the colour-library benchmarks: filled aligned buffers and a run
// of an operation beside memcpy of as many destination bytes in the same
// run, with the detected CPU features or with "PIXAN_DISABLE_ASM".

#ifndef BENCH_PIXAN_BENCH_UTIL_H_
#define BENCH_PIXAN_BENCH_UTIL_H_

#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>

#include "benchmark/benchmark.h"
#include "pixan/cpuid.h"

namespace pixan_bench {

struct Buffer {
  explicit Buffer(size_t bytes)
      : data(static_cast<uint8_t*>(aligned_alloc(64, (bytes + 63) / 64 * 64)), free) {
    std::mt19937 rng(1);
    for (size_t i = 0; i < bytes; ++i) data.get()[i] = static_cast<uint8_t>(rng());
  }
  uint8_t* get() const { return data.get(); }
  std::unique_ptr<uint8_t, decltype(&free)> data;
};

// Seconds that |iterations| memcpys of |bytes| between two filled buffers
// take.
inline double MemcpySeconds(int64_t iterations, size_t bytes) {
  Buffer from(bytes), to(bytes);
  // Both buffers escape, so the copies cannot be dropped as dead stores.
  benchmark::DoNotOptimize(from.get());
  benchmark::DoNotOptimize(to.get());
  const auto start = std::chrono::steady_clock::now();
  for (int64_t i = 0; i < iterations; ++i) {
    memcpy(to.get(), from.get(), bytes);
    benchmark::ClobberMemory();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Times |op| for the benchmark's iterations, each beside a memcpy of |bytes|
// between two filled buffers, taken turn about so that a change of the
// machine's load weighs on both alike; reports bytes per second of |bytes|
// and "vs_memcpy" (the copies' time over the operation's). Returns the
// operation's seconds.
inline double RunAgainstMemcpy(benchmark::State& state, const std::function<void()>& op,
                             size_t bytes, bool simd) {
  if (!simd) setenv("PIXAN_DISABLE_ASM", "1", 1);
  pixan::InitCpuFlags();
  Buffer from(bytes), to(bytes);
  benchmark::DoNotOptimize(from.get());
  benchmark::DoNotOptimize(to.get());
  using Clock = std::chrono::steady_clock;
  Clock::duration op_time{}, copy_time{};
  for (auto _ : state) {
    const auto op_start = Clock::now();
    op();
    benchmark::ClobberMemory();
    const auto copy_start = Clock::now();
    memcpy(to.get(), from.get(), bytes);
    benchmark::ClobberMemory();
    copy_time += Clock::now() - copy_start;
    op_time += copy_start - op_start;
  }
  const double op_seconds = std::chrono::duration<double>(op_time).count();
  const double copy_seconds = std::chrono::duration<double>(copy_time).count();
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
  state.counters["vs_memcpy"] = op_seconds > 0 ? copy_seconds / op_seconds : 0;
  state.counters["cpu_word"] = pixan::CpuFlags();
  unsetenv("PIXAN_DISABLE_ASM");
  pixan::InitCpuFlags();
  return op_seconds;
}

}  // namespace pixan_bench

// BM_NAME with the detected CPU features and BM_NAME_NoAsm without, each at
// 640x480 and 1280x720 in real time; CALL(simd) runs inside the benchmark
// with |state| in scope.
#define PIXAN_BENCH_PAIR(NAME, CALL)                                                       \
  void BM_##NAME(benchmark::State& state) { CALL(true); }                                  \
  void BM_##NAME##_NoAsm(benchmark::State& state) { CALL(false); }                         \
  BENCHMARK(BM_##NAME)->Args({640, 480})->Args({1280, 720})->UseRealTime();                \
  BENCHMARK(BM_##NAME##_NoAsm)->Args({640, 480})->Args({1280, 720})->UseRealTime();

#endif  // BENCH_PIXAN_BENCH_UTIL_H_
