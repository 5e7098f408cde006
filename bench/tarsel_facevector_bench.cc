// The feature-vector code's kernels, each beside a plain loop of the same
// arithmetic measured in the same run ("speed_ratio" is the plain loop's
// time over ours): the fixed-point Fourier magnitudes of a 32 x 32 patch
// (vop_Fourier32ImgVecMap, band 0 to π) against a plain double loop that
// windows the patch the same way and sums the DFT of each coefficient of
// the band over the 32 x 32 pixels (goal: at least 20 times faster;
// "rowcol_ratio" against the band taken from a row-column DFT by direct
// sums, O(N³), as a second anchor); one Gabor response (vfv_Gabor::response, sigma 2.5,
// precision 30) against a double loop over the same circular window with
// exp, cos and sin per pixel (goal: at least 2 times faster); the cubic
// monomials of 40 values (vop_CubVecMap) against a plain triple loop
// (goal: at least 0.8).
#include <cmath>
#include <complex>
#include <vector>

#include "bench/tarsel_bench_util.h"
#include "benchmark/benchmark.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatvec.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/modules/facevector/vfv_gabor.h"
#include "tarsel_legacy/modules/toolkit/qsd_startup.h"
#include "tarsel_legacy/modules/vectorop/vop_cubvecmap.h"
#include "tarsel_legacy/modules/vectorop/vop_fourier32imgvecmap.h"

namespace {

// The patch of the 32 x 32 map in its units (grey times 256, less 128 x
// 256): faded to the mean outside the window of radius 12.
void FaceVectorBenchWindow(const eim_ByteImage& imageA, std::vector<double>& patchA) {
  double meanL = 0.0;
  for (int32 k = 0; k < 1024; ++k) meanL += imageA.dataE[k];
  meanL /= 1024.0;
  patchA.resize(1024);
  for (int32 i = 0; i < 32; ++i) {
    for (int32 j = 0; j < 32; ++j) {
      const double rL = std::sqrt(static_cast<double>((16 - i) * (16 - i) + (16 - j) * (16 - j)));
      const double wL = 1.0 / (1.0 + std::exp((rL - 12.0) * 0.5));
      patchA[i * 32 + j] = 256.0 * (meanL * (1.0 - wL) + wL * imageA.dataE[i * 32 + j] - 128.0);
    }
  }
}

// The band's points (kx, ky, 16·(vx² + vy²)) in the map's order.
template <class Point>
void FaceVectorBenchBand(Point pointA) {
  for (int32 vy = 16; vy >= 1; --vy) {
    for (int32 c = 0; c < 32; ++c) {
      const int32 vx = 16 - c;
      const int32 gL = 16 * (vx * vx + vy * vy);
      if (gL >= 4096) continue;
      pointA(c < 16 ? c : 32 - c, (c < 16 ? 16 - vy : 16 + vy) & 31, gL);
    }
  }
}

// Each coefficient of the band by its DFT sum over all pixels.
void FaceVectorBenchDirect(const eim_ByteImage& imageA, std::vector<double>& patchA,
                           const std::vector<std::complex<double>>& rootsA, std::vector<float>& outA) {
  FaceVectorBenchWindow(imageA, patchA);
  outA.clear();
  FaceVectorBenchBand([&](int32 kxA, int32 kyA, int32 gA) {
    std::complex<double> sumL;
    for (int32 y = 0; y < 32; ++y) {
      for (int32 x = 0; x < 32; ++x) sumL += patchA[y * 32 + x] * rootsA[(kxA * x + kyA * y) & 31];
    }
    outA.push_back(static_cast<float>(std::abs(sumL) / 1024.0 * std::sqrt(gA)));
  });
}

// The band from a row-column DFT by direct sums.
void FaceVectorBenchDft(const eim_ByteImage& imageA, std::vector<double>& patchL,
                        std::vector<std::complex<double>>& workA,
                        std::vector<std::complex<double>>& spectrumA,
                        const std::vector<std::complex<double>>& rootsA, std::vector<float>& outA) {
  FaceVectorBenchWindow(imageA, patchL);
  for (int32 r = 0; r < 32; ++r) {
    for (int32 k = 0; k < 32; ++k) {
      std::complex<double> sumL;
      for (int32 n = 0; n < 32; ++n) sumL += patchL[r * 32 + n] * rootsA[(n * k) & 31];
      workA[r * 32 + k] = sumL;
    }
  }
  for (int32 c = 0; c < 32; ++c) {
    for (int32 k = 0; k < 32; ++k) {
      std::complex<double> sumL;
      for (int32 n = 0; n < 32; ++n) sumL += workA[n * 32 + c] * rootsA[(n * k) & 31];
      spectrumA[k * 32 + c] = sumL / 1024.0;
    }
  }
  outA.clear();
  FaceVectorBenchBand([&](int32 kxA, int32 kyA, int32 gA) {
    outA.push_back(static_cast<float>(std::abs(spectrumA[kyA * 32 + kxA]) * std::sqrt(gA)));
  });
}

void BM_Fourier32(benchmark::State& state) {
  qsd_init();
  const eim_ByteImage imageL = BenchCheckerFrame(32, 32, 31);
  vop_Fourier32ImgVecMap mapL;
  mapL.fMaxE = 3.1415927f;
  mapL.normalizeE = false;
  ets_FloatVec vecL;
  mapL.map(imageL, vecL);
  std::vector<std::complex<double>> rootsL(32), workL(1024), spectrumL(1024);
  for (int32 k = 0; k < 32; ++k) rootsL[k] = std::polar(1.0, -2.0 * M_PI * k / 32.0);
  std::vector<float> plainL, rowColL;
  std::vector<double> patchL;
  const int32 repeats = 20;
  double ours = 0, baseline = 0, rowCol = 0;
  for (auto _ : state) {
    const double took = TimeOf([&] {
      for (int32 r = 0; r < repeats; ++r) {
        mapL.map(imageL, vecL);
        benchmark::DoNotOptimize(vecL.dataE);
      }
    });
    ours += took;
    state.SetIterationTime(took);
    baseline += TimeOf([&] {
      for (int32 r = 0; r < repeats; ++r) {
        FaceVectorBenchDirect(imageL, patchL, rootsL, plainL);
        benchmark::DoNotOptimize(plainL.data());
        benchmark::ClobberMemory();
      }
    });
    rowCol += TimeOf([&] {
      for (int32 r = 0; r < repeats; ++r) {
        FaceVectorBenchDft(imageL, patchL, workL, spectrumL, rootsL, rowColL);
        benchmark::DoNotOptimize(rowColL.data());
        benchmark::ClobberMemory();
      }
    });
  }
  Report(state, ours, baseline, 1024 * repeats);
  state.counters["rowcol_ratio"] = ours > 0 ? rowCol / ours : 0;
  // How far the fixed-point magnitudes lie from the double ones.
  double diffL = 0, normL = 0;
  for (size_t i = 0; i < plainL.size() && i < static_cast<size_t>(vecL.sizeE); ++i) {
    diffL += std::pow(vecL.dataE[i] - plainL[i], 2.0);
    normL += std::pow(plainL[i], 2.0);
  }
  state.counters["relative_diff"] = normL > 0 ? std::sqrt(diffL / normL) : 0;
}
BENCHMARK(BM_Fourier32)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The response as a double loop over the circular window: exp, cos and sin
// per pixel, the window mean removed.
void FaceVectorBenchResponse(const eim_ByteImage& imageA, double pxA, double pyA, double kxA,
                             double kyA, double sigmaA, double lnPA, double outA[2]) {
  const double gL = (kxA * kxA + kyA * kyA) / (sigmaA * sigmaA);
  const double rL = std::sqrt(2.0 * lnPA / gL);
  const int32 x0L = std::max(0, static_cast<int32>(std::nearbyint(pxA - rL)));
  const int32 y0L = std::max(0, static_cast<int32>(std::nearbyint(pyA - rL)));
  const int32 x1L = std::min(imageA.width(), static_cast<int32>(std::nearbyint(pxA + rL)));
  const int32 y1L = std::min(imageA.height(), static_cast<int32>(std::nearbyint(pyA + rL)));
  double sumVL = 0, sumReL = 0, sumImL = 0, envReL = 0, envImL = 0;
  int32 countL = 0;
  for (int32 y = y0L; y < y1L; ++y) {
    for (int32 x = x0L; x < x1L; ++x) {
      const double dxL = x + 0.5 - pxA, dyL = y + 0.5 - pyA;
      const double d2L = dxL * dxL + dyL * dyL;
      if (d2L >= rL * rL) continue;
      const double envelopeL = std::exp(-gL * d2L / 2.0);
      const double phaseL = kxA * dxL + kyA * dyL;
      const double cosL = envelopeL * std::cos(phaseL), sinL = -envelopeL * std::sin(phaseL);
      const double vL = imageA.row(y)[x];
      sumReL += vL * cosL;
      sumImL += vL * sinL;
      envReL += cosL;
      envImL += sinL;
      sumVL += vL;
      ++countL;
    }
  }
  const double meanL = countL > 0 ? sumVL / countL : 0;
  outA[0] = (sumReL - meanL * envReL) * gL;
  outA[1] = (sumImL - meanL * envImL) * gL;
}

void BM_GaborResponse(benchmark::State& state) {
  qsd_init();
  const eim_ByteImage imageL = BenchCheckerFrame(96, 96, 5);
  vfv_Gabor gaborL;
  gaborL.initTables();
  const ets_Float2DVec posL(47.3f, 45.8f);
  const ets_Float2DVec kL(0.62f, -0.31f);
  const float lnPL = std::log(30.0f);
  float outL[2];
  double plainL[2];
  const int32 repeats = 200;
  double ours = 0, baseline = 0;
  for (auto _ : state) {
    const double took = TimeOf([&] {
      for (int32 r = 0; r < repeats; ++r) {
        gaborL.response(outL, imageL, posL, kL, 2.5f, lnPL);
        benchmark::DoNotOptimize(outL);
      }
    });
    ours += took;
    state.SetIterationTime(took);
    baseline += TimeOf([&] {
      for (int32 r = 0; r < repeats; ++r) {
        FaceVectorBenchResponse(imageL, posL.xE, posL.yE, kL.xE, kL.yE, 2.5, lnPL, plainL);
        benchmark::DoNotOptimize(plainL);
        benchmark::ClobberMemory();
      }
    });
  }
  Report(state, ours, baseline, repeats);
  state.counters["relative_diff"] =
      std::hypot(outL[0] - plainL[0], outL[1] - plainL[1]) / std::hypot(plainL[0], plainL[1]);
}
BENCHMARK(BM_GaborResponse)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_CubVecMap(benchmark::State& state) {
  qsd_init();
  ets_FloatVec inL;
  inL.size(40);
  uint32_t seedL = 9;
  for (int32 i = 0; i < 40; ++i) inL.dataE[i] = BenchValue(seedL) / 1000.0f;
  const vop_CubVecMap mapL;
  ets_FloatVec outL;
  std::vector<float> plainL;
  const int32 repeats = 100;
  double ours = 0, baseline = 0;
  for (auto _ : state) {
    const double took = TimeOf([&] {
      for (int32 r = 0; r < repeats; ++r) {
        mapL.map(inL, outL);
        benchmark::DoNotOptimize(outL.dataE);
      }
    });
    ours += took;
    state.SetIterationTime(took);
    baseline += TimeOf([&] {
      for (int32 r = 0; r < repeats; ++r) {
        plainL.assign(1, 1.0f);
        const float* xL = inL.dataE;
        for (int32 i = 0; i < 40; ++i) {
          plainL.push_back(xL[i]);
          for (int32 j = i; j < 40; ++j) {
            const double pairL = static_cast<double>(xL[i]) * xL[j];
            plainL.push_back(static_cast<float>(pairL));
            for (int32 k = j; k < 40; ++k) plainL.push_back(static_cast<float>(pairL * xL[k]));
          }
        }
        benchmark::DoNotOptimize(plainL.data());
        benchmark::ClobberMemory();
      }
    });
  }
  Report(state, ours, baseline, static_cast<size_t>(outL.sizeE) * sizeof(float) * repeats);
  state.counters["values"] = outL.sizeE;
}
BENCHMARK(BM_CubVecMap)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
