// The bit-image face codes, each beside a baseline measured in the same run
// ("speed_ratio" is the baseline's time over ours):
// - binarisation of a 256 × 256 face image with box radius 4, beside the
//   plain loop that sums the (2a+1)² box of every pixel (goal: at least 5).
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/tarsel_bench_util.h"
#include "benchmark/benchmark.h"
#include "tarsel_legacy/modules/facecode/vfh_bitimgcue.h"
#include "tarsel_legacy/modules/toolkit/qsd_startup.h"

namespace {

constexpr int32 kBitImgBenchSide = 256;

// A grey image of smooth blobs over noise.
eim_ByteImage BitImgBenchImage(uint32_t seedA) {
  eim_ByteImage imageL;
  imageL.size(kBitImgBenchSide, kBitImgBenchSide);
  for (int32 y = 0; y < kBitImgBenchSide; ++y) {
    for (int32 x = 0; x < kBitImgBenchSide; ++x) {
      const float blobL = 60.0f * std::sin(0.07f * x + 0.3f * static_cast<float>(seedA % 7)) *
                          std::cos(0.05f * y);
      imageL.row(y)[x] = static_cast<uint8>(128.0f + blobL + BenchValue(seedA) / 100.0f);
    }
  }
  return imageL;
}

// The plain binarisation: every pixel's box summed anew.
void BitImgBenchPlainBinarize(const eim_ByteImage& imageA, int32 radiusA, std::vector<uint32>& wordsA) {
  const int32 widthL = imageA.width();
  const int32 heightL = imageA.height();
  const int32 wprL = (widthL + 31) / 32;
  wordsA.assign(static_cast<size_t>(wprL) * heightL, 0u);
  const int64 areaL = static_cast<int64>(2 * radiusA + 1) * (2 * radiusA + 1);
  for (int32 y = 0; y < heightL; ++y) {
    for (int32 x = 0; x < widthL; ++x) {
      int64 sumL = 0;
      for (int32 v = y - radiusA; v <= y + radiusA; ++v) {
        if (v < 0 || v >= heightL) continue;
        const uint8* rowL = imageA.row(v);
        for (int32 u = x - radiusA; u <= x + radiusA; ++u) {
          if (u >= 0 && u < widthL) sumL += rowL[u];
        }
      }
      if (sumL < imageA.row(y)[x] * areaL) {
        wordsA[static_cast<size_t>(y) * wprL + (x >> 5)] |= uint32_t{1} << (x & 31);
      }
    }
  }
}

void BM_BitImgBinarize(benchmark::State& state) {
  qsd_init();
  const eim_ByteImage imageL = BitImgBenchImage(5);
  vfh_BitImgCue cueL;
  std::vector<uint32> plainL;
  // Both give the same words.
  cueL.binarize(imageL, 4);
  BitImgBenchPlainBinarize(imageL, 4, plainL);
  if (std::memcmp(plainL.data(), cueL.imageE.dataE, plainL.size() * sizeof(uint32)) != 0) {
    state.SkipWithError("binarisations differ");
    return;
  }
  constexpr int32 repeats = 20;
  double ours = 0, baseline = 0;
  for (auto _ : state) {
    const double took = TimeOf([&] {
      for (int32 r = 0; r < repeats; ++r) {
        cueL.binarize(imageL, 4);
        benchmark::DoNotOptimize(cueL.imageE.dataE);
      }
    });
    ours += took;
    state.SetIterationTime(took);
    baseline += TimeOf([&] {
      for (int32 r = 0; r < repeats; ++r) {
        BitImgBenchPlainBinarize(imageL, 4, plainL);
        benchmark::DoNotOptimize(plainL.data());
        benchmark::ClobberMemory();
      }
    });
  }
  Report(state, ours, baseline, static_cast<size_t>(repeats) * kBitImgBenchSide * kBitImgBenchSide);
}
BENCHMARK(BM_BitImgBinarize)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
