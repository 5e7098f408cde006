// The face-finder module over a detector that leaves the roll to the module
// (the summed-area-table scan detector with the hand-set 3-stage rectangle
// cascade of the committed scan models, scale step 1.1) on a 640 × 480
// frame: BM_VdeFaceFinderSlant runs "set roll" 45 (5 slant steps, −45 …
// 45, the image turned and every window mapped back) beside one upright
// process of the same detector on the same frame in the same run
// ("slant_ratio": our time over the upright pass's; goal at most 6, the
// rotations and mapping adding at most one pass to the five). The turned
// canvases hold the whole turned frame, so they are larger than the frame:
// "canvas_ratio" is their pixels over five frames' and "per_pixel_ratio"
// our time per canvas pixel over the upright pass's per frame pixel.
#include "bench/tarsel_bench_util.h"
#include "benchmark/benchmark.h"
#include "tarsel_legacy/modules/facefinder/vfr_slantsteps.h"
#include "tarsel_legacy/modules/facefinder/vfr_vdefacefinder.h"
#include "tarsel_legacy/modules/processing/epi_types.h"
#include "tarsel_legacy/modules/scanfeature/vpf_rectfeature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_satdetector.h"
#include "tarsel_legacy/modules/scanfeature/vpf_satfeature.h"
#include "tarsel_legacy/modules/toolkit/qsd_startup.h"

namespace {

const eim_ByteImage& FinderBenchFrame() {
  static const eim_ByteImage imageL = [] {
    eim_ByteImage frameL(640, 480);
    BenchBlockFrame(frameL.dataE, 640, 480, 11);
    return frameL;
  }();
  return imageL;
}

vpf_SatDetector FinderBenchDetector() {
  qsd_init();
  vpf_RectFeature cascadeL;
  cascadeL.load(TARSEL_SCANFEATURE_TESTDATA "/rectcascade.txt");
  vpf_SatFeature satL;
  satL.mainFeatureE.assign(cascadeL);
  vpf_SatDetector detectorL;
  detectorL.featureE.assign(satL);
  detectorL.scaleStepE = 1.1f;
  detectorL.minContrastE = 1.0f;
  return detectorL;
}

void BM_VdeFaceFinderSlant(benchmark::State& state) {
  const vpf_SatDetector detectorL = FinderBenchDetector();
  vfr_VdeFaceFinder finderL;
  finderL.detectorE.assign(detectorL);
  float rollL = 45.0f;
  finderL.execute("set roll", &rollL);
  epi_CommonDCR dcrL;
  dcrL.set(epi_MAIN_BYTE_IMAGE, FinderBenchFrame());
  dcrL.approved(true);
  double ours = 0, upright = 0;
  int32 recordsL = 0;
  for (auto _ : state) {
    const double took = TimeOf([&] { finderL.in(dcrL); });
    ours += took;
    state.SetIterationTime(took);
    upright += TimeOf([&] {
      vde_DetInfoArr infoL;
      recordsL = detectorL.process(FinderBenchFrame(), ets_IntRect(), infoL);
      benchmark::DoNotOptimize(infoL.size());
    });
  }
  state.counters["slant_ratio"] = upright > 0 ? ours / upright : 0;
  double canvasL = 0;
  eim_ByteImage workL;
  ets_Float2DAlt mapL;
  for (int32 i = 0; i < finderL.slantStepsE; ++i) {
    vfr_slantImage(FinderBenchFrame(),
                   vfr_slantAngle(finderL.slantStartAngleDegE, finderL.slantStepAngleDegE, i), workL,
                   mapL);
    canvasL += static_cast<double>(workL.width()) * workL.height();
  }
  const double framesL = 640.0 * 480.0 * finderL.slantStepsE;
  state.counters["canvas_ratio"] = canvasL / framesL;
  state.counters["per_pixel_ratio"] =
      upright > 0 ? (ours / canvasL) / (upright / (640.0 * 480.0)) : 0;
  state.counters["slant_steps"] = finderL.slantStepsE;
  state.counters["upright_records"] = recordsL;
  state.counters["records"] = finderL.detInfoArrE.size();
}
BENCHMARK(BM_VdeFaceFinderSlant)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
