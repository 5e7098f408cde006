/*
 * Applies a stored landmark detector or a stored patch transform to an image and its landmark
 * graph, and prints the resulting graph. Both commands load their model and graph through
 * trafoToolLoad, which checks the class, so the static casts that follow rely on it. The landmark
 * command can also collect the tested positions during the run and write them to a trace file
 * afterwards.
 */
#include "demo/face/tarseltool/tarseltool_trafo.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "demo/face/tarseltool/tarseltool_image.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_infstreamptr.h"
#include "tarsel_legacy/Kernel/common/src/esm_standardstreams.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/modules/detector/vde_localdetector.h"
#include "tarsel_legacy/modules/facefinder/vlf_localdetector.h"
#include "tarsel_legacy/modules/facefinder/vlf_patchimagetrafo.h"

namespace {

// The object of class Type (or derived) that |fileA| holds.
template <class Type>
ebs_ObjectPtr trafoToolLoad(const char* fileA) {
  esm_InFStreamPtr streamL = esm_InFStreamPtr::create(fileA, esm_IO_AUTO);
  ebs_ObjectPtr objectL = ebs_readStoredObject(*streamL);
  // The template type does the check, and derived classes pass. The error names both the class
  // found and the class wanted.
  if (dynamic_cast<const Type*>(objectL.get()) == nullptr) {
    throw ert_Error("tarseltool: '%s' holds an object of class '%s', not a %s", fileA,
                    objectL->classId().nameE, Type::staticClassId().nameE);
  }
  return objectL;
}

}  // namespace

int tarselRunTrafo(int argc, char** argv) {
  if ((argc == 4 || argc == 5) && std::strcmp(argv[0], "landmark") == 0) {
    const ebs_ObjectPtr detectorL = trafoToolLoad<vde_LocalDetector>(argv[1]);
    const eim_ByteImage imageL = tarselLoadImage(argv[2]);
    const ebs_ObjectPtr graphL = trafoToolLoad<egp_SpatialGraph>(argv[3]);
    // Null is allowed here as long as no trace is asked for, since other local detectors can still
    // be run. The test below refuses a trace for them before any work is done.
    auto* nodeScanL = dynamic_cast<vlf_LocalDetector*>(detectorL.get());
    if (argc == 5 && nodeScanL == nullptr) {
      throw ert_Error("tarseltool: a score trace needs a vlf_LocalDetector");
    }
    std::vector<vlf_LocalDetector::ScoreRecord> traceL;
    // The detector gets a pointer to the local vector, so this must be set before process(), and
    // traceL must outlive that call.
    if (argc == 5) nodeScanL->scoreTraceE = &traceL;
    egp_SpatialGraph outGraphL;
    const float confidenceL = static_cast<const vde_LocalDetector&>(*detectorL)
                                  .process(imageL, static_cast<const egp_SpatialGraph&>(*graphL),
                                           outGraphL);
    if (argc == 5) {
      std::FILE* fileL = std::fopen(argv[4], "w");
      if (fileL == nullptr) throw ert_Error("tarseltool: cannot write '%s'", argv[4]);
      for (const auto& rL : traceL) {
        // Seventeen significant digits are enough to give back a double exactly, while nine are
        // enough for the float values of the node lines.
        std::fprintf(fileL, "score %d %d %d %.17g\n", rL.node, rL.x, rL.y, rL.score);
      }
      // The weights are fetched after the run and share their index with foundE, so entry i of
      // both describes the same node.
      const ebs_FloatArr weightsL = nodeScanL->activities();
      for (int32 i = 0; i < nodeScanL->foundE.size(); ++i) {
        std::fprintf(fileL, "node %d %.9g %.9g %.9g\n", i,
                     static_cast<double>(nodeScanL->foundE[i].xE),
                     static_cast<double>(nodeScanL->foundE[i].yE),
                     static_cast<double>(weightsL[i]));
      }
      std::fclose(fileL);
    }
    outGraphL.write(esm_stdOut());
    esm_stdOut().write("\n");
    // The graph goes out through esm_stdOut() and the confidence through printf. The sync between
    // them keeps the confidence line behind the graph.
    esm_stdOut().sync();
    std::printf("confidence = %.9g\n", static_cast<double>(confidenceL));
    return 0;
  }
  // A "landmark" call with a wrong argument count falls through to this test and returns 2 as
  // well.
  if (argc != 5 || std::strcmp(argv[0], "trafo") != 0) return 2;
  const ebs_ObjectPtr trafoL = trafoToolLoad<vlf_PatchImageTrafo>(argv[1]);
  const eim_ByteImage imageL = tarselLoadImage(argv[2]);
  const ebs_ObjectPtr graphL = trafoToolLoad<egp_SpatialGraph>(argv[3]);
  eim_ByteImage patchL;
  egp_SpatialGraph outGraphL;
  // One call fills both the patch and its graph. The image is saved first, so a failed save throws
  // before any graph is printed.
  static_cast<const vlf_PatchImageTrafo&>(*trafoL)
      .process(imageL, static_cast<const egp_SpatialGraph&>(*graphL), patchL, outGraphL);
  tarselSaveImage(patchL, argv[4]);
  outGraphL.write(esm_stdOut());
  esm_stdOut().write("\n");
  esm_stdOut().sync();
  return 0;
}
