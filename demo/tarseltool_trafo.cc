/*
 * Applies a stored landmark detector or a stored patch transformation to an image and a stored
 * graph, and writes the resulting graph to standard output. Each object passes through a loader
 * template that checks its class, and the command then calls process() on it. The first command
 * adds a confidence line, the second saves the image patch to a file.
 */
#include "demo/tarseltool_trafo.h"

#include <cstdio>
#include <cstring>

#include "demo/tarseltool_image.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_infstreamptr.h"
#include "tarsel_legacy/Kernel/common/src/esm_standardstreams.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/modules/detector/vde_localdetector.h"
#include "tarsel_legacy/modules/facefinder/vlf_patchimagetrafo.h"

namespace {

// The object of class Type (or derived) that |fileA| holds.
template <class Type>
ebs_ObjectPtr trafoToolLoad(const char* fileA) {
  esm_InFStreamPtr streamL = esm_InFStreamPtr::create(fileA, esm_IO_AUTO);
  ebs_ObjectPtr objectL = ebs_readStoredObject(*streamL);
  // Classes derived from Type pass too. This check is what allows the plain static_casts in
  // tarselRunTrafo.
  if (dynamic_cast<const Type*>(objectL.get()) == nullptr) {
    throw ert_Error("tarseltool: '%s' holds an object of class '%s', not a %s", fileA,
                    objectL->classId().nameE, Type::staticClassId().nameE);
  }
  return objectL;
}

}  // namespace

int tarselRunTrafo(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[0], "landmark") == 0) {
    const ebs_ObjectPtr detectorL = trafoToolLoad<vde_LocalDetector>(argv[1]);
    const eim_ByteImage imageL = tarselLoadImage(argv[2]);
    const ebs_ObjectPtr graphL = trafoToolLoad<egp_SpatialGraph>(argv[3]);
    egp_SpatialGraph outGraphL;
    const float confidenceL = static_cast<const vde_LocalDetector&>(*detectorL)
                                  .process(imageL, static_cast<const egp_SpatialGraph&>(*graphL),
                                           outGraphL);
    outGraphL.write(esm_stdOut());
    // The graph goes out through esm_stdOut() and the confidence through stdio, so sync() comes
    // before printf to keep the graph first.
    esm_stdOut().write("\n");
    esm_stdOut().sync();
    std::printf("confidence = %.9g\n", static_cast<double>(confidenceL));
    return 0;
  }
  // A "landmark" command with the wrong number of arguments also ends here and gives 2.
  if (argc != 5 || std::strcmp(argv[0], "trafo") != 0) return 2;
  const ebs_ObjectPtr trafoL = trafoToolLoad<vlf_PatchImageTrafo>(argv[1]);
  const eim_ByteImage imageL = tarselLoadImage(argv[2]);
  const ebs_ObjectPtr graphL = trafoToolLoad<egp_SpatialGraph>(argv[3]);
  eim_ByteImage patchL;
  egp_SpatialGraph outGraphL;
  // One call fills both outputs: the patch goes to argv[4], the graph to standard output.
  static_cast<const vlf_PatchImageTrafo&>(*trafoL)
      .process(imageL, static_cast<const egp_SpatialGraph&>(*graphL), patchL, outGraphL);
  tarselSaveImage(patchL, argv[4]);
  outGraphL.write(esm_stdOut());
  esm_stdOut().write("\n");
  esm_stdOut().sync();
  return 0;
}
