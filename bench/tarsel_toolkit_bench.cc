// The toolkit front end and the carrier at 640×480, each beside a baseline
// measured in the same run:
// - qsd_DCR::putImage of an RGB frame against a plain loop of the same
//   conversion formulas ("speed_ratio", goal at least 0.8), with a memcpy of
//   the frame's bytes beside it ("memcpy_ratio", printed);
// - epi_CommonDCR::copy of a carrier holding a 640×480 grey image against a
//   memcpy of the image ("speed_ratio", goal at least 0.5);
// - in and out of a sequential list of three pass-through members per
//   frame, as a share of the 33.3 ms frame period ("frame_share", goal at
//   most 0.001).
#include <cstring>
#include <vector>

#include "bench/tarsel_bench_util.h"
#include "benchmark/benchmark.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/modules/processing/epi_commondcr.h"
#include "tarsel_legacy/modules/processing/epi_generalmodule.h"
#include "tarsel_legacy/modules/processing/epi_modulelist.h"
#include "tarsel_legacy/modules/toolkit/qsd_startup.h"
#include "tarsel_legacy/modules/toolkit/qsd_toolkit.h"

namespace {

constexpr int32 kToolkitWidth = 640;
constexpr int32 kToolkitHeight = 480;
constexpr size_t kToolkitPixels = size_t{kToolkitWidth} * kToolkitHeight;

std::vector<uint8> ToolkitBenchFrame() {
  std::vector<uint8> frameL(kToolkitPixels * 3);
  uint32_t seedL = 5;
  for (uint8& byteL : frameL) {
    seedL = seedL * 1664525u + 1013904223u;
    byteL = static_cast<uint8>(seedL >> 24);
  }
  return frameL;
}

inline uint8 ToolkitClamp(int32 valueA) {
  return static_cast<uint8>(valueA < 0 ? 0 : (valueA > 255 ? 255 : valueA));
}

void BM_PutImageRgb(benchmark::State& state) {
  qsd_init();
  const std::vector<uint8> frameL = ToolkitBenchFrame();
  std::vector<uint8> yL(kToolkitPixels), uvL(kToolkitPixels * 2), copyL(frameL.size());
  qsd_DCR dcrL;
  double oursL = 0, loopL = 0, memcpyL = 0;
  for (auto _ : state) {
    const double tookL = TimeOf([&] {
      dcrL.putImage(frameL.data(), kToolkitWidth, kToolkitHeight, qsd_RGB_BYTE);
    });
    oursL += tookL;
    state.SetIterationTime(tookL);
    loopL += TimeOf([&] {
      const uint8* p = frameL.data();
      for (size_t i = 0; i < kToolkitPixels; ++i, p += 3) {
        const int32 r = p[0], g = p[1], b = p[2];
        yL[i] = ToolkitClamp((19596 * r + 38469 * g + 7471 * b + 32768) >> 16);
        uvL[2 * i] = ToolkitClamp(((-9568 * r - 18874 * g + 28443 * b + 32768) >> 16) + 128);
        uvL[2 * i + 1] = ToolkitClamp(((40436 * r - 33883 * g - 6554 * b + 32768) >> 16) + 128);
      }
      benchmark::DoNotOptimize(yL.data());
      benchmark::DoNotOptimize(uvL.data());
      benchmark::ClobberMemory();
    });
    memcpyL += TimeOf([&] {
      std::memcpy(copyL.data(), frameL.data(), frameL.size());
      benchmark::DoNotOptimize(copyL.data());
      benchmark::ClobberMemory();
    });
  }
  Report(state, oursL, loopL, frameL.size());
  state.counters["memcpy_ratio"] = oursL > 0 ? memcpyL / oursL : 0;
}
BENCHMARK(BM_PutImageRgb)->UseManualTime();

void BM_CarrierCopy(benchmark::State& state) {
  qsd_init();
  epi_CommonDCR sourceL;
  auto& imageL = static_cast<eim_ByteImage&>(
      sourceL.set(epi_MAIN_BYTE_IMAGE, eim_ByteImage::staticClassId()));
  imageL.size(kToolkitWidth, kToolkitHeight);
  std::memset(imageL.pixels(), 7, kToolkitPixels);
  sourceL.confidence(0.5f);
  epi_CommonDCR copyL;
  std::vector<uint8> bytesL(kToolkitPixels);
  double oursL = 0, baselineL = 0;
  for (auto _ : state) {
    const double tookL = TimeOf([&] {
      copyL.copy(sourceL);
      benchmark::ClobberMemory();
    });
    oursL += tookL;
    state.SetIterationTime(tookL);
    baselineL += TimeOf([&] {
      std::memcpy(bytesL.data(), imageL.pixels(), kToolkitPixels);
      benchmark::DoNotOptimize(bytesL.data());
      benchmark::ClobberMemory();
    });
  }
  Report(state, oursL, baselineL, kToolkitPixels);
}
BENCHMARK(BM_CarrierCopy)->UseManualTime();

void BM_ListPerFrame(benchmark::State& state) {
  qsd_init();
  epi_ModuleList listL;
  for (int32 i = 0; i < 3; ++i) listL.insert(i, epi_GeneralModule::staticClassId());
  epi_CommonDCR dcrL;
  dcrL.approved(true);
  double oursL = 0;
  for (auto _ : state) {
    const double tookL = TimeOf([&] {
      listL.in(dcrL);
      dcrL = listL.out();
    });
    oursL += tookL;
    state.SetIterationTime(tookL);
  }
  const double perFrameL = state.iterations() > 0 ? oursL / static_cast<double>(state.iterations()) : 0;
  state.counters["frame_share"] = perFrameL / (1.0 / 30.0);
}
BENCHMARK(BM_ListPerFrame)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
