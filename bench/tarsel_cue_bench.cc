// The template coders of the face-analysis library, beside a memcpy of the
// same bytes measured in the same run ("speed_ratio" is the memcpy's time
// over ours, "x_memcpy" its inverse): run-length and Huffman encoding and
// decoding of a 64 KiB template of short runs over a skewed set of values
// (goals: run-length within 10 times, Huffman within 40 times the memcpy).
// And the similarity of a compact cue (40 values, 8 bits) with 68 others,
// beside a plain float dot product of the same vectors (goal: at least half
// its speed).
#include <cstring>
#include <vector>

#include "bench/tarsel_bench_util.h"
#include "benchmark/benchmark.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_compactcue.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_startup.h"
#include "tarsel_legacy/Kernel/common/src/cue/vpt_templatecoders.h"

namespace {

constexpr int32 kCueBenchBytes = 64 * 1024;

ebs_ByteArr CueBenchTemplate() {
  ebs_ByteArr arrL;
  arrL.size(kCueBenchBytes);
  uint32_t seedL = 27;
  for (int32 i = 0; i < kCueBenchBytes;) {
    seedL = seedL * 1664525u + 1013904223u;
    const uint8 valueL = static_cast<uint8>((seedL >> 24) % 7 * (seedL >> 20 & 3) * 9);
    const int32 runL = 1 + static_cast<int32>(seedL >> 8 & 7);
    for (int32 k = 0; k < runL && i < kCueBenchBytes; ++k) arrL.dataE[i++] = valueL;
  }
  return arrL;
}

// state.range(0): 0 run-length encode, 1 run-length decode, 2 Huffman
// encode, 3 Huffman decode.
void BM_TemplateCoders(benchmark::State& state) {
  const ebs_ByteArr plainL = CueBenchTemplate();
  const int64_t modeL = state.range(0);
  ebs_ByteArr inL = plainL;
  if (modeL == 1) inL = vpt_rlEncode(plainL);
  if (modeL == 3) vpt_huffmanEncode(plainL, inL);
  ebs_ByteArr outL;
  std::vector<uint8> copyL(kCueBenchBytes);
  constexpr int32 repeats = 20;
  double ours = 0, baseline = 0;
  for (auto _ : state) {
    const double took = TimeOf([&] {
      for (int32 r = 0; r < repeats; ++r) {
        switch (modeL) {
          case 0: vpt_rlEncode(inL, outL); break;
          case 1: vpt_rlDecode(inL, outL); break;
          case 2: vpt_huffmanEncode(inL, outL); break;
          default: vpt_huffmanDecode(inL, outL); break;
        }
        benchmark::DoNotOptimize(outL.dataE);
      }
    });
    ours += took;
    state.SetIterationTime(took);
    baseline += TimeOf([&] {
      for (int32 r = 0; r < repeats; ++r) {
        std::memcpy(copyL.data(), plainL.dataE, kCueBenchBytes);
        benchmark::DoNotOptimize(copyL.data());
        benchmark::ClobberMemory();
      }
    });
  }
  Report(state, ours, baseline, static_cast<size_t>(kCueBenchBytes) * repeats);
  state.counters["x_memcpy"] = baseline > 0 ? ours / baseline : 0;
  state.counters["coded_bytes"] = modeL == 0 || modeL == 2 ? outL.sizeE : inL.sizeE;
}
BENCHMARK(BM_TemplateCoders)->DenseRange(0, 3)->UseManualTime()->Unit(benchmark::kMicrosecond);

constexpr int32 kCueBenchCues = 68;
constexpr int32 kCueBenchValues = 40;

void BM_CompactCueSim(benchmark::State& state) {
  evc_init();
  uint32_t seedL = 101;
  std::vector<evc_FloatCue> floatsL(kCueBenchCues + 1);
  std::vector<evc_CompactCue> compactsL(kCueBenchCues + 1);
  for (int32 c = 0; c <= kCueBenchCues; ++c) {
    floatsL[c].vecE.size(kCueBenchValues);
    for (int32 i = 0; i < kCueBenchValues; ++i) floatsL[c].vecE.dataE[i] = BenchValue(seedL);
    floatsL[c].vecE.normalize();
    compactsL[c].create(floatsL[c], 8);
  }
  constexpr int32 repeats = 200;
  double ours = 0, baseline = 0;
  for (auto _ : state) {
    const double took = TimeOf([&] {
      for (int32 r = 0; r < repeats; ++r) {
        float sumL = 0;
        for (int32 c = 1; c <= kCueBenchCues; ++c) sumL += compactsL[0].sim(compactsL[c]);
        benchmark::DoNotOptimize(sumL);
      }
    });
    ours += took;
    state.SetIterationTime(took);
    baseline += TimeOf([&] {
      for (int32 r = 0; r < repeats; ++r) {
        float sumL = 0;
        const float* probeL = floatsL[0].vecE.dataE;
        for (int32 c = 1; c <= kCueBenchCues; ++c) {
          const float* otherL = floatsL[c].vecE.dataE;
          float dotL = 0;
          for (int32 i = 0; i < kCueBenchValues; ++i) dotL += probeL[i] * otherL[i];
          sumL += dotL;
        }
        benchmark::DoNotOptimize(sumL);
        benchmark::ClobberMemory();
      }
    });
  }
  Report(state, ours, baseline,
         static_cast<size_t>(kCueBenchCues) * kCueBenchValues * sizeof(float) * repeats);
}
BENCHMARK(BM_CompactCueSim)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
