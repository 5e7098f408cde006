// Patch classifiers and cue searchers of the face-analysis library, beside
// plain baselines measured in the same run ("speed_ratio" is the
// baseline's time over ours):
// - vlf_BinClassifier::process with border 2 (25 windows of a three-stage
//   compact rectangle cascade on a 24 x 24 patch) against the patch cut
//   alone, the same landmark-placed warp into the same 28 x 28 patch
//   (goal: at most 2 times its time, a ratio of at least 0.5);
// - vcs_Exhaustive::search for the 10 best of 10,000 magnitude cues of 64
//   values against a plain loop of the same dot products and the same
//   insertion into the best 10 (goal: at least 0.5 of its speed).
#include <algorithm>
#include <cfloat>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/tarsel_bench_util.h"
#include "benchmark/benchmark.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_abscue.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectarr.h"
#include "tarsel_legacy/Kernel/common/src/esm_inmemstream.h"
#include "tarsel_legacy/modules/detector/vde_pose.h"
#include "tarsel_legacy/modules/facefinder/vlf_binclassifier.h"
#include "tarsel_legacy/modules/facefinder/vlf_patchimagetrafo.h"
#include "tarsel_legacy/modules/search/vcs_exhaustive.h"
#include "tarsel_legacy/modules/toolkit/qsd_startup.h"

namespace {

egp_SpatialGraph ClassifierBenchGraph(float scaleA, float xA, float yA) {
  egp_SpatialGraph graphL;
  vde_appendNode(graphL, 0, ets_Float3DVec(xA - 10 * scaleA, yA - 6 * scaleA, 0));
  vde_appendNode(graphL, 1, ets_Float3DVec(xA + 10 * scaleA, yA - 6 * scaleA, 0));
  vde_appendNode(graphL, 45, ets_Float3DVec(xA, yA + 12 * scaleA, 0));
  return graphL;
}

void BM_BinClassifierProcess(benchmark::State& state) {
  qsd_init();
  std::ifstream fileL(TARSEL_TESTDATA "/rect3.txt");
  const std::string textL((std::istreambuf_iterator<char>(fileL)), std::istreambuf_iterator<char>());
  esm_InMemStream inL(textL.data(), static_cast<int64>(textL.size()), esm_IO_ASCII);
  vlf_BinClassifier classifierL;
  classifierL.featureE.ptrE = ebs_readStoredObject(inL);
  const vlf_PatchImageTrafo trafoL(ClassifierBenchGraph(1.0f, 0, 0), false, -1, -1,
                                   vde_RefDistance(0, 1, 14.0f), ets_Float2DVec(0, 0));
  classifierL.patchTrafoE.assign(trafoL);
  classifierL.patchSizeE.widthE = 24;
  classifierL.patchSizeE.heightE = 24;
  classifierL.borderE = 2;
  classifierL.stageBaseE = 0.5f;
  eim_ByteImage imageL = BenchCheckerFrame(320, 240, 5);
  const egp_SpatialGraph faceL = ClassifierBenchGraph(2.5f, 160, 120);
  eim_ByteImage patchL(28, 28);
  double oursL = 0, baselineL = 0;
  for (auto _ : state) {
    oursL += TimeOf([&] { benchmark::DoNotOptimize(classifierL.process(imageL, faceL)); });
    baselineL += TimeOf([&] {
      trafoL.process(imageL, faceL, patchL);
      benchmark::DoNotOptimize(patchL.dataE);
    });
  }
  Report(state, oursL, baselineL, 28 * 28);
}
BENCHMARK(BM_BinClassifierProcess)->Unit(benchmark::kMicrosecond);

void BM_ExhaustiveSearch(benchmark::State& state) {
  qsd_init();
  constexpr int32 kCues = 10000, kValues = 64, kBest = 10;
  uint32_t seedL = 11;
  ebs_ObjectArr galleryL;
  std::vector<float> plainL(static_cast<size_t>(kCues) * kValues);
  for (int32 c = 0; c < kCues; ++c) {
    egc_AbsCue cueL;
    cueL.size(kValues);
    for (int32 i = 0; i < kValues; ++i) {
      cueL.dataE[i] = BenchValue(seedL) / 1000.0f;
      plainL[static_cast<size_t>(c) * kValues + i] = cueL.dataE[i];
    }
    galleryL.append().assign(cueL);
  }
  egc_AbsCue probeL;
  probeL.size(kValues);
  for (int32 i = 0; i < kValues; ++i) probeL.dataE[i] = BenchValue(seedL) / 1000.0f;
  vcs_Exhaustive searcherL;
  searcherL.assign(galleryL, evc_Relator());
  ebs_IntArr idxL;
  ebs_FloatArr simL;
  std::vector<int32> bestIdxL(kBest);
  std::vector<float> bestSimL(kBest);
  double oursL = 0, baselineL = 0;
  for (auto _ : state) {
    oursL += TimeOf([&] { benchmark::DoNotOptimize(searcherL.search(probeL, kBest, idxL, simL)); });
    baselineL += TimeOf([&] {
      std::fill(bestSimL.begin(), bestSimL.end(), -FLT_MAX);
      for (int32 c = 0; c < kCues; ++c) {
        const float* rowL = plainL.data() + static_cast<size_t>(c) * kValues;
        float xL = 0.0f;
        for (int32 i = 0; i < kValues; ++i) xL += probeL.dataE[i] * rowL[i];
        if (!(xL > bestSimL[kBest - 1])) continue;
        int32 pL = kBest - 1;
        while (pL > 0 && xL > bestSimL[pL - 1]) {
          bestSimL[pL] = bestSimL[pL - 1];
          bestIdxL[pL] = bestIdxL[pL - 1];
          --pL;
        }
        bestSimL[pL] = xL;
        bestIdxL[pL] = c;
      }
      benchmark::DoNotOptimize(bestIdxL.data());
    });
  }
  Report(state, oursL, baselineL, static_cast<size_t>(kCues) * kValues * sizeof(float));
}
BENCHMARK(BM_ExhaustiveSearch)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
