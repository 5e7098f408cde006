/*
 * Runs a stored scan detector on a grey image and prints a line of position, scale and activation
 * for each result. The detector is read from the first file and the image from the second. With
 * --verify a text file of windows is parsed first and handed to the detector along with the image.
 * Either way the results arrive in two arrays that are read by the same index.
 */
#include "demo/tarseltool_bitscan.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "demo/tarseltool_image.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectfrptr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_infstreamptr.h"
#include "tarsel_legacy/modules/bitfeature/vbf_scandetector.h"

namespace {

// The windows of |fileA|: "x y scale" a line; blank lines are skipped.
ets_Float3DVecArr bitScanWindows(const char* fileA) {
  std::ifstream inL(fileA);
  if (!inL) throw ert_Error("tarseltool: cannot read '%s'", fileA);
  ets_Float3DVecArr ulsL;
  std::string lineL;
  int32 lineNoL = 0;
  while (std::getline(inL, lineL)) {
    // Blank lines count too, so the number in the error matches the line in the file.
    ++lineNoL;
    // The carriage return is in the set so that blank lines of a CRLF file are skipped as well.
    if (lineL.find_first_not_of(" \t\r") == std::string::npos) continue;
    std::istringstream fieldsL(lineL);
    float xL = 0, yL = 0, sL = 0;
    if (!(fieldsL >> xL >> yL >> sL)) throw ert_Error("tarseltool: '%s' line %i is not \"x y scale\"", fileA, lineNoL);
    const int32 nL = ulsL.size();
    ulsL.size(nL + 1, true);
    ulsL[nL] = ets_Float3DVec(xL, yL, sL);
  }
  return ulsL;
}

}  // namespace

int tarselRunBitScan(int argc, char** argv) {
  if (std::strcmp(argv[0], "bitscan") != 0) return 2;
  const bool verifyL = argc == 5 && std::strcmp(argv[3], "--verify") == 0;
  if (argc != 3 && !verifyL) return 2;
  esm_InFStreamPtr streamL = esm_InFStreamPtr::create(argv[1], esm_IO_AUTO);
  ebs_ObjectPtr ptrL;
  ebs_readObjectPtr(ptrL, *streamL);
  // Points into the object held by ptrL, which must stay alive until process has run.
  const auto* detectorL = dynamic_cast<const vbf_ScanDetector*>(ptrL.get());
  if (detectorL == nullptr) throw ert_Error("tarseltool: '%s' holds no vbf_ScanDetector", argv[1]);
  const eim_ByteImage imageL = tarselLoadImage(argv[2]);
  ets_Float3DVecArr ulsL;
  ebs_FloatArr actL;
  if (verifyL) {
    detectorL->process(imageL, bitScanWindows(argv[4]), ulsL, actL);
  } else {
    detectorL->process(imageL, ulsL, actL);
  }
  for (int32 i = 0; i < ulsL.size(); ++i) {
    // Nine significant digits are enough to read a float back exactly.
    std::printf("%.9g %.9g %.9g %.9g\n", static_cast<double>(ulsL[i].xE), static_cast<double>(ulsL[i].yE),
                static_cast<double>(ulsL[i].zE), static_cast<double>(actL[i]));
  }
  return 0;
}
