/*
 * Loads stored feature-space objects and applies them to numbers or an image given on the command
 * line. In tarselRunVfs each command loads its object through vfsToolLoad with the class it needs,
 * reads its input, calls one method and prints the result. Vectors pass through vfsToolNumbers on
 * the way in and vfsToolPrint on the way out.
 */
#include "demo/face/tarseltool/tarseltool_vfs.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "demo/face/tarseltool/tarseltool_image.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectfrptr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_infstreamptr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_scalarmap.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_vectormap.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/modules/featurespace/vfs_imageprojector.h"
#include "tarsel_legacy/modules/featurespace/vfs_simnormer.h"

// The stored object of |fileA|, which must be of class |classA| or derived.
ebs_ObjectPtr vfsToolLoad(const char* fileA, const ebs_ClassId& classA) {
  esm_InFStreamPtr streamL = esm_InFStreamPtr::create(fileA, esm_IO_AUTO);
  ebs_ObjectPtr ptrL;
  ebs_readObjectPtr(ptrL, *streamL);
  // The null test comes first because isA() is called on the object. An empty file entry and a
  // wrong class give the same message.
  if (!ptrL || !ptrL->isA(classA)) {
    throw ert_Error("tarseltool: '%s' holds no %s", fileA, classA.nameE);
  }
  return ptrL;
}

// "1,2.5,-3" as floats; an empty text is the empty vector.
ets_FloatVec vfsToolNumbers(const char* textA) {
  ets_FloatVec vecL;
  const char* atL = textA;
  while (*atL != '\0') {
    char* endL = nullptr;
    // strtof sets errno on a range error but does not clear it, so an old value would make a good
    // number look bad.
    errno = 0;
    const float valueL = std::strtof(atL, &endL);
    // Three cases are refused: no number at all, as between the commas of "1,,2", a value outside
    // the float range such as 1e50, and text after a number such as "1x".
    if (endL == atL || errno == ERANGE || (*endL != ',' && *endL != '\0')) {
      throw ert_Error("tarseltool: '%s' is no comma-separated list of numbers", textA);
    }
    vecL.append(valueL);
    // The step goes past a comma but stays on the terminator, which ends the loop. A list that
    // ends in a comma, such as "1,", therefore gives one element.
    atL = *endL == ',' ? endL + 1 : endL;
  }
  return vecL;
}

void vfsToolPrint(const ebs_FloatArr& arrA) {
  for (int32 i = 0; i < arrA.sizeE; ++i) {
    // The comma is printed before every element but the first, so none is left at the end. An
    // empty array prints just the line end.
    std::printf(i == 0 ? "%.9g" : ",%.9g", static_cast<double>(arrA.dataE[i]));
  }
  std::printf("\n");
}

int tarselRunVfs(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[0], "vfs") != 0) return 2;
  const char* commandL = argv[1];
  // The word and the count are tested together, so a known command with a wrong number of
  // arguments matches no branch and reaches the final 2.
  if (std::strcmp(commandL, "map") == 0 && argc == 4) {
    const ebs_ObjectPtr mapL = vfsToolLoad(argv[2], ets_VectorMap::staticClassId());
    ets_FloatVec outL;
    dynamic_cast<const ets_VectorMap&>(*mapL).map(vfsToolNumbers(argv[3]), outL);
    vfsToolPrint(outL);
    return 0;
  }
  if (std::strcmp(commandL, "score") == 0 && argc == 4) {
    const ebs_ObjectPtr mapL = vfsToolLoad(argv[2], ets_ScalarMap::staticClassId());
    const float scoreL = dynamic_cast<const ets_ScalarMap&>(*mapL).map(vfsToolNumbers(argv[3]));
    std::printf("score = %.9g\n", static_cast<double>(scoreL));
    return 0;
  }
  if (std::strcmp(commandL, "norm") == 0 && argc == 4) {
    const ebs_ObjectPtr normerL = vfsToolLoad(argv[2], vfs_SimNormer::staticClassId());
    ebs_FloatArr scoresL = vfsToolNumbers(argv[3]);
    // norm() works in place: scoresL holds the given scores before the call and the printed ones
    // after it.
    dynamic_cast<const vfs_SimNormer&>(*normerL).norm(scoresL);
    vfsToolPrint(scoresL);
    return 0;
  }
  if (std::strcmp(commandL, "project") == 0 && argc == 5) {
    const ebs_ObjectPtr projectorL = vfsToolLoad(argv[2], vfs_ImageProjector::staticClassId());
    const eim_ByteImage imageL = tarselLoadImage(argv[3]);
    const ebs_ObjectPtr graphL = vfsToolLoad(argv[4], egp_SpatialGraph::staticClassId());
    ets_FloatVec vecL;
    dynamic_cast<const vfs_ImageProjector&>(*projectorL)
        .project(imageL, dynamic_cast<const egp_SpatialGraph&>(*graphL), vecL);
    // The sums are kept in double to lose less precision over long vectors. For the elements 3 and
    // 4 the mean is 3.5 and the norm is the root of 25, which is 5. An empty vector prints 0 for
    // both, with the division left out.
    double sumL = 0.0;
    double squaresL = 0.0;
    for (int32 i = 0; i < vecL.sizeE; ++i) {
      sumL += vecL.dataE[i];
      squaresL += static_cast<double>(vecL.dataE[i]) * vecL.dataE[i];
    }
    std::printf("size = %i mean = %.9g norm = %.9g\n", vecL.sizeE,
                vecL.sizeE > 0 ? sumL / vecL.sizeE : 0.0, std::sqrt(squaresL));
    return 0;
  }
  return 2;
}
