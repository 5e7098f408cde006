// The pyramid scan detector and the landmark detector on summed-area-table
// features, with the committed synthetic-face models:
// - BM_PyramidProcess: pyramidProcess of a 640 × 480 frame with the pose
//   channel over roll (−45, 90), beside building the scanner's tables of all
//   levels in the same run ("tables_ratio": our time over the tables';
//   goal at most 8);
// - BM_LocalDetectorProcess: vpf_LocalDetector::process of one face of
//   48 pixels, against a plain loop that sums the pixels of every window of
//   the same search windows ("speed_ratio": the loop's time over ours; goal
//   at least 10).
#include <cmath>
#include <vector>

#include "bench/tarsel_bench_util.h"
#include "benchmark/benchmark.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialnode.h"
#include "tarsel_legacy/modules/scanfeature/vpf_localdetector.h"
#include "tarsel_legacy/modules/scanfeature/vpf_pyramidsatdetector.h"
#include "tarsel_legacy/modules/toolkit/qsd_startup.h"

namespace {

// Blocks of 6 × 6 pixels of random grey with a little noise.
const eim_ByteImage& PyramidBenchFrame() {
  static const eim_ByteImage imageL = [] {
    eim_ByteImage frameL(640, 480);
    BenchBlockFrame(frameL.dataE, 640, 480, 17);
    return frameL;
  }();
  return imageL;
}

void BM_PyramidProcess(benchmark::State& state) {
  qsd_init();
  vpf_PyramidSatDetector detectorL;
  detectorL.load(TARSEL_SCANFEATURE_TESTDATA "/pyramid.txt");
  detectorL.setRollRange(-45.0f, 90.0f);
  detectorL.init();
  const eim_ByteImage& frameL = PyramidBenchFrame();
  vpf_SatScanner scannerL = detectorL.scannerE;
  double ours = 0, tables = 0;
  int32 recordsL = 0;
  for (auto _ : state) {
    vde_DetInfoArr infoL;
    const double took = TimeOf([&] { recordsL = detectorL.pyramidProcess(0, frameL, ets_IntRect(), infoL); });
    ours += took;
    state.SetIterationTime(took);
    tables += TimeOf([&] {
      scannerL.assign(frameL, ets_IntRect());
      while (scannerL.nextScale()) {
      }
      benchmark::DoNotOptimize(scannerL.sumTable().data());
    });
  }
  state.counters["tables_ratio"] = tables > 0 ? ours / tables : 0;
  state.counters["records"] = recordsL;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 640 * 480);
}
BENCHMARK(BM_PyramidProcess)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_LocalDetectorProcess(benchmark::State& state) {
  qsd_init();
  vpf_LocalDetector detectorL;
  detectorL.load(TARSEL_SCANFEATURE_TESTDATA "/localsat.txt");
  const auto& refL = static_cast<const egp_SpatialGraph&>(*detectorL.refGraphE.ptrE);
  // The reference layout twice as large at (300, 200), one pixel off.
  egp_SpatialGraph placedL(refL);
  for (int32 i = 0; i < placedL.size(); ++i) {
    placedL.position(i) = ets_Float3DVec(300 + 2 * refL.position(i).xE + 1, 200 + 2 * refL.position(i).yE, 0);
  }
  const eim_ByteImage& frameL = PyramidBenchFrame();
  const int32 pwL = detectorL.patchWidthE, phL = detectorL.patchHeightE;
  const int32 sideXL = pwL + detectorL.scanWidthE + 1, sideYL = phL + detectorL.scanHeightE + 1;
  double ours = 0, baseline = 0;
  int64 sumL = 0;
  for (auto _ : state) {
    egp_SpatialGraph outL;
    const double took = TimeOf([&] { benchmark::DoNotOptimize(detectorL.process(frameL, placedL, outL)); });
    ours += took;
    state.SetIterationTime(took);
    baseline += TimeOf([&] {
      for (int32 i = 0; i < placedL.size(); ++i) {
        const int32 cxL = static_cast<int32>(placedL.position(i).xE) - sideXL / 2;
        const int32 cyL = static_cast<int32>(placedL.position(i).yE) - sideYL / 2;
        for (int32 y = cyL; y < cyL + sideYL - phL; ++y) {
          for (int32 x = cxL; x < cxL + sideXL - pwL; ++x) {
            int64 sL = 0, qL = 0;
            for (int32 j = 0; j < phL; ++j) {
              const uint8* pL = frameL.dataE + (y + j) * 640 + x;
              for (int32 k = 0; k < pwL; ++k) {
                sL += pL[k];
                qL += pL[k] * pL[k];
              }
            }
            sumL += qL * 49 - sL * sL > 0;
          }
        }
      }
      benchmark::DoNotOptimize(sumL);
    });
  }
  Report(state, ours, baseline, static_cast<size_t>(placedL.size()));
}
BENCHMARK(BM_LocalDetectorProcess)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
