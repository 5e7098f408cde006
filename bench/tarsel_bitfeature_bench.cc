// The bit-feature library's bit image of a 640 × 480 frame for outer radius
// 1 to 4 (inner radius 0) beside a plain loop of per-pixel box sums over
// the same frame in the same run ("speed_ratio" is the loop's time over
// ours; goal: at least 10; the summed-area ring keeps our time the same for
// every radius), and each bit-feature variant's activity on 24 × 24
// patches beside the per-pixel evaluator of the test support on the same
// patches (goal: at least 20).
#include <random>
#include <vector>

#include "bench/tarsel_bench_util.h"
#include "benchmark/benchmark.h"
#include "tarsel_legacy/modules/bitfeature/testing/vbf_referencefeatures.h"
#include "tarsel_legacy/modules/bitfeature/vbf_bitimage.h"
#include "tarsel_legacy/modules/toolkit/qsd_startup.h"

namespace {

constexpr int32 kBitBenchWidth = 640;
constexpr int32 kBitBenchHeight = 480;

eim_ByteImage BitBenchFrame() {
  eim_ByteImage frameL(kBitBenchWidth, kBitBenchHeight);
  uint32_t seedL = 3;
  for (int32 i = 0; i < frameL.size(); ++i) {
    frameL.dataE[i] = static_cast<uint8>(static_cast<int32_t>(BenchValue(seedL) * 7.0f));
  }
  return frameL;
}

// The plain bit image: both box sums pixel by pixel, black outside.
void BitBenchPlain(const eim_ByteImage& imageA, int32 outerA, std::vector<uint32>& wordsA) {
  const int32 wL = imageA.widthE, hL = imageA.heightE;
  wordsA.assign(static_cast<size_t>(wL) * ((hL + 31) / 32), 0u);
  const uint32 areaL = static_cast<uint32>((2 * outerA + 1) * (2 * outerA + 1));
  for (int32 y = 0; y < hL; ++y) {
    for (int32 x = 0; x < wL; ++x) {
      uint32 outerSumL = 0;
      for (int32 v = y - outerA; v <= y + outerA; ++v) {
        for (int32 u = x - outerA; u <= x + outerA; ++u) {
          if (u >= 0 && v >= 0 && u < wL && v < hL) outerSumL += imageA.row(v)[u];
        }
      }
      const uint32 innerSumL = imageA.row(y)[x];
      if (innerSumL * areaL > outerSumL) wordsA[static_cast<size_t>(y / 32) * wL + x] |= 1u << (y % 32);
    }
  }
}

void BM_BitImage(benchmark::State& state) {
  const int32 outerL = static_cast<int32>(state.range(0));
  const eim_ByteImage frameL = BitBenchFrame();
  vbf_BitImageBuilder builderL;
  eim_IntImage bitsL;
  std::vector<uint32> plainL;
  double ours = 0, baseline = 0;
  for (auto _ : state) {
    const double took = TimeOf([&] {
      builderL.build(frameL, vbf_BitParam(outerL, 0), 0, 0, "bench", " image is too small", bitsL);
    });
    benchmark::DoNotOptimize(bitsL.dataE);
    ours += took;
    state.SetIterationTime(took);
    baseline += TimeOf([&] { BitBenchPlain(frameL, outerL, plainL); });
    benchmark::DoNotOptimize(plainL.data());
  }
  Report(state, ours, baseline, static_cast<size_t>(frameL.size()));
}
BENCHMARK(BM_BitImage)->DenseRange(1, 4)->UseManualTime()->Unit(benchmark::kMillisecond);

constexpr int32 kBitBenchPatches = 64;

void BM_FeatureActivity(benchmark::State& state) {
  qsd_init();
  const uint32 idL = vbfVariantIds()[static_cast<size_t>(state.range(0))];
  std::mt19937 rngL(idL);
  const ebs_ObjectPtr featureL = vbfRandomVariant(idL, 24, 24, rngL);
  const vbf_Feature& f = dynamic_cast<const vbf_Feature&>(*featureL);
  std::vector<std::vector<uint32>> patchesL;
  for (int32 i = 0; i < kBitBenchPatches; ++i) patchesL.push_back(vbfRandomWords(24, i % 3, rngL));
  double ours = 0, baseline = 0;
  float sumL = 0;
  for (auto _ : state) {
    const double took = TimeOf([&] {
      for (const auto& patchL : patchesL) sumL += f.activity(patchL.data());
    });
    ours += took;
    state.SetIterationTime(took);
    baseline += TimeOf([&] {
      for (const auto& patchL : patchesL) sumL += vbfReferenceActivity(f, patchL.data());
    });
  }
  benchmark::DoNotOptimize(sumL);
  state.SetLabel(featureL->classId().nameE);
  Report(state, ours, baseline, kBitBenchPatches * 24 * sizeof(uint32));
}
BENCHMARK(BM_FeatureActivity)->DenseRange(0, 25)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
