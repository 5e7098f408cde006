// The channel face detector on a 640 × 480 scene with one face (the small
// hand-set cascade of the tests, an upright and a quarter-turned channel):
// the time of a pass as a share of the 33.3 ms frame period
// ("frame_share", goal: at most 0.25), with the windows per pass and the
// mean stages per window; and the work image with its integral images at
// every scale beside a memcpy of the same work images' bytes in the same
// run ("speed_ratio" is the copy's time over ours; goal: at least 0.2).
#include <cstring>
#include <vector>

#include "bench/tarsel_bench_util.h"
#include "benchmark/benchmark.h"
#include "tarsel_legacy/Kernel/common/src/ebs_stringlistobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_stringobj.h"
#include "tarsel_legacy/modules/facefinder/vlf_channeldetector.h"
#include "tarsel_legacy/modules/facefinder/vlf_facetestsupport.h"
#include "tarsel_legacy/modules/toolkit/qsd_startup.h"

namespace {

vlf_ChannelDetector ChannelBenchDetector() {
  vlf_ChannelDetector detL;
  detL.patchSizeE.widthE = detL.patchSizeE.heightE = chanDetPatch;
  detL.scaleStepE = 1.2f;
  detL.minDefaultScaleE = 1.5f;
  detL.overlapThrE = 0.3f;
  detL.outlierRollDevE = 10.0f;
  detL.outlierLogScaleDevE = 0.3f;
  detL.outlierCenterDevE = 0.3f;
  detL.rollRefinementE = true;
  ebs_ObjectList entryL;
  entryL.append(ebs_StringObj(ebs_String("face")));
  entryL.append(chanDetBandFeature());
  detL.featureListE.append(entryL);
  ebs_StringListObj channelL;
  for (const char* sL : {"face", "reference;", "roll 90;"}) channelL.valueE.append(ebs_String(sL));
  detL.channelListE.append(channelL);
  detL.setRollRange(-45.0f, 180.0f);
  return detL;
}

void BM_ChannelDetectorFrame(benchmark::State& state) {
  qsd_init();
  const vlf_ChannelDetector detL = ChannelBenchDetector();
  const eim_ByteImage sceneL = chanDetScene(640, 480, {{300, 200, 60, false}});
  vde_DetInfoArr arrL;
  double ours = 0;
  for (auto _ : state) {
    ours += TimeOf([&] { detL.process(sceneL, ets_IntRect(), arrL); });
  }
  const double itersL = static_cast<double>(state.iterations());
  state.counters["frame_share"] = ours / itersL / (1.0 / 30.0);
  state.counters["windows"] = static_cast<double>(detL.windowsScanned());
  state.counters["mean_stages"] =
      detL.windowsScanned() > 0
          ? static_cast<double>(detL.stagesEvaluated()) / static_cast<double>(detL.windowsScanned())
          : 0.0;
  state.counters["records"] = arrL.sizeE;
}
BENCHMARK(BM_ChannelDetectorFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ScanImageLevels(benchmark::State& state) {
  const eim_ByteImage sceneL = chanDetScene(640, 480, {{300, 200, 60, false}});
  vlf_ScanLayout layoutL;
  layoutL.patchWidthE = layoutL.patchHeightE = chanDetPatch;
  layoutL.scaleStepE = 1.2f;
  layoutL.borderWidthE = layoutL.borderHeightE = 2;
  layoutL.borderSofteningE = 0.5f;
  vlf_ScanImage scanL("vlf_ChannelDetector");
  std::vector<uint8> copyL(sceneL.width() * sceneL.height() * 4);
  double ours = 0, baseline = 0;
  size_t bytesL = 0;
  for (auto _ : state) {
    std::vector<size_t> sizesL;
    ours += TimeOf([&] {
      scanL.start(sceneL, sceneL.rect(), 1.5f, -1.0f, layoutL);
      do {
        sizesL.push_back(static_cast<size_t>(scanL.workWidth()) * scanL.workHeight());
      } while (scanL.next());
    });
    bytesL = 0;
    baseline += TimeOf([&] {
      for (size_t nL : sizesL) {
        std::memcpy(copyL.data(), sceneL.dataE, nL);
        benchmark::DoNotOptimize(copyL.data());
        bytesL += nL;
      }
    });
  }
  Report(state, ours, baseline, bytesL);
}
BENCHMARK(BM_ScanImageLevels)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
