// The face codes of the face-analysis library, each beside a plain version
// of the same formula measured in the same run ("speed_ratio" is the plain
// version's time over ours):
// - the bit-vector array relator on two exported codes of 68 landmarks of
//   256 bits, beside a per-bit loop over the same words (goal: at least 20
//   times faster);
// - the face-code converter per landmark (16-pixel patches, the whole
//   module with its geometric normalisation), beside a plain loop of the
//   per-landmark steps (patch, soft circular mask, variance normalisation, a
//   direct 2D DFT, the radially weighted band, unit length); a figure only.
#include <cmath>
#include <vector>

#include "bench/tarsel_bench_util.h"
#include "benchmark/benchmark.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_sigmoid.h"
#include "tarsel_legacy/modules/facecode/vfh_bitcue.h"
#include "tarsel_legacy/modules/facecode/vfh_bitvecarrcue.h"
#include "tarsel_legacy/modules/facecode/vfh_bitvecarrcuerelator.h"
#include "tarsel_legacy/modules/facecode/vfh_converter.h"
#include "tarsel_legacy/modules/facefinder/vfr_creatortestsupport.h"
#include "tarsel_legacy/modules/toolkit/qsd_startup.h"

namespace {

constexpr int32 kFaceCodeLandmarks = 68;
constexpr int32 kFaceCodeBits = 256;

// An exported code of random bits, equal weights.
std::vector<uint32> FaceCodeExport(uint32_t seedA) {
  vfh_BitVecArrCue cueL;
  cueL.sizeE = kFaceCodeLandmarks;
  cueL.subSizeE = kFaceCodeBits;
  cueL.blockSizeE = kFaceCodeBits / 32;
  cueL.fermiCenterE = 0.5f;
  cueL.fermiFactorE = 4.0f;
  cueL.wgtArrE.size(kFaceCodeLandmarks);
  cueL.wgtArrE.fill(1.0f / kFaceCodeLandmarks);
  cueL.dataE.size(kFaceCodeLandmarks * cueL.blockSizeE);
  for (int32 i = 0; i < cueL.dataE.sizeE; ++i) {
    seedA = seedA * 1664525u + 1013904223u;
    cueL.dataE.dataE[i] = static_cast<int32>(seedA);
  }
  std::vector<uint32> wordsL(static_cast<size_t>(cueL.exportArrSize()));
  cueL.exportArr(wordsL.data(), static_cast<int32>(wordsL.size()));
  return wordsL;
}

// The relator's formula bit by bit.
float FaceCodePlainSim(const std::vector<uint32>& aA, const std::vector<uint32>& bA) {
  const int32 countL = static_cast<int32>(aA[3]);
  const int32 subL = static_cast<int32>(aA[4]);
  const int32 blockL = static_cast<int32>(aA[5]);
  const uint32* dataAL = aA.data() + 8 + countL;
  const uint32* dataBL = bA.data() + 8 + countL;
  double sumL = 0;
  for (int32 k = 0; k < countL; ++k) {
    int32 equalL = 0;
    for (int32 j = 0; j < subL; ++j) {
      const uint32 bitAL = dataAL[k * blockL + j / 32] >> (j % 32) & 1u;
      const uint32 bitBL = dataBL[k * blockL + j / 32] >> (j % 32) & 1u;
      if (bitAL == bitBL) ++equalL;
    }
    sumL += static_cast<double>(equalL) / subL * static_cast<int32>(aA[8 + k]);
  }
  return evc_sigmoid((static_cast<float>(sumL / 1073741824.0) - aA[6] / 65536.0f) * (aA[7] / 65536.0f));
}

void BM_BitVecArrRelator(benchmark::State& state) {
  qsd_init();
  const std::vector<uint32> aL = FaceCodeExport(5);
  const std::vector<uint32> bL = FaceCodeExport(77);
  const vfh_BitVecArrCueRelator relatorL;
  const int32 sizeL = static_cast<int32>(aL.size());
  constexpr int32 repeats = 2000;
  double ours = 0, baseline = 0;
  float simL = 0, plainL = 0;
  for (auto _ : state) {
    const double took = TimeOf([&] {
      for (int32 r = 0; r < repeats; ++r) {
        simL = relatorL.sim(aL.data(), sizeL, bL.data(), sizeL);
        benchmark::DoNotOptimize(simL);
      }
    });
    ours += took;
    state.SetIterationTime(took);
    baseline += TimeOf([&] {
      for (int32 r = 0; r < repeats; ++r) {
        plainL = FaceCodePlainSim(aL, bL);
        benchmark::DoNotOptimize(plainL);
        benchmark::ClobberMemory();
      }
    });
  }
  Report(state, ours, baseline, static_cast<size_t>(sizeL) * 8 * repeats);
  state.counters["same_score"] = std::fabs(simL - plainL) < 1e-5f ? 1 : 0;
}
BENCHMARK(BM_BitVecArrRelator)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The per-landmark steps written plainly: the patch about (x, y), the soft
// circular mask, the variance normalisation, a direct DFT (magnitudes / N²),
// the band d · |F| over the upper rows, unit length.
void FaceCodePlainLandmark(const eim_ByteImage& imageA, int32 xA, int32 yA, int32 sideA, std::vector<float>& outA) {
  const int32 halfL = sideA / 2;
  std::vector<double> patchL(static_cast<size_t>(sideA * sideA));
  double meanL = 0;
  for (int32 y = 0; y < sideA; ++y) {
    for (int32 x = 0; x < sideA; ++x) {
      patchL[y * sideA + x] = imageA.row(yA - halfL + y)[xA - halfL + x];
      meanL += patchL[y * sideA + x];
    }
  }
  meanL /= sideA * sideA;
  const double r0L = halfL - halfL / 4;
  for (int32 y = 0; y < sideA; ++y) {
    for (int32 x = 0; x < sideA; ++x) {
      const double hL = 1.0 / (1.0 + std::exp(8.0 / halfL * (std::hypot(x - halfL, y - halfL) - r0L)));
      patchL[y * sideA + x] = meanL * (1.0 - hL) + hL * patchL[y * sideA + x];
    }
  }
  double sumL = 0, squaresL = 0;
  for (double v : patchL) sumL += v;
  const double averageL = sumL / patchL.size();
  for (double& v : patchL) {
    v -= averageL;
    squaresL += v * v;
  }
  const double scaleL = squaresL > 0 ? 1.0 / std::sqrt(squaresL / patchL.size()) : 0.0;
  for (double& v : patchL) v *= scaleL;
  outA.clear();
  double normL = 0;
  for (int32 j = 0; j < halfL; ++j) {
    for (int32 c = 0; c < sideA; ++c) {
      double reL = 0, imL = 0;
      for (int32 y = 0; y < sideA; ++y) {
        for (int32 x = 0; x < sideA; ++x) {
          const double angleL = -2.0 * M_PI * (static_cast<double>(c * x) + static_cast<double>(j * y)) / sideA;
          reL += patchL[y * sideA + x] * std::cos(angleL);
          imL += patchL[y * sideA + x] * std::sin(angleL);
        }
      }
      const double dL = std::hypot(halfL - c, halfL - j);
      const double vL = dL * std::hypot(reL, imL) / (sideA * sideA);
      outA.push_back(static_cast<float>(vL));
      normL += vL * vL;
    }
  }
  normL = std::sqrt(normL);
  if (normL > 0) {
    for (float& v : outA) v = static_cast<float>(v / normL);
  }
}

void BM_ConverterPerLandmark(benchmark::State& state) {
  qsd_init();
  const egp_SpatialGraph graphL = vfrTestFaceGraph(64.0f, 60.0f, 10.0f);
  const eim_ByteImage imageL = vfrTestFaceImage(128, graphL);
  vfh_Converter converterL;
  converterL.refGraphE.assign(graphL);
  converterL.eyeDistanceE = 20.0f;
  converterL.patchWidthE = 16;
  converterL.patchBitE = -1;
  converterL.warpImageE = false;
  converterL.cueBitsE = 32;
  const int32 landmarksL = graphL.size();
  constexpr int32 repeats = 20;
  double ours = 0, baseline = 0;
  std::vector<float> plainL;
  for (auto _ : state) {
    epi_CommonDCR dcrL = vfrTestCarrier(imageL, graphL);
    const double took = TimeOf([&] {
      for (int32 r = 0; r < repeats; ++r) {
        epi_runModule(converterL, dcrL);
        benchmark::DoNotOptimize(&dcrL);
      }
    });
    ours += took;
    state.SetIterationTime(took);
    baseline += TimeOf([&] {
      for (int32 r = 0; r < repeats; ++r) {
        for (int32 i = 0; i < landmarksL; ++i) {
          const ets_Float3DVec& pL = graphL.position(i);
          FaceCodePlainLandmark(imageL, static_cast<int32>(std::lround(pL.xE)), static_cast<int32>(std::lround(pL.yE)),
                                16, plainL);
          benchmark::DoNotOptimize(plainL.data());
        }
        benchmark::ClobberMemory();
      }
    });
  }
  Report(state, ours, baseline, static_cast<size_t>(landmarksL) * 16 * 16 * repeats);
  state.counters["us_per_landmark"] =
      state.iterations() > 0 ? ours / state.iterations() / repeats / landmarksL * 1e6 : 0;
}
BENCHMARK(BM_ConverterPerLandmark)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
