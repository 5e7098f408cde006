// The effects' face road on a 640 × 480 frame: the object finder (the
// hand-set cascade of the synthetic face layout with its slant estimate, a
// 10 % border, the effects' range of eye distances, 30 to 100 pixels) and,
// when it approves a
// face, the landmarker (five local features on a 48 × 48 normalised work
// image). "frame_share" is the road's time over the 33.3 ms frame period
// of a 30 frames per second camera, the baseline being real time itself
// (goal: at most 0.3, so the effects keep their headroom); "approved"
// tells whether the finder approved a face.
//   BM_FaceRoad/0   a textured frame without a face
//   BM_FaceRoad/1   the same frame with one drawn face (eye distance 36)
#include <cmath>
#include <string>

#include "bench/tarsel_bench_util.h"
#include "benchmark/benchmark.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/modules/processing/epi_module.h"
#include "tarsel_legacy/modules/toolkit/qsd_startup.h"

namespace {

constexpr double kFaceRoadFramePeriod = 1.0 / 30.0;

epi_Module& FaceRoadModule(const char* nameA) {
  static ebs_ObjectRef finderL, landmarkerL;
  ebs_ObjectRef& refL = std::string(nameA) == "roadfinder.txt" ? finderL : landmarkerL;
  if (refL.empty()) {
    qsd_init();
    refL.load((std::string(TARSEL_TESTDATA) + "/" + nameA).c_str());
  }
  return dynamic_cast<epi_Module&>(*refL.ptrE);
}

// The checkered frame; with |faceA| a face of the synthetic layout (a light
// oval, dark eyes 36 apart, a dark mouth bar) about (330, 245).
eim_ByteImage FaceRoadFrame(bool faceA) {
  eim_ByteImage imageL = BenchCheckerFrame(640, 480, 11);
  if (!faceA) return imageL;
  const auto inL = [](double xA, double yA, double cxA, double cyA, double rxA, double ryA) {
    const double dxL = (xA - cxA) / rxA, dyL = (yA - cyA) / ryA;
    return dxL * dxL + dyL * dyL <= 1.0;
  };
  for (int32 y = 185; y < 305; ++y) {
    for (int32 x = 280; x < 380; ++x) {
      uint8& pL = imageL.row(y)[x];
      if (inL(x, y, 330, 245, 42, 54)) pL = 190;
      if (inL(x, y, 312, 230, 6, 4) || inL(x, y, 348, 230, 6, 4)) pL = 40;
      if (inL(x, y, 330, 270, 13, 4)) pL = 60;
    }
  }
  return imageL;
}

void BM_FaceRoad(benchmark::State& stateA) {
  epi_Module& finderL = FaceRoadModule("roadfinder.txt");
  float rangeL[2] = {30.0f, 100.0f};
  finderL.execute("set range", rangeL);
  const epi_Module& landmarkerL = FaceRoadModule("roadlandmarker.txt");
  epi_CommonDCR carrierL;
  FaceRoadFrame(stateA.range(0) != 0) >> carrierL;
  carrierL.approved(true);
  bool approvedL = false;
  double secondsL = 0.0;
  for (auto _ : stateA) {
    const double oneL = TimeOf([&] {
      epi_CommonDCR dcrL = carrierL;
      finderL.in(dcrL);
      dcrL = finderL.out();
      approvedL = dcrL.approved();
      if (approvedL) dcrL = landmarkerL.in(dcrL).out();
      benchmark::DoNotOptimize(dcrL.confidence());
    });
    secondsL += oneL;
    stateA.SetIterationTime(oneL);
  }
  const double perFrameL = secondsL / static_cast<double>(stateA.iterations());
  stateA.counters["frame_share"] = perFrameL / kFaceRoadFramePeriod;
  stateA.counters["approved"] = approvedL ? 1 : 0;
}

BENCHMARK(BM_FaceRoad)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
