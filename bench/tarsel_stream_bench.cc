// Throughput of the face-analysis object streams beside plain baselines
// measured in the same run; "speed_ratio" is the baseline's time over the
// stream's (1 means as fast as the baseline):
// - 10 MB of "%g" floats read with the typed text read through an input
//   file stream, against strtof over the same bytes in memory;
// - 10 MB of binary int32 read one value per call, against memcpy of the
//   bytes;
// - typed text writes of ints and floats into a memory stream, against
//   snprintf into a buffer.
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/tarsel_bench_util.h"
#include "benchmark/benchmark.h"
#include "tarsel_legacy/Kernel/common/src/esm_infstream.h"
#include "tarsel_legacy/Kernel/common/src/esm_outmemstream.h"

namespace {

void BM_TextFloatRead(benchmark::State& state) {
  std::string text;
  text.reserve(kBytes + 32);
  uint32_t seed = 1;
  char number[32];
  while (text.size() < kBytes) {
    snprintf(number, sizeof(number), "%g ", static_cast<double>(BenchValue(seed)));
    text += number;
  }
  BenchFile file(text);
  double ours = 0;
  double baseline = 0;
  for (auto _ : state) {
    double took = TimeOf([&] {
      esm_InFStream in(ert_String(file.name().c_str()), esm_IO_ASCII);
      float sum = 0;
      float value = 0;
      while (!in.eof()) {
        in.read(value);
        sum += value;
      }
      benchmark::DoNotOptimize(sum);
    });
    ours += took;
    state.SetIterationTime(took);
    baseline += TimeOf([&] {
      const char* at = text.c_str();
      char* end = nullptr;
      float plainSum = 0;
      for (;;) {
        float v = strtof(at, &end);
        if (end == at) break;
        plainSum += v;
        at = end;
      }
      benchmark::DoNotOptimize(plainSum);
    });
  }
  Report(state, ours, baseline, text.size());
}
BENCHMARK(BM_TextFloatRead)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_BinaryInt32Read(benchmark::State& state) {
  std::string bytes(kBytes, 0);
  uint32_t seed = 7;
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    seed = seed * 1664525u + 1013904223u;
    std::memcpy(&bytes[i], &seed, 4);
  }
  BenchFile file(bytes);
  std::vector<char> copy(bytes.size());
  double ours = 0;
  double baseline = 0;
  for (auto _ : state) {
    double took = TimeOf([&] {
      esm_InFStream in(ert_String(file.name().c_str()), esm_IO_BINARY);
      int32 value = 0;
      int64 sum = 0;
      for (size_t i = 0; i < bytes.size() / 4; ++i) {
        in.read(value);
        sum += value;
      }
      benchmark::DoNotOptimize(sum);
    });
    ours += took;
    state.SetIterationTime(took);
    baseline += TimeOf([&] {
      std::memcpy(copy.data(), bytes.data(), bytes.size());
      benchmark::DoNotOptimize(copy.data());
      benchmark::ClobberMemory();
    });
  }
  Report(state, ours, baseline, bytes.size());
}
BENCHMARK(BM_BinaryInt32Read)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_TextWrite(benchmark::State& state) {
  constexpr int kValues = 200000;
  std::vector<float> floats(kValues);
  uint32_t seed = 3;
  for (float& f : floats) f = BenchValue(seed);
  std::vector<char> buffer(static_cast<size_t>(kValues) * 40);
  double ours = 0;
  double baseline = 0;
  size_t written = 0;
  for (auto _ : state) {
    double took = TimeOf([&] {
      esm_OutMemStream out(esm_IO_ASCII);
      for (int i = 0; i < kValues; ++i) {
        out.write(static_cast<int32>(i));
        out.write(" ");
        out.write(floats[i]);
        out.write("\n");
      }
      written = static_cast<size_t>(out.size());
      benchmark::DoNotOptimize(written);
    });
    ours += took;
    state.SetIterationTime(took);
    baseline += TimeOf([&] {
      size_t at = 0;
      for (int i = 0; i < kValues; ++i) {
        at += static_cast<size_t>(snprintf(buffer.data() + at,
                                           buffer.size() - at, "%i %g\n", i,
                                           static_cast<double>(floats[i])));
      }
      benchmark::DoNotOptimize(buffer.data());
    });
  }
  Report(state, ours, baseline, written);
}
BENCHMARK(BM_TextWrite)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
