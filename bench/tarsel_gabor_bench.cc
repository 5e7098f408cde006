// The Gabor library's transforms, each beside a plain loop of the same
// arithmetic measured in the same run ("speed_ratio" is the plain loop's
// time over ours): the forward two-dimensional FFT of 64, 128 and 256
// pixel images against a row-column DFT by direct sums, O(N³) (goal: at
// least 10 times faster at 128), and a 40-coefficient spatial jet against a
// direct correlation of the same 16-bit masks with the pyramid levels,
// reading the wrapped pixels in place (goal: at least as fast); the
// homogeneous magnitude/phase transform of a 128-pixel image with a
// 40-wavelet bank against as many 128-pixel DFTs by direct sums (goal: at
// least 20 times faster), with the 40 spatial jets correlated directly at 68
// points as a second anchor ("spatial_ratio"); compact template comparisons
// of 68 nodes × 40 coefficients, magnitude and displacement forms, against a
// float dot product over the same values (goal: at least as fast);
// bunch-graph matching of a 40-node graph with bunches of 5 over a 128-pixel
// cue image, every node searched over a 5 × 5 window, against a plain loop
// over the same windows, jets and displacement similarity (goal: at least as
// fast; "cache_ratio" the first run's time over the cached second run's);
// the weighted boosting error over 10^5 samples against a plain loop
// calling the same perceptron (goal: at least 0.8).
#include <algorithm>
#include <cmath>
#include <complex>
#include <utility>
#include <vector>

#include "bench/tarsel_bench_util.h"
#include "benchmark/benchmark.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphbunchcuearr.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphbunchgraph.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphcompactcuearrrelator.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphhomcuearr.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphhomtrf.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphspccueimg.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_dispgraphimagerelator.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_dispsim.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_fft2d.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_startup.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/enn_weightederror.h"
#include "tarsel_legacy/Kernel/common/src/ebs_floatarrarr.h"
#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_mlpnet.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_compleximage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_floatimage.h"

namespace {

// Fills a square image from a linear congruential generator that starts at a fixed seed, so
// repeated runs see the same pixels. Arithmetic wraps modulo 2^32 by design, and the top byte is
// taken because the low bits of such a generator repeat with short periods. From seed 77 the first
// state is 1142072648, which gives the pixel 68.
eim_ByteImage GaborBenchImage(int32 sideA) {
  eim_ByteImage imageL;
  imageL.size(sideA, sideA);
  uint32_t seedL = 77;
  for (int32 i = 0; i < sideA * sideA; ++i) {
    seedL = seedL * 1664525u + 1013904223u;
    imageL.dataE[i] = static_cast<uint8>(seedL >> 24);
  }
  return imageL;
}

// The DFT of each row, then of each column, by direct sums over a table of
// the N roots of unity.
void GaborBenchDft(const std::vector<std::complex<float>>& inA,
                   std::vector<std::complex<float>>& workA, std::vector<std::complex<float>>& outA,
                   const std::vector<std::complex<float>>& rootsA, int32 nA) {
  // The row pass leaves horizontal frequencies in workA, which the column pass then reads. The
  // roots have period N, so the exponent is reduced modulo N instead of calling sin and cos: with
  // N = 128, k = 100 and x = 3, the product 300 picks root 44.
  for (int32 y = 0; y < nA; ++y) {
    for (int32 k = 0; k < nA; ++k) {
      std::complex<float> sumL;
      for (int32 x = 0; x < nA; ++x) sumL += inA[y * nA + x] * rootsA[(k * x) % nA];
      workA[y * nA + k] = sumL;
    }
  }
  // The whole 1/N² factor is applied once, in the column pass: 1/16384 for N = 128. BM_FFT2D
  // compares these values coefficient by coefficient with the library's spectrum, so changing the
  // scale here changes max_diff.
  const float scaleL = 1.0f / (static_cast<float>(nA) * static_cast<float>(nA));
  for (int32 x = 0; x < nA; ++x) {
    for (int32 k = 0; k < nA; ++k) {
      std::complex<float> sumL;
      for (int32 y = 0; y < nA; ++y) sumL += workA[y * nA + x] * rootsA[(k * y) % nA];
      // The vertical frequency k becomes the output row and x, by now the horizontal frequency,
      // the column. The comparison with spectrumL by plain index relies on this layout.
      outA[k * nA + x] = sumL * scaleL;
    }
  }
}

void BM_FFT2D(benchmark::State& state) {
  const int32 nL = static_cast<int32>(state.range(0));
  const eim_ByteImage byteL = GaborBenchImage(nL);
  eim_FloatImage imageL(nL, nL);
  std::vector<std::complex<float>> inL(static_cast<size_t>(nL) * nL);
  for (int32 i = 0; i < nL * nL; ++i) {
    imageL.dataE[i] = byteL.dataE[i];
    inL[static_cast<size_t>(i)] = byteL.dataE[i];
  }
  std::vector<std::complex<float>> rootsL(static_cast<size_t>(nL));
  for (int32 k = 0; k < nL; ++k) {
    // The negative angle gives the forward transform. With the opposite sign the sums would yield
    // the spectrum mirrored in both frequencies, with the same cost but a meaningless max_diff.
    rootsL[static_cast<size_t>(k)] = std::polar(1.0f, -2.0f * 3.1415927f * k / nL);
  }
  std::vector<std::complex<float>> workL(inL.size());
  std::vector<std::complex<float>> outL(inL.size());
  egc_FFT2D fftL;
  eim_ComplexImage spectrumL;
  // One transform runs before the clock starts, so work done only on a first call stays out of the
  // measured time.
  fftL.forwardTrafo(imageL, spectrumL);
  // Direct sums cost 2·N³ complex products, eight times more for each doubling of N. At 256 that
  // is about 33.5 million per transform, hence fewer repeats for the larger sizes.
  const int32 repeats = nL <= 64 ? 20 : 4;
  double ours = 0, baseline = 0;
  for (auto _ : state) {
    const double took = TimeOf([&] {
      for (int32 r = 0; r < repeats; ++r) {
        fftL.forwardTrafo(imageL, spectrumL);
        benchmark::DoNotOptimize(spectrumL.dataE);
      }
    });
    ours += took;
    // Only our own time is handed to the framework, which is why the benchmark is registered with
    // UseManualTime. The baseline runs inside the same iteration but reaches the report only
    // through the total passed to Report.
    state.SetIterationTime(took);
    baseline += TimeOf([&] {
      for (int32 r = 0; r < repeats; ++r) {
        GaborBenchDft(inL, workL, outL, rootsL, nL);
        benchmark::DoNotOptimize(outL.data());
        benchmark::ClobberMemory();
      }
    });
  }
  Report(state, ours, baseline, static_cast<size_t>(nL) * nL * sizeof(float) * repeats);
  // The largest difference from the direct sums, as a sanity figure.
  float diffL = 0;
  // Both buffers still hold the results of the last timed pass, so this check has to come after
  // the loop. The figure is an absolute distance in the complex plane, not relative to the size of
  // the spectrum.
  for (int32 i = 0; i < nL * nL; ++i) {
    diffL = std::max(diffL, std::abs(std::complex<float>(spectrumL.dataE[i].reE,
                                                         spectrumL.dataE[i].imE) -
                                     outL[static_cast<size_t>(i)]));
  }
  state.counters["max_diff"] = diffL;
}
BENCHMARK(BM_FFT2D)->Arg(64)->Arg(128)->Arg(256)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The 40 spatial jets at |pointsA|, each kernel's masks correlated
// directly with its pyramid level (wrapped pixels read in place).
float GaborBenchSpatialJets(const egc_APhSpcCueImg& cueImageA,
                            const std::vector<std::pair<int32, int32>>& pointsA) {
  const eim_PyramidalImage& pyramidL = cueImageA.pyramid();
  const std::vector<egc_SpcKernel>& kernelsL = cueImageA.trafo().kernels();
  float sumL = 0;
  for (const auto& [xL, yL] : pointsA) {
    for (const egc_SpcKernel& kernelL : kernelsL) {
      const auto& levelL = static_cast<const eim_ByteImage&>(pyramidL.image(kernelL.levelE));
      const int32 wL = levelL.width();
      const int32 hL = levelL.height();
      const int32 vL = kernelL.maskSize();
      // Coordinates are halved once per pyramid level and the mask is centred on the result. For x
      // = 100 at level 2 the centre is 25, and a mask of 9 covers columns 21 to 29.
      const int32 x0L = (xL >> kernelL.levelE) - vL / 2;
      const int32 y0L = (yL >> kernelL.levelE) - vL / 2;
      int32 reL = 0;
      int32 imL = 0;
      for (int32 row = 0; row < vL; ++row) {
        // The remainder of a negative number is negative in C++, so N is added before a second
        // modulo: row -3 of a level 32 high becomes -3 + 32 = 29. The multiplication by the width
        // applies after the wrap, and assumes rows stored without padding.
        const uint8* srcL = levelL.dataE + ((y0L + row) % hL + hL) % hL * wL;
        for (int32 c = 0; c < vL; ++c) {
          const int32 pixL = srcL[((x0L + c) % wL + wL) % wL];
          // Both sums stay in int32. With pixels up to 255 this holds as long as the absolute
          // weights of a mask add up to no more than about 8.4 million.
          reL += pixL * kernelL.realMaskE.dataE[row * vL + c];
          imL += pixL * kernelL.imagMaskE.dataE[row * vL + c];
        }
      }
      // No phase is computed here, only scaled magnitudes. Returning their sum gives the caller
      // one value to keep alive, so that the correlations cannot be optimised away.
      sumL += std::hypot(static_cast<float>(reL), static_cast<float>(imL)) * kernelL.scaleE;
    }
  }
  return sumL;
}

void BM_SpatialJet(benchmark::State& state) {
  egc_init();
  egc_GaborParam bankL;
  bankL.init(5, 8, 1.5708, 0.7071, 6.2832, 2.0);
  egc_APhSpcCueImg cueImageL;
  cueImageL.init(GaborBenchImage(128), bankL);
  const std::vector<egc_SpcKernel>& kernelsL = cueImageL.trafo().kernels();
  constexpr int32 points = 32;
  std::vector<std::pair<int32, int32>> pointsL;
  // The points run from (8, 100) to (101, 38), inside the 128-pixel image. The timed loop below
  // repeats the same two formulas instead of reading this list, so both must change together or
  // the two sides measure different points.
  for (int32 p = 0; p < points; ++p) pointsL.emplace_back(8 + 3 * p, 100 - 2 * p);
  constexpr int32 repeats = 20;
  double ours = 0, baseline = 0;
  for (auto _ : state) {
    const double took = TimeOf([&] {
      for (int32 r = 0; r < repeats; ++r) {
        for (int32 p = 0; p < points; ++p) {
          const egc_APhCue& jetL =
              cueImageL.cue(static_cast<float>(8 + 3 * p), static_cast<float>(100 - 2 * p), -1);
          benchmark::DoNotOptimize(jetL.dataE);
        }
      }
    });
    ours += took;
    state.SetIterationTime(took);
    baseline += TimeOf([&] {
      for (int32 r = 0; r < repeats; ++r) {
        benchmark::DoNotOptimize(GaborBenchSpatialJets(cueImageL, pointsL));
      }
      benchmark::ClobberMemory();
    });
  }
  Report(state, ours, baseline, static_cast<size_t>(points) * repeats * kernelsL.size());
}
BENCHMARK(BM_SpatialJet)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_HomTransform(benchmark::State& state) {
  egc_init();
  constexpr int32 nL = 128;
  egc_GaborParam bankL;
  bankL.init(5, 8, 1.5708, 0.7071, 6.2832, 10.0);
  const eim_ByteImage imageL = GaborBenchImage(nL);
  egc_APhHomTrf trafoL;
  trafoL.gaborParam(bankL);
  egc_APhHomCueImg cueImageL;
  trafoL.transform(imageL, cueImageL);
  std::vector<std::complex<float>> inL(static_cast<size_t>(nL) * nL);
  for (int32 i = 0; i < nL * nL; ++i) inL[static_cast<size_t>(i)] = imageL.dataE[i];
  std::vector<std::complex<float>> rootsL(static_cast<size_t>(nL));
  for (int32 k = 0; k < nL; ++k) {
    rootsL[static_cast<size_t>(k)] = std::polar(1.0f, -2.0f * 3.1415927f * k / nL);
  }
  std::vector<std::complex<float>> workL(inL.size());
  std::vector<std::complex<float>> outL(inL.size());
  egc_APhSpcCueImg spatialL;
  spatialL.init(imageL, bankL);
  std::vector<std::pair<int32, int32>> pointsL;
  // The x values repeat after 16 points and the y values only after 108, so the 68 points are
  // distinct. They stay within x 8 to 113 and y 10 to 117.
  for (int32 p = 0; p < 68; ++p) pointsL.emplace_back(8 + (7 * p) % 112, 10 + (5 * p) % 108);
  double ours = 0, baseline = 0, spatial = 0;
  for (auto _ : state) {
    const double took = TimeOf([&] {
      trafoL.transform(imageL, cueImageL);
      benchmark::DoNotOptimize(cueImageL.cueArrE.cueDataE.dataE);
    });
    ours += took;
    state.SetIterationTime(took);
    baseline += TimeOf([&] {
      // The same spectrum is computed once per wavelet and nothing is multiplied by a wavelet or
      // compared with cueImageL. This loop stands for cost alone.
      for (int32 k = 0; k < bankL.size(); ++k) {
        GaborBenchDft(inL, workL, outL, rootsL, nL);
        benchmark::DoNotOptimize(outL.data());
        benchmark::ClobberMemory();
      }
    });
    spatial += TimeOf([&] { benchmark::DoNotOptimize(GaborBenchSpatialJets(spatialL, pointsL)); });
  }
  Report(state, ours, baseline, static_cast<size_t>(nL) * nL * bankL.size() * sizeof(ebs_AbsPhase));
  state.counters["spatial_ratio"] = ours > 0 ? spatial / ours : 0;
}
// The iteration count is fixed because each iteration includes 40 direct DFTs of 2·128³ products,
// about 168 million complex products in all.
BENCHMARK(BM_HomTransform)->UseManualTime()->Iterations(5)->Unit(benchmark::kMicrosecond);

void BM_CompactSim(benchmark::State& state) {
  egc_init();
  constexpr int32 nodes = 68;
  egc_GaborParam bankL;
  bankL.init(5, 8, 1.5708, 0.7071, 6.2832, 10.0);
  egc_APhHomCueArr jetsL[2];
  uint32_t seedL = 5;
  for (egc_APhHomCueArr& arrL : jetsL) {
    arrL.create(nodes, bankL);
    for (int32 i = 0; i < arrL.cueDataE.sizeE; ++i) {
      arrL.cueDataE.dataE[i].absE = BenchValue(seedL);
      arrL.cueDataE.dataE[i].phaseE = static_cast<int16>(seedL >> 16);
    }
  }
  egc_APhCompactCueArr compactL[2];
  std::vector<float> floatsL[2];
  for (int32 g = 0; g < 2; ++g) {
    // The cast to the base class selects the assignment that takes an ebs_Object, which is the
    // route from full jets to the compact form.
    compactL[g] = static_cast<const ebs_Object&>(jetsL[g]);
    // Every second stored value is taken, so the float baseline does one product per pair of
    // compact values. Division by 16384 maps 8192 to 0.5.
    for (int32 i = 0; i < compactL[g].dataE.sizeE; i += 2) {
      floatsL[g].push_back(static_cast<float>(compactL[g].dataE.dataE[i]) / 16384.0f);
    }
  }
  egc_APhCompactCueArrRelator relatorL;
  relatorL.useDispSimE = state.range(0) != 0;
  relatorL.sim(compactL[0], compactL[1]);
  constexpr int32 repeats = 2000;
  double ours = 0, baseline = 0;
  for (auto _ : state) {
    const double took = TimeOf([&] {
      for (int32 r = 0; r < repeats; ++r) {
        benchmark::DoNotOptimize(relatorL.sim(compactL[0], compactL[1]));
      }
    });
    ours += took;
    state.SetIterationTime(took);
    baseline += TimeOf([&] {
      for (int32 r = 0; r < repeats; ++r) {
        float sumL = 0;
        for (size_t i = 0; i < floatsL[0].size(); ++i) sumL += floatsL[0][i] * floatsL[1][i];
        benchmark::DoNotOptimize(sumL);
        // Clobbering memory makes the compiler assume the inputs may have changed; otherwise it
        // could compute the dot product once and reuse it for all repeats.
        benchmark::ClobberMemory();
      }
    });
  }
  Report(state, ours, baseline, floatsL[0].size() * sizeof(float) * repeats);
  state.counters["templates_per_s"] =
      ours > 0 ? static_cast<double>(state.iterations()) * repeats / ours : 0;
}
BENCHMARK(BM_CompactSim)->ArgName("disp")->Arg(0)->Arg(1)->UseManualTime()->Unit(
    benchmark::kMicrosecond);

void BM_BunchGraphMatch(benchmark::State& state) {
  egc_init();
  constexpr int32 nL = 128, nodes = 40, jets = 5, radius = 2;
  egc_GaborParam bankL;
  bankL.init(5, 8, 1.5708, 0.7071, 6.2832, 10.0);
  const int32 strideL = bankL.size();
  egc_APhHomTrf trafoL;
  trafoL.gaborParam(bankL);
  evc_CueImagePtr imagePtrL;
  imagePtrL.create(egc_APhHomCueImg::staticClassId());
  // imageL refers to the object held by imagePtrL, so the transform below fills the very image the
  // relator is given later. The reference cast throws if the created object is of another class.
  auto& imageL = dynamic_cast<egc_APhHomCueImg&>(*imagePtrL.cueImage());
  trafoL.transform(GaborBenchImage(nL), imageL);
  // Node n at a grid point; its bunch the image jets at five nearby points.
  egc_APhBunchCueArr bunchesL;
  bunchesL.create(nodes, bankL);
  ege_Cluster2D clusterL;
  clusterL.size(nodes);
  for (int32 n = 0; n < nodes; ++n) {
    // The 40 nodes form 8 columns and 5 rows, from (16, 20) to (100, 100). A search radius of 2
    // therefore never leaves the 128-pixel image.
    clusterL.dataE[n] = ets_Float2DVec(static_cast<float>(16 + 12 * (n % 8)),
                                       static_cast<float>(20 + 20 * (n / 8)));
    bunchesL.bunchSizeArrE.dataE[n] = jets;
    bunchesL.cueArrE[static_cast<size_t>(n)].size(jets * strideL);
    for (int32 j = 0; j < jets; ++j) {
      // For j from 0 to 4 the offsets are (-2, -2), (-1, 1), (0, -1), (1, 2) and (2, 0). All lie
      // within the search window, so each node has positions where the image jet equals a jet of
      // its bunch.
      const auto& jetL = dynamic_cast<const egc_APhCue&>(
          imageL.cue(clusterL.dataE[n].xE + static_cast<float>(j - 2),
                     clusterL.dataE[n].yE + static_cast<float>((3 * j) % 5 - 2)));
      for (int32 k = 0; k < strideL; ++k) {
        bunchesL.cueArrE[static_cast<size_t>(n)].dataE[j * strideL + k] = jetL.dataE[k];
      }
    }
  }
  evc_CueGraphPtr graphPtrL;
  graphPtrL.create(egc_APhBunchGraph::staticClassId());
  graphPtrL.cueGraph()->clusterRefE.assign(clusterL);
  graphPtrL.cueGraph()->cueCollectionRefE.assign(bunchesL);
  egc_DispGraphImageRelator relatorL;
  relatorL.cachedPositionsE = (2 * radius + 1) * (2 * radius + 1);
  relatorL.assign(graphPtrL);
  relatorL.assign(imagePtrL);
  // Each node is searched independently and its best similarity added to the total; no term ties
  // neighbouring nodes together. The baseline below must visit the same windows for the ratio to
  // mean anything.
  const auto search = [&] {
    float totalL = 0;
    for (int32 n = 0; n < nodes; ++n) {
      float bestL = -1e30f;
      for (int32 dy = -radius; dy <= radius; ++dy) {
        for (int32 dx = -radius; dx <= radius; ++dx) {
          ets_Float2DVec vecL;
          bestL = std::max(bestL, relatorL.disp(n, ets_Float2DVec(clusterL.dataE[n].xE + dx,
                                                                  clusterL.dataE[n].yE + dy),
                                                vecL));
        }
      }
      totalL += bestL;
    }
    return totalL;
  };
  double ours = 0, cached = 0, baseline = 0;
  for (auto _ : state) {
    // The reset comes before the clock starts, so the first search runs with emptied caches. The
    // second follows without a reset, and swapping them or resetting in between would spoil
    // cache_ratio.
    relatorL.resetCaches();
    const double took = TimeOf([&] { benchmark::DoNotOptimize(search()); });
    ours += took;
    state.SetIterationTime(took);
    cached += TimeOf([&] { benchmark::DoNotOptimize(search()); });
    baseline += TimeOf([&] {
      float totalL = 0;
      for (int32 n = 0; n < nodes; ++n) {
        const ebs_AbsPhase* bunchL = bunchesL.cueArrE[static_cast<size_t>(n)].dataE;
        float bestL = -1e30f;
        for (int32 dy = -radius; dy <= radius; ++dy) {
          for (int32 dx = -radius; dx <= radius; ++dx) {
            const auto& jetL = dynamic_cast<const egc_APhCue&>(
                imageL.cue(clusterL.dataE[n].xE + dx, clusterL.dataE[n].yE + dy));
            // Starting at 0 means a bunch whose jets all score negative counts as 0, so bestL
            // cannot end below 0 either.
            float cellL = 0;
            for (int32 j = 0; j < jets; ++j) {
              ets_Float2DVec dispL;
              cellL = std::max(cellL, egc_dispSim(bunchL + j * strideL, jetL.dataE,
                                                  bankL.kArrE.dataE, bankL.kAbsArrE.dataE,
                                                  strideL, dispL));
            }
            bestL = std::max(bestL, cellL);
          }
        }
        totalL += bestL;
      }
      benchmark::DoNotOptimize(totalL);
      benchmark::ClobberMemory();
    });
  }
  Report(state, ours, baseline,
         static_cast<size_t>(nodes) * 25 * jets * strideL * sizeof(ebs_AbsPhase));
  state.counters["cache_ratio"] = cached > 0 ? ours / cached : 0;
}
BENCHMARK(BM_BunchGraphMatch)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_WeightedError(benchmark::State& state) {
  egc_init();
  constexpr int32 samples = 100000, inputs = 4;
  enn_MlpNet netL;
  enn_MlpLayer& layerL = netL.addLayer();
  layerL.outNodes(1);
  netL.inNodes(inputs);
  // The node counts on both sides are set before the nodes are created, and the weights are
  // written only after that, since nodeArrE[0] must exist by then. The four weights become 0.5,
  // 0.25, 0 and -0.25.
  layerL.createNodes();
  for (int32 i = 0; i < inputs; ++i) layerL.nodeArrE[0].weightArrE.dataE[i] = 0.5f - 0.25f * i;
  ebs_FloatArrArr samplesL;
  samplesL.size(samples);
  ebs_FloatArr labelsL, weightsL;
  labelsL.size(samples);
  weightsL.size(samples);
  uint32_t seedL = 11;
  for (int32 s = 0; s < samples; ++s) {
    samplesL.dataE[s].size(inputs);
    for (int32 i = 0; i < inputs; ++i) samplesL.dataE[s].dataE[i] = BenchValue(seedL) - 1000.0f;
    labelsL.dataE[s] = static_cast<float>((seedL >> 9) & 1u);
    // Equal weights summing to about 1 make the error the share of misjudged samples. The labels
    // come from a bit of the seed and not from the net's output.
    weightsL.dataE[s] = 1.0f / samples;
  }
  double ours = 0, baseline = 0;
  for (auto _ : state) {
    const double took = TimeOf([&] {
      benchmark::DoNotOptimize(enn_weightedError(netL, samplesL, labelsL, weightsL, 0.5f));
    });
    ours += took;
    state.SetIterationTime(took);
    baseline += TimeOf([&] {
      float errorL = 0;
      for (int32 s = 0; s < samples; ++s) {
        // A sample is wrong when label and activity fall on different sides of 0.5. The comparison
        // is strict, so an activity of exactly 0.5 counts as class 0 and is an error for label 1.
        const bool wrongL =
            (labelsL.dataE[s] > 0.5f) != (netL.activity(samplesL.dataE[s]) > 0.5f);
        if (wrongL) errorL += weightsL.dataE[s];
      }
      benchmark::DoNotOptimize(errorL);
      benchmark::ClobberMemory();
    });
  }
  Report(state, ours, baseline, static_cast<size_t>(samples) * inputs * sizeof(float));
}
BENCHMARK(BM_WeightedError)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
