// Images of the face-analysis library at 640×480 and 1280×720, each beside
// a memcpy of the image's bytes measured in the same run ("speed_ratio" is
// the memcpy's time over ours):
// - eim_ByteImage::rescale to 160×120 and 100×75 (goal: at least 1/8);
// - the identity warp and a rotation by 0.3 rad about the centre;
// - the 4×4 patch form written and read (goal: at least 1/20);
// - PGM and BMP files read into a bitmap from memory (goal: at least 1/4);
// - a colour frame to grey, to YUV with full and half chroma, and YUV back
//   to colour, against a memcpy of the colour frame's bytes (goal: at least
//   1/4);
// - the 16-bit image rescaled from 640×480 to 160×120 (goal: at least 1/8);
// - the depth-4 pyramid built from a frame and histogram equalisation
//   (goal: at least 1/4), the integral image (goal: at least 1/6);
// - face patches of 64×64 and 128×128 cut by eim_filterWarp at angles 0 and
//   0.3, scales 1 and 1/4 and largest steps 0, 2 and 3, against a memcpy of
//   the source bytes the patch covers ("ns_per_pixel" per destination
//   pixel, goal at most 6; "allocs_per_warp" counts operator new in the
//   steady state, goal 0);
// - the background tone-down of a 640×480 frame, border and rectangle
//   forms, against a memcpy of the frame (goal: at least 1/6);
// - copyStretched and copyInterpolated of a 640×480 grey bitmap into
//   320×240, against a memcpy of the destination's bytes (goals: at least
//   1/8 and 1/16).
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "bench/tarsel_bench_util.h"
#include "benchmark/benchmark.h"
#include "tarsel_legacy/Kernel/common/src/Graphics/egr_bitmap.h"
#include "tarsel_legacy/Kernel/common/src/esm_inmemstream.h"
#include "tarsel_legacy/Kernel/common/src/esm_outmemstream.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dalt.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_filterwarp.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_histequalization.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_intimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_pyramidalimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_rgbbyteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_segmlcbyteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_shortimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_tonedownbckspp.h"
#include "tarsel_legacy/modules/toolkit/qsd_startup.h"

#include "bench/allocation_counter_bench_util.h"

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

// Times |bodyA| against a memcpy of the |bytesA| at |fromA|.
template <class Body>
void BenchAgainstMemcpy(benchmark::State& stateA, const void* fromA, size_t bytesA, Body bodyA) {
  const size_t bytesL = bytesA;
  std::vector<uint8> copyL(bytesL);
  double oursL = 0, baselineL = 0;
  for (auto _ : stateA) {
    const double tookL = TimeOf(bodyA);
    oursL += tookL;
    stateA.SetIterationTime(tookL);
    baselineL += TimeOf([&] {
      std::memcpy(copyL.data(), fromA, bytesL);
      benchmark::DoNotOptimize(copyL.data());
      benchmark::ClobberMemory();
    });
  }
  Report(stateA, oursL, baselineL, bytesL);
}

template <class Body>
void BenchAgainstMemcpy(benchmark::State& stateA, const eim_ByteImage& frameA, Body bodyA) {
  BenchAgainstMemcpy(stateA, frameA.dataE, static_cast<size_t>(frameA.sizeE), bodyA);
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

// The grey frame's pixels as the luminance of a colour frame with the
// chroma of a slow colour ramp.
eim_RGBByteImage BenchColourFrame(int32 widthA, int32 heightA) {
  const eim_ByteImage greyL = BenchFrame(widthA, heightA);
  eim_RGBByteImage colourL(widthA, heightA);
  for (int32 i = 0; i < colourL.sizeE; ++i) {
    const uint8 yL = greyL.dataE[i];
    colourL.dataE[i] = {yL, static_cast<uint8>(255 - yL), static_cast<uint8>(i % widthA / 3)};
  }
  return colourL;
}

// 0: colour to grey, 1 and 2: colour to YUV at ratio 0 and 1, 3: YUV
// (ratio 1) to colour.
void BM_ColourConversions(benchmark::State& state) {
  const eim_RGBByteImage colourL = BenchColourFrame(static_cast<int32>(state.range(0)),
                                                    static_cast<int32>(state.range(1)));
  const size_t bytesL = 3 * static_cast<size_t>(colourL.sizeE);
  eim_SegmLCByteImage yuvL;
  yuvL = colourL;
  yuvL.log2SizeRatio(1, eim_YUV_BLOCK_CENTRE);
  eim_ByteImage greyL;
  eim_SegmLCByteImage toYuvL;
  eim_RGBByteImage backL;
  switch (state.range(2)) {
    case 0:
      BenchAgainstMemcpy(state, colourL.dataE, bytesL, [&] {
        greyL = colourL;
        benchmark::DoNotOptimize(greyL.dataE);
      });
      break;
    case 1:
    case 2:
      BenchAgainstMemcpy(state, colourL.dataE, bytesL, [&] {
        toYuvL = colourL;
        if (state.range(2) == 2) toYuvL.log2SizeRatio(1, eim_YUV_BLOCK_CENTRE);
        benchmark::DoNotOptimize(toYuvL.yImage().dataE);
      });
      break;
    default:
      BenchAgainstMemcpy(state, colourL.dataE, bytesL, [&] {
        backL = yuvL;
        benchmark::DoNotOptimize(backL.dataE);
      });
      break;
  }
}
BENCHMARK(BM_ColourConversions)
    ->ArgsProduct({{640}, {480}, {0, 1, 2, 3}})
    ->ArgsProduct({{1280}, {720}, {0, 1, 2, 3}})
    ->ArgNames({"width", "height", "op"})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

void BM_ShortRescale(benchmark::State& state) {
  const eim_ShortImage frameL(BenchFrame(640, 480));
  eim_ShortImage smallL;
  BenchAgainstMemcpy(state, frameL.dataE, 2 * static_cast<size_t>(frameL.sizeE), [&] {
    smallL.rescale(frameL, 160, 120);
    benchmark::DoNotOptimize(smallL.dataE);
  });
}
BENCHMARK(BM_ShortRescale)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_PyramidEqualizeIntegral(benchmark::State& state) {
  const eim_ByteImage frameL = BenchFrame(static_cast<int32>(state.range(0)),
                                          static_cast<int32>(state.range(1)));
  eim_PyramidalImage pyramidL;
  pyramidL.depth(4);
  eim_ByteImage equalizedL;
  eim_IntImage integralL;
  const eim_HistEqualization equalizerL;
  const int64 opL = state.range(2);
  BenchAgainstMemcpy(state, frameL, [&] {
    if (opL == 0) {
      pyramidL = frameL;
      benchmark::DoNotOptimize(&pyramidL.image(3));
    } else if (opL == 1) {
      equalizerL.equalize(frameL, equalizedL);
      benchmark::DoNotOptimize(equalizedL.dataE);
    } else {
      eim_integralImage(frameL, integralL);
      benchmark::DoNotOptimize(integralL.dataE);
    }
  });
}
// op 0 the depth-4 pyramid, 1 equalisation, 2 the integral image.
BENCHMARK(BM_PyramidEqualizeIntegral)
    ->ArgsProduct({{640}, {480}, {0, 1, 2}})
    ->ArgsProduct({{1280}, {720}, {0, 1, 2}})
    ->ArgNames({"width", "height", "op"})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

void BM_FilterWarp(benchmark::State& state) {
  const int32 widthL = static_cast<int32>(state.range(0));
  const int32 heightL = widthL == 1280 ? 720 : 480;
  const eim_ByteImage frameL = BenchFrame(widthL, heightL);
  const int32 patchL = static_cast<int32>(state.range(1));
  const float angleL = static_cast<float>(state.range(2)) / 10.0f;
  const float scaleL = state.range(3) == 1 ? 1.0f : 0.25f;
  const float maxStepL = static_cast<float>(state.range(4));
  // The patch centred on the frame's centre, turned by -angle and scaled.
  const ets_Float2DMat matL(scaleL * std::cos(angleL), scaleL * std::sin(angleL),
                            -scaleL * std::sin(angleL), scaleL * std::cos(angleL));
  const float cxL = static_cast<float>(widthL) / 2, cyL = static_cast<float>(heightL) / 2;
  const ets_Float2DAlt altL(
      ets_Float2DVec(static_cast<float>(patchL) / 2 - (matL.a11E * cxL + matL.a12E * cyL),
                     static_cast<float>(patchL) / 2 - (matL.a21E * cxL + matL.a22E * cyL)),
      matL);
  eim_ByteImage outL;
  ert_TmplArr<uint8> bufferL;
  eim_filterWarp(outL, frameL, altL, patchL, patchL, bufferL, maxStepL, true);
  // The source bytes the patch covers.
  const size_t coveredL = static_cast<size_t>(static_cast<double>(patchL) * patchL /
                                              (static_cast<double>(scaleL) * scaleL));
  BenchAgainstMemcpy(state, frameL.dataE, std::min<size_t>(coveredL, frameL.sizeE), [&] {
    eim_filterWarp(outL, frameL, altL, patchL, patchL, bufferL, maxStepL, true);
    benchmark::DoNotOptimize(outL.dataE);
  });
  // The steady state: allocations and time of further warps of one size.
  constexpr int kWarps = 50;
  const int64_t allocationsL = benchAllocations.load();
  const double tookL = TimeOf([&] {
    for (int i = 0; i < kWarps; ++i) {
      eim_filterWarp(outL, frameL, altL, patchL, patchL, bufferL, maxStepL, true);
      benchmark::DoNotOptimize(outL.dataE);
    }
  });
  state.counters["allocs_per_warp"] =
      static_cast<double>(benchAllocations.load() - allocationsL) / kWarps;
  state.counters["ns_per_pixel"] = tookL * 1e9 / kWarps / (static_cast<double>(patchL) * patchL);
}
BENCHMARK(BM_FilterWarp)
    ->ArgsProduct({{640, 1280}, {64, 128}, {0, 3}, {1, 4}, {0, 2, 3}})
    ->ArgNames({"width", "patch", "angle_tenths", "shrink", "max_step"})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

void BM_ToneDown(benchmark::State& state) {
  const eim_ByteImage frameL = BenchFrame(640, 480);
  eim_ByteImage outL;
  eim_ToneDownBckSpp suppressorL;
  const bool rectL = state.range(0) == 1;
  BenchAgainstMemcpy(state, frameL, [&] {
    if (rectL) {
      suppressorL.suppress(frameL, ets_IntRect(200, 120, 440, 360), 40, outL);
    } else {
      suppressorL.suppress(frameL, 40, outL);
    }
    benchmark::DoNotOptimize(outL.dataE);
  });
}
BENCHMARK(BM_ToneDown)->Arg(0)->Arg(1)->ArgName("rect")->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_ScaledCopy(benchmark::State& state) {
  const eim_ByteImage frameL = BenchFrame(640, 480);
  egr_Bitmap sourceL;
  sourceL.setExternalData(const_cast<uint8*>(frameL.dataE), egr_BYTE_GRAY, 640, 480, 0);
  egr_Bitmap targetL;
  targetL.create(egr_BYTE_GRAY, 320, 240, 0);
  const bool interpolatedL = state.range(0) == 1;
  BenchAgainstMemcpy(state, targetL.dataE, static_cast<size_t>(targetL.sizeE), [&] {
    if (interpolatedL) {
      targetL.copyInterpolated(0, 0, 320, 240, sourceL, 0, 0, 640, 480);
    } else {
      targetL.copyStretched(0, 0, 320, 240, sourceL, 0, 0, 640, 480);
    }
    benchmark::DoNotOptimize(targetL.dataE);
  });
}
BENCHMARK(BM_ScaledCopy)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("interpolated")
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
