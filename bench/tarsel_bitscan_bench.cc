// The bit-feature scan detector's full scan of a 640 × 480 frame (scale
// step 1.07177, a two-stage cascade whose first stage rejects about 90 %
// of the positions and whose second keeps about 0.2 %, so that few
// candidates reach the suppression), with and without a pre-scan of
// stride 2 on the first stage. Its time is set against building the bit
// images of all the scales in the same run ("build_ratio", goal: at most
// 3) and against the real time of one frame at 30 fps ("frame_share",
// goal: at most 0.3); "positions_per_s" counts the scan positions of all
// scales.
#include <algorithm>
#include <random>
#include <vector>

#include "bench/tarsel_bench_util.h"
#include "benchmark/benchmark.h"
#include "tarsel_legacy/modules/bitfeature/testing/vbf_referencefeatures.h"
#include "tarsel_legacy/modules/bitfeature/vbf_cascade.h"
#include "tarsel_legacy/modules/bitfeature/vbf_scandetector.h"
#include "tarsel_legacy/modules/toolkit/qsd_startup.h"

namespace {

// The threshold that about |passA| of the frame's positions at scale 1
// reach with |featureA|.
float BitScanThreshold(const vbf_Feature& featureA, const eim_ByteImage& frameA, float passA) {
  vbf_Scanner scannerL;
  scannerL.borderWidthE = 6;
  scannerL.borderHeightE = 8;
  scannerL.setImage(frameA, vbf_BitParam(1, 0));
  std::vector<float> activitiesL;
  do {
    activitiesL.push_back(featureA.activity(scannerL.patchWords()));
  } while (scannerL.next(1));
  const size_t atL = static_cast<size_t>(static_cast<float>(activitiesL.size()) * (1.0f - passA));
  std::nth_element(activitiesL.begin(), activitiesL.begin() + static_cast<std::ptrdiff_t>(atL), activitiesL.end());
  return activitiesL[atL];
}

void BM_BitScan(benchmark::State& state) {
  qsd_init();
  const int32 strideL = static_cast<int32>(state.range(0));
  const eim_ByteImage frameL = vbfNoiseImage(640, 480, 5);
  std::mt19937 rngL(9);
  auto* cascadeL = new vbf_Cascade;
  for (int32 k = 0; k < 2; ++k) {
    const ebs_ObjectPtr stageL = vbfRandomVariant(0x416010, 24, 24, rngL);
    cascadeL->featureArrE.append().ptrE = stageL;
    cascadeL->thrArrE.append(
        BitScanThreshold(dynamic_cast<const vbf_Feature&>(*stageL), frameL, k == 0 ? 0.1f : 0.002f));
  }
  vbf_ScanDetector detectorL;
  detectorL.featureE.ptrE.adoptNew(cascadeL);
  detectorL.bitParamE.ptrE.adoptNew(new vbf_BitParam(1, 0));
  detectorL.preScanStrideE = strideL;
  detectorL.preScanLevelE = 1;
  ets_Float3DVecArr ulsL;
  ebs_FloatArr actL;
  // The positions of all scales, and the bit images of all scales alone.
  detectorL.process(frameL, ulsL, actL);
  vbf_Scanner buildL = detectorL.scanner();
  int64 positionsL = 0;
  buildL.setImage(frameL, vbf_BitParam(1, 0));
  do {
    positionsL += buildL.positionCount();
  } while (buildL.nextScale());
  double ours = 0, baseline = 0;
  for (auto _ : state) {
    const double took = TimeOf([&] { detectorL.process(frameL, ulsL, actL); });
    ours += took;
    state.SetIterationTime(took);
    baseline += TimeOf([&] {
      buildL.setImage(frameL, vbf_BitParam(1, 0));
      while (buildL.nextScale()) {
      }
    });
    benchmark::DoNotOptimize(buildL.bitImage().dataE);
  }
  const double iterationsL = static_cast<double>(state.iterations());
  state.counters["build_ratio"] = baseline > 0 ? ours / baseline : 0;
  state.counters["frame_share"] = ours / iterationsL / (1.0 / 30.0);
  state.counters["positions_per_s"] = ours > 0 ? static_cast<double>(positionsL) * iterationsL / ours : 0;
  state.counters["detections"] = static_cast<double>(ulsL.size());
}
BENCHMARK(BM_BitScan)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
