// Reads the input as a stored object of the scan-feature library, in the
// text form when it starts with a letter and in the binary form otherwise.
// What reads is written back; a feature is evaluated on a patch and on a
// summed-area table when its window fits, turned and mirrored; a detector
// (the pyramid detector also per pose channel) scans a small image; a
// scanner steps over it; a shape map maps its reference graph and a
// shifted copy; a local detector refines its reference graph placed on the
// image; a roll estimator and a local scanner run over the image's tables.
// Everything must end in a result or an error.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_inmemstream.h"
#include "tarsel_legacy/Kernel/common/src/esm_outmemstream.h"
#include "tarsel_legacy/modules/scanfeature/vpf_eigenshapemap.h"
#include "tarsel_legacy/modules/scanfeature/vpf_feature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_localdetector.h"
#include "tarsel_legacy/modules/scanfeature/vpf_localscanner.h"
#include "tarsel_legacy/modules/scanfeature/vpf_posefeature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_pyramidsatdetector.h"
#include "tarsel_legacy/modules/scanfeature/vpf_pyramidsatfeature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_rollestimator.h"
#include "tarsel_legacy/modules/scanfeature/vpf_sample.h"
#include "tarsel_legacy/modules/scanfeature/vpf_satdetector.h"
#include "tarsel_legacy/modules/scanfeature/vpf_satfeature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_satscanner.h"
#include "tarsel_legacy/modules/toolkit/qsd_startup.h"

namespace {

// Side of the square test image, and the limit for feature windows. The summed table has one row
// and one column more, so its row step is 41.
constexpr int32 scanFuzzSide = 40;

// Filled once from a fixed seed, so runs can be repeated. The top byte of each state becomes the
// pixel; the first state is 3554416254, which gives 211.
const eim_ByteImage& scanFuzzImage() {
  static const eim_ByteImage imageL = [] {
    eim_ByteImage byteL(scanFuzzSide, scanFuzzSide);
    uint32 stateL = 12345;
    for (int32 i = 0; i < scanFuzzSide * scanFuzzSide; ++i) {
      stateL = stateL * 1103515245u + 12345u;
      byteL.dataE[i] = static_cast<uint8>(stateL >> 24);
    }
    return byteL;
  }();
  return imageL;
}

// Summed-area table of the test image, built once. Entry (x, y) holds the sum of all pixels left
// of x and above y, so the sum over a rectangle takes four lookups. The largest possible entry is
// 1600 * 255 = 408000, far within 32 bits.
const std::vector<uint32>& scanFuzzTable() {
  static const std::vector<uint32> tableL = [] {
    const int32 rowL = scanFuzzSide + 1;
    // Row 0 and column 0 keep this zero, so rectangles touching the top or left edge need no
    // special case.
    std::vector<uint32> sumL(static_cast<size_t>(rowL) * rowL, 0);
    const eim_ByteImage& imageL = scanFuzzImage();
    for (int32 y = 0; y < scanFuzzSide; ++y) {
      uint32 lineL = 0;
      for (int32 x = 0; x < scanFuzzSide; ++x) {
        lineL += imageL.dataE[y * scanFuzzSide + x];
        // The running sum of this line is added to the entry above. For the rows 1 2 and 3 4, the
        // second line has running sums 3 and 7 over the entries 1 and 3, which gives 4 and 10.
        sumL[(y + 1) * rowL + x + 1] = sumL[y * rowL + x + 1] + lineL;
      }
    }
    return sumL;
  }();
  return tableL;
}

// Catches the library's error only, so one refused call does not stop the calls after it.
template <class Call>
void scanFuzzTry(Call callA) {
  try {
    callA();
  } catch (const ert_Error&) {
  }
}

// Runs the feature as read and again after each change. The changes add up on the same object: the
// left turn follows the right turn, and the mirrorings follow both. The last two passes change
// nothing afterwards.
void scanFuzzFeature(vpf_Feature& featureA) {
  const eim_ByteImage& imageL = scanFuzzImage();
  for (int32 turnL = 0; turnL < 6; ++turnL) {
    // Asked anew in every pass, since a quarter turn can swap width and height. If the query
    // throws, both can stay 0, which still passes the test below.
    int32 wL = 0, hL = 0;
    scanFuzzTry([&] {
      wL = featureA.patchWidth();
      hL = featureA.patchHeight();
    });
    if (wL >= 0 && hL >= 0 && wL <= scanFuzzSide && hL <= scanFuzzSide) {
      scanFuzzTry([&] { featureA.activity(imageL.dataE, scanFuzzSide); });
      scanFuzzTry([&] { featureA.activity(imageL.dataE + 1, scanFuzzSide, 100.0f, 0.05f); });
      // The table needs its own row step of 41, not the image's 40.
      scanFuzzTry([&] { featureA.activity(scanFuzzTable().data(), scanFuzzSide + 1, 0.02f); });
      vpf_Sample sampleL;
      sampleL.set(imageL.dataE, scanFuzzSide, wL, hL);
      scanFuzzTry([&] { featureA.activity(sampleL); });
    }
    if (turnL == 0) scanFuzzTry([&] { featureA.rotateRight90(); });
    if (turnL == 1) scanFuzzTry([&] { featureA.rotateLeft90(); });
    if (turnL == 2) scanFuzzTry([&] { featureA.mirrorX(); });
    if (turnL == 3) scanFuzzTry([&] { featureA.mirrorY(); });
  }
  // Here the feature goes into the detector as the turns above left it. The scan runs even when
  // the roll range was refused, because each has its own try.
  if (auto* satL = dynamic_cast<vpf_SatFeature*>(&featureA)) {
    vpf_SatDetector detectorL;
    detectorL.featureE.assign(*satL);
    detectorL.borderWidthE = 2;
    detectorL.borderHeightE = 2;
    detectorL.scaleStepE = 1.3f;
    scanFuzzTry([&] { detectorL.setRollRange(-45, 90); });
    vde_DetInfoArr hitsL;
    scanFuzzTry([&] { detectorL.process(imageL, hitsL); });
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qsd_init();
  static const uint8_t emptyL = 0;
  // The size is tested first, so data[0] is not touched for an empty input, which counts as
  // binary. A text that starts with a digit or a space is also read as binary.
  const bool textL = size > 0 && ((data[0] >= 'a' && data[0] <= 'z') || (data[0] >= 'A' && data[0] <= 'Z'));
  const esm_IOType typeL = textL ? esm_IO_ASCII : esm_IO_BINARY;
  esm_InMemStream inL(size > 0 ? data : &emptyL, static_cast<int64>(size), typeL);
  ebs_ObjectRef refL;
  try {
    refL.read(inL);
    ebs_Object* objectL = refL.ptrE.get();
    if (objectL == nullptr) return 0;
    esm_OutMemStream outL(typeL);
    // Written before any branch runs, because many of them set ranges or mirror the object. An
    // error here goes to the outer catch, and the object is not run.
    refL.write(outL);
    const eim_ByteImage& imageL = scanFuzzImage();
    // The first matching cast wins, so order matters: a class that also derives from vpf_Feature
    // or vpf_SatDetector has to be tested before them, or the general branch would take it.
    if (auto* pyramidDetL = dynamic_cast<vpf_PyramidSatDetector*>(objectL)) {
      vde_DetInfoArr hitsL;
      scanFuzzTry([&] { pyramidDetL->setRollRange(-45.0f, 90.0f); });
      scanFuzzTry([&] { pyramidDetL->process(imageL, ets_IntRect(), hitsL); });
      scanFuzzTry([&] { pyramidDetL->setChannelParameter(0, 20.0f, 60.0f); });
      // The region has coordinates outside the 40 by 40 image (-3 and 90), so the clipping to the
      // image is exercised too.
      scanFuzzTry([&] { pyramidDetL->pyramidProcess(0, imageL, ets_IntRect(-3, 4, 90, 30), hitsL); });
      ebs_ObjectList graphsL;
      scanFuzzTry([&] { pyramidDetL->setGraphId(1, graphsL); });
      scanFuzzTry([&] { pyramidDetL->setRange(20.0f, 60.0f); });
      scanFuzzTry([&] { pyramidDetL->refGraph(1); });
    } else if (auto* poseL = dynamic_cast<vpf_PoseFeature*>(objectL)) {
      // One try for the whole chain, since each step builds on the one before: the scanner gets
      // the feature's patch size, then the image, and only then is it scanned.
      scanFuzzTry([&] {
        vpf_SatScanner scannerL;
        scannerL.patchWidthE = poseL->patchWidth();
        scannerL.patchHeightE = poseL->patchHeight();
        scannerL.assign(imageL, ets_IntRect());
        vde_DetInfoArr hitsL;
        vde_DetInfo bestL;
        poseL->scan(scannerL, -45.0f, 90.0f, 0.5f, 0.0f, hitsL, bestL);
        ebs_ObjectList graphsL;
        poseL->setGraphId(graphsL);
        poseL->mirrorX();
      });
    } else if (auto* pyramidL = dynamic_cast<vpf_PyramidSatFeature*>(objectL)) {
      scanFuzzTry([&] {
        vpf_SatScanner scannerL;
        scannerL.patchWidthE = pyramidL->patchWidth();
        scannerL.patchHeightE = pyramidL->patchHeight();
        scannerL.assign(imageL, ets_IntRect());
        vde_DetInfoArr hitsL;
        vde_DetInfo bestL;
        pyramidL->scan(scannerL, 0.0f, hitsL, bestL);
        pyramidL->mirrorX();
      });
    } else if (auto* featureL = dynamic_cast<vpf_Feature*>(objectL)) {
      // The cast alone is not enough here: the class id must also name vpf_Feature as a base.
      // Otherwise the object is only read and written, as no later branch is tried.
      if (objectL->classId().isDerivedFrom(vpf_Feature::staticClassId())) scanFuzzFeature(*featureL);
    } else if (auto* detectorL = dynamic_cast<vpf_SatDetector*>(objectL)) {
      vde_DetInfoArr hitsL;
      scanFuzzTry([&] { detectorL->process(imageL, hitsL); });
      scanFuzzTry([&] { detectorL->process(imageL, ets_IntRect(3, 4, 90, 30), hitsL); });
      // Changes the detector for the scan that follows, so the same image is scanned with the
      // stored range and with the new one.
      scanFuzzTry([&] { detectorL->setRange(20, 60); });
      scanFuzzTry([&] { detectorL->process(imageL, hitsL); });
    } else if (auto* shapeMapL = dynamic_cast<vpf_EigenShapeMap*>(objectL)) {
      egp_SpatialGraph outL;
      scanFuzzTry([&] { shapeMapL->map(shapeMapL->refGraphE, outL); });
      // A copy is shifted, so the reference graph inside the map stays as it was read.
      egp_SpatialGraph shiftedL(shapeMapL->refGraphE);
      shiftedL.translate(ets_Float2DVec(3, -2));
      scanFuzzTry([&] { shapeMapL->map(shiftedL, outL); });
    } else if (auto* localL = dynamic_cast<vpf_LocalDetector*>(objectL)) {
      scanFuzzTry([&] { localL->init(); });
      // The stored reference may be empty or hold another class; the cast then gives null and the
      // refinement is skipped.
      if (const auto* refGraphL = dynamic_cast<const egp_SpatialGraph*>(localL->refGraphE.ptrE.get())) {
        egp_SpatialGraph placedL(*refGraphL);
        // Half the image side, so a graph centred on the origin lands in the middle of the image.
        placedL.translate(ets_Float2DVec(20, 20));
        egp_SpatialGraph outL;
        scanFuzzTry([&] { localL->process(imageL, placedL, outL); });
      }
      vpf_LocalDetector copyL;
      scanFuzzTry([&] {
        copyL = *localL;
        copyL.merge(*localL);
        copyL.removeUnscannedNodes();
      });
    } else if (auto* rollL = dynamic_cast<vpf_RollEstimator*>(objectL)) {
      float actL = 0;
      scanFuzzTry([&] { rollL->angDeg(scanFuzzTable().data(), scanFuzzSide + 1, 0.02f, 10.0f, 200.0f, &actL); });
    } else if (auto* localScannerL = dynamic_cast<vpf_LocalScanner*>(objectL)) {
      localScannerL->assign(imageL);
      localScannerL->setRegion(ets_IntRect(-5, 3, 50, 30));
      int32 stepsL = 0;
      // The scanner's state comes from the input, so the number of steps has no known bound; the
      // counter ends the loop after 100000.
      while (localScannerL->next(1) && ++stepsL < 100000) {
      }
    } else if (auto* scannerL = dynamic_cast<vpf_SatScanner*>(objectL)) {
      scanFuzzTry([&] {
        scannerL->assign(imageL, ets_IntRect());
        // Counted over all scales together. Once 100000 is reached, each further scale takes at
        // most one step, and the outer loop ends when nextScale returns false.
        int32 stepsL = 0;
        do {
          while (scannerL->next(3) && ++stepsL < 100000) {
          }
        } while (scannerL->nextScale());
        scannerL->goTo(ets_Float3DVec(5, 5, scannerL->scale()));
      });
    }
  } catch (const ert_Error&) {
  }
  return 0;
}
