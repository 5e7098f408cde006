// The recognition feature-vector creators per face, as a share of the
// 33.3 ms frame period ("frame_share"), each beside the forward FFT of the
// same 128-pixel work image measured in the same run ("speed_ratio" is the
// FFT's time over the creator's): the Gabor jet creator on a 128 x 128
// work image with 40 kernels at 13 nodes (goal: share at most 0.3) and the
// high-resolution creator with 13 patches of 32 x 32 (goal: share at most
// 0.2).
#include <cmath>

#include "bench/tarsel_bench_util.h"
#include "benchmark/benchmark.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_fft2d.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_floatimage.h"
#include "tarsel_legacy/modules/detector/vde_pose.h"
#include "tarsel_legacy/modules/facefinder/vfr_gaborfeaturevectorcreator.h"
#include "tarsel_legacy/modules/facefinder/vfr_highresfeaturevectorcreator.h"
#include "tarsel_legacy/modules/toolkit/qsd_startup.h"

namespace {

constexpr double kFramePeriod = 1.0 / 30.0;

// 13 landmarks (eyes 0 and 1) about (cxA, cyA), eyes 2 x |halfA| apart,
// all in group 12.
egp_SpatialGraph RecognitionBenchGraph(float cxA, float cyA, float halfA) {
  const float rel[13][2] = {{-1, -0.5f}, {1, -0.5f}, {0, 0.4f},  {-0.7f, 1.1f}, {0.7f, 1.1f},
                            {-1.5f, -1}, {1.5f, -1}, {0, -1.2f}, {-1.2f, 0.5f}, {1.2f, 0.5f},
                            {0, 1.5f},   {-0.4f, 0}, {0.4f, 0}};
  egp_SpatialGraph graphL;
  for (int32 i = 0; i < 13; ++i) {
    vde_appendNode(graphL, i, ets_Float3DVec(cxA + halfA * rel[i][0], cyA + halfA * rel[i][1], 0));
    graphL.node(i)->groupsE = ebs_Flags32(0x80000000u | (1u << 12));
  }
  return graphL;
}

// Times |creatorA| per face against the FFT of a 128-pixel image.
void RecognitionBenchRun(benchmark::State& state, const vfr_FeatureVectorCreator& creatorA) {
  qsd_init();
  const eim_ByteImage frameL = BenchCheckerFrame(320, 240, 5);
  const egp_SpatialGraph faceL = RecognitionBenchGraph(160, 110, 30);
  const eim_ByteImage workL = BenchCheckerFrame(128, 128, 9);
  eim_FloatImage floatL(128, 128);
  for (int32 i = 0; i < 128 * 128; ++i) floatL.dataE[i] = workL.dataE[i];
  egc_FFT2D fftL;
  eim_FloatImage spectrumL;
  ets_FloatVec vecL;
  creatorA.process(frameL, faceL, vecL);
  fftL.forwardTrafo(floatL, spectrumL);
  double ours = 0, baseline = 0;
  for (auto _ : state) {
    const double took = TimeOf([&] {
      benchmark::DoNotOptimize(creatorA.process(frameL, faceL, vecL));
      benchmark::ClobberMemory();
    });
    ours += took;
    state.SetIterationTime(took);
    baseline += TimeOf([&] {
      fftL.forwardTrafo(floatL, spectrumL);
      benchmark::DoNotOptimize(spectrumL.dataE);
      benchmark::ClobberMemory();
    });
  }
  Report(state, ours, baseline, static_cast<size_t>(frameL.width()) * frameL.height());
  state.counters["frame_share"] =
      state.iterations() > 0 ? ours / static_cast<double>(state.iterations()) / kFramePeriod : 0;
  state.counters["vector_size"] = vecL.size();
}

void BM_GaborCreator(benchmark::State& state) {
  qsd_init();
  vfr_GaborFeatureVectorCreator creatorL;
  creatorL.gaborParamE.init(5, 8, 1.5708, 0.7071, 6.2832, 1.0);
  creatorL.refGraphE.assign(RecognitionBenchGraph(0, 0, 1));
  creatorL.eyeDistanceE = 40.0f;
  creatorL.workWidthE = 128;
  RecognitionBenchRun(state, creatorL);
}
BENCHMARK(BM_GaborCreator)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_HighResCreator(benchmark::State& state) {
  qsd_init();
  vfr_HighResFeatureVectorCreator creatorL;
  creatorL.refGraphE.assign(RecognitionBenchGraph(0, 0, 1));
  creatorL.eyeDistanceE = 40.0f;
  creatorL.patchWidthE = 32;
  creatorL.frqProfileVecE.size(8);
  creatorL.frqProfileVecE.fill(0.35f);
  RecognitionBenchRun(state, creatorL);
}
BENCHMARK(BM_HighResCreator)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
