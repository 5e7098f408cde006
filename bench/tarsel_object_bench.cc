// Loading face-analysis objects and looking up class ids, beside plain
// baselines measured in the same run ("speed_ratio" is the baseline's time
// over ours; the goals are at least 0.5, 1/3 and 0.3):
// - a 10 MB ebs_FloatArr loaded from its binary file, against fread of the
//   same bytes;
// - the same array loaded from its text form, against strtof over the same
//   text in memory;
// - ebs_classId of random valid ids, against a plain three-level array
//   index loop.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/tarsel_bench_util.h"
#include "benchmark/benchmark.h"
#include "tarsel_legacy/Kernel/common/src/ebs_bytearr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classid.h"
#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/modules/toolkit/qsd_startup.h"

namespace {

std::string ObjectBytes(const ebs_Object& objectA, esm_IOType typeA) {
  ebs_ByteArr bytes;
  objectA.writeToByteArr(bytes, typeA);
  return std::string(reinterpret_cast<const char*>(bytes.dataE),
                     static_cast<size_t>(bytes.sizeE));
}

// Loads of |fileA| into a float array, timed for the benchmark's state.
double TimedLoad(benchmark::State& stateA, const std::string& fileA) {
  double took = TimeOf([&] {
    ebs_FloatArr loaded;
    loaded.load(fileA.c_str());
    benchmark::DoNotOptimize(loaded.dataE);
  });
  stateA.SetIterationTime(took);
  return took;
}

ebs_FloatArr BenchArray(size_t countA) {
  ebs_FloatArr arr;
  arr.size(static_cast<int32>(countA));
  uint32_t seed = 5;
  for (int32 i = 0; i < arr.sizeE; ++i) arr[i] = BenchValue(seed);
  return arr;
}

void BM_FloatArrBinaryLoad(benchmark::State& state) {
  qsd_init();
  ebs_FloatArr arr = BenchArray(kBytes / 4);
  BenchFile file(ObjectBytes(arr, esm_IO_BINARY));
  std::vector<char> copy(kBytes + 16);
  double ours = 0, baseline = 0;
  for (auto _ : state) {
    ours += TimedLoad(state, file.name());
    baseline += TimeOf([&] {
      FILE* in = std::fopen(file.name().c_str(), "rb");
      size_t got = in != nullptr ? std::fread(copy.data(), 1, copy.size(), in) : 0;
      if (in != nullptr) std::fclose(in);
      benchmark::DoNotOptimize(got);
      benchmark::ClobberMemory();
    });
  }
  Report(state, ours, baseline, kBytes);
}
BENCHMARK(BM_FloatArrBinaryLoad)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FloatArrTextLoad(benchmark::State& state) {
  qsd_init();
  // About 10 MB of text.
  ebs_FloatArr arr = BenchArray(kBytes / 11);
  std::string text = ObjectBytes(arr, esm_IO_ASCII);
  BenchFile file(text);
  double ours = 0, baseline = 0;
  for (auto _ : state) {
    ours += TimedLoad(state, file.name());
    baseline += TimeOf([&] {
      // The numbers start after "( " and are separated by ", ".
      const char* at = std::strchr(text.c_str(), '(') + 1;
      char* end = nullptr;
      float sum = 0;
      for (;;) {
        float v = strtof(at, &end);
        if (end == at) break;
        sum += v;
        at = end + (*end == ',' ? 1 : 0);
      }
      benchmark::DoNotOptimize(sum);
    });
  }
  Report(state, ours, baseline, text.size());
}
BENCHMARK(BM_FloatArrTextLoad)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ClassIdLookup(benchmark::State& state) {
  qsd_init();
  // Every valid id of the registered tables, in a shuffled order.
  std::vector<uint32> ids;
  for (int32 b = 0; b < 2; ++b) {
    const ebs_BranchId& branch = ebs_branch(static_cast<uint32>(b));
    for (int32 l = 0; l < branch.sizeE; ++l) {
      for (int32 c = 1; c < branch.libIdArrE[l].sizeE; ++c) {
        uint32 id = static_cast<uint32>(b) << 22 | static_cast<uint32>(l) << 12 |
                    static_cast<uint32>(c);
        if (ebs_isClassId(id)) ids.push_back(id);
      }
    }
  }
  uint32_t seed = 9;
  std::vector<uint32> lookups(1 << 20);
  for (uint32& id : lookups) {
    seed = seed * 1664525u + 1013904223u;
    id = ids[(seed >> 8) % ids.size()];
  }
  // The baseline: the same three indexings over plain arrays.
  std::vector<std::vector<std::vector<uint32>>> plain(2);
  for (int32 b = 0; b < 2; ++b) {
    const ebs_BranchId& branch = ebs_branch(static_cast<uint32>(b));
    plain[b].resize(static_cast<size_t>(branch.sizeE));
    for (int32 l = 0; l < branch.sizeE; ++l) {
      plain[b][l].resize(static_cast<size_t>(branch.libIdArrE[l].sizeE) + 1);
      for (size_t c = 0; c < plain[b][l].size(); ++c) plain[b][l][c] = static_cast<uint32>(c);
    }
  }
  double ours = 0, baseline = 0;
  for (auto _ : state) {
    double took = TimeOf([&] {
      uint32 sum = 0;
      for (uint32 id : lookups) sum += ebs_classId(id).idE;
      benchmark::DoNotOptimize(sum);
    });
    ours += took;
    state.SetIterationTime(took);
    baseline += TimeOf([&] {
      uint32 sum = 0;
      for (uint32 id : lookups) {
        sum += plain[id >> 22][(id >> 12) & 0x3FF][id & 0xFFF];
      }
      benchmark::DoNotOptimize(sum);
    });
  }
  Report(state, ours, baseline, lookups.size() * sizeof(uint32));
}
BENCHMARK(BM_ClassIdLookup)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
