// The summed-area-table scan detector on a 640 × 480 frame (scale step 1.1,
// the hand-set 3-stage rectangle cascade of the committed scan models):
// - BM_SatScanProcess/0 (float) and /1 (compact): a full process, beside
//   building the summed-area and squared tables of all scales in the same
//   run ("tables_ratio": our time over the tables'; goal at most 4) and a
//   plain reference loop that evaluates the same cascade with per-window
//   pixel sums ("speed_ratio": the loop's time over ours; goal at least 30);
// - BM_SatScanWindow: the compact feature per window against the float one
//   on the same 20,000 windows ("speed_ratio": float time over compact;
//   goal at least 1.5).
#include <cmath>
#include <vector>

#include "bench/tarsel_bench_util.h"
#include "benchmark/benchmark.h"
#include "tarsel_legacy/modules/scanfeature/vpf_compactrectfeature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_rectfeature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_satdetector.h"
#include "tarsel_legacy/modules/scanfeature/vpf_satfeature.h"
#include "tarsel_legacy/modules/toolkit/qsd_startup.h"

namespace {

// Blocks of 6 × 6 pixels of random grey with a little noise.
const eim_ByteImage& SatScanBenchFrame() {
  static const eim_ByteImage imageL = [] {
    eim_ByteImage frameL(640, 480);
    BenchBlockFrame(frameL.dataE, 640, 480, 11);
    return frameL;
  }();
  return imageL;
}

const vpf_RectFeature& SatScanBenchCascade() {
  static const vpf_RectFeature featureL = [] {
    qsd_init();
    vpf_RectFeature readL;
    readL.load(TARSEL_SCANFEATURE_TESTDATA "/rectcascade.txt");
    return readL;
  }();
  return featureL;
}

vpf_SatDetector SatScanBenchDetector(bool compactA) {
  vpf_SatFeature satL;
  satL.mainFeatureE.assign(SatScanBenchCascade());
  vpf_SatDetector detectorL;
  detectorL.featureE.assign(satL);
  detectorL.scaleStepE = 1.1f;
  detectorL.minContrastE = 1.0f;
  detectorL.compactFeaturesE = compactA;
  return detectorL;
}

// The cascade of |featureA| (real rejection thresholds) on the window at
// (x, y) of a |widthA|-wide image, every rectangle summed pixel by pixel.
float SatScanBenchReference(const vpf_RectFeature& featureA, const uint8* imageA, int32 widthA,
                            int32 xA, int32 yA, float invDevA) {
  const int32 rowL = featureA.patchWidthE + 1;
  int32 rectL = 0;
  float runningL = 0;
  float totalL = 0;
  const int32 stagesL = featureA.cntArrE.size();
  for (int32 d = 0; d < stagesL; ++d) {
    float sumL = 0;
    for (int32 r = 0; r < featureA.cntArrE[d]; ++r, ++rectL) {
      const int32 tlL = featureA.idxArrE[4 * rectL];
      const int32 brL = featureA.idxArrE[4 * rectL + 3];
      int32 boxL = 0;
      for (int32 y = tlL / rowL; y < brL / rowL; ++y) {
        const uint8* pL = imageA + (yA + y) * widthA + xA;
        for (int32 x = tlL % rowL; x < brL % rowL; ++x) boxL += pL[x];
      }
      sumL += featureA.wgtArrE[rectL] * static_cast<float>(boxL);
    }
    const float responseL = invDevA * sumL - featureA.thrArrE[d];
    int32 binL = static_cast<int32>(std::nearbyint(responseL));
    binL = binL < 0 ? 0 : (binL >= featureA.tblSizeE ? featureA.tblSizeE - 1 : binL);
    runningL += featureA.actArrE[d * featureA.tblSizeE + binL];
    if (runningL < featureA.rejArrE[d]) return -1.0f / static_cast<float>(d + 1);
    totalL += runningL - featureA.rejArrE[d];
  }
  return totalL / static_cast<float>(stagesL);
}

void BM_SatScanProcess(benchmark::State& state) {
  const eim_ByteImage& frameL = SatScanBenchFrame();
  const vpf_SatDetector detectorL = SatScanBenchDetector(state.range(0) != 0);
  vpf_SatScanner scannerL;
  scannerL.patchWidthE = 24;
  scannerL.patchHeightE = 24;
  scannerL.minScaleE = 1.0f;
  scannerL.maxScaleE = -1.0f;
  scannerL.scaleStepE = 1.1f;
  scannerL.borderWidthE = 6;
  scannerL.borderHeightE = 8;
  double ours = 0, tables = 0, reference = 0;
  int32 recordsL = 0;
  int64 hitsL = 0;
  for (auto _ : state) {
    vde_DetInfoArr infoL;
    const double took = TimeOf([&] { recordsL = detectorL.process(frameL, infoL); });
    ours += took;
    state.SetIterationTime(took);
    tables += TimeOf([&] {
      scannerL.assign(frameL, ets_IntRect());
      while (scannerL.nextScale()) {
      }
      benchmark::DoNotOptimize(scannerL.sumTable().data());
    });
    reference += TimeOf([&] {
      const vpf_RectFeature& featureL = SatScanBenchCascade();
      const float limitL = 576.0f * 576.0f;
      scannerL.assign(frameL, ets_IntRect());
      hitsL = 0;
      do {
        const int32 wL = scannerL.scaledWidth();
        const uint8* imageL = scannerL.scaledImage().data();
        for (int32 y = 0; y + 24 < scannerL.scaledHeight(); ++y) {
          for (int32 x = 0; x + 24 < wL; ++x) {
            int64 sumL = 0, sqL = 0;
            for (int32 j = 0; j < 24; ++j) {
              const uint8* pL = imageL + (y + j) * wL + x;
              for (int32 i = 0; i < 24; ++i) {
                sumL += pL[i];
                sqL += pL[i] * pL[i];
              }
            }
            const int64 gL = 576 * sqL - sumL * sumL;
            if (!(limitL < static_cast<float>(gL))) continue;
            const float invDevL = static_cast<float>(576.0 / std::sqrt(static_cast<double>(gL)));
            hitsL += SatScanBenchReference(featureL, imageL, wL, x, y, invDevL) >= 0;
          }
        }
      } while (scannerL.nextScale());
      benchmark::DoNotOptimize(hitsL);
    });
  }
  Report(state, ours, reference, static_cast<size_t>(640 * 480));
  state.counters["tables_ratio"] = tables > 0 ? ours / tables : 0;
  state.counters["records"] = recordsL;
  state.counters["reference_hits"] = static_cast<double>(hitsL);
}
BENCHMARK(BM_SatScanProcess)->Arg(0)->Arg(1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SatScanWindow(benchmark::State& state) {
  const vpf_RectFeature& floatL = SatScanBenchCascade();
  const vpf_CompactRectFeature compactL(floatL);
  vpf_SatScanner scannerL;
  scannerL.borderWidthE = 6;
  scannerL.borderHeightE = 8;
  scannerL.assign(SatScanBenchFrame(), ets_IntRect());
  const int32 rowL = scannerL.scaledWidth() + 1;
  std::vector<int32> offsetsL;
  uint32_t seedL = 5;
  while (offsetsL.size() < 20000) {
    const int32 xL = static_cast<int32>(BenchValue(seedL) * 97.0f) % (scannerL.scaledWidth() - 24);
    const int32 yL = static_cast<int32>(BenchValue(seedL) * 97.0f) % (scannerL.scaledHeight() - 24);
    offsetsL.push_back(yL * rowL + xL);
  }
  const uint32* tableL = scannerL.sumTable().data();
  double ours = 0, baseline = 0;
  float sumL = 0;
  for (auto _ : state) {
    const double took = TimeOf([&] {
      for (int32 offsetL : offsetsL) sumL += compactL.activity(tableL + offsetL, rowL, 0.02f);
    });
    ours += took;
    state.SetIterationTime(took);
    baseline += TimeOf([&] {
      for (int32 offsetL : offsetsL) sumL += floatL.activity(tableL + offsetL, rowL, 0.02f);
    });
    benchmark::DoNotOptimize(sumL);
  }
  Report(state, ours, baseline, offsetsL.size());
}
BENCHMARK(BM_SatScanWindow)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
