// The detector library's suppression of 2,000 raw hits (greedy, overlap
// 0.3, windows spread over a 640 × 480 image), beside a plain loop over all
// pairs of the same windows that tests each pair for overlap in the same
// run ("speed_ratio" is the loop's time over ours; goal: at least 1).
#include <algorithm>
#include <vector>

#include "bench/tarsel_bench_util.h"
#include "benchmark/benchmark.h"
#include "tarsel_legacy/modules/detector/vde_detinfoarr.h"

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

}  // namespace

BENCHMARK_MAIN();
