// The colour precision detector (the hand-set model of the committed
// precision testdata) on 640 × 480 colour frames:
// - BM_PrecisionProcess/0, /1, /3: one frame with 0, 1 or 3 drawn faces
//   through process with the effects' settings (range 30 to 100, rolls -45
//   to 45); "realtime_share" is our time over the real time of one frame
//   at 30 fps (goal at most 0.25); "stages_per_window" the main channels'
//   mean stages per evaluated window, "windows" the first-stage windows;
// - BM_PrecisionWorkImage: the work image of the whole frame at scale 1.3
//   with its two tables, beside memcpy of the frame's Y, U and V bytes
//   ("memcpy_ratio": our time over memcpy's; goal at most 8) and memcpy of
//   the bytes it writes, work image and tables ("memcpy_out_ratio"), per
//   megapixel of source.
#include <cmath>
#include <cstring>
#include <vector>

#include "bench/tarsel_bench_util.h"
#include "benchmark/benchmark.h"
#include "tarsel_legacy/modules/precision/vcf_precisiondetector.h"
#include "tarsel_legacy/modules/toolkit/qsd_startup.h"

namespace {

// Noise over a gradient, and |facesA| faces of the synthetic layout (skin
// ellipse with chroma, dark eyes and brows, a mouth bar) of 72 pixels.
eim_SegmLCByteImage PrecisionBenchFrame(int32 facesA) {
  eim_SegmLCByteImage imageL;
  imageL.size(640, 480);
  uint32_t seedL = 3;
  for (int32 i = 0; i < 640 * 480; ++i) {
    imageL.yImage().dataE[i] = static_cast<uint8>(60 + (i % 640) / 8 + std::fmod(BenchValue(seedL) * 7.0f, 40.0f));
    imageL.uvImage().dataE[i].uE = 128;
    imageL.uvImage().dataE[i].vE = 128;
  }
  const int32 cornersL[3][2] = {{100, 100}, {380, 60}, {260, 300}};
  for (int32 f = 0; f < facesA; ++f) {
    const float sL = 3.0f;
    for (int32 y = 0; y < 72; ++y) {
      for (int32 x = 0; x < 72; ++x) {
        const float fx = (static_cast<float>(x) + 0.5f) / sL, fy = (static_cast<float>(y) + 0.5f) / sL;
        const auto inL = [&](float ex, float ey, float rx, float ry) {
          return ((fx - ex) / rx) * ((fx - ex) / rx) + ((fy - ey) / ry) * ((fy - ey) / ry) <= 1.0f;
        };
        if (!inL(12, 12.5f, 9.5f, 11.5f)) continue;
        int32 vL = 165;
        if (inL(7, 15, 3, 2.5f) || inL(17, 15, 3, 2.5f)) vL = 200;
        if (inL(7.5f, 6.5f, 3, 1) || inL(16.5f, 6.5f, 3, 1)) vL = 60;
        if (inL(7.5f, 9.5f, 2.2f, 1.6f) || inL(16.5f, 9.5f, 2.2f, 1.6f)) vL = 30;
        if (std::fabs(fy - 18.5f) <= 1 && std::fabs(fx - 12) <= 4.5f) vL = 50;
        const int32 iL = (cornersL[f][1] + y) * 640 + cornersL[f][0] + x;
        imageL.yImage().dataE[iL] = static_cast<uint8>(vL);
        imageL.uvImage().dataE[iL].uE = 110;
        imageL.uvImage().dataE[iL].vE = 150;
      }
    }
  }
  return imageL;
}

vcf_PrecisionDetector PrecisionBenchDetector() {
  qsd_init();
  vcf_PrecisionDetector detectorL;
  detectorL.load(TARSEL_PRECISION_TESTDATA "/precision.txt");
  detectorL.setRange(30.0f, 100.0f);
  detectorL.setRollRange(-45.0f, 90.0f);
  return detectorL;
}

void BM_PrecisionProcess(benchmark::State& state) {
  const eim_SegmLCByteImage frameL = PrecisionBenchFrame(static_cast<int32>(state.range(0)));
  const vcf_PrecisionDetector detectorL = PrecisionBenchDetector();
  double ours = 0;
  int32 recordsL = 0;
  for (auto _ : state) {
    vde_DetInfoArr infoL;
    const double took =
        TimeOf([&] { recordsL = detectorL.process(frameL, ets_IntRect(), infoL); });
    ours += took;
    state.SetIterationTime(took);
  }
  const double perFrameL = ours / static_cast<double>(state.iterations());
  state.counters["ms_per_frame"] = perFrameL * 1000.0;
  state.counters["realtime_share"] = perFrameL / (1.0 / 30.0);
  state.counters["records"] = recordsL;
  state.counters["windows"] = static_cast<double>(detectorL.windowsScanned());
  state.counters["stages_per_window"] =
      detectorL.windowsScanned() > 0
          ? static_cast<double>(detectorL.stagesEvaluated()) / static_cast<double>(detectorL.windowsScanned())
          : 0.0;
}
BENCHMARK(BM_PrecisionProcess)->Arg(0)->Arg(1)->Arg(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PrecisionWorkImage(benchmark::State& state) {
  const eim_SegmLCByteImage frameL = PrecisionBenchFrame(1);
  std::vector<uint8> bytesL(640 * 480 * 3), copyL(640 * 480 * 3);
  std::memcpy(bytesL.data(), frameL.yImage().dataE, 640 * 480);
  std::memcpy(bytesL.data() + 640 * 480, frameL.uvImage().dataE, 2 * 640 * 480);
  vcf_Image3C imageL;
  ebs_IntArr workL;
  eim_IntImage sumL, sqrL;
  imageL.create(frameL, 0, 0, 0, frameL.rect(), 1.3f, 1, 0.5f, workL);
  imageL.integralImages(sumL, sqrL);
  const size_t outBytesL = static_cast<size_t>(imageL.dataE.sizeE) + 8 * static_cast<size_t>(sumL.sizeE);
  std::vector<uint8> outL(outBytesL, 1), outCopyL(outBytesL);
  double ours = 0, baseline = 0, outBaseline = 0;
  for (auto _ : state) {
    const double took = TimeOf([&] {
      imageL.create(frameL, 0, 0, 0, frameL.rect(), 1.3f, 1, 0.5f, workL);
      imageL.integralImages(sumL, sqrL);
    });
    outBaseline += TimeOf([&] {
      std::memcpy(outCopyL.data(), outL.data(), outBytesL);
      benchmark::ClobberMemory();
    });
    ours += took;
    state.SetIterationTime(took);
    benchmark::DoNotOptimize(sumL.dataE);
    baseline += TimeOf([&] {
      std::memcpy(copyL.data(), bytesL.data(), bytesL.size());
      benchmark::ClobberMemory();
    });
  }
  state.counters["ms_per_megapixel"] =
      ours / static_cast<double>(state.iterations()) * 1000.0 / (640.0 * 480.0 / 1e6);
  state.counters["memcpy_ratio"] = baseline > 0 ? ours / baseline : 0;
  state.counters["memcpy_out_ratio"] = outBaseline > 0 ? ours / outBaseline : 0;
}
BENCHMARK(BM_PrecisionWorkImage)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
