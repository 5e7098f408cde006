// The box-pair feature sets of the cascade-feature library on a 640 × 480
// frame. "x_integral" is our time over building the integral image of the
// frame once per scale of the scan ladder (2, 2.5, 3.125, 3.90625) in the
// same run (goal: at most 5); "speed_ratio" is a plain reference loop's time
// over ours, the loop summing each box of each window from the pixels
// (goal: at least 20).
//   BM_ErfDbfSetPerWindow   an 8-pair set on every window of a stride-2 grid
//                           at scale 2, orientation 0
//   BM_ErfScanLadder        the set over the scan ladder's grids (step
//                           round(0.25 · s · 9)), orientations 0 and 1
#include <algorithm>
#include <cmath>
#include <vector>

#include "bench/tarsel_bench_util.h"
#include "benchmark/benchmark.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_histequalization.h"
#include "tarsel_legacy/modules/cascadefeature/erf_dbfset.h"
#include "tarsel_legacy/modules/cascadefeature/erf_startup.h"

namespace {

constexpr int32 kErfBenchWidth = 640;
constexpr int32 kErfBenchHeight = 480;
const float kErfBenchLadder[] = {2.0f, 2.5f, 3.125f, 3.90625f};

eim_ByteImage ErfBenchFrame() {
  eim_ByteImage imageL(kErfBenchWidth, kErfBenchHeight);
  uint32_t seedL = 5;
  for (int32 i = 0; i < kErfBenchWidth * kErfBenchHeight; ++i) {
    seedL = seedL * 1664525u + 1013904223u;
    imageL.dataE[i] = static_cast<uint8>((seedL >> 24) / 2 + 64 * ((i / 37) % 2));
  }
  return imageL;
}

erf_DbfSet ErfBenchSet() {
  const int32 boxesL[8][8] = {
      {4, 12, 10, 16, 5, 8, 10, 11},  {14, 12, 20, 16, 14, 8, 19, 11},
      {10, 8, 14, 11, 5, 8, 10, 11},  {10, 8, 14, 11, 14, 8, 19, 11},
      {8, 14, 16, 16, 8, 17, 16, 19}, {9, 19, 15, 21, 8, 17, 16, 19},
      {9, 2, 15, 5, 5, 5, 10, 7},     {0, 0, 6, 24, 18, 0, 24, 24}};
  erf_DbfSet setL;
  setL.patchWidthE = 24;
  setL.patchHeightE = 24;
  setL.rctArrE.size(64);
  setL.ffcArrE.size(8);
  for (int32 i = 0; i < 8; ++i) {
    for (int32 k = 0; k < 8; ++k) setL.rctArrE[8 * i + k] = boxesL[i][k];
    setL.ffcArrE[i] = 0.125f;
  }
  return setL;
}

struct ErfBenchWindow {
  int32 x, y;
  float scale;
  uint32 flags;
};

// The windows of a grid at |scaleA| with |stepA|.
void ErfBenchGrid(float scaleA, int32 stepA, uint32 flagsA, std::vector<ErfBenchWindow>& outA) {
  const int32 sizeL = static_cast<int32>(std::lround(24 * scaleA));
  for (int32 y = 1; y + sizeL < kErfBenchHeight; y += stepA) {
    for (int32 x = 1; x + sizeL < kErfBenchWidth; x += stepA) {
      outA.push_back({x, y, scaleA, flagsA});
    }
  }
}

// The reference: each box of each window summed from the pixels.
float ErfBenchReference(const eim_ByteImage& imageA, const erf_DbfSet& setA,
                        const ErfBenchWindow& wA) {
  float sumL = 0;
  for (int32 i = 0; i < setA.ffcArrE.sizeE; ++i) {
    uint32 meansL[2];
    for (int32 b = 0; b < 2; ++b) {
      int32 boxL[4];
      setA.preparedBox(2 * i + b, boxL);
      uint32 s = 0;
      // A box reaching left of (above) the frame covers only its pixels.
      for (int32 y = std::max(0, wA.y + boxL[1] + 1); y <= wA.y + boxL[3]; ++y) {
        const uint8* rowL = imageA.dataE + static_cast<int64>(y) * imageA.widthE;
        for (int32 x = std::max(0, wA.x + boxL[0] + 1); x <= wA.x + boxL[2]; ++x) s += rowL[x];
      }
      meansL[b] = erf_boxMean(
          s, erf_invArea(static_cast<int64>(boxL[2] - boxL[0]) * (boxL[3] - boxL[1])));
    }
    sumL += meansL[0] > meansL[1] ? setA.ffcArrE[i] : meansL[0] < meansL[1] ? -setA.ffcArrE[i] : 0;
  }
  return sumL;
}

void ErfBenchRun(benchmark::State& state, const std::vector<ErfBenchWindow>& windowsA) {
  erf_init();
  const eim_ByteImage frameL = ErfBenchFrame();
  eim_IntImage integralL(kErfBenchWidth, kErfBenchHeight);
  eim_integralImage(frameL, integralL);
  const erf_DbfSet setL = ErfBenchSet();
  double ours = 0, integral = 0, reference = 0;
  for (auto _ : state) {
    float hitsL = 0;
    const double took = TimeOf([&] {
      for (const ErfBenchWindow& w : windowsA) {
        hitsL += setL.activity(integralL, w.x, w.y, w.scale, w.flags) > 0;
      }
      benchmark::DoNotOptimize(hitsL);
    });
    ours += took;
    state.SetIterationTime(took);
    integral += TimeOf([&] {
      for (size_t k = 0; k < sizeof(kErfBenchLadder) / sizeof(kErfBenchLadder[0]); ++k) {
        eim_integralImage(frameL, integralL);
        benchmark::DoNotOptimize(integralL.dataE);
        benchmark::ClobberMemory();
      }
    });
    float refHitsL = 0;
    reference += TimeOf([&] {
      for (const ErfBenchWindow& w : windowsA) {
        setL.prepare(kErfBenchWidth, w.scale, w.flags);
        refHitsL += ErfBenchReference(frameL, setL, w) > 0;
      }
      benchmark::DoNotOptimize(refHitsL);
    });
    if (refHitsL != hitsL) state.SkipWithError("the reference loop disagrees");
  }
  state.counters["speed_ratio"] = ours > 0 ? reference / ours : 0;
  state.counters["x_integral"] = integral > 0 ? ours / integral : 0;
  state.counters["windows"] = static_cast<double>(windowsA.size());
}

void BM_ErfDbfSetPerWindow(benchmark::State& state) {
  std::vector<ErfBenchWindow> windowsL;
  ErfBenchGrid(2.0f, 2, 0, windowsL);
  ErfBenchRun(state, windowsL);
}
BENCHMARK(BM_ErfDbfSetPerWindow)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ErfScanLadder(benchmark::State& state) {
  std::vector<ErfBenchWindow> windowsL;
  for (uint32 flagsL : {0u, 1u}) {
    for (float scaleL : kErfBenchLadder) {
      ErfBenchGrid(scaleL, std::max(1, static_cast<int32>(std::lround(0.25f * scaleL * 9))),
                   flagsL, windowsL);
    }
  }
  ErfBenchRun(state, windowsL);
}
BENCHMARK(BM_ErfScanLadder)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
