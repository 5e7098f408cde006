// Helpers of the face-analysis library's benchmarks: a timer, a temporary
// file, a value sequence and the ratio report against a baseline measured in
// the same run ("speed_ratio" is the baseline's time over ours).
#ifndef BENCH_TARSEL_BENCH_UTIL_H_
#define BENCH_TARSEL_BENCH_UTIL_H_

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "benchmark/benchmark.h"

inline constexpr size_t kBytes = 10 * 1000 * 1000;

// Seconds that |bodyA| takes.
template <class Body>
double TimeOf(Body bodyA) {
  auto startL = std::chrono::steady_clock::now();
  bodyA();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                       startL)
      .count();
}

// A temporary file holding |bytesA|, removed at the end.
class BenchFile {
 public:
  explicit BenchFile(const std::string& bytesA) {
    char pattern[] = "/tmp/tarselbench-XXXXXX";
    int fd = mkstemp(pattern);
    name_ = pattern;
    if (fd >= 0) {
      size_t done = 0;
      while (done < bytesA.size()) {
        ssize_t n = write(fd, bytesA.data() + done, bytesA.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      close(fd);
    }
  }
  ~BenchFile() { unlink(name_.c_str()); }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

inline float BenchValue(uint32_t& seedA) {
  seedA = seedA * 1664525u + 1013904223u;
  return static_cast<float>(static_cast<int32_t>(seedA >> 8) % 2000000) / 997.0f;
}

inline void Report(benchmark::State& stateA, double oursA, double baselineA,
            size_t bytesA) {
  stateA.counters["speed_ratio"] = oursA > 0 ? baselineA / oursA : 0;
  stateA.counters["baseline_MBps"] =
      baselineA > 0 ? static_cast<double>(stateA.iterations()) *
                          static_cast<double>(bytesA) / baselineA / 1e6
                    : 0;
  stateA.SetBytesProcessed(static_cast<int64_t>(stateA.iterations() * bytesA));
}

#endif  // BENCH_TARSEL_BENCH_UTIL_H_
