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
//   of (id, index) pairs and std::lower_bound (goal: at least 0.5);
// - egp_SpatialGraph::warpSimilarXY for 50 to 500 nodes and 3 to 30
//   control points against a plain double loop of the same formula over
//   arrays of the positions (goal: at least 0.7);
// - egp_spatialSim of two 68-node graphs against a plain loop matching
//   the ids of two arrays and summing the same radii and distances (goal:
//   at least 0.3).
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "bench/tarsel_bench_util.h"
#include "benchmark/benchmark.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_graphalt.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_rawgraph.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_startup.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_rbfmap2d.h"

namespace {

// |countA| centres spread over a square, and their targets under a mild
// warp.
void GraphBenchClusters(int32 countA, ege_Cluster2D& srcA, ege_Cluster2D& dstA) {
  // A fixed start value makes the input repeatable, so timings from separate runs refer to the
  // same centres.
  uint32_t seedL = 7;
  // Both clusters are emptied first, because the appends below must leave source i and target i at
  // the same index.
  srcA.size(0);
  dstA.size(0);
  for (int32 i = 0; i < countA; ++i) {
    const float xL = BenchValue(seedL) / 20, yL = BenchValue(seedL) / 20;
    srcA.append(ets_Float2DVec(xL, yL));
    // Sine and cosine stay within ±1, so a target lies at most 0.3 from its centre along either
    // axis. The centre (0, 0) goes to (0, 0.3).
    dstA.append(ets_Float2DVec(xL + 0.3f * std::sin(yL / 10), yL + 0.3f * std::cos(xL / 10)));
  }
}

// The map comes back configured but not fitted. A caller has to run init() before it reads alt()
// or the coefficients, as both RBF benchmarks do.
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

// Times the library's fit, then solves the same kernel system with plain code within the same
// iteration. The setup fits the map once, since the baseline's right-hand sides need its affine
// part.
void BM_RBFInit(benchmark::State& state) {
  egp_init();
  const int32 n = static_cast<int32>(state.range(0));
  ege_RBFMap2D map = GraphBenchMap(n);
  // This is a copy, not a reference, because the timed loop hands it back to the same map through
  // setSrcCluster.
  const ege_Cluster2D src = map.srcCluster();
  map.init();
  // The baseline's matrix and right-hand sides: the same kernel matrix and
  // what the affine part leaves over.
  std::vector<float> kernel(static_cast<size_t>(n) * n), rest[2] = {std::vector<float>(n),
                                                                       std::vector<float>(n)};
  for (int32 i = 0; i < n; ++i) {
    for (int32 j = 0; j < n; ++j) {
      const float dx = src[i].xE - src[j].xE, dy = src[i].yE - src[j].yE;
      // Entry (i, j) sits at i * n + j. On the diagonal the distance is 0 and the kernel returns 0
      // without taking log(0). Distance 1 also gives 0, and distance 2 gives 4 * ln 2, about 2.77.
      kernel[i * n + j] = static_cast<float>(GraphBenchKernel(std::sqrt(dx * dx + dy * dy)));
    }
    // The residual is the target minus the affine image of its centre, which is the part the
    // kernel weights have to supply. It needs the init() above.
    const ets_Float2DVec left = map.dstCluster()[i] - map.alt() * src[i];
    rest[0][i] = left.xE;
    rest[1][i] = left.yE;
  }
  // The repeat count falls with n squared to keep the timed stretch long enough for small n: 1001
  // repeats at n = 20 and 11 at n = 200. The leading 1 guarantees at least one.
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
    // With UseManualTime the benchmark reports only this value, so the baseline run that follows
    // in the same iteration does not count towards it.
    state.SetIterationTime(took);
    baseline += TimeOf([&] {
      for (int32 r = 0; r < repeats; ++r) {
        for (const std::vector<float>& side : rest) {
          // Fresh copies keep kernel and rest intact for the next solve. Their cost is part of the
          // baseline's time.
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

// Maps the same 1000 points with the library and with a plain sum over the centres. The baseline
// borrows the fitted affine part and coefficients, so only evaluation is compared, not fitting.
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
          // The cast comes before the subtraction, so the difference itself is formed in extended
          // precision.
          const long double dx = static_cast<long double>(point.xE) - src[j].xE;
          const long double dy = static_cast<long double>(point.yE) - src[j].yE;
          const long double phi = GraphBenchKernel(std::sqrt(dx * dx + dy * dy));
          // The product and sum are long double, but the result is rounded to float after each
          // centre. Moving the cast out of the loop would change the rounding and the work
          // measured.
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

// Looks up a list of ids in a graph. The baseline rebuilds and sorts its table in each repeat, so
// its time includes the preparation as well as the searches.
void BM_IndexArrOfIds(benchmark::State& state) {
  egp_init();
  const int32 n = static_cast<int32>(state.range(0));
  egp_RawGraph graph;
  uint32_t seed = 11;
  for (int32 i = 0; i < n; ++i) {
    graph.addNode()->idE = static_cast<int32>(BenchValue(seed) * 10);
  }
  ebs_IntArr ids = graph.idArr(0xffffffffu);
  // Raising every second id by one makes some lookups likely to miss, so the not-found path is
  // exercised too.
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
          // Pairs sort by id, then index, so searching with the smallest possible index lands on
          // the first node of that id. For ids 7, 5, 7 the table is (5,1), (7,0), (7,2): looking
          // up 7 gives index 0, while 6 stops at (7,0), whose id differs, and gives -1.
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

// |countA| landmarks with ids 0, 1, ... (every seventh -1) over a face-sized
// square, the first |controlsA| of them in group 1.
egp_SpatialGraph GraphBenchLandmarks(int32 countA, int32 controlsA, uint32_t seedA) {
  egp_SpatialGraph graph;
  for (int32 i = 0; i < countA; ++i) {
    // The cast relies on a spatial graph creating egp_SpatialNode objects in addNode().
    egp_SpatialNode& node = static_cast<egp_SpatialNode&>(*graph.addNode());
    // Nodes 6, 13, 20 and so on get -1. Of 68 nodes that is 9, leaving 59 with an id of their own.
    node.idE = i % 7 == 6 ? -1 : i;
    if (i < controlsA) node.groupsE.set(1u, true);
    node.positionE = ets_Float3DVec(BenchValue(seedA) / 5, BenchValue(seedA) / 5, 0);
  }
  return graph;
}

// The warp's formula over plain arrays: control points |s| onto |w|, the
// points |c| moved into |out|.
void GraphBenchWarp(const std::vector<double>& s, const std::vector<double>& w,
                    const std::vector<float>& c, std::vector<float>& out) {
  // Points are stored as x, y pairs, so n is half the length. The caller must supply at least
  // three control points that are not on one line, or det below becomes 0 and is divided by.
  const size_t n = s.size() / 2;
  // The reciprocal is rounded to float before it scales the double sums, so for n = 3 the factor
  // is not exactly the nearest double to 1/3.
  const double factor = static_cast<float>(1.0 / static_cast<double>(n));
  double fx = 0, fy = 0, ex = 0, ey = 0;
  for (size_t k = 0; k < n; ++k) {
    fx += s[2 * k];
    fy += s[2 * k + 1];
    ex += w[2 * k];
    ey += w[2 * k + 1];
  }
  fx *= factor, fy *= factor, ex *= factor, ey *= factor;
  double sxx = 0, syy = 0, sxy = 0, axbx = 0, aybx = 0, axby = 0, ayby = 0;
  for (size_t k = 0; k < n; ++k) {
    const double ax = s[2 * k] - fx, ay = s[2 * k + 1] - fy, bx = w[2 * k] - ex,
                 by = w[2 * k + 1] - ey;
    sxx += ax * ax, syy += ay * ay, sxy += ax * ay;
    axbx += ax * bx, aybx += ay * bx, axby += ax * by, ayby += ay * by;
  }
  const double det = sxx * syy - sxy * sxy;
  // The inverse of the symmetric matrix (sxx, sxy; sxy, syy). Its off-diagonal entries are equal,
  // so i01 serves for both. Multiplying the cross sums by it gives the least-squares linear part
  // m.
  const double i00 = syy / det, i01 = -sxy / det, i11 = sxx / det;
  const double m00 = axbx * i00 + aybx * i01, m01 = axbx * i01 + aybx * i11;
  const double m10 = axby * i00 + ayby * i01, m11 = axby * i01 + ayby * i11;
  std::vector<double> r(2 * n);
  for (size_t k = 0; k < n; ++k) {
    const double ax = s[2 * k] - fx, ay = s[2 * k + 1] - fy;
    // What the affine fit misses at control point k. With exactly three control points the fit
    // passes through them, so these are zero apart from rounding.
    r[2 * k] = (w[2 * k] - ex) - (m00 * ax + m01 * ay);
    r[2 * k + 1] = (w[2 * k + 1] - ey) - (m10 * ax + m11 * ay);
  }
  for (size_t i = 0; i < c.size() / 2; ++i) {
    const double cx = c[2 * i], cy = c[2 * i + 1];
    double sum = 0, qx = 0, qy = 0;
    for (size_t k = 0; k < n; ++k) {
      const double dx = cx - s[2 * k], dy = cy - s[2 * k + 1];
      const double d2 = dx * dx + dy * dy;
      // Weights are inverse squared distances: controls at distances 1 and 2 weigh 1 and 0.25, so
      // their residuals count 0.8 and 0.2. Below a distance of 1e-5 the weight is held at 1e10,
      // which avoids dividing by zero and lets that control's residual dominate.
      const double weight = d2 < 1e-10 ? 1e10 : 1 / d2;
      sum += weight, qx += weight * r[2 * k], qy += weight * r[2 * k + 1];
    }
    out[2 * i] = static_cast<float>(m00 * (cx - fx) + m01 * (cy - fy) + ex + qx / sum);
    out[2 * i + 1] = static_cast<float>(m10 * (cx - fx) + m11 * (cy - fy) + ey + qy / sum);
  }
}

void BM_WarpSimilarXY(benchmark::State& state) {
  egp_init();
  const int32 n = static_cast<int32>(state.range(0));
  const int32 controls = static_cast<int32>(state.range(1));
  const egp_SpatialGraph src = GraphBenchLandmarks(n, controls, 5);
  // The same seed as src puts the control points exactly on the first points to be moved, so the
  // baseline's capped weight is reached for them.
  const egp_SpatialGraph ref = GraphBenchLandmarks(n, controls, 5);
  egp_SpatialGraph warped = GraphBenchLandmarks(n, controls, 5);
  warped.rotate(0.1, ets_Float3DVec(100, 100, 0), warped);
  warped.translate(ets_Float2DVec(3, -2));
  egp_SpatialGraph out;
  std::vector<double> s, w;
  // GraphBenchWarp writes by index and does not resize, so moved needs its 2n floats beforehand.
  std::vector<float> c, moved(2 * static_cast<size_t>(n));
  for (int32 i = 0; i < n; ++i) {
    if (i < controls) {
      s.insert(s.end(), {ref.position(i).xE, ref.position(i).yE});
      w.insert(w.end(), {warped.position(i).xE, warped.position(i).yE});
    }
    c.insert(c.end(), {src.position(i).xE, src.position(i).yE});
  }
  // The work grows with nodes times controls: 50 by 3 gives 134 repeats, 500 by 30 gives 2.
  const int32 repeats = 1 + 20000 / (n * controls);
  double ours = 0, baseline = 0;
  for (auto _ : state) {
    double took = TimeOf([&] {
      for (int32 r = 0; r < repeats; ++r) {
        out.warpSimilarXY(src, ref, warped, ebs_Flags32(1u));
        benchmark::DoNotOptimize(out.position(0));
      }
    });
    ours += took;
    state.SetIterationTime(took);
    baseline += TimeOf([&] {
      for (int32 r = 0; r < repeats; ++r) {
        GraphBenchWarp(s, w, c, moved);
        benchmark::DoNotOptimize(moved.data());
      }
    });
  }
  Report(state, ours, baseline, static_cast<size_t>(repeats) * n * 8);
}
BENCHMARK(BM_WarpSimilarXY)
    ->ArgsProduct({{50, 200, 500}, {3, 10, 30}})
    ->ArgNames({"nodes", "controls"})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// Compares a graph with a copy shifted by (2, 1). Both are built from one seed, so ids and shapes
// agree and only the shift lowers the result.
void BM_SpatialSim(benchmark::State& state) {
  egp_init();
  const egp_SpatialGraph a = GraphBenchLandmarks(68, 0, 9);
  egp_SpatialGraph b = GraphBenchLandmarks(68, 0, 9);
  b.translate(ets_Float2DVec(2, 1));
  std::vector<int32> idsA, idsB;
  std::vector<float> pa, pb;
  for (int32 i = 0; i < 68; ++i) {
    idsA.push_back(a.node(i)->idE);
    idsB.push_back(b.node(i)->idE);
    pa.insert(pa.end(), {a.position(i).xE, a.position(i).yE});
    pb.insert(pb.end(), {b.position(i).xE, b.position(i).yE});
  }
  const int32 repeats = 2000;
  double ours = 0, baseline = 0;
  for (auto _ : state) {
    double took = TimeOf([&] {
      for (int32 r = 0; r < repeats; ++r) benchmark::DoNotOptimize(egp_spatialSim(a, b));
    });
    ours += took;
    state.SetIterationTime(took);
    baseline += TimeOf([&] {
      for (int32 r = 0; r < repeats; ++r) {
        std::vector<std::pair<int32, int32>> pairs;
        for (size_t i = 0; i < idsA.size(); ++i) {
          // Negative ids are not matched; otherwise the -1 nodes would all pair with the first -1
          // node of the other graph.
          if (idsA[i] < 0) continue;
          for (size_t j = 0; j < idsB.size(); ++j) {
            if (idsB[j] == idsA[i]) {
              pairs.emplace_back(static_cast<int32>(i), static_cast<int32>(j));
              break;
            }
          }
        }
        // The centres are taken over matched nodes only, so unmatched ones affect neither the
        // radii nor the distance.
        float ca[2] = {0, 0}, cb[2] = {0, 0};
        for (const auto& p : pairs) {
          ca[0] += pa[2 * p.first], ca[1] += pa[2 * p.first + 1];
          cb[0] += pb[2 * p.second], cb[1] += pb[2 * p.second + 1];
        }
        const float count = static_cast<float>(pairs.size());
        float ra = 0, rb = 0, d = 0;
        for (const auto& p : pairs) {
          const float ax = pa[2 * p.first] - ca[0] / count, ay = pa[2 * p.first + 1] - ca[1] / count;
          const float bx = pb[2 * p.second] - cb[0] / count, by = pb[2 * p.second + 1] - cb[1] / count;
          const float dx = pa[2 * p.first] - pb[2 * p.second];
          const float dy = pa[2 * p.first + 1] - pb[2 * p.second + 1];
          // The radii are measured from each graph's own centre, but d uses the raw positions, so
          // a pure shift still counts as distance.
          ra += ax * ax + ay * ay, rb += bx * bx + by * by, d += dx * dx + dy * dy;
        }
        const float radius = std::sqrt(std::min(ra, rb) / count);
        // Identical graphs give 1, and the value falls towards 0 as they move apart. The shift (2,
        // 1) has a mean squared distance of 5, so a radius of 10 would give 10 / (10 + 2.236),
        // about 0.82.
        benchmark::DoNotOptimize(radius / (radius + std::sqrt(d / count)));
      }
    });
  }
  Report(state, ours, baseline, static_cast<size_t>(repeats) * 68 * 8);
}
BENCHMARK(BM_SpatialSim)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
