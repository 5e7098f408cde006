/*
 * Runs stored or built-in vector computations and prints the numbers. One command applies a stored
 * map, where the class of the loaded object decides whether the argument is an image file or a
 * list of numbers. The other prints the tables of the Gabor kernel, computes one Gabor response,
 * or runs a stored feature-vector creator on an image with its landmark graph. The creator form
 * has no verb, so it is tried last.
 */
#include "demo/face/tarseltool/tarseltool_facevector.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "demo/face/tarseltool/tarseltool_image.h"
#include "demo/face/tarseltool/tarseltool_vfs.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_vectormap.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_imagevecmap.h"
#include "tarsel_legacy/modules/facefinder/vfr_featurevectorcreator.h"
#include "tarsel_legacy/modules/facevector/vfv_gabor.h"

namespace {

// The whole text must be a number: "1.5x" is refused because endL stops at the x, and an empty
// text because endL does not move.
float faceVectorNumber(const char* textA) {
  char* endL = nullptr;
  const float valueL = std::strtof(textA, &endL);
  if (endL == textA || *endL != '\0') throw ert_Error("tarseltool: '%s' is no number", textA);
  return valueL;
}

// The short values are widened to int when passed to printf, which is what %i needs. An empty
// table still gives its line break.
void faceVectorTable(const ebs_ShortArr& arrA) {
  for (int32 i = 0; i < arrA.sizeE; ++i) std::printf(i == 0 ? "%i" : ",%i", arrA.dataE[i]);
  std::printf("\n");
}

}  // namespace

int tarselRunFaceVector(int argc, char** argv) {
  if (argc < 1) return 2;
  if (std::strcmp(argv[0], "vecmap") == 0 && argc == 3) {
    // Loaded as a plain object because two map classes are accepted. The image map is tested
    // first, so an object that is both would read its argument as an image.
    const ebs_ObjectPtr mapL = vfsToolLoad(argv[1], ebs_Object::staticClassId());
    ets_FloatVec outL;
    if (const auto* imageMapL = dynamic_cast<const eim_ImageVecMap*>(mapL.get())) {
      imageMapL->map(tarselLoadImage(argv[2]), outL);
    } else if (const auto* vecMapL = dynamic_cast<const ets_VectorMap*>(mapL.get())) {
      vecMapL->map(vfsToolNumbers(argv[2]), outL);
    } else {
      throw ert_Error("tarseltool: '%s' holds no vector map but a %s", argv[1], mapL->classId().nameE);
    }
    vfsToolPrint(outL);
    return 0;
  }
  if (std::strcmp(argv[0], "facevector") != 0) return 2;
  if (argc == 2 && std::strcmp(argv[1], "tables") == 0) {
    vfv_Gabor gaborL;
    gaborL.initTables();
    faceVectorTable(gaborL.sinTableE);
    faceVectorTable(gaborL.gaussTableE);
    return 0;
  }
  if (argc == 9 && std::strcmp(argv[1], "gabor") == 0) {
    vfv_Gabor gaborL;
    // The tables are filled before response is called, as in the tables command, so both commands
    // work with the same setup.
    gaborL.initTables();
    float outL[2];
    gaborL.response(outL, tarselLoadImage(argv[2]),
                    ets_Float2DVec(faceVectorNumber(argv[3]), faceVectorNumber(argv[4])),
                    ets_Float2DVec(faceVectorNumber(argv[5]), faceVectorNumber(argv[6])),
                    faceVectorNumber(argv[7]), faceVectorNumber(argv[8]));
    std::printf("%.9g %.9g\n", static_cast<double>(outL[0]), static_cast<double>(outL[1]));
    return 0;
  }
  // Whatever has not matched above is taken as CREATOR IMAGE GRAPH. "facevector gabor A B" has 4
  // arguments, not 9, and so would load a creator from a file named gabor.
  if (argc != 4 && !(argc == 5 && std::strcmp(argv[4], "all") == 0)) return 2;
  const ebs_ObjectPtr creatorL = vfsToolLoad(argv[1], vfr_FeatureVectorCreator::staticClassId());
  const eim_ByteImage imageL = tarselLoadImage(argv[2]);
  const ebs_ObjectPtr graphL = vfsToolLoad(argv[3], egp_SpatialGraph::staticClassId());
  ets_FloatVec vecL;
  const float confidenceL = dynamic_cast<const vfr_FeatureVectorCreator&>(*creatorL)
                                .process(imageL, dynamic_cast<const egp_SpatialGraph&>(*graphL), vecL);
  // The cast of one factor makes the product double as well, so squares of large floats do not
  // overflow and small ones are not lost early. The values 3 and 4 give a norm of 5.
  double squaresL = 0.0;
  for (int32 i = 0; i < vecL.sizeE; ++i) squaresL += static_cast<double>(vecL.dataE[i]) * vecL.dataE[i];
  std::printf("length = %i norm = %.9g conf = %.9g\n", vecL.sizeE, std::sqrt(squaresL),
              static_cast<double>(confidenceL));
  // A vector of 5 values is shown whole, one of 300 is cut to 8, and with "all" the 300 are shown.
  const int32 shownL = argc == 5 ? vecL.sizeE : (vecL.sizeE < 8 ? vecL.sizeE : 8);
  std::printf("first = ");
  for (int32 i = 0; i < shownL; ++i) std::printf(i == 0 ? "%.9g" : ",%.9g", static_cast<double>(vecL.dataE[i]));
  std::printf("\n");
  return 0;
}
