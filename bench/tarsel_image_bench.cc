// Images of the face-analysis library at 640×480 and 1280×720, each beside
// a memcpy of the image's bytes measured in the same run ("speed_ratio" is
// the memcpy's time over ours):
// - eim_ByteImage::rescale to 160×120 and 100×75 (goal: at least 1/8);
// - the identity warp and a rotation by 0.3 rad about the centre;
// - the 4×4 patch form written and read (goal: at least 1/20);
// - PGM and BMP files read into a bitmap from memory (goal: at least 1/4).
#include <cstring>
#include <string>
#include <vector>

#include "bench/tarsel_bench_util.h"
#include "benchmark/benchmark.h"
#include "tarsel_legacy/Kernel/common/src/Graphics/egr_bitmap.h"
#include "tarsel_legacy/Kernel/common/src/esm_inmemstream.h"
#include "tarsel_legacy/Kernel/common/src/esm_outmemstream.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dalt.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/modules/toolkit/qsd_startup.h"

namespace {

// A smooth picture with noise, as a camera frame's luminance.
eim_ByteImage BenchFrame(int32 widthA, int32 heightA) {
  qsd_init();
  eim_ByteImage imageL(widthA, heightA);
  uint32_t seedL = 11;
  for (int32 y = 0; y < heightA; ++y) {
    for (int32 x = 0; x < widthA; ++x) {
      seedL = seedL * 1664525u + 1013904223u;
      imageL.row(y)[x] = static_cast<uint8>((x + 2 * y) / 5 + (seedL >> 28));
    }
  }
  return imageL;
}

// Times |bodyA| against a memcpy of the frame's bytes.
template <class Body>
void BenchAgainstMemcpy(benchmark::State& stateA, const eim_ByteImage& frameA, Body bodyA) {
  const size_t bytesL = static_cast<size_t>(frameA.sizeE);
  std::vector<uint8> copyL(bytesL);
  double oursL = 0, baselineL = 0;
  for (auto _ : stateA) {
    const double tookL = TimeOf(bodyA);
    oursL += tookL;
    stateA.SetIterationTime(tookL);
    baselineL += TimeOf([&] {
      std::memcpy(copyL.data(), frameA.dataE, bytesL);
      benchmark::DoNotOptimize(copyL.data());
      benchmark::ClobberMemory();
    });
  }
  Report(stateA, oursL, baselineL, bytesL);
}

void BM_Rescale(benchmark::State& state) {
  const eim_ByteImage frameL = BenchFrame(static_cast<int32>(state.range(0)),
                                          static_cast<int32>(state.range(1)));
  const int32 widthL = static_cast<int32>(state.range(2));
  eim_ByteImage smallL;
  BenchAgainstMemcpy(state, frameL, [&] {
    smallL.rescale(frameL, widthL, widthL * 3 / 4);
    benchmark::DoNotOptimize(smallL.dataE);
  });
}
BENCHMARK(BM_Rescale)
    ->ArgsProduct({{640}, {480}, {160, 100}})
    ->ArgsProduct({{1280}, {720}, {160, 100}})
    ->ArgNames({"width", "height", "to"})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

void BM_WarpAndRotate(benchmark::State& state) {
  const eim_ByteImage frameL = BenchFrame(static_cast<int32>(state.range(0)),
                                          static_cast<int32>(state.range(1)));
  eim_ByteImage outL;
  if (state.range(2) == 0) {
    const ets_Float2DAlt identityL(ets_Float2DVec(0, 0), ets_Float2DMat(1, 0, 0, 1));
    BenchAgainstMemcpy(state, frameL, [&] {
      outL.warp(frameL, identityL, frameL.widthE, frameL.heightE);
      benchmark::DoNotOptimize(outL.dataE);
    });
  } else {
    BenchAgainstMemcpy(state, frameL, [&] {
      outL.rotate(frameL, 0.3f, frameL.widthE / 2, frameL.heightE / 2);
      benchmark::DoNotOptimize(outL.dataE);
    });
  }
}
BENCHMARK(BM_WarpAndRotate)
    ->ArgsProduct({{640}, {480}, {0, 1}})
    ->ArgsProduct({{1280}, {720}, {0, 1}})
    ->ArgNames({"width", "height", "rotate"})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

void BM_PatchForm(benchmark::State& state) {
  const eim_ByteImage frameL = BenchFrame(static_cast<int32>(state.range(0)),
                                          static_cast<int32>(state.range(1)));
  esm_OutMemStream writtenL(esm_IO_BINARY);
  frameL.writeCompressed(writtenL, eim_4x4_PATCH);
  const std::string formL(reinterpret_cast<const char*>(writtenL.buffer()),
                          static_cast<size_t>(writtenL.size()));
  eim_ByteImage readL;
  if (state.range(2) == 0) {
    BenchAgainstMemcpy(state, frameL, [&] {
      esm_OutMemStream outL(esm_IO_BINARY);
      frameL.writeCompressed(outL, eim_4x4_PATCH);
      benchmark::DoNotOptimize(outL.buffer());
    });
  } else {
    BenchAgainstMemcpy(state, frameL, [&] {
      esm_InMemStream inL(formL.data(), static_cast<int64>(formL.size()), esm_IO_BINARY);
      readL.readCompressed(inL);
      benchmark::DoNotOptimize(readL.dataE);
    });
  }
  state.counters["form_bytes"] = static_cast<double>(formL.size());
}
BENCHMARK(BM_PatchForm)
    ->ArgsProduct({{640}, {480}, {0, 1}})
    ->ArgsProduct({{1280}, {720}, {0, 1}})
    ->ArgNames({"width", "height", "read"})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

void BM_FileRead(benchmark::State& state) {
  const eim_ByteImage frameL = BenchFrame(static_cast<int32>(state.range(0)),
                                          static_cast<int32>(state.range(1)));
  const esm_IOType typeL = state.range(2) == 0 ? esm_IO_PGM : esm_IO_BMP;
  egr_Bitmap greyL;
  greyL.create(egr_BYTE_GRAY, frameL.widthE, frameL.heightE, 2);
  frameL.exportBitmap(greyL);
  esm_OutMemStream writtenL(typeL);
  greyL.write(writtenL);
  const std::string fileL(reinterpret_cast<const char*>(writtenL.buffer()),
                          static_cast<size_t>(writtenL.size()));
  egr_Bitmap readL;
  BenchAgainstMemcpy(state, frameL, [&] {
    esm_InMemStream inL(fileL.data(), static_cast<int64>(fileL.size()), typeL);
    readL.read(inL);
    benchmark::DoNotOptimize(readL.dataE);
  });
}
BENCHMARK(BM_FileRead)
    ->ArgsProduct({{640}, {480}, {0, 1}})
    ->ArgsProduct({{1280}, {720}, {0, 1}})
    ->ArgNames({"width", "height", "bmp"})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
