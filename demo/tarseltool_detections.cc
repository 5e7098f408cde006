/*
 * Applies several reductions and orderings to a stored detection array and prints the outcome of
 * each. The overlap and the two sizes from the command line are shared by both suppressions and
 * the grouping. Each step starts from the detections as loaded, so no result depends on the step
 * before it.
 */
#include "demo/tarseltool_detections.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_infstreamptr.h"
#include "tarsel_legacy/modules/detector/vde_detinfoarr.h"

namespace {

void detectionsPrint(const vde_DetInfoArr& arrA) {
  for (int32 i = 0; i < arrA.size(); ++i) {
    const vde_DetInfo& d = arrA[i];
    std::printf("%.9g %.9g %.9g %.9g %.9g %.9g %.9g %i %i\n", d.ulsE.xE, d.ulsE.yE, d.ulsE.zE,
                d.actE, d.tiltE, d.panE, d.rollE, d.gdxE, d.hitE);
  }
}

void detectionsPrintInts(const char* labelA, const ebs_IntArr& arrA) {
  std::printf("%s", labelA);
  for (int32 i = 0; i < arrA.size(); ++i) std::printf(" %i", arrA[i]);
  std::printf("\n");
}

}  // namespace

int tarselRunDetections(int argc, char** argv) {
  if (argc != 5) return 2;
  char* endL = nullptr;
  const float overlapL = std::strtof(argv[2], &endL);
  // Text left over after the number, as in 0.5x, is a usage error.
  if (*endL != 0) return 2;
  const int32 pwL = std::atoi(argv[3]);
  const int32 phL = std::atoi(argv[4]);
  vde_DetInfoArr loadedL;
  {
    esm_InFStreamPtr streamL = esm_InFStreamPtr::create(argv[1], esm_IO_AUTO);
    loadedL.read(*streamL);
  }
  // The reductions change the array in place, so each one works on a fresh copy of loadedL.
  vde_DetInfoArr arrL = loadedL;
  std::printf("suppress %i\n", arrL.suppress(overlapL, pwL, phL));
  detectionsPrint(arrL);
  arrL = loadedL;
  std::printf("samepose %i\n", arrL.suppressSamePose(overlapL, pwL, phL));
  detectionsPrint(arrL);
  ebs_IntArr orderL, sizesL;
  std::printf("group %i\n", loadedL.group(overlapL, pwL, phL, orderL, sizesL));
  detectionsPrintInts("order", orderL);
  detectionsPrintInts("sizes", sizesL);
  arrL = loadedL;
  // Detections with fewer than 2 hits are removed.
  std::printf("hits %i\n", arrL.removeBelowHits(2));
  detectionsPrint(arrL);
  detectionsPrintInts("ascending", loadedL.sortIndices(0));
  detectionsPrintInts("descending", loadedL.sortIndices(1));
  return 0;
}
