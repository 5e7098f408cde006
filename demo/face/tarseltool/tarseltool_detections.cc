/*
 * Prints the results of detection-array operations and of pose conversions as plain text. The
 * first command loads one array and takes a new copy of it before each suppression and before the
 * hit filter, so that one result does not feed the next. The second reads numbers from standard
 * input and converts them group by group, from angles to a matrix or back, until no further group
 * starts.
 */
#include "demo/face/tarseltool/tarseltool_detections.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_infstreamptr.h"
#include "tarsel_legacy/modules/detector/vde_detinfoarr.h"
#include "tarsel_legacy/modules/detector/vde_pose.h"

namespace {

// Nine significant digits are enough to recover a 32-bit float exactly.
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
  // Text behind the number, as in "0.5x", leaves endL on the x and is refused.
  if (*endL != 0) return 2;
  const int32 pwL = std::atoi(argv[3]);
  const int32 phL = std::atoi(argv[4]);
  vde_DetInfoArr loadedL;
  {
    esm_InFStreamPtr streamL = esm_InFStreamPtr::create(argv[1], esm_IO_AUTO);
    loadedL.read(*streamL);
  }
  // suppress works on this copy, so samepose below starts again from the records as read and not
  // from what suppress left.
  vde_DetInfoArr arrL = loadedL;
  std::printf("suppress %i\n", arrL.suppress(overlapL, pwL, phL));
  detectionsPrint(arrL);
  arrL = loadedL;
  std::printf("samepose %i\n", arrL.suppressSamePose(overlapL, pwL, phL));
  detectionsPrint(arrL);
  ebs_IntArr orderL, sizesL;
  // The call fills orderL and sizesL, so they can only be printed after it.
  std::printf("group %i\n", loadedL.group(overlapL, pwL, phL, orderL, sizesL));
  detectionsPrintInts("order", orderL);
  detectionsPrintInts("sizes", sizesL);
  arrL = loadedL;
  std::printf("hits %i\n", arrL.removeBelowHits(2));
  detectionsPrint(arrL);
  detectionsPrintInts("ascending", loadedL.sortIndices(0));
  detectionsPrintInts("descending", loadedL.sortIndices(1));
  return 0;
}

int tarselRunPose(int argc, char** argv) {
  if (argc != 3) return 2;
  const bool vecL = std::strcmp(argv[1], "vec") == 0;
  if (!vecL && std::strcmp(argv[1], "mat") != 0) return 2;
  char* endL = nullptr;
  const long conventionL = std::strtol(argv[2], &endL, 10);
  // Both tests are needed: for an empty argument endL also points at a terminator, so only the
  // first test refuses it; the second refuses a tail, as in "1x".
  if (*argv[2] == 0 || *endL != 0) return 2;
  const auto convL = static_cast<vde_EulerConvention>(conventionL);
  float v[9];
  while (true) {
    const int countL = vecL ? 3 : 9;
    // scanf skips line ends like blanks, so groups are formed by counting values, not lines: "1 2"
    // and "3" on two lines make one vec group.
    int readL = 0;
    while (readL < countL && std::scanf("%f", &v[readL]) == 1) ++readL;
    // Nothing read means the input stopped between groups. Seven numbers for vec give two full
    // groups and then 1 of 3, which is thrown.
    if (readL == 0) break;
    if (readL != countL) throw ert_Error("tarseltool pose: a line holds %i of %i values", readL, countL);
    if (vecL) {
      const ets_Float3DMat m = vde_poseMat(ets_Float3DVec(v[0], v[1], v[2]), convL);
      std::printf("%.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g\n", m.a11E, m.a12E, m.a13E, m.a21E,
                  m.a22E, m.a23E, m.a31E, m.a32E, m.a33E);
    } else {
      const ets_Float3DMat m(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
      const ets_Float3DVec poseL = vde_poseVec(m, convL);
      // Both results come from the same matrix and share a line: three pose values, then four
      // rigid ones.
      const ets_FloatVec rigidL = vde_rigidVec(m, convL);
      std::printf("%.9g %.9g %.9g %.9g %.9g %.9g %.9g\n", poseL.xE, poseL.yE, poseL.zE, rigidL[0],
                  rigidL[1], rigidL[2], rigidL[3]);
    }
  }
  return 0;
}
