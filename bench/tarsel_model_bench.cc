// Loading model-like files of the face-analysis library and finding set
// entries by id, beside plain baselines measured in the same run
// ("speed_ratio" is the baseline's time over ours; the goals are at least
// 1/3, 0.3 and 0.5):
// - a set of float arrays and lists (about 10 MB) loaded from its text
//   form, against strtof over the same numbers in memory;
// - the same model loaded from its binary form, against fread of the file;
// - objectRef by id on a 10000-element set, against std::lower_bound over
//   the same ids.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/tarsel_bench_util.h"
#include "benchmark/benchmark.h"
#include "tarsel_legacy/Kernel/common/src/ebs_bytearr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectlist.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectset.h"
#include "tarsel_legacy/modules/toolkit/qsd_startup.h"

namespace {

std::string ModelBytes(const ebs_Object& objectA, esm_IOType typeA) {
  ebs_ByteArr bytes;
  objectA.writeToByteArr(bytes, typeA);
  return std::string(reinterpret_cast<const char*>(bytes.dataE),
                     static_cast<size_t>(bytes.sizeE));
}

// A set of |arraysA| float arrays of 1000 values, every tenth entry a list
// of a value object and an array; the numbers also as "v, v, ..." text.
ebs_ObjectSet ModelSet(int32 arraysA, std::string* numbersA) {
  ebs_ObjectSet set;
  uint32_t seed = 3;
  char buffer[32];
  for (int32 i = 0; i < arraysA; ++i) {
    ebs_FloatArr arr;
    arr.size(1000);
    for (int32 k = 0; k < arr.sizeE; ++k) {
      arr[k] = BenchValue(seed);
      std::snprintf(buffer, sizeof(buffer), "%g, ", static_cast<double>(arr[k]));
      numbersA->append(buffer);
    }
    if (i % 10 == 0) {
      ebs_ObjectList list;
      list.append().assign(ebs_IntObj(i));
      list.append().assign(arr);
      set.set(i * 3 - 500, list);
    } else {
      set.set(i * 3 - 500, arr);
    }
  }
  return set;
}

double TimedModelLoad(benchmark::State& stateA, const std::string& fileA) {
  double took = TimeOf([&] {
    ebs_ObjectSet loaded;
    loaded.load(fileA.c_str());
    benchmark::DoNotOptimize(loaded.size());
  });
  stateA.SetIterationTime(took);
  return took;
}

void BM_ModelTextLoad(benchmark::State& state) {
  qsd_init();
  std::string numbers;
  ebs_ObjectSet set = ModelSet(1000, &numbers);
  std::string text = ModelBytes(set, esm_IO_ASCII);
  BenchFile file(text);
  double ours = 0, baseline = 0;
  for (auto _ : state) {
    ours += TimedModelLoad(state, file.name());
    baseline += TimeOf([&] {
      const char* at = numbers.c_str();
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
BENCHMARK(BM_ModelTextLoad)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ModelBinaryLoad(benchmark::State& state) {
  qsd_init();
  std::string numbers;
  ebs_ObjectSet set = ModelSet(2500, &numbers);
  std::string bytes = ModelBytes(set, esm_IO_BINARY);
  BenchFile file(bytes);
  std::vector<char> copy(bytes.size() + 16);
  double ours = 0, baseline = 0;
  for (auto _ : state) {
    ours += TimedModelLoad(state, file.name());
    baseline += TimeOf([&] {
      FILE* in = std::fopen(file.name().c_str(), "rb");
      size_t got = in != nullptr ? std::fread(copy.data(), 1, copy.size(), in) : 0;
      if (in != nullptr) std::fclose(in);
      benchmark::DoNotOptimize(got);
      benchmark::ClobberMemory();
    });
  }
  Report(state, ours, baseline, bytes.size());
}
BENCHMARK(BM_ModelBinaryLoad)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SetLookup(benchmark::State& state) {
  qsd_init();
  ebs_ObjectSet set;
  std::vector<int32> ids;
  for (int32 i = 0; i < 10000; ++i) {
    ids.push_back(i * 7 - 20000);
    set.add(ids.back());
  }
  set.set(ids[5000], ebs_IntObj(1));
  uint32_t seed = 11;
  std::vector<int32> lookups(1 << 18);
  for (int32& id : lookups) {
    seed = seed * 1664525u + 1013904223u;
    id = ids[(seed >> 8) % ids.size()];
  }
  double ours = 0, baseline = 0;
  for (auto _ : state) {
    double took = TimeOf([&] {
      size_t sum = 0;
      for (int32 id : lookups) sum += set.objectRef(id).ptrE ? 1 : 0;
      benchmark::DoNotOptimize(sum);
    });
    ours += took;
    state.SetIterationTime(took);
    baseline += TimeOf([&] {
      size_t sum = 0;
      for (int32 id : lookups) {
        sum += static_cast<size_t>(std::lower_bound(ids.begin(), ids.end(), id) - ids.begin());
      }
      benchmark::DoNotOptimize(sum);
    });
  }
  Report(state, ours, baseline, lookups.size() * sizeof(int32));
}
BENCHMARK(BM_SetLookup)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
