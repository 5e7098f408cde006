/*
 * Runs a stored detector or shape model on input files and prints plain text. The entry point
 * picks one of two commands by argv[0]; both load the model through the same loader and let the
 * object's dynamic class decide whether it can be used. One command sends a graph of "id x y"
 * lines through the model and prints the resulting graph, the other scans an image and prints a
 * line per detection. A wrong argument count gives 2, while a file of the wrong kind ends in an
 * ert_Error.
 */
#include "demo/tarseltool_pyramidsat.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "demo/tarseltool_image.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectfrptr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_infstreamptr.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialnode.h"
#include "tarsel_legacy/modules/scanfeature/vpf_eigenshapemap.h"
#include "tarsel_legacy/modules/scanfeature/vpf_localdetector.h"
#include "tarsel_legacy/modules/scanfeature/vpf_posefeature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_pyramidsatdetector.h"

namespace {

// The returned pointer holds the object; callers keep it in a local for as long as they use the
// raw pointer that dynamic_cast takes from it.
ebs_ObjectPtr pyramidSatModel(const char* fileA) {
  esm_InFStreamPtr streamL = esm_InFStreamPtr::create(fileA, esm_IO_AUTO);
  ebs_ObjectPtr ptrL;
  ebs_readObjectPtr(ptrL, *streamL);
  if (!ptrL) throw ert_Error("tarseltool: '%s' holds no object", fileA);
  return ptrL;
}

egp_SpatialGraph pyramidSatGraph(const char* fileA) {
  std::ifstream inL(fileA);
  if (!inL) throw ert_Error("tarseltool: cannot read '%s'", fileA);
  egp_SpatialGraph graphL;
  int32 idL = 0;
  float xL = 0, yL = 0;
  while (inL >> idL >> xL >> yL) {
    // The cast relies on addNode() of an egp_SpatialGraph making egp_SpatialNode nodes. The file
    // gives only x and y, so z is set to 0.
    auto& nodeL = static_cast<egp_SpatialNode&>(*graphL.addNode());
    nodeL.idE = idL;
    nodeL.positionE = ets_Float3DVec(xL, yL, 0);
  }
  // The loop ends both at the end of the file and at text that is no number; eof() tells the two
  // apart.
  if (!inL.eof()) throw ert_Error("tarseltool: '%s': lines of \"id x y\" expected", fileA);
  return graphL;
}

void pyramidSatPrintGraph(const egp_SpatialGraph& graphA) {
  for (int32 i = 0; i < graphA.size(); ++i) {
    std::printf("%d %.6f %.6f\n", static_cast<int>(graphA.spatialNode(i).idE), graphA.position(i).xE,
                graphA.position(i).yE);
  }
}

int pyramidSatLandmark(int argc, char** argv) {
  if (argc != 4) return 2;
  const ebs_ObjectPtr modelL = pyramidSatModel(argv[1]);
  const egp_SpatialGraph inL = pyramidSatGraph(argv[3]);
  egp_SpatialGraph outL;
  // The class of the model selects the path: a vpf_LocalDetector needs the image as well and also
  // prints activities and a confidence, while a vpf_EigenShapeMap maps the graph alone and leaves
  // argv[2] unread.
  if (const auto* detectorL = dynamic_cast<const vpf_LocalDetector*>(modelL.get())) {
    const float confidenceL = detectorL->process(tarselLoadImage(argv[2]), inL, outL);
    pyramidSatPrintGraph(outL);
    const ebs_FloatArr actL = detectorL->activities();
    for (int32 i = 0; i < actL.sizeE; ++i) std::printf("activity %d %.9g\n", static_cast<int>(i), actL.dataE[i]);
    std::printf("confidence %.9g\n", confidenceL);
    return 0;
  }
  if (const auto* mapL = dynamic_cast<const vpf_EigenShapeMap*>(modelL.get())) {
    mapL->map(inL, outL);
    pyramidSatPrintGraph(outL);
    return 0;
  }
  throw ert_Error("tarseltool: '%s' holds no vpf_LocalDetector or vpf_EigenShapeMap", argv[1]);
}

int pyramidSatScan(int argc, char** argv) {
  if (argc < 4 || argc > 7) return 2;
  const bool coarseL = std::strcmp(argv[argc - 1], "coarse") == 0;
  // Counts what is left after command, model, image and channel: seven arguments ending in
  // "coarse" give 7 - 4 - 1 = 2, a roll pair. A lone extra number gives 1 and is refused, as is
  // "coarse" in the channel's place, which gives -1.
  const int32 rangeArgsL = argc - 4 - (coarseL ? 1 : 0);
  if (rangeArgsL != 0 && rangeArgsL != 2) return 2;
  ebs_ObjectPtr modelL = pyramidSatModel(argv[1]);
  auto* detectorL = dynamic_cast<vpf_PyramidSatDetector*>(modelL.get());
  if (detectorL == nullptr) throw ert_Error("tarseltool: '%s' holds no vpf_PyramidSatDetector", argv[1]);
  const eim_ByteImage imageL = tarselLoadImage(argv[2]);
  const float rollL = rangeArgsL == 2 ? std::strtof(argv[4], nullptr) : -60.0f;
  const float rangeL = rangeArgsL == 2 ? std::strtof(argv[5], nullptr) : 120.0f;
  // The roll range is set before init(), and the channels are looked at only after it.
  detectorL->setRollRange(rollL, rangeL);
  detectorL->init();
  if (coarseL) {
    for (int32 c = 0; c < detectorL->channelArrE.size(); ++c) {
      // Only channels that are a vpf_PoseFeature lose their roll estimator; the others stay as
      // loaded.
      if (auto* poseL = dynamic_cast<vpf_PoseFeature*>(detectorL->channelArrE[c])) poseL->rollEstimatorRefE.clear();
    }
  }
  std::printf("channels %d\n", static_cast<int>(detectorL->channelArrE.size()));
  vde_DetInfoArr infoL;
  if (std::strcmp(argv[3], "all") == 0) {
    detectorL->process(imageL, ets_IntRect(), infoL);
  } else {
    char* endL = nullptr;
    const long channelL = std::strtol(argv[3], &endL, 10);
    // The whole argument must be a decimal number: "x" leaves endL at the start, "3x" leaves it on
    // the 'x', and both give 2.
    if (endL == argv[3] || *endL != '\0') return 2;
    detectorL->pyramidProcess(static_cast<int32>(channelL), imageL, ets_IntRect(), infoL);
  }
  for (int32 i = 0; i < infoL.size(); ++i) {
    const vde_DetInfo& d = infoL[i];
    std::printf("%.6f %.6f %.6f %.9g %.6f %.6f %.6f %d %d\n", d.ulsE.xE, d.ulsE.yE, d.ulsE.zE, d.actE, d.tiltE,
                d.panE, d.rollE, static_cast<int>(d.gdxE), static_cast<int>(d.hitE));
  }
  return 0;
}

}  // namespace

int tarselRunPyramidSat(int argc, char** argv) {
  if (std::strcmp(argv[0], "satlandmark") == 0) return pyramidSatLandmark(argc, argv);
  if (std::strcmp(argv[0], "pyramid") == 0) return pyramidSatScan(argc, argv);
  return 2;
}
