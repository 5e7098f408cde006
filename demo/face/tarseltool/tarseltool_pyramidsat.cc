/*
 * Runs stored landmark and pyramid models on a grey image and prints their results as text. The
 * landmark command reads a graph, lets the class of the stored object choose between refining and
 * mapping it, and prints the resulting nodes. The pyramid command sets the roll range on the
 * detector, scans one channel or all, and prints the records. Its trailing word can switch off the
 * roll refinement, list a pose channel's rotated features instead of scanning, or follow a coarse
 * scan with the roll estimator's activities at the records found.
 */
#include "demo/face/tarseltool/tarseltool_pyramidsat.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "demo/face/tarseltool/tarseltool_image.h"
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
#include "tarsel_legacy/modules/scanfeature/vpf_pyramidsatfeature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_rollestimator.h"

namespace {

// Accepts an object of whatever class; the callers test it by dynamic_cast and throw when it is
// none they can use.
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
    auto& nodeL = static_cast<egp_SpatialNode&>(*graphL.addNode());
    nodeL.idE = idL;
    nodeL.positionE = ets_Float3DVec(xL, yL, 0);
  }
  // Extraction stops at the end of the file and also on text that is no number. A stop with input
  // left over means a malformed list and is thrown, while an empty file gives an empty graph.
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
  // activities() is read after process() because it reports on that scan. The image file is opened
  // only in this branch; a vpf_EigenShapeMap works on the graph alone, though the argument count
  // still asks for an image.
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

// The pose channel's rotated set for the roll range: "rotated ANGLE INDEX"
// per element in order, INDEX the pyramid feature it shares or -1 for a
// turned copy.
int pyramidSatAngles(const vpf_PoseFeature& poseA, float rollA, float rangeA) {
  poseA.rollE = rollA;
  poseA.rollRangeE = rangeA;
  // The detector's init() has already run when this is called, so the flag is cleared to have
  // init() build the rotated set again for the range just set.
  poseA.initializedE = false;
  poseA.init();
  std::printf("features %d\n", static_cast<int>(poseA.pyramidFeatureListE.size()));
  for (int32 k = 0; k < poseA.rotatedArrE.size(); ++k) {
    int32 sharedL = -1;
    for (int32 i = 0; i < poseA.pyramidFeatureListE.size(); ++i) {
      if (poseA.rotatedArrE[k] == poseA.pyramidFeatureListE[i]) sharedL = i;
    }
    std::printf("rotated %.6f %d\n",
                static_cast<const vpf_PyramidSatFeature&>(*poseA.rotatedArrE[k]).rollDegE,
                static_cast<int>(sharedL));
  }
  return 0;
}

// After a coarse scan, each record with its roll and the roll estimator's
// activity at its window for every angle i * 90/m (i < 4m), as the
// estimator's refinement compares them; the records in the order of their
// scales (the scanner only steps to larger ones).
void pyramidSatActivities(const vpf_PyramidSatDetector& detectorA, const vpf_RollEstimator& estimatorA,
                          const eim_ByteImage& imageA, const vde_DetInfoArr& infoA) {
  const int32 mL = estimatorA.featureArrE.size();
  // Works on a copy, so that stepping through the scales here leaves the detector's own scanner as
  // it was.
  vpf_SatScanner scannerL = detectorA.scannerE;
  std::vector<int32> orderL;
  for (int32 r = 0; r < infoA.size(); ++r) {
    if (infoA[r].actE > 0) orderL.push_back(r);
  }
  // The sort is stable, so records of equal scale keep the order in which the scan returned them.
  std::stable_sort(orderL.begin(), orderL.end(),
                   [&infoA](int32 a, int32 b) { return infoA[a].ulsE.zE < infoA[b].ulsE.zE; });
  scannerL.assign(imageA, ets_IntRect());
  for (const int32 r : orderL) {
    const vde_DetInfo& d = infoA[r];
    // The scale has to be set before toWorkCoords, which converts for the scale the scanner stands
    // at. A record whose scale cannot be reached is left out without a line.
    if (!scannerL.goToScale(d.ulsE.zE)) continue;
    int32 xL = 0, yL = 0;
    scannerL.toWorkCoords(d.ulsE, xL, yL);
    std::printf("record %.6f %.6f %.6f %.6f", d.ulsE.xE, d.ulsE.yE, d.ulsE.zE, d.rollE);
    for (int32 i = 0; i < 4 * mL; ++i) {
      float angleL = static_cast<float>(i) * 90.0f / static_cast<float>(mL);
      // Brings the angle into [-180, 180): with m = 3 the step is 30 degrees, so i = 6 gives 180
      // and becomes -180, and i = 11 gives 330 and becomes -30.
      if (angleL >= 180.0f) angleL -= 360.0f;
      float actL = 0;
      scannerL.angDeg(estimatorA, xL, yL, angleL, 0.001f, &actL);
      std::printf(" %.9g", actL);
    }
    std::printf("\n");
  }
}

int pyramidSatScan(int argc, char** argv) {
  if (argc < 4 || argc > 7) return 2;
  const bool anglesL = std::strcmp(argv[argc - 1], "angles") == 0;
  const bool activitiesL = std::strcmp(argv[argc - 1], "activities") == 0;
  const bool coarseL = std::strcmp(argv[argc - 1], "coarse") == 0 || activitiesL;
  // What remains after the four fixed arguments and the trailing word must be both roll values or
  // none: 7 arguments ending in "coarse" leave 7 - 4 - 1 = 2. With only 4 arguments the last word
  // is the channel itself, so "coarse" there leaves -1 and is refused.
  const int32 rangeArgsL = argc - 4 - (coarseL || anglesL ? 1 : 0);
  if (rangeArgsL != 0 && rangeArgsL != 2) return 2;
  ebs_ObjectPtr modelL = pyramidSatModel(argv[1]);
  auto* detectorL = dynamic_cast<vpf_PyramidSatDetector*>(modelL.get());
  if (detectorL == nullptr) throw ert_Error("tarseltool: '%s' holds no vpf_PyramidSatDetector", argv[1]);
  const eim_ByteImage imageL = tarselLoadImage(argv[2]);
  const float rollL = rangeArgsL == 2 ? std::strtof(argv[4], nullptr) : -60.0f;
  const float rangeL = rangeArgsL == 2 ? std::strtof(argv[5], nullptr) : 120.0f;
  detectorL->setRollRange(rollL, rangeL);
  detectorL->init();
  char* endL = nullptr;
  const long channelL = std::strtol(argv[3], &endL, 10);
  // Only an argument that is a number to its last character names a channel. "all" and "3x" leave
  // this false, and channelPoseL is then null.
  const bool oneChannelL = endL != argv[3] && *endL == '\0';
  const auto* channelPoseL = oneChannelL && channelL >= 0 && channelL < detectorL->channelArrE.size()
                                 ? dynamic_cast<const vpf_PoseFeature*>(detectorL->channelArrE[channelL])
                                 : nullptr;
  if ((anglesL || activitiesL) && channelPoseL == nullptr) {
    throw ert_Error("tarseltool: channel '%s' is no pose channel", argv[3]);
  }
  if (anglesL) return pyramidSatAngles(*channelPoseL, rollL, rangeL);
  // Keeps a pointer of its own to the estimator: the coarse branch below clears rollEstimatorRefE
  // in each pose channel, this one included, while pyramidSatActivities still needs the estimator
  // after the scan.
  const ebs_ObjectPtr estimatorL = channelPoseL != nullptr ? channelPoseL->rollEstimatorRefE.ptrE : ebs_ObjectPtr();
  const auto* rollEstimatorL = dynamic_cast<const vpf_RollEstimator*>(estimatorL.get());
  if (activitiesL && rollEstimatorL == nullptr) throw ert_Error("tarseltool: channel '%s' has no roll estimator", argv[3]);
  // Has to come before the scan, so that the records carry the unrefined roll. Only the loaded
  // model changes, not its file.
  if (coarseL) {
    for (int32 c = 0; c < detectorL->channelArrE.size(); ++c) {
      if (auto* poseL = dynamic_cast<vpf_PoseFeature*>(detectorL->channelArrE[c])) poseL->rollEstimatorRefE.clear();
    }
  }
  std::printf("channels %d\n", static_cast<int>(detectorL->channelArrE.size()));
  vde_DetInfoArr infoL;
  if (std::strcmp(argv[3], "all") == 0) {
    detectorL->process(imageL, ets_IntRect(), infoL);
  } else {
    if (!oneChannelL) return 2;
    detectorL->pyramidProcess(static_cast<int32>(channelL), imageL, ets_IntRect(), infoL);
  }
  if (activitiesL) {
    pyramidSatActivities(*detectorL, *rollEstimatorL, imageL, infoL);
    return 0;
  }
  // The fields stand in the order in which "precision merge" reads its candidates, with the
  // activity fourth.
  for (int32 i = 0; i < infoL.size(); ++i) {
    const vde_DetInfo& d = infoL[i];
    std::printf("%.6f %.6f %.6f %.9g %.6f %.6f %.6f %d %d\n", d.ulsE.xE, d.ulsE.yE, d.ulsE.zE, d.actE, d.tiltE,
                d.panE, d.rollE, static_cast<int>(d.gdxE), static_cast<int>(d.hitE));
  }
  return 0;
}

}  // namespace

// argv[0] is read without a look at argc, so the caller must pass at least the command word.
int tarselRunPyramidSat(int argc, char** argv) {
  if (std::strcmp(argv[0], "satlandmark") == 0) return pyramidSatLandmark(argc, argv);
  if (std::strcmp(argv[0], "pyramid") == 0) return pyramidSatScan(argc, argv);
  return 2;
}
