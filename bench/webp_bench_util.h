// Timing helpers shared by the WebP decoding benchmarks: seconds since a
// start, and the time of one memcpy of the decoded picture's bytes (the
// baseline of their ratios).

#ifndef BENCH_WEBP_BENCH_UTIL_H_
#define BENCH_WEBP_BENCH_UTIL_H_

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "benchmark/benchmark.h"

namespace webp_bench {

inline double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

template <size_t kBytes>
double MemcpySeconds() {
  static std::vector<uint8_t> a(kBytes, 1), b(kBytes);
  const auto start = std::chrono::steady_clock::now();
  a[0]++;
  memcpy(b.data(), a.data(), kBytes);
  benchmark::DoNotOptimize(b.data());
  return Seconds(start);
}

}  // namespace webp_bench

#endif  // BENCH_WEBP_BENCH_UTIL_H_
