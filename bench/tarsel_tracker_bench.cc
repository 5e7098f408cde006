// The standard tracker module of tarsel_legacy/models/track_std.txt over a
// second of a 640 × 480, 30 frames per second clip: a drawn face of the
// synthetic layout (eye distance 60) circling and rolling over a textured
// frame. Each iteration runs the 30 frames twice, with time stamps, from a
// tracker that starts afresh: as the model is set (a full detection in the
// first frame, then the flow, with a revision in a box about the face every
// 0.1 s) and, as the baseline, with a full detection in every frame.
//   tracking_share  a tracking frame (frames 1 to 29 of the first run) over a
//                   detection frame of the same clip (the second run's
//                   frames 1 to 29); goal: at most 0.25
//   frame_share     the first run's mean frame over the 33.3 ms frame period
//                   (goal: at most 0.1)
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "bench/tarsel_bench_util.h"
#include "benchmark/benchmark.h"
#include "tarsel_legacy/Kernel/common/src/ebs_doubleobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/modules/detector/vde_trackermodule.h"
#include "tarsel_legacy/modules/processing/epi_commondcr.h"
#include "tarsel_legacy/modules/toolkit/qsd_startup.h"
#include "tarsel_legacy/modules/tracker/vtr_stdtracker.h"

namespace {

constexpr double kTrackerFramePeriod = 1.0 / 30.0;
constexpr int kTrackerFrames = 30;

// The face of scripts/synthfaces.py (its 24 × 24 box scaled to |sizeA|,
// centred at (cx, cy), rolled by |rollA| degrees) drawn over |imageA|.
void TrackerBenchFace(eim_ByteImage& imageA, double cxA, double cyA, double sizeA, double rollA) {
  const double sL = sizeA / 24.0;
  const double aL = rollA * 3.14159265358979 / 180.0;
  const double radiusL = 0.75 * sizeA;
  for (int32 y = std::max(0, static_cast<int32>(cyA - radiusL));
       y < std::min(imageA.height(), static_cast<int32>(cyA + radiusL)); ++y) {
    for (int32 x = std::max(0, static_cast<int32>(cxA - radiusL));
         x < std::min(imageA.width(), static_cast<int32>(cxA + radiusL)); ++x) {
      const double dxL = (x + 0.5 - cxA) / sL, dyL = (y + 0.5 - cyA) / sL;
      const double fx = std::cos(aL) * dxL + std::sin(aL) * dyL + 12.0;
      const double fy = -std::sin(aL) * dxL + std::cos(aL) * dyL + 12.0;
      const auto inL = [&](double exA, double eyA, double rxA, double ryA) {
        const double uL = (fx - exA) / rxA, vL = (fy - eyA) / ryA;
        return uL * uL + vL * vL <= 1.0;
      };
      const bool faceL = inL(12.0, 12.5, 9.5, 11.5);
      int32 toneL = -1;
      if (faceL) toneL = 165;
      if (faceL && (inL(7.0, 15.0, 3.0, 2.5) || inL(17.0, 15.0, 3.0, 2.5))) toneL = 200;
      if (faceL && (inL(7.5, 6.5, 3.0, 1.0) || inL(16.5, 6.5, 3.0, 1.0))) toneL = 60;
      if (inL(7.5, 9.5, 2.2, 1.6) || inL(16.5, 9.5, 2.2, 1.6)) toneL = 30;
      if (std::fabs(fy - 18.5) <= 1.0 && std::fabs(fx - 12.0) <= 4.5) toneL = 50;
      if (toneL >= 0) imageA.row(y)[x] = static_cast<uint8>(toneL);
    }
  }
}

std::vector<eim_ByteImage> TrackerBenchClip() {
  std::vector<eim_ByteImage> framesL;
  for (int k = 0; k < kTrackerFrames; ++k) {
    const double tL = k * kTrackerFramePeriod;
    eim_ByteImage frameL = BenchCheckerFrame(640, 480, 11 + static_cast<uint32_t>(k));
    TrackerBenchFace(frameL, 320.0 + 80.0 * std::cos(tL * 3.14159265358979 / 2.0),
                     240.0 + 80.0 * std::sin(tL * 3.14159265358979 / 2.0), 160.0,
                     15.0 * std::sin(tL * 2.0 * 3.14159265358979 / 3.0));
    framesL.push_back(frameL);
  }
  return framesL;
}

// The model's tracker module; with |detectAlwaysA| its tracker detects in
// every frame.
epi_Module& TrackerBenchModule(bool detectAlwaysA) {
  static ebs_ObjectRef modelL, alwaysL;
  ebs_ObjectRef& refL = detectAlwaysA ? alwaysL : modelL;
  if (refL.empty()) {
    qsd_init();
    refL.load((std::string(TARSEL_MODELS) + "/track_std.txt").c_str());
    if (detectAlwaysA) {
      auto& moduleL = dynamic_cast<vde_TrackerModule&>(*refL.ptrE);
      dynamic_cast<vtr_StdTracker&>(*moduleL.trackerE.ptrE).detectionIntervalE = vtr_Range(-1.0f, -1.0f);
    }
  }
  return dynamic_cast<epi_Module&>(*refL.ptrE);
}

// Runs the clip; the seconds of every frame into |secondsA|; the number of
// frames that gave a face.
int TrackerBenchRun(epi_Module& moduleA, const std::vector<eim_ByteImage>& framesA,
                    std::vector<double>& secondsA) {
  dynamic_cast<vde_Tracker&>(*dynamic_cast<vde_TrackerModule&>(moduleA).trackerE.ptrE).reset();
  int facesL = 0;
  for (int k = 0; k < kTrackerFrames; ++k) {
    epi_CommonDCR carrierL;
    framesA[static_cast<size_t>(k)] >> carrierL;
    carrierL.set(epi_ACQUISITION_TIME, ebs_DoubleObj(k * kTrackerFramePeriod));
    carrierL.approved(true);
    secondsA[static_cast<size_t>(k)] += TimeOf([&] {
      moduleA.in(carrierL);
      const epi_CommonDCR outL = moduleA.out();
      facesL += outL.approved() ? 1 : 0;
    });
  }
  return facesL;
}

void BM_TrackerFrames(benchmark::State& stateA) {
  epi_Module& modelL = TrackerBenchModule(false);
  epi_Module& alwaysL = TrackerBenchModule(true);
  const std::vector<eim_ByteImage> framesL = TrackerBenchClip();
  std::vector<double> trackedL(kTrackerFrames, 0.0), detectedL(kTrackerFrames, 0.0);
  int facesL = 0;
  for (auto _ : stateA) {
    const double oneL = TimeOf([&] {
      facesL = TrackerBenchRun(modelL, framesL, trackedL);
      facesL += TrackerBenchRun(alwaysL, framesL, detectedL);
    });
    stateA.SetIterationTime(oneL);
  }
  double trackingL = 0.0, detectionL = 0.0, allL = 0.0;
  for (int k = 0; k < kTrackerFrames; ++k) {
    allL += trackedL[static_cast<size_t>(k)];
    if (k == 0) continue;
    trackingL += trackedL[static_cast<size_t>(k)];
    detectionL += detectedL[static_cast<size_t>(k)];
  }
  const double runsL = static_cast<double>(stateA.iterations());
  stateA.counters["tracking_share"] = trackingL / detectionL;
  stateA.counters["frame_share"] = allL / (runsL * kTrackerFrames) / kTrackerFramePeriod;
  stateA.counters["tracking_ms"] = 1000.0 * trackingL / (runsL * (kTrackerFrames - 1));
  stateA.counters["detection_ms"] = 1000.0 * detectionL / (runsL * (kTrackerFrames - 1));
  stateA.counters["faces"] = facesL;
}

BENCHMARK(BM_TrackerFrames)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
