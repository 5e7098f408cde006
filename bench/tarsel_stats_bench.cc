// Estimators and networks of the face-analysis library, beside plain
// baselines measured in the same run ("speed_ratio" is the baseline's time
// over ours):
// - enn_FastMlpNet recall of a 64-32-1 network against a plain two-loop
//   recall over one packed float array with the same logistic function
//   (goal: at least 1);
// - enn_MlpNet recall of the same network against the same loop (goal: at
//   least 0.5);
// - est_SVM::map with 500 support vectors of 64 values and no kernel
//   against a plain loop of dot products (goal: at least 0.8);
// - one step (time update, two measurements, measurement update) of the
//   square-root information filter against the same step of the regular
//   filter on a four-state constant-velocity model (a figure).
#include <vector>

#include "bench/tarsel_bench_util.h"
#include "benchmark/benchmark.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_sigmoid.h"
#include "tarsel_legacy/Kernel/common/src/estimation/est_kalmanreg.h"
#include "tarsel_legacy/Kernel/common/src/estimation/est_kalmansrif.h"
#include "tarsel_legacy/Kernel/common/src/estimation/est_svm.h"
#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_fastmlpnet.h"
#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_mlpnet.h"
#include "tarsel_legacy/modules/toolkit/qsd_startup.h"

namespace {

constexpr int32 kStatsIn = 64;
constexpr int32 kStatsHidden = 32;

ebs_FloatArr StatsValues(int32 countA, uint32_t seedA) {
  ebs_FloatArr valuesL;
  valuesL.size(countA);
  for (int32 i = 0; i < countA; ++i) valuesL[i] = BenchValue(seedA) / 2000 - 0.5f;
  return valuesL;
}

// The 64-32-1 perceptron with seeded weights and small thresholds.
enn_MlpNet StatsNet() {
  enn_MlpNet netL;
  netL.inNodes(kStatsIn);
  netL.addLayer().outNodes(kStatsHidden);
  netL.addLayer().outNodes(1);
  int32 seedL = 4660;
  for (int32 c = 0; c < 2; ++c) {
    seedL = netL.layer(c).randomize(seedL);
    for (int32 j = 0; j < netL.layer(c).nodeArrE.sizeE; ++j) {
      netL.layer(c).nodeArrE[j].thresholdE = 0.01f * j;
    }
  }
  return netL;
}

// The plain recall: for each node its weights and threshold in one array.
float PlainRecall(const float* weightsA, const float* inA, float* hiddenA) {
  const float* wL = weightsA;
  for (int32 j = 0; j < kStatsHidden; ++j, wL += kStatsIn + 1) {
    float sumL = 0;
    for (int32 i = 0; i < kStatsIn; ++i) sumL += wL[i] * inA[i];
    hiddenA[j] = evc_sigmoid(sumL - wL[kStatsIn]);
  }
  float sumL = 0;
  for (int32 j = 0; j < kStatsHidden; ++j) sumL += wL[j] * hiddenA[j];
  return evc_sigmoid(sumL - wL[kStatsHidden]);
}

void BM_NetworkRecall(benchmark::State& state) {
  enn_init();
  const bool fast = state.range(0) != 0;
  const enn_MlpNet net = StatsNet();
  enn_FastMlpNet fastNet;
  fastNet = net;
  const enn_Net& recaller = fast ? static_cast<const enn_Net&>(fastNet) : net;
  const ebs_FloatArr in = StatsValues(kStatsIn, 3);
  std::vector<float> hidden(kStatsHidden);
  constexpr int32 repeats = 20000;
  double ours = 0, baseline = 0;
  for (auto _ : state) {
    const double took = TimeOf([&] {
      for (int32 r = 0; r < repeats; ++r) {
        benchmark::DoNotOptimize(in.dataE);
        benchmark::DoNotOptimize(recaller.recall(in).dataE[0]);
      }
    });
    ours += took;
    state.SetIterationTime(took);
    baseline += TimeOf([&] {
      for (int32 r = 0; r < repeats; ++r) {
        benchmark::DoNotOptimize(in.dataE);
        benchmark::DoNotOptimize(PlainRecall(fastNet.weightArrE.dataE, in.dataE, hidden.data()));
      }
    });
  }
  Report(state, ours, baseline, static_cast<size_t>(repeats) * fastNet.weightArrE.sizeE * 4);
}
BENCHMARK(BM_NetworkRecall)
    ->Arg(1)
    ->Arg(0)
    ->ArgName("fast")
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

void BM_SvmMap(benchmark::State& state) {
  est_init();
  constexpr int32 vectors = 500;
  est_SVM svm;
  svm.vecArrE.size(vectors);
  for (int32 i = 0; i < vectors; ++i) {
    const ebs_FloatArr valuesL = StatsValues(kStatsIn, 100 + i);
    svm.vecArrE[i].size(kStatsIn);
    for (int32 k = 0; k < kStatsIn; ++k) svm.vecArrE[i][k] = valuesL[k];
  }
  svm.cffArrE = StatsValues(vectors, 7);
  svm.thrE = 0.25f;
  ets_FloatVec x;
  x.size(kStatsIn);
  const ebs_FloatArr xValues = StatsValues(kStatsIn, 9);
  for (int32 k = 0; k < kStatsIn; ++k) x[k] = xValues[k];
  std::vector<float> flat(static_cast<size_t>(vectors) * kStatsIn);
  for (int32 i = 0; i < vectors; ++i) {
    for (int32 k = 0; k < kStatsIn; ++k) flat[i * kStatsIn + k] = svm.vecArrE[i][k];
  }
  constexpr int32 repeats = 400;
  double ours = 0, baseline = 0;
  for (auto _ : state) {
    const double took = TimeOf([&] {
      for (int32 r = 0; r < repeats; ++r) {
        benchmark::DoNotOptimize(x.dataE);
        benchmark::DoNotOptimize(svm.map(x));
      }
    });
    ours += took;
    state.SetIterationTime(took);
    baseline += TimeOf([&] {
      for (int32 r = 0; r < repeats; ++r) {
        benchmark::DoNotOptimize(x.dataE);
        float sum = 0;
        for (int32 i = 0; i < vectors; ++i) {
          float dot = 0;
          for (int32 k = 0; k < kStatsIn; ++k) dot += x.dataE[k] * flat[i * kStatsIn + k];
          sum += svm.cffArrE.dataE[i] * dot;
        }
        benchmark::DoNotOptimize(sum - svm.thrE);
      }
    });
  }
  Report(state, ours, baseline, static_cast<size_t>(repeats) * flat.size() * 4);
}
BENCHMARK(BM_SvmMap)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The constant-velocity model: x = (px, py, vx, vy), positions measured.
template <class Filter>
Filter StatsFilter() {
  Filter filter;
  filter.setup(4, 2, 0, 2, 4, 0);
  filter.systemClassE = 0;
  for (int32 i = 0; i < 4; ++i) {
    filter.initStateCovE[i][i] = 4;
    filter.stateCovE[i][i] = 4;
    filter.transCoeff(i, i) = ets_FloatVec();
    filter.transCoeff(i, i).size(3);
    filter.transCoeff(i, i).fill(0);
    filter.transCoeff(i, i)[0] = 1;
  }
  for (int32 axis = 0; axis < 2; ++axis) {
    filter.transCoeff(axis, axis + 2)[1] = 1;
    filter.procNoiseCovCoeff(axis, axis)[3] = 0.5f / 3;
    filter.procNoiseCovCoeff(axis, axis + 2)[2] = 0.25f;
    filter.procNoiseCovCoeff(axis + 2, axis)[2] = 0.25f;
    filter.procNoiseCovCoeff(axis + 2, axis + 2)[1] = 0.5f;
    filter.setR(axis, axis, 0.04f);
  }
  return filter;
}

template <class Filter>
void StatsKalmanSteps(Filter& filterA, int32 stepsA) {
  ets_FloatVec rowL;
  rowL.size(4);
  for (int32 k = 0; k < stepsA; ++k) {
    filterA.timeUpdate(0.125f);
    for (int32 axis = 0; axis < 2; ++axis) {
      rowL.fill(0);
      rowL[axis] = 1;
      filterA.setAbsMex(0.01f * k * (axis + 1), rowL);
    }
    filterA.mexsUpdate();
  }
}

void BM_KalmanStep(benchmark::State& state) {
  est_init();
  est_KalmanSRIF srif = StatsFilter<est_KalmanSRIF>();
  // Φ = F at the step.
  srif.dTE = 0.125f;
  srif.init();
  est_KalmanReg reg = StatsFilter<est_KalmanReg>();
  constexpr int32 steps = 2000;
  double ours = 0, baseline = 0;
  for (auto _ : state) {
    const double took = TimeOf([&] { StatsKalmanSteps(srif, steps); });
    ours += took;
    state.SetIterationTime(took);
    baseline += TimeOf([&] { StatsKalmanSteps(reg, steps); });
  }
  benchmark::DoNotOptimize(srif.stateE.dataE[0] + reg.stateE.dataE[0]);
  Report(state, ours, baseline, static_cast<size_t>(steps) * 4 * 4 * 4);
}
BENCHMARK(BM_KalmanStep)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
