// Feature-space maps of the face-analysis library, beside plain baselines
// measured in the same run ("speed_ratio" is the baseline's time over
// ours):
// - vfs_LdpMap with 64 basis vectors of 1024 values, and vfs_Projector with
//   the same rows, against a plain double loop of the same products
//   (goal: at least 0.8);
// - vfs_LocalMapArr of 16 identity parts of 64 values against a memcpy of
//   the same floats (goal: at most 3 times the memcpy, speed_ratio at
//   least 0.33; it shows that no part is copied on its way in and that the
//   output is not allocated again);
// - vfs_KernelMap of 8 Gaussian centres, each with a projector of 4 rows of
//   64 values, against a plain loop of the same kernel values and products
//   (goal: at least 0.7).
#include <cmath>
#include <cstring>
#include <vector>

#include "bench/tarsel_bench_util.h"
#include "benchmark/benchmark.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/est_gaussiankernel.h"
#include "tarsel_legacy/modules/featurespace/vfs_identitymap.h"
#include "tarsel_legacy/modules/featurespace/vfs_kernelmap.h"
#include "tarsel_legacy/modules/featurespace/vfs_ldpmap.h"
#include "tarsel_legacy/modules/featurespace/vfs_localmaparr.h"
#include "tarsel_legacy/modules/featurespace/vfs_projector.h"
#include "tarsel_legacy/modules/toolkit/qsd_startup.h"

namespace {

ets_FloatVec FsValues(int32 countA, uint32_t seedA) {
  ets_FloatVec valuesL;
  valuesL.size(countA);
  for (int32 i = 0; i < countA; ++i) valuesL[i] = BenchValue(seedA) / 2000 - 0.5f;
  return valuesL;
}

// Σ (r · x) r over the rows, in double: the baseline of both projections.
void FsPlainProjection(const std::vector<ets_FloatVec>& rowsA, const ets_FloatVec& xA,
                       std::vector<double>& outA) {
  std::fill(outA.begin(), outA.end(), 0.0);
  for (const ets_FloatVec& rowL : rowsA) {
    double dotL = 0;
    for (int32 j = 0; j < rowL.sizeE; ++j) dotL += static_cast<double>(rowL.dataE[j]) * xA.dataE[j];
    for (int32 j = 0; j < rowL.sizeE; ++j) outA[j] += dotL * rowL.dataE[j];
  }
}

void BM_Projection(benchmark::State& state) {
  qsd_init();
  const bool ldp = state.range(0) != 0;
  constexpr int32 rowsL = 64, dimL = 1024;
  std::vector<ets_FloatVec> rows;
  for (int32 i = 0; i < rowsL; ++i) rows.push_back(FsValues(dimL, 11 + i));
  vfs_LdpMap ldpMap;
  vfs_Projector projector;
  projector.altE.size(rowsL);
  for (int32 i = 0; i < rowsL; ++i) {
    ldpMap.vecArrE.append().assign(rows[i]);
    projector.altE[i] = rows[i];
  }
  const ets_VectorMap& map = ldp ? static_cast<const ets_VectorMap&>(ldpMap) : projector;
  const ets_FloatVec x = FsValues(dimL, 5);
  ets_FloatVec out;
  std::vector<double> plain(dimL);
  constexpr int32 repeats = 20;
  double ours = 0, baseline = 0;
  for (auto _ : state) {
    const double took = TimeOf([&] {
      for (int32 r = 0; r < repeats; ++r) {
        map.map(x, out);
        benchmark::DoNotOptimize(out.dataE);
      }
    });
    ours += took;
    state.SetIterationTime(took);
    baseline += TimeOf([&] {
      for (int32 r = 0; r < repeats; ++r) {
        FsPlainProjection(rows, x, plain);
        benchmark::DoNotOptimize(plain.data());
      }
    });
  }
  Report(state, ours, baseline, static_cast<size_t>(repeats) * rowsL * dimL * 4);
}
BENCHMARK(BM_Projection)->Arg(0)->Arg(1)->ArgName("ldp")->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_LocalMapArr(benchmark::State& state) {
  qsd_init();
  constexpr int32 partsL = 16, partL = 64;
  vfs_LocalMapArr local;
  for (int32 i = 0; i < partsL; ++i) {
    local.sizeArrE.append(partL);
    local.mapArrE.append().assign(vfs_IdentityMap());
  }
  const ets_FloatVec x = FsValues(partsL * partL, 3);
  ets_FloatVec out;
  std::vector<float> copy(partsL * partL);
  constexpr int32 repeats = 2000;
  double ours = 0, baseline = 0;
  for (auto _ : state) {
    const double took = TimeOf([&] {
      for (int32 r = 0; r < repeats; ++r) {
        local.map(x, out);
        benchmark::DoNotOptimize(out.dataE);
      }
    });
    ours += took;
    state.SetIterationTime(took);
    baseline += TimeOf([&] {
      for (int32 r = 0; r < repeats; ++r) {
        std::memcpy(copy.data(), x.dataE, copy.size() * sizeof(float));
        benchmark::DoNotOptimize(copy.data());
      }
    });
  }
  Report(state, ours, baseline, static_cast<size_t>(repeats) * copy.size() * 4);
}
BENCHMARK(BM_LocalMapArr)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_KernelMap(benchmark::State& state) {
  qsd_init();
  constexpr int32 centresL = 8, dimL = 64, rowsL = 4;
  vfs_KernelMap mix;
  est_GaussianKernel kernel;
  kernel.sigma(4.0f);
  mix.kernelArrE.append().assign(kernel);
  mix.vecArrE.size(centresL);
  std::vector<std::vector<ets_FloatVec>> rows(centresL);
  for (int32 c = 0; c < centresL; ++c) {
    mix.vecArrE[c] = FsValues(dimL, 100 + c);
    vfs_Projector projector;
    projector.altE.size(rowsL);
    for (int32 i = 0; i < rowsL; ++i) {
      rows[c].push_back(FsValues(dimL, 200 + c * rowsL + i));
      projector.altE[i] = rows[c][i];
    }
    mix.mapArrE.append().assign(projector);
  }
  const ets_FloatVec x = FsValues(dimL, 7);
  ets_FloatVec out;
  std::vector<double> part(dimL), sum(dimL);
  constexpr int32 repeats = 2000;
  double ours = 0, baseline = 0;
  for (auto _ : state) {
    const double took = TimeOf([&] {
      for (int32 r = 0; r < repeats; ++r) {
        mix.map(x, out);
        benchmark::DoNotOptimize(out.dataE);
      }
    });
    ours += took;
    state.SetIterationTime(took);
    baseline += TimeOf([&] {
      for (int32 r = 0; r < repeats; ++r) {
        std::fill(sum.begin(), sum.end(), 0.0);
        double total = 0;
        double weights[centresL];
        for (int32 c = 0; c < centresL; ++c) {
          double d = 0;
          for (int32 j = 0; j < dimL; ++j) {
            const double e = x.dataE[j] - mix.vecArrE[c].dataE[j];
            d += e * e;
          }
          weights[c] = std::exp(-d / 16.0);
          total += weights[c];
        }
        for (int32 c = 0; c < centresL; ++c) {
          FsPlainProjection(rows[c], x, part);
          for (int32 j = 0; j < dimL; ++j) sum[j] += weights[c] / total * part[j];
        }
        benchmark::DoNotOptimize(sum.data());
      }
    });
  }
  Report(state, ours, baseline, static_cast<size_t>(repeats) * centresL * rowsL * dimL * 4);
}
BENCHMARK(BM_KernelMap)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
