// Geometry of the face-analysis library, beside plain baselines measured in
// the same run ("speed_ratio" is the baseline's time over ours):
// - ege_Cluster2D::alt of ets_RIGID_MIRROR and ets_LINEAR for 5 to 100
//   points, against a plain loop over float arrays that forms the same
//   centres and sums and solves the same way (goal: at least 0.5);
// - ets_Float2DVecArr::map of 10^6 points through an ets_Float2DAlt,
//   against a plain loop of the same products over points of the same
//   layout (goal: at least 0.7). "packed_ratio" compares with the same loop
//   over packed float arrays: the vectors' table pointer doubles the bytes
//   that a pass moves.
#include <cmath>
#include <vector>

#include "bench/tarsel_bench_util.h"
#include "benchmark/benchmark.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dalt.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dvecarr.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_cluster2d.h"

namespace {

// |countA| points and a rotated, scaled, moved and slightly disturbed copy.
void BenchClusters(int32 countA, ege_Cluster2D& sourceA, ege_Cluster2D& targetA) {
  uint32_t seed = 17;
  sourceA.free();
  targetA.free();
  for (int32 i = 0; i < countA; ++i) {
    ets_Float2DVec point(BenchValue(seed) / 100, BenchValue(seed) / 100);
    sourceA.append(point);
    targetA.append(ets_Float2DVec(0.8f * point.xE - 0.6f * point.yE + 3,
                                  0.6f * point.xE + 0.8f * point.yE - 1 + BenchValue(seed) / 1e5f));
  }
}

// The baseline: centres in extended precision, the centred sums in float,
// and a 2x2 solve (the affine fit) or the best of the rotation and
// reflection candidates (the rigid fit), over plain arrays.
struct PlainFit {
  float m[4];
  float t[2];
};

PlainFit PlainAlt(const std::vector<float>& px, const std::vector<float>& py,
                  const std::vector<float>& qx, const std::vector<float>& qy, bool linear) {
  size_t n = px.size();
  long double sx = 0, sy = 0, tx = 0, ty = 0;
  for (size_t i = 0; i < n; ++i) {
    sx += px[i];
    sy += py[i];
    tx += qx[i];
    ty += qy[i];
  }
  float csx = static_cast<float>(sx / n), csy = static_cast<float>(sy / n);
  float ctx = static_cast<float>(tx / n), cty = static_cast<float>(ty / n);
  float a = 0, b = 0, c = 0, d = 0, e = 0, f = 0, g = 0, spp = 0, sqq = 0;
  for (size_t i = 0; i < n; ++i) {
    float x = px[i] - csx, y = py[i] - csy;
    float u = qx[i] - (linear ? csx : ctx), v = qy[i] - (linear ? csy : cty);
    a += x * x;
    b += x * y;
    c += y * y;
    d += x * u;
    e += x * v;
    f += y * u;
    g += y * v;
    spp += x * x + y * y;
    sqq += u * u + v * v;
  }
  PlainFit fit;
  if (linear) {
    float det = a * c - b * b;
    fit.m[0] = (c * d - b * f) / det;
    fit.m[1] = (a * f - b * d) / det;
    fit.m[2] = (c * e - b * g) / det;
    fit.m[3] = (a * g - b * e) / det;
  } else {
    float s = std::sqrt(sqq / spp);
    float rot = d + g, skew = e - f, ref = g - d, refSkew = -(e + f);
    float cm = std::sqrt(1 / ((skew / rot) * (skew / rot) + 1)), sm = std::sqrt(1 - cm * cm);
    float cr = std::sqrt(1 / ((refSkew / ref) * (refSkew / ref) + 1)), sr = std::sqrt(1 - cr * cr);
    const float values[8] = {cm * rot + sm * skew,     cm * rot - sm * skew,
                             -cm * rot + sm * skew,    -cm * rot - sm * skew,
                             cr * ref + sr * refSkew,  cr * ref - sr * refSkew,
                             -cr * ref + sr * refSkew, -cr * ref - sr * refSkew};
    const float mats[8][4] = {{cm, -sm, sm, cm},   {cm, sm, -sm, cm},   {-cm, -sm, sm, -cm},
                              {-cm, sm, -sm, -cm}, {-cr, -sr, -sr, cr}, {-cr, sr, sr, cr},
                              {cr, -sr, -sr, -cr}, {cr, sr, sr, -cr}};
    int best = 0;
    for (int k = 1; k < 8; ++k) best = values[k] > values[best] ? k : best;
    for (int k = 0; k < 4; ++k) fit.m[k] = mats[best][k] * s;
  }
  fit.t[0] = ctx - (fit.m[0] * csx + fit.m[1] * csy);
  fit.t[1] = cty - (fit.m[2] * csx + fit.m[3] * csy);
  return fit;
}

void BM_ClusterAlt(benchmark::State& state) {
  const int32 count = static_cast<int32>(state.range(0));
  const ets_AltType type = state.range(1) != 0 ? ets_LINEAR : ets_RIGID_MIRROR;
  ege_Cluster2D source, target;
  BenchClusters(count, source, target);
  std::vector<float> px, py, qx, qy;
  for (int32 i = 0; i < count; ++i) {
    px.push_back(source[i].xE);
    py.push_back(source[i].yE);
    qx.push_back(target[i].xE);
    qy.push_back(target[i].yE);
  }
  constexpr int kRepeats = 2000;
  double ours = 0, baseline = 0;
  for (auto _ : state) {
    double took = TimeOf([&] {
      for (int r = 0; r < kRepeats; ++r) {
        ets_Float2DAlt alt = source.alt(target, type);
        benchmark::DoNotOptimize(alt.vecE.xE);
      }
    });
    ours += took;
    state.SetIterationTime(took);
    baseline += TimeOf([&] {
      for (int r = 0; r < kRepeats; ++r) {
        PlainFit fit = PlainAlt(px, py, qx, qy, type == ets_LINEAR);
        benchmark::DoNotOptimize(fit.t[0]);
      }
    });
  }
  Report(state, ours, baseline, static_cast<size_t>(count) * kRepeats * 16);
}
BENCHMARK(BM_ClusterAlt)
    ->ArgsProduct({{5, 20, 100}, {0, 1}})
    ->ArgNames({"points", "linear"})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

void BM_VecArrMap(benchmark::State& state) {
  constexpr int32 kPoints = 1000000;
  ets_Float2DVecArr points;
  points.size(kPoints);
  std::vector<float> xs(kPoints), ys(kPoints);
  uint32_t seed = 3;
  for (int32 i = 0; i < kPoints; ++i) {
    points[i] = ets_Float2DVec(BenchValue(seed), BenchValue(seed));
    xs[i] = points[i].xE;
    ys[i] = points[i].yE;
  }
  std::vector<ets_Float2DVec> plain(points.dataE, points.dataE + kPoints);
  // Near the identity, so that repeated maps keep the values in range.
  ets_Float2DAlt alt(ets_Float2DVec(0.25f, -0.25f), ets_Float2DMat(0.6f, -0.8f, 0.8f, 0.6f));
  const float a11 = alt.matE.a11E, a12 = alt.matE.a12E, a21 = alt.matE.a21E, a22 = alt.matE.a22E;
  const float tx = alt.vecE.xE, ty = alt.vecE.yE;
  double ours = 0, baseline = 0, packed = 0;
  for (auto _ : state) {
    double took = TimeOf([&] {
      points.map(alt);
      benchmark::DoNotOptimize(points.dataE);
      benchmark::ClobberMemory();
    });
    ours += took;
    state.SetIterationTime(took);
    baseline += TimeOf([&] {
      for (ets_Float2DVec& point : plain) {
        float nx = a11 * point.xE + a12 * point.yE + tx;
        float ny = a21 * point.xE + a22 * point.yE + ty;
        point.xE = nx;
        point.yE = ny;
      }
      benchmark::DoNotOptimize(plain.data());
      benchmark::ClobberMemory();
    });
    packed += TimeOf([&] {
      float* x = xs.data();
      float* y = ys.data();
      for (int32 i = 0; i < kPoints; ++i) {
        float nx = a11 * x[i] + a12 * y[i] + tx;
        float ny = a21 * x[i] + a22 * y[i] + ty;
        x[i] = nx;
        y[i] = ny;
      }
      benchmark::DoNotOptimize(xs.data());
      benchmark::ClobberMemory();
    });
  }
  Report(state, ours, baseline, static_cast<size_t>(kPoints) * 8);
  state.counters["packed_ratio"] = ours > 0 ? packed / ours : 0;
}
BENCHMARK(BM_VecArrMap)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
