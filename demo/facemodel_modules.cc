/*
 * Assembles face finder and landmarker modules from models already stored in one folder and writes
 * the results back into it. Each stored object is read in text form and assigned to the detector
 * or scan feature slot of a new module, which is then saved. The landmarkers also share one
 * reference graph, taken from a stored pose module: the pose estimator gets it with its depth, the
 * template graphs get a flattened copy. The inputs must exist before either command runs.
 */
#include "demo/facemodel_modules.h"

#include <cstring>
#include <string>

#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_infstream.h"
#include "tarsel_legacy/modules/detector/vde_linearposeestimator.h"
#include "tarsel_legacy/modules/facefinder/vfr_facefinder.h"
#include "tarsel_legacy/modules/facefinder/vfr_multiposefacedetector.h"
#include "tarsel_legacy/modules/facefinder/vfr_vbffacefinder.h"
#include "tarsel_legacy/modules/facefinder/vfr_vbflandmarker.h"
#include "tarsel_legacy/modules/facefinder/vfr_vdefacefinder.h"
#include "tarsel_legacy/modules/facefinder/vfr_vdelandmarker.h"
#include "tarsel_legacy/modules/processing/epi_poseest.h"

namespace {

ebs_ObjectPtr fmModulesRead(const std::string& pathA) {
  esm_InFStream inL(ert_String(pathA.c_str()), esm_IO_ASCII);
  return ebs_readStoredObject(inL);
}

// The 13 landmarks of the pose model in the image plane (x, y; z 0), the
// template the landmarkers fit onto the refined graph.
egp_SpatialGraph fmModulesSdkGraph(const egp_SpatialGraph& modelA) {
  // Works on a copy, because the pose estimator still needs the model's z values.
  egp_SpatialGraph graphL = modelA;
  for (int32 i = 0; i < graphL.size(); ++i) graphL.position(i).zE = 0.0f;
  return graphL;
}

// Each module is saved before the next input is read, so an error at a later input leaves the
// earlier outputs written.
void fmModulesFinders(const std::string& dirA) {
  vfr_VdeFaceFinder vdeL;
  vdeL.detectorE.assign(*fmModulesRead(dirA + "/channeldet.txt"));
  vdeL.placeGraphListIntoDcrE = true;
  vdeL.save((dirA + "/vdefacefinder.txt").c_str(), esm_IO_ASCII);

  vfr_VbfFaceFinder vbfL;
  vbfL.detectorE.assign(*fmModulesRead(dirA + "/bitcascade.txt"));
  vbfL.slantStepAngleDegE = 22.5f;
  vbfL.save((dirA + "/vbffacefinder.txt").c_str(), esm_IO_ASCII);

  vfr_FaceFinder erfL;
  erfL.scanFeatureE.assign(*fmModulesRead(dirA + "/cascade.txt"));
  erfL.slantStepAngleDegE = 22.5f;
  erfL.denseScanIfNoDetectionE = true;
  erfL.save((dirA + "/facefinder.txt").c_str(), esm_IO_ASCII);

  vfr_MultiPoseFaceDetector poseL;
  poseL.detectorE.assign(*fmModulesRead(dirA + "/pyramid.txt"));
  poseL.frontalTakeOverE = true;
  poseL.save((dirA + "/multipose.txt").c_str(), esm_IO_ASCII);
}

void fmModulesLandmarkers(const std::string& dirA) {
  // Must stay alive to the end of the function: poseEstL and modelL are plain pointers into the
  // object it holds.
  const ebs_ObjectPtr poseModuleL = fmModulesRead(dirA + "/pose13.txt");
  const auto* poseEstL = dynamic_cast<const epi_PoseEst*>(poseModuleL.get());
  // A wrong module type and a missing or wrong graph both end as a null modelL, so one check
  // covers them. It comes before the first save, so a bad pose file leaves no landmarker written.
  const auto* modelL = poseEstL == nullptr
                           ? nullptr
                           : dynamic_cast<const egp_SpatialGraph*>(poseEstL->refGraphE.object());
  if (modelL == nullptr) throw ert_Error("pose13.txt holds no pose module with a reference graph");
  vde_LinearPoseEstimator estimatorL;
  estimatorL.refGraphE.assign(*modelL);

  vfr_VdeLandmarker vdeL;
  vdeL.detectorE.assign(*fmModulesRead(dirA + "/localdet.txt"));
  vdeL.poseEstimatorE.assign(estimatorL);
  vdeL.sdkGraphE.assign(fmModulesSdkGraph(*modelL));
  vdeL.save((dirA + "/vdelandmarker.txt").c_str(), esm_IO_ASCII);

  // This landmarker is given the flattened template but no pose estimator.
  vfr_VbfLandmarker vbfL;
  vbfL.detectorE.assign(*fmModulesRead(dirA + "/bitlocal.txt"));
  vbfL.sdkGraphE.assign(fmModulesSdkGraph(*modelL));
  vbfL.save((dirA + "/vbflandmarker.txt").c_str(), esm_IO_ASCII);
}

}  // namespace

bool facemodelIsModuleKind(const char* kindA) {
  return std::strcmp(kindA, "finders") == 0 || std::strcmp(kindA, "landmarkers") == 0;
}

// Any kind other than finders builds the landmarkers, so callers should check
// facemodelIsModuleKind first.
void facemodelBuildModules(const char* kindA, const char* dirA) {
  if (std::strcmp(kindA, "finders") == 0) {
    fmModulesFinders(dirA);
  } else {
    fmModulesLandmarkers(dirA);
  }
}
