// Clusters and graphs of the face-analysis library, beside plain baselines
// measured in the same run ("speed_ratio" is the baseline's time over
// ours):
// - ege_RBFMap2D::init for n = 20 to 200 centres against plain
//   Gauss-Jordan solves of the same kernel matrix (tarsel_bench_util.h),
//   one per coordinate as the fit solves them; the fit also builds the
//   matrix and the affine part (goal: at least 0.7);
// - ege_RBFMap2D::map per point against a plain loop summing the weighted
//   kernels of the same centres, in the extended precision of the map's
//   definition (goal: at least 0.7);
// - egp_RawGraph::indexArrOfIds for 50 to 500 nodes against a plain sort
//   of (id, index) pairs and std::lower_bound (goal: at least 0.5).
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "bench/tarsel_bench_util.h"
#include "benchmark/benchmark.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_rawgraph.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_startup.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_rbfmap2d.h"

namespace {

// |countA| centres spread over a square, and their targets under a mild
// warp.
void GraphBenchClusters(int32 countA, ege_Cluster2D& srcA, ege_Cluster2D& dstA) {
  uint32_t seedL = 7;
  srcA.size(0);
  dstA.size(0);
  for (int32 i = 0; i < countA; ++i) {
    const float xL = BenchValue(seedL) / 20, yL = BenchValue(seedL) / 20;
    srcA.append(ets_Float2DVec(xL, yL));
    dstA.append(ets_Float2DVec(xL + 0.3f * std::sin(yL / 10), yL + 0.3f * std::cos(xL / 10)));
  }
}

ege_RBFMap2D GraphBenchMap(int32 countA) {
  ege_Cluster2D srcL, dstL;
  GraphBenchClusters(countA, srcL, dstL);
  ege_RBFMap2D mapL;
  mapL.setSrcCluster(srcL);
  mapL.setDstCluster(dstL);
  mapL.setType(ege_RBF_THIN_PLATE_SPLINE);
  return mapL;
}

// The thin-plate kernel in extended precision, as the map computes it.
long double GraphBenchKernel(long double rA) { return rA == 0 ? 0 : rA * rA * std::log(rA); }

void BM_RBFInit(benchmark::State& state) {
  egp_init();
  const int32 n = static_cast<int32>(state.range(0));
  ege_RBFMap2D map = GraphBenchMap(n);
  const ege_Cluster2D src = map.srcCluster();
  map.init();
  // The baseline's matrix and right-hand sides: the same kernel matrix and
  // what the affine part leaves over.
  std::vector<float> kernel(static_cast<size_t>(n) * n), rest[2] = {std::vector<float>(n),
                                                                       std::vector<float>(n)};
  for (int32 i = 0; i < n; ++i) {
    for (int32 j = 0; j < n; ++j) {
      const float dx = src[i].xE - src[j].xE, dy = src[i].yE - src[j].yE;
      kernel[i * n + j] = static_cast<float>(GraphBenchKernel(std::sqrt(dx * dx + dy * dy)));
    }
    const ets_Float2DVec left = map.dstCluster()[i] - map.alt() * src[i];
    rest[0][i] = left.xE;
    rest[1][i] = left.yE;
  }
  const int32 repeats = 1 + 400000 / (n * n);
  double ours = 0, baseline = 0;
  for (auto _ : state) {
    double took = TimeOf([&] {
      for (int32 r = 0; r < repeats; ++r) {
        map.setSrcCluster(src, true);
        map.init();
        benchmark::DoNotOptimize(map.xCoeffs().dataE);
      }
    });
    ours += took;
    state.SetIterationTime(took);
    baseline += TimeOf([&] {
      for (int32 r = 0; r < repeats; ++r) {
        for (const std::vector<float>& side : rest) {
          std::vector<float> a = kernel, b = side;
          benchmark::DoNotOptimize(BenchGaussJordan(a, b, n, 1));
          benchmark::DoNotOptimize(b.data());
        }
      }
    });
  }
  Report(state, ours, baseline, static_cast<size_t>(repeats) * n * n * 4);
}
BENCHMARK(BM_RBFInit)
    ->Arg(20)
    ->Arg(50)
    ->Arg(100)
    ->Arg(200)
    ->ArgName("n")
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

void BM_RBFMap(benchmark::State& state) {
  egp_init();
  const int32 n = static_cast<int32>(state.range(0));
  const ege_RBFMap2D map = GraphBenchMap(n);
  map.init();
  const ege_Cluster2D& src = map.srcCluster();
  const ets_Float2DAlt alt = map.alt();
  std::vector<ets_Float2DVec> points;
  uint32_t seed = 3;
  for (int32 i = 0; i < 1000; ++i) points.emplace_back(BenchValue(seed) / 20, BenchValue(seed) / 20);
  double ours = 0, baseline = 0;
  for (auto _ : state) {
    double took = TimeOf([&] {
      for (const ets_Float2DVec& point : points) benchmark::DoNotOptimize(map.map(point));
    });
    ours += took;
    state.SetIterationTime(took);
    baseline += TimeOf([&] {
      for (const ets_Float2DVec& point : points) {
        ets_Float2DVec image = alt * point;
        for (int32 j = 0; j < n; ++j) {
          const long double dx = static_cast<long double>(point.xE) - src[j].xE;
          const long double dy = static_cast<long double>(point.yE) - src[j].yE;
          const long double phi = GraphBenchKernel(std::sqrt(dx * dx + dy * dy));
          image.xE = static_cast<float>(image.xE + map.xCoeffs()[j] * phi);
          image.yE = static_cast<float>(image.yE + map.yCoeffs()[j] * phi);
        }
        benchmark::DoNotOptimize(image);
      }
    });
  }
  Report(state, ours, baseline, points.size() * sizeof(ets_Float2DVec));
}
BENCHMARK(BM_RBFMap)->Arg(20)->Arg(200)->ArgName("n")->UseManualTime()->Unit(
    benchmark::kMicrosecond);

void BM_IndexArrOfIds(benchmark::State& state) {
  egp_init();
  const int32 n = static_cast<int32>(state.range(0));
  egp_RawGraph graph;
  uint32_t seed = 11;
  for (int32 i = 0; i < n; ++i) {
    graph.addNode()->idE = static_cast<int32>(BenchValue(seed) * 10);
  }
  ebs_IntArr ids = graph.idArr(0xffffffffu);
  for (int32 i = 0; i < ids.sizeE; i += 2) ids[i] += 1;
  ebs_IntArr found;
  const int32 repeats = 1 + 200000 / n;
  double ours = 0, baseline = 0;
  for (auto _ : state) {
    double took = TimeOf([&] {
      for (int32 r = 0; r < repeats; ++r) {
        graph.indexArrOfIds(ids, found);
        benchmark::DoNotOptimize(found.dataE);
      }
    });
    ours += took;
    state.SetIterationTime(took);
    baseline += TimeOf([&] {
      for (int32 r = 0; r < repeats; ++r) {
        std::vector<std::pair<int32, int32>> sorted;
        sorted.reserve(static_cast<size_t>(n));
        for (int32 i = 0; i < n; ++i) sorted.emplace_back(graph.node(i)->idE, i);
        std::sort(sorted.begin(), sorted.end());
        std::vector<int32> result(static_cast<size_t>(ids.sizeE));
        for (int32 i = 0; i < ids.sizeE; ++i) {
          auto at = std::lower_bound(sorted.begin(), sorted.end(), std::make_pair(ids[i], INT32_MIN));
          result[i] = at != sorted.end() && at->first == ids[i] ? at->second : -1;
        }
        benchmark::DoNotOptimize(result.data());
      }
    });
  }
  Report(state, ours, baseline, static_cast<size_t>(repeats) * n * 4);
}
BENCHMARK(BM_IndexArrOfIds)
    ->Arg(50)
    ->Arg(200)
    ->Arg(500)
    ->ArgName("nodes")
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
