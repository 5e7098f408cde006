// The bit-image face codes, each beside a baseline measured in the same run
// ("speed_ratio" is the baseline's time over ours):
// - binarisation of a 256 × 256 face image with box radius 4, beside the
//   plain loop that sums the (2a+1)² box of every pixel (goal: at least 5);
// - the rigid block relator on two 256 × 256 bit images (6 × 6 blocks),
//   beside the plain per-pixel Hamming search over the same shifts (goal:
//   at least 30);
// - the landmark-grid relator with 32-pixel patches (4 × 3 points, search
//   48), beside the same plain search over its starts (goal: at least 10).
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "bench/tarsel_bench_util.h"
#include "benchmark/benchmark.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/modules/detector/vde_pose.h"
#include "tarsel_legacy/modules/facecode/vfh_bitimgcue.h"
#include "tarsel_legacy/modules/facecode/vfh_bitimgrelator.h"
#include "tarsel_legacy/modules/facecode/vfh_bitimgrigid32relator.h"
#include "tarsel_legacy/modules/toolkit/qsd_startup.h"

namespace {

// The side is a multiple of 32, so each row is 8 full words with no padding bits. It also bounds
// the rigid search: the last block starts at 192, its farthest candidate at 224, and that 32-pixel
// window ends exactly at 256. A smaller side would make the plain search read past the pixels.
constexpr int32 kBitImgBenchSide = 256;

// A grey image of smooth blobs over noise.
eim_ByteImage BitImgBenchImage(uint32_t seedA) {
  eim_ByteImage imageL;
  imageL.size(kBitImgBenchSide, kBitImgBenchSide);
  for (int32 y = 0; y < kBitImgBenchSide; ++y) {
    for (int32 x = 0; x < kBitImgBenchSide; ++x) {
      const float blobL = 60.0f * std::sin(0.07f * x + 0.3f * static_cast<float>(seedA % 7)) *
                          std::cos(0.05f * y);
      imageL.row(y)[x] = static_cast<uint8>(128.0f + blobL + BenchValue(seedA) / 100.0f);
    }
  }
  return imageL;
}

// The plain binarisation: every pixel's box summed anew.
void BitImgBenchPlainBinarize(const eim_ByteImage& imageA, int32 radiusA, std::vector<uint32>& wordsA) {
  const int32 widthL = imageA.width();
  const int32 heightL = imageA.height();
  const int32 wprL = (widthL + 31) / 32;
  wordsA.assign(static_cast<size_t>(wprL) * heightL, 0u);
  // The full box area is used at the borders too, where pixels outside the image add nothing to
  // the sum, so they count as zeros. Radius 4 gives 81.
  const int64 areaL = static_cast<int64>(2 * radiusA + 1) * (2 * radiusA + 1);
  for (int32 y = 0; y < heightL; ++y) {
    for (int32 x = 0; x < widthL; ++x) {
      int64 sumL = 0;
      for (int32 v = y - radiusA; v <= y + radiusA; ++v) {
        if (v < 0 || v >= heightL) continue;
        const uint8* rowL = imageA.row(v);
        for (int32 u = x - radiusA; u <= x + radiusA; ++u) {
          if (u >= 0 && u < widthL) sumL += rowL[u];
        }
      }
      // Multiplying the pixel by the area avoids a rounded mean; the bit is set where the pixel is
      // strictly above it. On a flat image of 100, an inner pixel compares 8100 < 8100 and stays
      // 0, while a corner has 25 of the 81 pixels and 2500 < 8100 sets it.
      if (sumL < imageA.row(y)[x] * areaL) {
        // The lowest bit is the leftmost pixel: x = 37 goes to bit 5 of word 1.
        wordsA[static_cast<size_t>(y) * wprL + (x >> 5)] |= uint32_t{1} << (x & 31);
      }
    }
  }
}

void BM_BitImgBinarize(benchmark::State& state) {
  qsd_init();
  const eim_ByteImage imageL = BitImgBenchImage(5);
  vfh_BitImgCue cueL;
  std::vector<uint32> plainL;
  // Both give the same words.
  cueL.binarize(imageL, 4);
  BitImgBenchPlainBinarize(imageL, 4, plainL);
  // The comparison runs before any timing and reads the cue's words as one contiguous block in the
  // plain version's layout, so a ratio is reported only for equal results.
  if (std::memcmp(plainL.data(), cueL.imageE.dataE, plainL.size() * sizeof(uint32)) != 0) {
    state.SkipWithError("binarisations differ");
    return;
  }
  constexpr int32 repeats = 20;
  double ours = 0, baseline = 0;
  for (auto _ : state) {
    const double took = TimeOf([&] {
      for (int32 r = 0; r < repeats; ++r) {
        cueL.binarize(imageL, 4);
        benchmark::DoNotOptimize(cueL.imageE.dataE);
      }
    });
    ours += took;
    state.SetIterationTime(took);
    baseline += TimeOf([&] {
      for (int32 r = 0; r < repeats; ++r) {
        BitImgBenchPlainBinarize(imageL, 4, plainL);
        benchmark::DoNotOptimize(plainL.data());
        benchmark::ClobberMemory();
      }
    });
  }
  Report(state, ours, baseline, static_cast<size_t>(repeats) * kBitImgBenchSide * kBitImgBenchSide);
}
// Only the library's share counts as iteration time. The fixed count keeps the framework from
// adding iterations until that short share fills its minimum time, as each one also runs the slow
// plain loop.
BENCHMARK(BM_BitImgBinarize)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The bits of a cue as one byte per pixel (0 or 1), row by row.
std::vector<uint8_t> BitImgBenchPixels(const vfh_BitImgCue& cueA) {
  // The width is rounded up to whole words, so it can exceed the image's. Callers must use this
  // same width as the row stride.
  const int32 widthL = 32 * cueA.wordsPerRow();
  std::vector<uint8_t> pixelsL(static_cast<size_t>(widthL) * cueA.height());
  for (int32 y = 0; y < cueA.height(); ++y) {
    for (int32 x = 0; x < widthL; ++x) {
      pixelsL[static_cast<size_t>(y) * widthL + x] = static_cast<uint8_t>((cueA.row(y)[x >> 5] >> (x & 31)) & 1u);
    }
  }
  return pixelsL;
}

// The plain search: the first smallest per-pixel error of the 32 × 32
// window of |aA| at (ax, ay) over the starts (bx + i, by + j) of |bA|,
// |outerA| × |innerA| of them; the start's offsets.
std::pair<int32, int32> BitImgBenchPlainSearch(const std::vector<uint8_t>& aA, const std::vector<uint8_t>& bA,
                                               int32 widthA, int32 axA, int32 ayA, int32 bxA, int32 byA,
                                               int32 outerA, int32 innerA, bool xOuterA) {
  // Larger than any possible error, which is at most 32 · 32 = 1024, so the first start is always
  // taken.
  int32 bestErrL = 1 << 30;
  std::pair<int32, int32> bestL{0, 0};
  for (int32 o = 0; o < outerA; ++o) {
    for (int32 n = 0; n < innerA; ++n) {
      // The outer axis decides ties, since the earliest start wins. If (0, 1) and (1, 0) tie for
      // best, x outer returns (0, 1) and y outer returns (1, 0), so the flag must match the
      // relator's own scan order.
      const int32 sxL = bxA + (xOuterA ? o : n);
      const int32 syL = byA + (xOuterA ? n : o);
      int32 errL = 0;
      for (int32 v = 0; v < 32; ++v) {
        // Nothing is clipped here: the caller must keep the window and every start inside the
        // images, which share one width.
        const uint8_t* refL = aA.data() + static_cast<size_t>(ayA + v) * widthA + axA;
        const uint8_t* candL = bA.data() + static_cast<size_t>(syL + v) * widthA + sxL;
        for (int32 u = 0; u < 32; ++u) errL += refL[u] != candL[u];
      }
      // Strictly less, so a later start with an equal error does not replace the first.
      if (errL < bestErrL) {
        bestErrL = errL;
        bestL = {sxL - bxA, syL - byA};
      }
    }
  }
  return bestL;
}

void BM_BitImgRigid32(benchmark::State& state) {
  qsd_init();
  vfh_BitImgCue cue1L;
  cue1L.binarize(BitImgBenchImage(5), 3);
  vfh_BitImgCue cue2L;
  cue2L.binarize(BitImgBenchImage(6), 3);
  vfh_BitImgRigid32Relator relatorL;
  relatorL.xbE = 1;
  relatorL.ybE = 1;
  relatorL.colsE = 6;
  relatorL.rowsE = 6;
  relatorL.maxDevE = 1;
  const std::vector<uint8_t> pixels1L = BitImgBenchPixels(cue1L);
  const std::vector<uint8_t> pixels2L = BitImgBenchPixels(cue2L);
  const int32 widthL = 32 * cue1L.wordsPerRow();
  double ours = 0, baseline = 0;
  for (auto _ : state) {
    // This call also fills the displacements that are checked below, so it must come before the
    // plain search.
    const double took = TimeOf([&] { benchmark::DoNotOptimize(relatorL.sim(cue1L, cue2L)); });
    ours += took;
    state.SetIterationTime(took);
    int32 sameL = 0;
    baseline += TimeOf([&] {
      for (int32 r = 0; r < 6; ++r) {
        for (int32 c = 0; c < 6; ++c) {
          const int32 xL = 32 * (1 + c);
          const int32 yL = 32 * (1 + r);
          // The 65 starts per axis cover shifts −32 … 32 inclusive. The block at 32 tries starts 0
          // … 64, and a best offset of 40 means a shift of 8, hence the − 32 in the comparison.
          const auto bestL = BitImgBenchPlainSearch(pixels1L, pixels2L, widthL, xL, yL, xL - 32, yL - 32, 65, 65, true);
          const ets_Int2DVec& oursL = relatorL.displacements()[r * 6 + c];
          sameL += bestL.first - 32 == oursL.xE && bestL.second - 32 == oursL.yE;
        }
      }
      benchmark::DoNotOptimize(sameL);
    });
    if (sameL != 36) state.SkipWithError("displacements differ from the plain search");
  }
  // A 32 × 32 window is 32 words, or 128 bytes, for each of the 65 · 65 starts of 36 blocks.
  Report(state, ours, baseline, static_cast<size_t>(36) * 65 * 65 * 128);
}
BENCHMARK(BM_BitImgRigid32)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BitImgGrid32(benchmark::State& state) {
  qsd_init();
  vfh_BitImgCue cue1L;
  cue1L.binarize(BitImgBenchImage(5), 3);
  vfh_BitImgCue cue2L;
  cue2L.binarize(BitImgBenchImage(6), 3);
  egp_SpatialGraph gridL;
  vde_appendNode(gridL, 0, ets_Float3DVec(90.5f, 60.5f, 0.0f));
  vde_appendNode(gridL, 1, ets_Float3DVec(150.5f, 60.5f, 0.0f));
  for (int32 i = 0; i < 12; ++i) {
    // Four columns 30 pixels apart and three rows 40 apart: i = 7 lands at (170.5, 120.5).
    vde_appendNode(gridL, 100 + i, ets_Float3DVec(80.5f + 30.0f * (i % 4), 80.5f + 40.0f * (i / 4), 0.0f));
    // The node just appended is the last one, so bit 12 marks the twelve grid points and not nodes
    // 0 and 1.
    gridL.node(gridL.size() - 1)->groupsE = ebs_Flags32(1u << 12);
  }
  cue1L.refGraphE.assign(gridL);
  vfh_BitImgRelator relatorL;
  relatorL.searchWidthE = 48;
  relatorL.maxDevE = 1;
  relatorL.colsE = 4;
  relatorL.refGraphE.assign(gridL);
  const std::vector<uint8_t> pixels1L = BitImgBenchPixels(cue1L);
  const std::vector<uint8_t> pixels2L = BitImgBenchPixels(cue2L);
  const int32 widthL = 32 * cue1L.wordsPerRow();
  constexpr int32 repeats = 10;
  double ours = 0, baseline = 0;
  for (auto _ : state) {
    const double took = TimeOf([&] {
      // Every repeat has the same inputs; the positions and displacements read below are those
      // left by the last call.
      for (int32 r = 0; r < repeats; ++r) benchmark::DoNotOptimize(relatorL.sim(cue1L, cue2L));
    });
    ours += took;
    state.SetIterationTime(took);
    int32 sameL = 0;
    baseline += TimeOf([&] {
      for (int32 r = 0; r < repeats; ++r) {
        for (int32 i = 0; i < 12; ++i) {
          const ets_Int2DVec& placeL = relatorL.gridPositions()[i];
          // The position is the patch's centre, and 16 less is the corner of its 32-pixel window.
          const int32 pxL = placeL.xE - 16;
          const int32 pyL = placeL.yE - 16;
          const auto bestL =
              BitImgBenchPlainSearch(pixels1L, pixels2L, widthL, pxL, pyL, pxL - 24, pyL - 24, 48, 48, false);
          const ets_Int2DVec& oursL = relatorL.displacements()[i];
          sameL += bestL.first - 24 == oursL.xE && bestL.second - 24 == oursL.yE;
        }
      }
      benchmark::DoNotOptimize(sameL);
    });
    // The matches add up over the repeats, so full agreement is 120, not 12.
    if (sameL != 12 * repeats) state.SkipWithError("displacements differ from the plain search");
  }
  Report(state, ours, baseline, static_cast<size_t>(repeats) * 12 * 48 * 48 * 128);
}
BENCHMARK(BM_BitImgGrid32)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
