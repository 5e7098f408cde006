// Helpers of the face-analysis library's benchmarks: a timer, a temporary
// file, a value sequence and the ratio report against a baseline measured in
// the same run ("speed_ratio" is the baseline's time over ours).
#ifndef BENCH_TARSEL_BENCH_UTIL_H_
#define BENCH_TARSEL_BENCH_UTIL_H_

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "benchmark/benchmark.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"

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

// A |widthA| × |heightA| grey frame of 6 × 6 blocks of random grey with a
// little noise.
inline void BenchBlockFrame(uint8_t* dataA, int32_t widthA, int32_t heightA, uint32_t seedA) {
  const int32_t blocksWideL = (widthA + 5) / 6;
  std::vector<float> blocksL(static_cast<size_t>(blocksWideL) * ((heightA + 5) / 6));
  for (float& b : blocksL) b = 40 + std::fmod(BenchValue(seedA) * 37.0f, 180.0f);
  for (int32_t y = 0; y < heightA; ++y) {
    for (int32_t x = 0; x < widthA; ++x) {
      const float noiseL = std::fmod(BenchValue(seedA) * 13.0f, 12.0f);
      dataA[y * widthA + x] = static_cast<uint8_t>(blocksL[(y / 6) * blocksWideL + x / 6] + noiseL);
    }
  }
}

// A |widthA| × |heightA| frame of checkered blocks (9 × 7) with noise from
// |seedA|: textured, not flat.
inline eim_ByteImage BenchCheckerFrame(int32 widthA, int32 heightA, uint32_t seedA) {
  eim_ByteImage imageL;
  imageL.size(widthA, heightA);
  for (int32 y = 0; y < heightA; ++y) {
    for (int32 x = 0; x < widthA; ++x) {
      const int32 waveL = ((x / 9) ^ (y / 7)) & 1 ? 150 : 90;
      imageL.row(y)[x] = static_cast<uint8>(waveL + static_cast<int32_t>(BenchValue(seedA)) % 40);
    }
  }
  return imageL;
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

// A plain baseline of the linear solvers: Gauss-Jordan elimination with
// full pivoting in float over the n × n matrix |aA| and |widthA|
// right-hand columns |bA|, both row-major; false for a singular matrix.
inline bool BenchGaussJordan(std::vector<float>& aA, std::vector<float>& bA, int32_t nA, int32_t widthA) {
  std::vector<int32_t> usedL(nA, 0);
  for (int32_t step = 0; step < nA; ++step) {
    float largest = 0;
    int32_t row = -1, col = -1;
    for (int32_t j = 0; j < nA; ++j) {
      if (usedL[j] == 1) continue;
      for (int32_t k = 0; k < nA; ++k) {
        if (usedL[k] == 0 && std::fabs(aA[j * nA + k]) > largest) {
          largest = std::fabs(aA[j * nA + k]);
          row = j;
          col = k;
        }
      }
    }
    if (row < 0) return false;
    ++usedL[col];
    if (row != col) {
      for (int32_t k = 0; k < nA; ++k) std::swap(aA[row * nA + k], aA[col * nA + k]);
      for (int32_t k = 0; k < widthA; ++k) std::swap(bA[row * widthA + k], bA[col * widthA + k]);
    }
    const float inverse = 1 / aA[col * nA + col];
    for (int32_t k = 0; k < nA; ++k) aA[col * nA + k] *= inverse;
    for (int32_t k = 0; k < widthA; ++k) bA[col * widthA + k] *= inverse;
    for (int32_t r = 0; r < nA; ++r) {
      if (r == col) continue;
      const float factor = aA[r * nA + col];
      for (int32_t k = 0; k < nA; ++k) aA[r * nA + k] -= factor * aA[col * nA + k];
      for (int32_t k = 0; k < widthA; ++k) bA[r * widthA + k] -= factor * bA[col * widthA + k];
    }
  }
  return true;
}

#endif  // BENCH_TARSEL_BENCH_UTIL_H_
