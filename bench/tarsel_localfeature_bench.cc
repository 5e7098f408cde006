// A stride-1 scan of a 640 × 480 frame by the 3-stage rectangle, quad and
// wave cascades of the fixture models, every window evaluated through its
// integral tables. Beside it, in the same run: the build of the frame's two
// tables ("table_ratio" is the scan's time over the build's; goals: at most
// 3 for the rectangle cascade, 10 for quad and wave), and a plain reference
// loop that takes, for every window, the pixel variance and the cell sums of
// the first stage's atoms straight from the pixels ("reference_ratio" is
// its time over the scan's; goal: at least 20) — less work than the whole
// cascade, so the ratio is a lower bound. Counters: windows per second and
// the mean number of stages a window went through.
#include <string>
#include <vector>

#include "bench/tarsel_bench_util.h"
#include "benchmark/benchmark.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectfrptr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/esm_infstreamptr.h"
#include "tarsel_legacy/modules/detector/vlf_integralimages.h"
#include "tarsel_legacy/modules/facefinder/vlf_compactquadfeature.h"
#include "tarsel_legacy/modules/facefinder/vlf_compactrectfeature.h"
#include "tarsel_legacy/modules/facefinder/vlf_compactwavefeature.h"
#include "tarsel_legacy/modules/toolkit/qsd_startup.h"

namespace {

constexpr int32 kScanWidth = 640, kScanHeight = 480;
const char* const kScanModels[] = {"rect3.txt", "quad3.txt", "wave3.txt"};

ebs_ObjectPtr ScanModel(int64_t indexA) {
  qsd_init();
  const std::string fileL = std::string(TARSEL_TESTDATA) + "/" + kScanModels[indexA];
  esm_InFStreamPtr streamL = esm_InFStreamPtr::create(fileL.c_str(), esm_IO_AUTO);
  ebs_ObjectPtr ptrL;
  ebs_readObjectPtr(ptrL, *streamL);
  return ptrL;
}

eim_ByteImage ScanFrame() { return BenchCheckerFrame(kScanWidth, kScanHeight, 17); }

// A cell grid of an atom: cells × cells of w × h at (x, y).
struct ScanGrid {
  int32 x, y, w, h, cols, rows;
};

template <class Atom>
void ScanGrids(const vlf_CompactFeature<Atom>& featureA, int32 colsA, std::vector<ScanGrid>& gridsA) {
  for (int32 i = 0; i < featureA.stageSizeArrE[0]; ++i) {
    const Atom& aL = featureA.atomArrE[i];
    gridsA.push_back({aL.x, aL.y, aL.w, aL.h, colsA, colsA});
  }
}

std::vector<ScanGrid> FirstStageGrids(const vlf_Feature& featureA) {
  std::vector<ScanGrid> gridsL;
  if (const auto* rL = dynamic_cast<const vlf_CompactRectFeature*>(&featureA)) {
    for (int32 i = 0; i < rL->stageSizeArrE[0]; ++i) {
      const vlf_CompactRectData& aL = rL->atomArrE[i];
      const vlf_RectShape& sL = vlf_rectShapeArr[aL.type];
      gridsL.push_back({aL.x, aL.y, aL.w, aL.h, sL.cols, sL.rows});
    }
  } else if (const auto* qL = dynamic_cast<const vlf_CompactQuadFeature*>(&featureA)) {
    ScanGrids(*qL, 4, gridsL);
  } else if (const auto* wL = dynamic_cast<const vlf_CompactWaveFeature*>(&featureA)) {
    ScanGrids(*wL, wL->colsE, gridsL);
  }
  return gridsL;
}

void BM_LocalFeatureScan(benchmark::State& state) {
  const ebs_ObjectPtr modelL = ScanModel(state.range(0));
  const auto& featureL = dynamic_cast<const vlf_Feature&>(*modelL);
  const eim_ByteImage frameL = ScanFrame();
  ebs_IntArr sumL, sqL;
  vlf_Patch patchL;
  patchL.init(frameL, sumL, sqL);
  const int32 pwL = featureL.patchWidth(), phL = featureL.patchHeight();
  patchL.widthE = pwL;
  patchL.heightE = phL;
  const std::vector<ScanGrid> gridsL = FirstStageGrids(featureL);
  double ours = 0, tables = 0, reference = 0;
  int64_t windowsL = 0, stagesL = 0;
  for (auto _ : state) {
    windowsL = stagesL = 0;
    // One opinion serves the scan, reset for every window as a detector
    // does.
    vlf_Opinion opinionL;
    const double took = TimeOf([&] {
      for (int32 y = 0; y + phL <= kScanHeight; ++y) {
        patchL.move(-patchL.xE, y - patchL.yE);
        for (int32 x = 0; x + pwL <= kScanWidth; ++x) {
          opinionL.activityE = opinionL.confidenceE = 0.0f;
          opinionL.stageE = opinionL.stagesE = 0;
          opinionL.statusE = 0;
          featureL.evaluate(patchL, opinionL);
          stagesL += opinionL.stagesE == 0 ? 0 : opinionL.stageE + (opinionL.statusE == 0 ? 0 : 1);
          ++windowsL;
          patchL.move(1, 0);
        }
      }
    });
    ours += took;
    state.SetIterationTime(took);
    tables += TimeOf([&] {
      integralImages(frameL.dataE, kScanWidth, kScanWidth, kScanHeight, sumL.dataE, sqL.dataE);
      benchmark::DoNotOptimize(sumL.dataE);
    });
    reference += TimeOf([&] {
      int64_t checkL = 0;
      for (int32 y = 0; y + phL <= kScanHeight; ++y) {
        for (int32 x = 0; x + pwL <= kScanWidth; ++x) {
          int64_t sL = 0, qL = 0;
          for (int32 r = 0; r < phL; ++r) {
            const uint8* rowL = frameL.row(y + r) + x;
            for (int32 c = 0; c < pwL; ++c) {
              sL += rowL[c];
              qL += rowL[c] * rowL[c];
            }
          }
          checkL += qL * pwL * phL - sL * sL;
          for (const ScanGrid& gL : gridsL) {
            for (int32 cy = 0; cy < gL.rows; ++cy) {
              for (int32 cx = 0; cx < gL.cols; ++cx) {
                int32 cellL = 0;
                for (int32 r = 0; r < gL.h; ++r) {
                  const uint8* rowL = frameL.row(y + gL.y + cy * gL.h + r) + x + gL.x + cx * gL.w;
                  for (int32 c = 0; c < gL.w; ++c) cellL += rowL[c];
                }
                checkL += cellL * (cx + cy + 1);
              }
            }
          }
        }
      }
      benchmark::DoNotOptimize(checkL);
    });
  }
  state.counters["table_ratio"] = tables > 0 ? ours / tables : 0;
  state.counters["reference_ratio"] = ours > 0 ? reference / ours : 0;
  state.counters["windows_per_s"] =
      ours > 0 ? static_cast<double>(windowsL) * static_cast<double>(state.iterations()) / ours : 0;
  state.counters["mean_stages"] =
      windowsL > 0 ? static_cast<double>(stagesL) / static_cast<double>(windowsL) : 0;
  state.SetLabel(kScanModels[state.range(0)]);
}
BENCHMARK(BM_LocalFeatureScan)->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
