// The detector library's suppression of 2,000 raw hits (greedy, overlap
// 0.3, windows spread over a 640 × 480 image), beside a plain loop over all
// pairs of the same windows that tests each pair for overlap in the same
// run ("speed_ratio" is the loop's time over ours; goal: at least 1).
// The integral images of a 640 × 480 frame (sums and squares) beside a
// memcpy of the frame's bytes (goal: at least 0.25; "tables_memcpy_ratio"
// is a memcpy of the tables' bytes over ours), and the Hamming
// distance of two codes of 1,024 words beside a plain loop of
// __builtin_popcount over their XOR (goal: at least 0.8).
#include <algorithm>
#include <cstring>
#include <vector>

#include "bench/tarsel_bench_util.h"
#include "benchmark/benchmark.h"
#include "tarsel_legacy/modules/detector/vde_detinfoarr.h"
#include "tarsel_legacy/modules/detector/vlf_integralimages.h"
#include "tarsel_legacy/modules/facefinder/vfr_hammingdistance.h"

namespace {

constexpr int32 kDetectorBenchHits = 2000;

vde_DetInfoArr DetectorBenchHits() {
  vde_DetInfoArr arrL;
  uint32_t seedL = 7;
  for (int32 i = 0; i < kDetectorBenchHits; ++i) {
    const float xL = static_cast<float>(static_cast<int32_t>(BenchValue(seedL) * 997.0f) % 600);
    const float yL = static_cast<float>(static_cast<int32_t>(BenchValue(seedL) * 997.0f) % 440);
    const float sL = 1.0f + static_cast<float>(static_cast<int32_t>(BenchValue(seedL)) % 4) * 0.25f;
    arrL.append(vde_DetInfo(ets_Float3DVec(xL, yL, sL), BenchValue(seedL), 0, 0, 0, 0, 1));
  }
  return arrL;
}

void BM_DetInfoArrSuppress(benchmark::State& state) {
  const vde_DetInfoArr hitsL = DetectorBenchHits();
  std::vector<float> boxesL;
  for (int32 i = 0; i < hitsL.size(); ++i) {
    const ets_Float3DVec& u = hitsL[i].ulsE;
    boxesL.insert(boxesL.end(), {u.xE, u.yE, u.xE + 24 * u.zE, u.yE + 24 * u.zE});
  }
  double ours = 0, baseline = 0;
  int32 keptL = 0;
  for (auto _ : state) {
    vde_DetInfoArr arrL = hitsL;
    const double took = TimeOf([&] { keptL = arrL.suppress(0.3f, 24, 24); });
    benchmark::DoNotOptimize(keptL);
    ours += took;
    state.SetIterationTime(took);
    baseline += TimeOf([&] {
      int32 overlapsL = 0;
      const float* b = boxesL.data();
      for (int32 i = 0; i < kDetectorBenchHits; ++i) {
        for (int32 j = i + 1; j < kDetectorBenchHits; ++j) {
          const float* p = b + 4 * i;
          const float* q = b + 4 * j;
          const float wL = std::max(0.0f, std::min(p[2], q[2]) - std::max(p[0], q[0]));
          const float hL = std::max(0.0f, std::min(p[3], q[3]) - std::max(p[1], q[1]));
          const float aL = std::min((p[2] - p[0]) * (p[3] - p[1]), (q[2] - q[0]) * (q[3] - q[1]));
          overlapsL += wL * hL > 0.3f * aL;
        }
      }
      benchmark::DoNotOptimize(overlapsL);
    });
  }
  Report(state, ours, baseline, static_cast<size_t>(kDetectorBenchHits) * sizeof(vde_DetInfo));
  state.counters["kept"] = keptL;
}
BENCHMARK(BM_DetInfoArrSuppress)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_IntegralImages(benchmark::State& state) {
  constexpr int32 kWidth = 640, kHeight = 480;
  std::vector<uint8> frameL(kWidth * kHeight), copyL(frameL.size());
  uint32_t seedL = 11;
  for (uint8& pixelL : frameL) pixelL = static_cast<uint8>(static_cast<int32_t>(BenchValue(seedL) * 31.0f));
  std::vector<int32> sumL((kWidth + 1) * (kHeight + 1)), sqL(sumL.size());
  std::vector<int32> tablesCopyL(2 * sumL.size());
  double ours = 0, baseline = 0, tablesBaseline = 0;
  for (auto _ : state) {
    const double took =
        TimeOf([&] { integralImages(frameL.data(), kWidth, kWidth, kHeight, sumL.data(), sqL.data()); });
    benchmark::DoNotOptimize(sumL.data());
    benchmark::DoNotOptimize(sqL.data());
    ours += took;
    state.SetIterationTime(took);
    baseline += TimeOf([&] {
      std::memcpy(copyL.data(), frameL.data(), frameL.size());
      benchmark::DoNotOptimize(copyL.data());
    });
    // The tables are eight times the frame's bytes: a memcpy of as many
    // bytes as they hold tells how much of the time is their writing.
    tablesBaseline += TimeOf([&] {
      std::memcpy(tablesCopyL.data(), sumL.data(), sumL.size() * sizeof(int32));
      std::memcpy(tablesCopyL.data() + sumL.size(), sqL.data(), sqL.size() * sizeof(int32));
      benchmark::DoNotOptimize(tablesCopyL.data());
    });
  }
  Report(state, ours, baseline, frameL.size());
  state.counters["tables_memcpy_ratio"] = ours > 0 ? tablesBaseline / ours : 0;
}
BENCHMARK(BM_IntegralImages)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_HammingDistanceWords(benchmark::State& state) {
  constexpr int32 kWords = 1024;
  std::vector<uint32> aL(kWords), bL(kWords);
  uint32_t seedL = 13;
  for (int32 i = 0; i < kWords; ++i) {
    aL[i] = seedL = seedL * 1664525u + 1013904223u;
    bL[i] = seedL = seedL * 1664525u + 1013904223u;
  }
  double ours = 0, baseline = 0;
  uint32 distanceL = 0, plainL = 0;
  for (auto _ : state) {
    const double took = TimeOf([&] {
      for (int32 k = 0; k < 64; ++k) {
        benchmark::DoNotOptimize(aL.data());
        distanceL = hammingDistanceWords(aL.data(), bL.data(), kWords);
        benchmark::DoNotOptimize(distanceL);
      }
    });
    ours += took;
    state.SetIterationTime(took);
    baseline += TimeOf([&] {
      for (int32 k = 0; k < 64; ++k) {
        benchmark::DoNotOptimize(aL.data());
        plainL = 0;
        for (int32 i = 0; i < kWords; ++i) plainL += __builtin_popcount(aL[i] ^ bL[i]);
        benchmark::DoNotOptimize(plainL);
      }
    });
  }
  Report(state, ours, baseline, 64 * 2 * kWords * sizeof(uint32));
  state.counters["distance"] = distanceL;
  state.counters["agrees"] = distanceL == plainL;
}
BENCHMARK(BM_HammingDistanceWords)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
