// Linear algebra of the face-analysis library, beside plain baselines
// measured in the same run ("speed_ratio" is the baseline's time over
// ours):
// - ets_dotProduct of floats for n = 64 to 4096 against a plain scalar
//   float loop (goal: at least 2, from the four lanes);
// - ets_FloatMat::solve and ::inverse for n = 8 to 128 against a plain
//   Gauss-Jordan loop with full pivoting over float arrays
//   (tarsel_bench_util.h; goal: at least 0.5);
// - ets_singularValueDecompose of 3 x 3 and 16 to 64 square matrices
//   against the same plain Gauss-Jordan inversion of the matrix (a figure
//   of what one decomposition costs; goal: at least 0.5);
// - the dot product of two 8-bit compact vectors, and of one with floats,
//   against ets_dotProduct of the float vectors (goal: at least 0.5).
#include <cmath>
#include <vector>

#include "bench/tarsel_bench_util.h"
#include "benchmark/benchmark.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_compactvec.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_dotproduct.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_eigen.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatmat.h"

namespace {

// Each caller picks its own seed, so the two operands of a product (seeds 1 and 2, or 5 and 6) are
// filled from different starting points. The seed is a by-value copy, so a caller's variable stays
// untouched.
std::vector<float> LinalgValues(int32 countA, uint32_t seedA) {
  std::vector<float> valuesL(countA);
  for (float& valueL : valuesL) valueL = BenchValue(seedA) / 2000;
  return valuesL;
}

// A well-conditioned n × n matrix: random values and a strong diagonal.
ets_FloatMat LinalgMatrix(int32 nA) {
  std::vector<float> valuesL = LinalgValues(nA * nA, 11);
  ets_FloatMat matL(nA, nA);
  for (int32 i = 0; i < nA; ++i) {
    // The values are read row by row: for n = 3, element (1, 2) comes from index 5. The diagonal
    // bonus is n itself, so it grows with the row length, as does the sum of the other entries in
    // a row.
    for (int32 j = 0; j < nA; ++j) matL[i][j] = valuesL[i * nA + j] + (i == j ? nA : 0);
  }
  return matL;
}

// The plain inversion of |matA|, repeated |repeatsA| times.
double PlainInverseTime(const ets_FloatMat& matA, int32 repeatsA) {
  const int32 nL = matA.height();
  std::vector<float> sourceL(nL * nL);
  for (int32 i = 0; i < nL; ++i) {
    for (int32 j = 0; j < nL; ++j) sourceL[i * nL + j] = matA[i][j];
  }
  // Flattening the matrix stays outside the timing, but the two vectors set up in every repeat are
  // inside it and count towards the baseline.
  return TimeOf([&] {
    for (int32 r = 0; r < repeatsA; ++r) {
      std::vector<float> aL = sourceL;
      std::vector<float> bL(nL * nL, 0);
      // With the identity as its n right-hand sides, the elimination leaves the inverse in bL.
      // Both arrays are set up afresh in each repeat, so no repeat starts from an already reduced
      // matrix.
      for (int32 i = 0; i < nL; ++i) bL[i * nL + i] = 1;
      benchmark::DoNotOptimize(BenchGaussJordan(aL, bL, nL, nL));
      benchmark::DoNotOptimize(bL.data());
    }
  });
}

void BM_DotProduct(benchmark::State& state) {
  const int32 n = static_cast<int32>(state.range(0));
  const std::vector<float> a = LinalgValues(n, 1), b = LinalgValues(n, 2);
  // Keeps the work per iteration near 4 million element products for every length: 62500 repeats
  // for n = 64, 976 for n = 4096.
  const int32 repeats = 4000000 / n;
  double ours = 0, baseline = 0;
  for (auto _ : state) {
    double took = TimeOf([&] {
      for (int32 r = 0; r < repeats; ++r) {
        // Passing the pointer out makes the compiler assume the values may have changed; otherwise
        // it could compute the unchanged product once and reuse it for all repeats.
        benchmark::DoNotOptimize(a.data());
        benchmark::DoNotOptimize(ets_dotProduct(a.data(), b.data(), n));
      }
    });
    ours += took;
    // Under UseManualTime only this value counts as the iteration's time, so the baseline measured
    // next does not enter the reported time.
    state.SetIterationTime(took);
    baseline += TimeOf([&] {
      for (int32 r = 0; r < repeats; ++r) {
        benchmark::DoNotOptimize(a.data());
        float sum = 0;
        // One running float sum fixes the order of the additions, so the compiler may not split it
        // into lanes unless its flags allow reordering.
        for (int32 i = 0; i < n; ++i) sum += a[i] * b[i];
        benchmark::DoNotOptimize(sum);
      }
    });
  }
  Report(state, ours, baseline, static_cast<size_t>(repeats) * n * 8);
  // One multiplication and one addition per element. The time is summed over all iterations, hence
  // the iteration count in the numerator; the leading 2.0 makes the whole product a double.
  state.counters["GFLOPs"] = ours > 0 ? 2.0 * repeats * n * state.iterations() / ours / 1e9 : 0;
}
// Runs n = 64, 256, 1024 and 4096.
BENCHMARK(BM_DotProduct)
    ->RangeMultiplier(4)
    ->Range(64, 4096)
    ->ArgName("n")
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

void BM_SolveAndInverse(benchmark::State& state) {
  const int32 n = static_cast<int32>(state.range(0));
  const bool inverse = state.range(1) != 0;
  const ets_FloatMat mat = LinalgMatrix(n);
  ets_FloatVec rhs;
  rhs.size(n);
  for (int32 i = 0; i < n; ++i) rhs[i] = static_cast<float>(i % 7) - 3;
  // Repeats shrink with the square of n, and are halved for the inverse: n = 8 gives 3126 solves
  // or 1563 inversions, n = 128 gives 13 or 7. The added 1 keeps at least one repeat should the
  // quotient reach zero.
  const int32 repeats = 1 + 200000 / (n * n * (inverse ? 2 : 1));
  double ours = 0, baseline = 0;
  for (auto _ : state) {
    double took = TimeOf([&] {
      for (int32 r = 0; r < repeats; ++r) {
        bool success = false;
        if (inverse) {
          benchmark::DoNotOptimize(mat.inverse(&success).arrE.dataE);
        } else {
          benchmark::DoNotOptimize(mat.solve(rhs, &success).dataE);
        }
      }
    });
    ours += took;
    state.SetIterationTime(took);
    if (inverse) {
      baseline += PlainInverseTime(mat, repeats);
    } else {
      std::vector<float> source(n * n);
      for (int32 i = 0; i < n; ++i) {
        for (int32 j = 0; j < n; ++j) source[i * n + j] = mat[i][j];
      }
      baseline += TimeOf([&] {
        for (int32 r = 0; r < repeats; ++r) {
          std::vector<float> a = source;
          // A single right-hand side, copied anew because the elimination turns it into the
          // solution; rhs itself must stay intact for the next repeat.
          std::vector<float> b(rhs.dataE, rhs.dataE + n);
          benchmark::DoNotOptimize(BenchGaussJordan(a, b, n, 1));
          benchmark::DoNotOptimize(b.data());
        }
      });
    }
  }
  Report(state, ours, baseline, static_cast<size_t>(repeats) * n * n * 4);
}
BENCHMARK(BM_SolveAndInverse)
    ->ArgsProduct({{8, 32, 128}, {0, 1}})
    ->ArgNames({"n", "inverse"})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

void BM_SingularValues(benchmark::State& state) {
  const int32 n = static_cast<int32>(state.range(0));
  const ets_FloatMat mat = LinalgMatrix(n);
  // From 2223 repeats for n = 3 down to 5 for n = 64.
  const int32 repeats = 1 + 20000 / (n * n);
  double ours = 0, baseline = 0, residual = 0;
  for (auto _ : state) {
    // Declared outside the timed lambda so that the factors of the last repeat are still there for
    // the residual check below.
    ets_FloatMat u, v;
    ets_FloatVec values;
    double took = TimeOf([&] {
      for (int32 r = 0; r < repeats; ++r) {
        ets_singularValueDecompose(mat, u, values, v);
        benchmark::DoNotOptimize(values.dataE);
      }
    });
    ours += took;
    state.SetIterationTime(took);
    baseline += PlainInverseTime(mat, repeats);
    for (int32 i = 0; i < n; ++i) {
      for (int32 j = 0; j < n; ++j) {
        double sum = 0;
        // Rebuilds element (i, j) of U · diag(values) · Vᵀ; v is indexed [j][k] because it enters
        // transposed. The sum runs in double to keep its own rounding small beside the float error
        // being measured.
        for (int32 k = 0; k < n; ++k) sum += static_cast<double>(u[i][k]) * values[k] * v[j][k];
        // Keeps the largest absolute deviation over all elements and iterations, outside both
        // timings.
        residual = std::fmax(residual, std::fabs(sum - mat[i][j]));
      }
    }
  }
  Report(state, ours, baseline, static_cast<size_t>(repeats) * n * n * 4);
  state.counters["residual"] = residual;
}
BENCHMARK(BM_SingularValues)
    ->Arg(3)
    ->Arg(16)
    ->Arg(32)
    ->Arg(64)
    ->ArgName("n")
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

void BM_CompactDot(benchmark::State& state) {
  const int32 n = static_cast<int32>(state.range(0));
  const bool withFloats = state.range(1) != 0;
  ets_FloatVec a, b;
  a.size(n);
  b.size(n);
  const std::vector<float> aValues = LinalgValues(n, 5), bValues = LinalgValues(n, 6);
  for (int32 i = 0; i < n; ++i) {
    a[i] = aValues[i];
    b[i] = bValues[i];
  }
  // The 8-bit vectors are built once, before any timing, so the cost of the conversion is not part
  // of the result.
  const ets_CompactVec compactA(a, 8), compactB(b, 8);
  const int32 repeats = 4000000 / n;
  double ours = 0, baseline = 0;
  for (auto _ : state) {
    double took = TimeOf([&] {
      for (int32 r = 0; r < repeats; ++r) {
        benchmark::DoNotOptimize(compactA.dataArrE.dataE);
        // The floats argument selects compact times float vector (1) or compact times compact (0);
        // the baseline is the same float product in both cases.
        benchmark::DoNotOptimize(withFloats ? compactA.dotProduct(b.dataE) : compactA * compactB);
      }
    });
    ours += took;
    state.SetIterationTime(took);
    baseline += TimeOf([&] {
      for (int32 r = 0; r < repeats; ++r) {
        benchmark::DoNotOptimize(a.dataE);
        benchmark::DoNotOptimize(ets_dotProduct(a.dataE, b.dataE, n));
      }
    });
  }
  Report(state, ours, baseline, static_cast<size_t>(repeats) * n * 2);
}
BENCHMARK(BM_CompactDot)
    ->ArgsProduct({{1024, 4096}, {0, 1}})
    ->ArgNames({"n", "floats"})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
