/*
 * Runs stored detectors on an image and prints their results as text. The model is loaded as a
 * generic object, and dynamic casts then decide which detector it is; a wrong class, like an empty
 * pointer, is reported as an error. A scan goes either through the detector's own process(), in
 * full or on given windows, or through a hand-driven scanner that evaluates just the first feature
 * of the chain. The landmark command instead refines a stored graph. The loaded object pointers
 * stay in scope while the cast pointers taken from them are in use.
 */
#include "demo/face/tarseltool/tarseltool_bitscan.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "demo/face/tarseltool/tarseltool_image.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectcollection.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectfrptr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_infstreamptr.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/modules/bitfeature/vbf_localdetector.h"
#include "tarsel_legacy/modules/bitfeature/vbf_scandetector.h"
#include "tarsel_legacy/modules/scanfeature/vpf_scandetector.h"

namespace {

// The windows of |fileA|: "x y scale" a line; blank lines are skipped.
ets_Float3DVecArr bitScanWindows(const char* fileA) {
  std::ifstream inL(fileA);
  if (!inL) throw ert_Error("tarseltool: cannot read '%s'", fileA);
  ets_Float3DVecArr ulsL;
  std::string lineL;
  int32 lineNoL = 0;
  while (std::getline(inL, lineL)) {
    // Blank lines are counted too, so the number in the error message matches the line in the
    // file.
    ++lineNoL;
    // The '\r' lets an empty line with a CRLF ending count as blank.
    if (lineL.find_first_not_of(" \t\r") == std::string::npos) continue;
    std::istringstream fieldsL(lineL);
    float xL = 0, yL = 0, sL = 0;
    // Three numbers are required; further text on the line is ignored.
    if (!(fieldsL >> xL >> yL >> sL)) throw ert_Error("tarseltool: '%s' line %i is not \"x y scale\"", fileA, lineNoL);
    const int32 nL = ulsL.size();
    ulsL.size(nL + 1, true);
    ulsL[nL] = ets_Float3DVec(xL, yL, sL);
  }
  return ulsL;
}

}  // namespace

namespace {

// The object of |fileA|.
ebs_ObjectPtr bitScanLoad(const char* fileA) {
  esm_InFStreamPtr streamL = esm_InFStreamPtr::create(fileA, esm_IO_AUTO);
  ebs_ObjectPtr ptrL;
  ebs_readObjectPtr(ptrL, *streamL);
  return ptrL;
}

// Every window of every scale that the first feature of the chain of
// |detectorA| passes (activity above 0), at every position.
void bitScanFirstStage(const vbf_ScanDetector& detectorA, const eim_ByteImage& imageA) {
  detectorA.init();
  const ebs_Object* featureL = detectorA.featureE.ptrE.get();
  const ebs_Object* paramL = detectorA.bitParamE.ptrE.get();
  // A chain keeps its features and their bit parameters in two collections, and entry 0 of both is
  // taken. An empty collection, or a parameter object that is not a collection, leaves a null
  // pointer for the check below to report.
  if (const auto* collL = dynamic_cast<const ebs_ObjectCollection*>(featureL)) {
    featureL = collL->size() > 0 ? (*collL)[0] : nullptr;
    const auto* paramsL = dynamic_cast<const ebs_ObjectCollection*>(paramL);
    paramL = paramsL != nullptr && paramsL->size() > 0 ? (*paramsL)[0] : nullptr;
  }
  const auto* firstL = dynamic_cast<const vbf_Feature*>(featureL);
  const auto* bitParamL = dynamic_cast<const vbf_BitParam*>(paramL);
  if (firstL == nullptr || bitParamL == nullptr) throw ert_Error("tarseltool: the model has no first bit feature");
  vbf_Scanner scannerL = detectorA.scanner();
  scannerL.setImage(imageA, *bitParamL);
  do {
    // The inner loop evaluates a window before it asks for the next one, so a scale without
    // positions must be caught here. The break leaves the outer loop, which means that no further
    // scale is tried.
    if (scannerL.positionCount() <= 0) break;
    do {
      const float aL = firstL->activity(scannerL.patchWords());
      if (aL > 0.0f) {
        const ets_Float3DVec ulsL = scannerL.bitIndexToUls(scannerL.bitIndex());
        // Nine significant digits are enough to read a float back exactly.
        std::printf("%.9g %.9g %.9g %.9g\n", static_cast<double>(ulsL.xE), static_cast<double>(ulsL.yE),
                    static_cast<double>(ulsL.zE), static_cast<double>(aL));
      }
    } while (scannerL.next(1));
  } while (scannerL.nextScale());
}

// Loads and checks the detector before the image and the graph, so a wrong model is reported
// first. process() fills outL and returns the score; the input graph is passed as const.
int bitScanLandmark(char** argv) {
  const ebs_ObjectPtr detectorPtrL = bitScanLoad(argv[1]);
  const auto* detectorL = dynamic_cast<const vbf_LocalDetector*>(detectorPtrL.get());
  if (detectorL == nullptr) throw ert_Error("tarseltool: '%s' holds no bit-feature local detector", argv[1]);
  const eim_ByteImage imageL = tarselLoadImage(argv[2]);
  const ebs_ObjectPtr graphPtrL = bitScanLoad(argv[3]);
  const auto* graphL = dynamic_cast<const egp_SpatialGraph*>(graphPtrL.get());
  if (graphL == nullptr) throw ert_Error("tarseltool: '%s' holds no spatial graph", argv[3]);
  egp_SpatialGraph outL;
  const float scoreL = detectorL->process(imageL, *graphL, outL);
  for (int32 i = 0; i < outL.size(); ++i) {
    // The printed id comes from the node itself and need not equal its index i.
    std::printf("%d %.9g %.9g\n", static_cast<int>(outL.spatialNode(i).idE), static_cast<double>(outL.position(i).xE),
                static_cast<double>(outL.position(i).yE));
  }
  std::printf("score = %.9g\n", static_cast<double>(scoreL));
  return 0;
}

}  // namespace

// The argument count and the option must agree: 3 is a full scan, 4 needs --first-stage, and 5
// needs --verify with its file. Any other form, such as --verify without a file, returns 2 before
// a file is opened.
int tarselRunBitScan(int argc, char** argv) {
  if (std::strcmp(argv[0], "bitlandmark") == 0) return argc == 4 ? bitScanLandmark(argv) : 2;
  if (std::strcmp(argv[0], "bitscan") != 0) return 2;
  const bool verifyL = argc == 5 && std::strcmp(argv[3], "--verify") == 0;
  const bool firstStageL = argc == 4 && std::strcmp(argv[3], "--first-stage") == 0;
  if (argc != 3 && !verifyL && !firstStageL) return 2;
  const ebs_ObjectPtr ptrL = bitScanLoad(argv[1]);
  const auto* detectorL = dynamic_cast<const vbf_ScanDetector*>(ptrL.get());
  const auto* bitImageL = dynamic_cast<const vpf_ScanDetector*>(ptrL.get());
  // From here on at least one of the two pointers is set, so the branches below may use bitImageL
  // whenever detectorL is null.
  if (detectorL == nullptr && bitImageL == nullptr) {
    throw ert_Error("tarseltool: '%s' holds no vbf_ScanDetector or vpf_ScanDetector", argv[1]);
  }
  const eim_ByteImage imageL = tarselLoadImage(argv[2]);
  if (firstStageL) {
    // Only a vbf_ScanDetector offers the feature chain and scanner that bitScanFirstStage()
    // drives.
    if (detectorL == nullptr) throw ert_Error("tarseltool: --first-stage takes a vbf_ScanDetector");
    bitScanFirstStage(*detectorL, imageL);
    return 0;
  }
  // Parallel arrays filled by process(): actL[i] is the activity of window ulsL[i], and the print
  // loop relies on both having the same length.
  ets_Float3DVecArr ulsL;
  ebs_FloatArr actL;
  if (verifyL) {
    const ets_Float3DVecArr inL = bitScanWindows(argv[4]);
    if (detectorL != nullptr) {
      detectorL->process(imageL, inL, ulsL, actL);
    } else {
      bitImageL->process(imageL, inL, ulsL, actL);
    }
  } else if (detectorL != nullptr) {
    detectorL->process(imageL, ulsL, actL);
  } else {
    bitImageL->process(imageL, ulsL, actL);
  }
  for (int32 i = 0; i < ulsL.size(); ++i) {
    std::printf("%.9g %.9g %.9g %.9g\n", static_cast<double>(ulsL[i].xE), static_cast<double>(ulsL[i].yE),
                static_cast<double>(ulsL[i].zE), static_cast<double>(actL[i]));
  }
  return 0;
}
