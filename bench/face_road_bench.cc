// The effects' face road on a 640 × 480 frame: the object finder (the
// hand-set cascade of the synthetic face layout with its slant estimate, a
// 10 % border, the effects' range of eye distances, 30 to 100 pixels) and,
// when it approves a face, the landmarker (five local features on a
// 48 × 48 normalised work image). "frame_share" is the road's time over
// the 33.3 ms frame period of a 30 frames per second camera, the baseline
// being real time itself (goal: at most 0.3, so the effects keep their
// headroom); "approved" tells whether the finder approved a face and
// "confidence" is the road's.
//   BM_FaceRoad/0   a textured frame without a face
//   BM_FaceRoad/1   the same frame with one drawn face (eye distance 36)
//   BM_EffectsRoad/0, /1   the same with the effects' model files (the
//                   channel detector's three roll channels, the two
//                   landmarker passes and the pose) and their face
//                   (eye distance 60)
#include <cmath>
#include <map>
#include <string>

#include "bench/tarsel_bench_util.h"
#include "benchmark/benchmark.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/modules/processing/epi_module.h"
#include "tarsel_legacy/modules/toolkit/qsd_startup.h"

namespace {

constexpr double kFaceRoadFramePeriod = 1.0 / 30.0;

// The module file |nameA| of folder |dirA|, loaded once.
epi_Module& FaceRoadModule(const char* dirA, const char* nameA) {
  static std::map<std::string, ebs_ObjectRef> modulesL;
  ebs_ObjectRef& refL = modulesL[std::string(dirA) + "/" + nameA];
  if (refL.empty()) {
    qsd_init();
    refL.load((std::string(dirA) + "/" + nameA).c_str());
  }
  return dynamic_cast<epi_Module&>(*refL.ptrE);
}

// The finder on |frameA| and, when it approves a face, the landmarker;
// the road's time as a share of the frame period.
void RunFaceRoad(benchmark::State& stateA, const epi_Module& finderA, const epi_Module& landmarkerA,
                 const eim_ByteImage& frameA) {
  epi_CommonDCR carrierL;
  frameA >> carrierL;
  carrierL.approved(true);
  bool approvedL = false;
  float confidenceL = 0.0f;
  double secondsL = 0.0;
  for (auto _ : stateA) {
    const double oneL = TimeOf([&] {
      epi_CommonDCR dcrL = carrierL;
      finderA.in(dcrL);
      dcrL = finderA.out();
      approvedL = dcrL.approved();
      if (approvedL) dcrL = landmarkerA.in(dcrL).out();
      confidenceL = dcrL.confidence();
      benchmark::DoNotOptimize(confidenceL);
    });
    secondsL += oneL;
    stateA.SetIterationTime(oneL);
  }
  const double perFrameL = secondsL / static_cast<double>(stateA.iterations());
  stateA.counters["frame_share"] = perFrameL / kFaceRoadFramePeriod;
  stateA.counters["approved"] = approvedL ? 1 : 0;
  stateA.counters["confidence"] = confidenceL;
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
  epi_Module& finderL = FaceRoadModule(TARSEL_TESTDATA, "roadfinder.txt");
  float rangeL[2] = {30.0f, 100.0f};
  finderL.execute("set range", rangeL);
  RunFaceRoad(stateA, finderL, FaceRoadModule(TARSEL_TESTDATA, "roadlandmarker.txt"),
              FaceRoadFrame(stateA.range(0) != 0));
}

BENCHMARK(BM_FaceRoad)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The checkered frame; with |faceA| the face the models were trained on
// (scripts/synthfaces.py's layout: oval, cheeks, brows, eyes, mouth bar),
// eye distance 60, rolled by 10 degrees, its box centred on (330, 245).
eim_ByteImage EffectsRoadFrame(bool faceA) {
  eim_ByteImage imageL = BenchCheckerFrame(640, 480, 11);
  if (!faceA) return imageL;
  const double sL = 60.0 / 9.0, cL = std::cos(10 * 3.14159265358979 / 180), snL = std::sin(10 * 3.14159265358979 / 180);
  // Box centre, radii and tone of each part, the first the oval; the
  // cheeks and brows only within it.
  const double partsL[][5] = {{12, 12.5, 9.5, 11.5, 165}, {7, 15, 3, 2.5, 200}, {17, 15, 3, 2.5, 200},
                              {7.5, 6.5, 3, 1, 60},       {16.5, 6.5, 3, 1, 60}, {7.5, 9.5, 2.2, 1.6, 30},
                              {16.5, 9.5, 2.2, 1.6, 30}};
  for (int32 y = 150; y < 340; ++y) {
    for (int32 x = 235; x < 425; ++x) {
      const double dxL = (x + 0.5 - 330) / sL, dyL = (y + 0.5 - 245) / sL;
      const double fxL = cL * dxL + snL * dyL + 12, fyL = -snL * dxL + cL * dyL + 12;
      const auto inL = [&](const double* pA) {
        const double uL = (fxL - pA[0]) / pA[2], vL = (fyL - pA[1]) / pA[3];
        return uL * uL + vL * vL <= 1.0;
      };
      uint8& pL = imageL.row(y)[x];
      const bool faceL = inL(partsL[0]);
      for (int32 k = 0; k < 7; ++k) {
        if (inL(partsL[k]) && (faceL || k >= 5)) pL = static_cast<uint8>(partsL[k][4]);
      }
      if (std::fabs(fyL - 18.5) <= 1 && std::fabs(fxL - 12) <= 4.5) pL = 50;
    }
  }
  return imageL;
}

// The effects' own model files (tarsel_legacy/models) on the same road,
// with the effects' commands ("set range" 30 100, "set roll" 45).
void BM_EffectsRoad(benchmark::State& stateA) {
  epi_Module& finderL = FaceRoadModule(TARSEL_MODELS, "SFTprec_120.emd");
  float rangeL[2] = {30.0f, 100.0f};
  float rollL = 45.0f;
  finderL.execute("set range", rangeL);
  finderL.execute("set roll", &rollL);
  RunFaceRoad(stateA, finderL, FaceRoadModule(TARSEL_MODELS, "LMprec_508.emd"),
              EffectsRoadFrame(stateA.range(0) != 0));
}

BENCHMARK(BM_EffectsRoad)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
