// The landmark detectors on a 640 × 480 frame.
// - The node-scanning detector, per face: 10 nodes, scan window 8 × 8,
//   stride 2, the 24 × 24 rectangle cascade of the fixtures at every node
//   (alignment, warp, tables and scan). Beside it, in the same run, a plain
//   reference loop that evaluates the same windows (taken from one traced
//   run, dense neighbourhoods everywhere) with per-window pixel sums: the
//   window's variance and the cell sums of all the cascade's atoms straight
//   from the warped pixels ("reference_ratio" is its time over ours; goal:
//   at least 5).
// - The single-feature detector over 8 scales (1 ... 1.19^7, stride 2, no
//   dense search) of
//   a 96 × 96 face patch. Beside it the build of the integral tables of
//   the same scaled images ("table_ratio" is ours over the tables' time;
//   goal: at most 6).
#include <string>
#include <vector>

#include "bench/tarsel_bench_util.h"
#include "benchmark/benchmark.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectfrptr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/esm_infstreamptr.h"
#include "tarsel_legacy/modules/detector/vde_pose.h"
#include "tarsel_legacy/modules/detector/vde_refdistance.h"
#include "tarsel_legacy/modules/detector/vlf_integralimages.h"
#include "tarsel_legacy/modules/facefinder/vlf_atomkernels.h"
#include "tarsel_legacy/modules/facefinder/vlf_compactrectfeature.h"
#include "tarsel_legacy/modules/facefinder/vlf_localdetector.h"
#include "tarsel_legacy/modules/facefinder/vlf_patchimagetrafo.h"
#include "tarsel_legacy/modules/facefinder/vlf_singlelocaldetector.h"
#include "tarsel_legacy/modules/toolkit/qsd_startup.h"

namespace {

constexpr int32 kMarkWidth = 640, kMarkHeight = 480;

const vlf_CompactRectFeature& MarkFeature() {
  static const vlf_CompactRectFeature featureL = [] {
    qsd_init();
    const std::string fileL = std::string(TARSEL_TESTDATA) + "/rect3.txt";
    esm_InFStreamPtr streamL = esm_InFStreamPtr::create(fileL.c_str(), esm_IO_AUTO);
    ebs_ObjectPtr ptrL;
    ebs_readObjectPtr(ptrL, *streamL);
    return dynamic_cast<const vlf_CompactRectFeature&>(*ptrL);
  }();
  return featureL;
}

eim_ByteImage MarkFrame() { return BenchCheckerFrame(kMarkWidth, kMarkHeight, 23); }

// Ten landmarks of a face about 100 pixels wide around (0, 0).
egp_SpatialGraph MarkGraph(float xA, float yA, float scaleA) {
  const float nodesL[10][2] = {{-30, -25}, {30, -25}, {-45, -35}, {45, -35}, {0, 0},
                               {-15, 10},  {15, 10},  {-25, 30},  {25, 30},  {0, 45}};
  egp_SpatialGraph graphL;
  for (int32 i = 0; i < 10; ++i) {
    vde_appendNode(graphL, i,
                   ets_Float3DVec(xA + scaleA * nodesL[i][0], yA + scaleA * nodesL[i][1], 0.0f));
  }
  return graphL;
}

vlf_LocalDetector MarkLocalDetector() {
  vlf_LocalDetector detL;
  detL.patchSizeE.widthE = detL.patchSizeE.heightE = 24;
  detL.scanWidthE = detL.scanHeightE = 8;
  detL.strideE = 2;
  // Every tested position gets its dense neighbourhood: the most windows
  // this configuration evaluates.
  detL.denseConfThrE = -1.0f;
  const egp_SpatialGraph refL = MarkGraph(0.0f, 0.0f, 1.0f);
  detL.refGraphE.assign(refL);
  ebs_ObjectArr featuresL;
  for (int32 i = 0; i < refL.size(); ++i) {
    detL.scanNodeArrE.append(ets_Float2DVec(refL.position(i).xE, refL.position(i).yE));
    detL.nodeTagListE.append(ebs_String(std::to_string(i).c_str()));
    featuresL.append().assign(MarkFeature());
  }
  detL.featureArrE.assign(featuresL);
  return detL;
}

void BM_LocalDetectorPerFace(benchmark::State& state) {
  qsd_init();
  const eim_ByteImage frameL = MarkFrame();
  const vlf_LocalDetector detL = MarkLocalDetector();
  const egp_SpatialGraph inL = MarkGraph(320.0f, 240.0f, 1.1f);
  egp_SpatialGraph outL;
  // The windows one run tests, for the reference loop.
  std::vector<vlf_LocalDetector::ScoreRecord> traceL;
  detL.scoreTraceE = &traceL;
  detL.process(frameL, inL, outL);
  detL.scoreTraceE = nullptr;
  const eim_ByteImage warpedL = detL.warpedImageE;
  const vlf_CompactRectFeature& featureL = MarkFeature();
  double ours = 0, reference = 0;
  for (auto _ : state) {
    const double took = TimeOf([&] {
      benchmark::DoNotOptimize(detL.process(frameL, inL, outL));
    });
    ours += took;
    state.SetIterationTime(took);
    reference += TimeOf([&] {
      int64_t checkL = 0;
      for (const auto& wL : traceL) {
        int64_t sL = 0, qL = 0;
        for (int32 r = 0; r < 24; ++r) {
          const uint8* rowL = warpedL.row(wL.y + r) + wL.x;
          for (int32 c = 0; c < 24; ++c) {
            sL += rowL[c];
            qL += rowL[c] * rowL[c];
          }
        }
        checkL += qL * 576 - sL * sL;
        for (int32 i = 0; i < featureL.atomArrE.sizeE; ++i) {
          const vlf_CompactRectData& aL = featureL.atomArrE[i];
          const vlf_RectShape& shapeL = vlf_rectShapeArr[aL.type];
          for (int32 cy = 0; cy < shapeL.rows; ++cy) {
            for (int32 cx = 0; cx < shapeL.cols; ++cx) {
              int32 cellL = 0;
              for (int32 r = 0; r < aL.h; ++r) {
                const uint8* rowL = warpedL.row(wL.y + aL.y + cy * aL.h + r) + wL.x + aL.x + cx * aL.w;
                for (int32 c = 0; c < aL.w; ++c) cellL += rowL[c];
              }
              checkL += cellL * (cx + cy + 1);
            }
          }
        }
      }
      benchmark::DoNotOptimize(checkL);
    });
  }
  state.counters["reference_ratio"] = ours > 0 ? reference / ours : 0;
  state.counters["windows_per_face"] = static_cast<double>(traceL.size());
  state.counters["faces_per_s"] = ours > 0 ? static_cast<double>(state.iterations()) / ours : 0;
}
BENCHMARK(BM_LocalDetectorPerFace)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_SingleLocalDetectorEightScales(benchmark::State& state) {
  qsd_init();
  const eim_ByteImage frameL = MarkFrame();
  vlf_SingleLocalDetector detL;
  const egp_SpatialGraph refL = MarkGraph(0.0f, 0.0f, 0.4f);
  detL.imageTrafoE.assign(
      vlf_PatchImageTrafo(refL, false, 96, 96, vde_RefDistance(0, 1, 24.0f), {0.0f, 0.0f}));
  detL.featureE.assign(MarkFeature());
  detL.stageBaseE = 0.5f;
  detL.minScaleE = 1.0f;
  detL.maxScaleE = 4.0f;
  detL.scaleStepE = 1.19f;
  detL.strideE = 2;
  detL.denseStageDropE = -1;
  detL.refGraphE.assign(refL);
  const egp_SpatialGraph inL = MarkGraph(320.0f, 240.0f, 1.1f);
  egp_SpatialGraph outL;
  // The scaled images of a run, for the table baseline: the transformed
  // patch, halved and resampled as the scan does it.
  egp_SpatialGraph patchGraphL;
  static_cast<const vlf_PatchImageTrafo&>(*detL.imageTrafoE.ptrE)
      .process(frameL, inL, detL.workImageE, patchGraphL);
  detL.downscaleCountE = 0;
  std::vector<eim_ByteImage> scaledL;
  for (float s = 1.0f; s < 4.0f; s *= 1.19f) {
    detL.setScale(s);
    scaledL.push_back(detL.scaledImageE);
  }
  std::vector<ebs_IntArr> sumL(scaledL.size()), sqL(scaledL.size());
  for (size_t i = 0; i < scaledL.size(); ++i) {
    sumL[i].size((scaledL[i].width() + 1) * (scaledL[i].height() + 1));
    sqL[i].size(sumL[i].sizeE);
  }
  double ours = 0, tables = 0;
  for (auto _ : state) {
    const double took = TimeOf([&] {
      benchmark::DoNotOptimize(detL.process(frameL, inL, outL));
    });
    ours += took;
    state.SetIterationTime(took);
    tables += TimeOf([&] {
      for (size_t i = 0; i < scaledL.size(); ++i) {
        integralImages(scaledL[i].dataE, scaledL[i].width(), scaledL[i].width(),
                       scaledL[i].height(), sumL[i].dataE, sqL[i].dataE);
        benchmark::DoNotOptimize(sumL[i].dataE);
      }
    });
  }
  state.counters["table_ratio"] = tables > 0 ? ours / tables : 0;
  state.counters["scales"] = static_cast<double>(scaledL.size());
}
BENCHMARK(BM_SingleLocalDetectorEightScales)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
