#include "demo/face/facemodel/facemodel_modules.h"

#include <cstring>
#include <string>

#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_infstream.h"
#include "demo/face/facemodel/facemodel_template.h"
#include "tarsel_legacy/modules/detector/vde_linearposeestimator.h"
#include "tarsel_legacy/modules/detector/vde_localdetectorsequence.h"
#include "tarsel_legacy/modules/detector/vde_trackermodule.h"
#include "tarsel_legacy/modules/facefinder/vfr_facefinder.h"
#include "tarsel_legacy/modules/facefinder/vlf_advanceddetector.h"
#include "tarsel_legacy/modules/facefinder/vfr_multiposefacedetector.h"
#include "tarsel_legacy/modules/facefinder/vfr_vbffacefinder.h"
#include "tarsel_legacy/modules/facefinder/vfr_vbflandmarker.h"
#include "tarsel_legacy/modules/facefinder/vfr_vdefacefinder.h"
#include "tarsel_legacy/modules/facefinder/vfr_vdelandmarker.h"
#include "tarsel_legacy/modules/processing/epi_copycnv.h"
#include "tarsel_legacy/modules/processing/epi_modulelist.h"
#include "tarsel_legacy/modules/processing/epi_motioncor.h"
#include "tarsel_legacy/modules/processing/epi_poseest.h"
#include "tarsel_legacy/modules/tracker/vtr_gaborflow.h"
#include "tarsel_legacy/modules/tracker/vtr_kalmanscalarfilter.h"
#include "tarsel_legacy/modules/tracker/vtr_multitracker.h"
#include "tarsel_legacy/modules/tracker/vtr_rigidplanarfilter.h"
#include "tarsel_legacy/modules/tracker/vtr_scanrevisor.h"
#include "tarsel_legacy/modules/tracker/vtr_stdtrack.h"
#include "tarsel_legacy/modules/tracker/vtr_stdtracker.h"

namespace {

ebs_ObjectPtr fmModulesRead(const std::string& pathA) {
  esm_InFStream inL(ert_String(pathA.c_str()), esm_IO_ASCII);
  return ebs_readStoredObject(inL);
}

// The 13 landmarks of the pose model in the image plane (x, y; z 0), the
// template the landmarkers fit onto the refined graph.
egp_SpatialGraph fmModulesSdkGraph(const egp_SpatialGraph& modelA) {
  egp_SpatialGraph graphL = modelA;
  for (int32 i = 0; i < graphL.size(); ++i) graphL.position(i).zE = 0.0f;
  return graphL;
}

void fmModulesFinders(const std::string& dirA) {
  vfr_VdeFaceFinder vdeL;
  vdeL.detectorE.assign(*fmModulesRead(dirA + "/channeldet.txt"));
  vdeL.placeGraphListIntoDcrE = true;
  vdeL.save((dirA + "/vdefacefinder.txt").c_str(), esm_IO_ASCII);

  // The same module over the trained scan detector, which leaves the roll to
  // the module: it turns the image itself, slant step by slant step.
  vfr_VdeFaceFinder slantL;
  slantL.detectorE.assign(*fmModulesRead(dirA + "/satdetector_trained.txt"));
  slantL.save((dirA + "/vdefacefinder_slant.txt").c_str(), esm_IO_ASCII);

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
  const ebs_ObjectPtr poseModuleL = fmModulesRead(dirA + "/pose13.txt");
  const auto* poseEstL = dynamic_cast<const epi_PoseEst*>(poseModuleL.get());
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

  vfr_VbfLandmarker vbfL;
  vbfL.detectorE.assign(*fmModulesRead(dirA + "/bitlocal.txt"));
  vbfL.sdkGraphE.assign(fmModulesSdkGraph(*modelL));
  vbfL.save((dirA + "/vbflandmarker.txt").c_str(), esm_IO_ASCII);
}

// ---- trackers ---------------------------------------------------------------

// The toolkit's 13 nodes on the drawn face (24 × 24 box): their mean lies
// at (12.21, 12.69) and their root-mean-square distance from it is 6.10.
constexpr float fmTrackNodeRadius = 6.10f;

// The box |sizeA| times the drawn face's 24 × 24 box about the box's middle
// (12, 12), from the graph's nodes.
vde_BoxParam fmTrackBox(float sizeA) {
  vde_BoxParam boxL;
  boxL.scaleE = sizeA * 24.0f / fmTrackNodeRadius;
  boxL.offsetE = ets_Float2DVec(-0.21f / (boxL.scaleE * fmTrackNodeRadius),
                                -0.69f / (boxL.scaleE * fmTrackNodeRadius));
  return boxL;
}

vtr_KalmanScalarFilter fmTrackKalman(float valueVarA, float rateVarA, float valueNoiseA,
                                     float rateNoiseA, float measurementA) {
  vtr_KalmanScalarFilter filterL;
  filterL.pInitE = ets_Float3DVec(valueVarA, rateVarA, 0.0f);
  filterL.qE = ets_Float3DVec(valueNoiseA, rateNoiseA, 0.0f);
  filterL.rE = measurementA;
  return filterL;
}

// Position in pixels and pixels a second, log scale, roll in radians.
vtr_RigidPlanarFilter fmTrackFilter() {
  vtr_RigidPlanarFilter filterL;
  filterL.refGraphE.assign(facemodelFaceTemplate(1.0f));
  const vtr_KalmanScalarFilter positionL = fmTrackKalman(4.0f, 10000.0f, 0.5f, 40.0f, 4.0f);
  filterL.filtersE[vtr_RigidPlanarFilter::X].assign(positionL);
  filterL.filtersE[vtr_RigidPlanarFilter::Y].assign(positionL);
  filterL.filtersE[vtr_RigidPlanarFilter::SCALE].assign(
      fmTrackKalman(0.01f, 0.1f, 1e-5f, 1e-3f, 1e-3f));
  filterL.filtersE[vtr_RigidPlanarFilter::ROLL].assign(
      fmTrackKalman(0.01f, 1.0f, 1e-4f, 0.02f, 1e-3f));
  return filterL;
}

// The face region warped to 64 × 64 with the eyes 20 apart and the face's
// middle at (32, 32); nine points on the eyes and the bridge, the cheeks
// and the nose, the mouth's corners and middle.
vtr_GaborFlow fmTrackFlow() {
  vtr_GaborFlow flowL;
  flowL.gaborParamE.init(5, 8, 1.5708, 0.7071, 6.2832, 10);
  flowL.refGraphE.assign(facemodelFaceTemplate(1.0f));
  flowL.refDistanceE.set(0, 1, 20.0f);
  flowL.workWidthE = 64;
  flowL.yOffsE = 2;
  flowL.initClusterE.grid(21.5f, 27.0f, 3, 3, 10.0f);
  flowL.dispIterationsE = 2;
  flowL.simThrE = 0.5f;
  flowL.confOffsetE = -0.3f;
  flowL.trackTypeE = ets_RIGID;
  return flowL;
}

// A search box of twice the face about the graph, sizes within 1.2 times
// its eye distance either way.
vtr_ScanRevisor fmTrackRevisor() {
  vtr_ScanRevisor revisorL;
  revisorL.regionE = fmTrackBox(2.0f);
  revisorL.refDistanceE.set(0, 1, 0.0f);
  revisorL.sizeRatioE = 1.44f;
  revisorL.rollRangeE = 30.0f;
  revisorL.panRangeE = 0.0f;
  return revisorL;
}

// Eye distances of 30 to 100 pixels, upright faces.
template <class Tracker>
void fmTrackSettings(Tracker& trackerA, float detectionIntervalA) {
  trackerA.detectionIntervalE = vtr_Range(detectionIntervalA, 3.0f * detectionIntervalA);
  trackerA.scaleRangeE = vtr_Range(30.0f, 100.0f);
  trackerA.rollRangeE = vtr_Range(-15.0f, 15.0f);
  trackerA.qualityE = 1.0f;
  trackerA.smoothnessE = 0.3f;
  trackerA.frameRateE = 30.0f;
}

vde_TrackerModule fmTrackModule(const vde_Tracker& trackerA) {
  vde_TrackerModule moduleL;
  moduleL.trackerE.assign(trackerA);
  moduleL.allowRegionChangeE = true;
  moduleL.allowRollChangeE = true;
  moduleL.allowSensitivityChangeE = true;
  moduleL.allowSmoothnessChangeE = true;
  moduleL.allowQualityChangeE = true;
  moduleL.boxParamE = fmTrackBox(1.0f);
  return moduleL;
}

// The advanced detector whose graphs the node-scanning detector refines
// twice: the eyes to about a pixel and with them the face's roll, the
// second pass on the face turned upright by the first.
vlf_AdvancedDetector fmTrackDetector(const std::string& dirA) {
  vlf_AdvancedDetector detectorL;
  detectorL = *fmModulesRead(dirA + "/advdet.txt");
  const ebs_ObjectPtr localL = fmModulesRead(dirA + "/localdet.txt");
  vde_LocalDetectorSequence passesL;
  passesL.sequenceE.append(*localL);
  passesL.sequenceE.append(*localL);
  detectorL.localDetectorE.assign(passesL);
  return detectorL;
}

void fmModulesTrackers(const std::string& dirA) {
  // The standard tracker: full detections every second (at quality 1),
  // revisions every 0.15 s.
  vtr_StdTracker stdL;
  stdL.detectorE.assign(fmTrackDetector(dirA));
  stdL.revisorE.assign(fmTrackRevisor());
  stdL.flowE.assign(fmTrackFlow());
  stdL.filterE.assign(fmTrackFilter());
  stdL.graphSimThrE = vtr_Range(0.9f, 0.97f);
  stdL.revisionIntervalE = vtr_Range(0.15f, 0.45f);
  fmTrackSettings(stdL, 1.0f);
  const vde_TrackerModule stdModuleL = fmTrackModule(stdL);
  stdModuleL.save((dirA + "/track_std.txt").c_str(), esm_IO_ASCII);

  // The multi-face tracker: a detection every half second skips the boxes
  // of the faces it follows (the advanced detector's excluded rectangles).
  vtr_StdTrack trackL;
  trackL.revisorE.assign(fmTrackRevisor());
  trackL.flowE.assign(fmTrackFlow());
  trackL.filterE.assign(fmTrackFilter());
  trackL.graphSimThrE = vtr_Range(0.9f, 0.97f);
  trackL.revisionIntervalE = vtr_Range(0.15f, 0.45f);
  vtr_MultiTracker multiL;
  multiL.detectorE.assign(fmTrackDetector(dirA));
  multiL.trackE.assign(trackL);
  multiL.matchGraphSimThrE = 0.5f;
  multiL.identityGraphSimThrE = 0.8f;
  multiL.blindRegionE.assign(fmTrackBox(1.2f));
  fmTrackSettings(multiL, 0.5f);
  fmTrackModule(multiL).save((dirA + "/track_multi.txt").c_str(), esm_IO_ASCII);

  // Motion correction around the standard tracker module; a copy of the
  // predicted graph stays in the carrier under epi_USER1.
  epi_ModuleList listL;
  static_cast<epi_CopyCnv&>(listL.insert(0, epi_CopyCnv::staticClassId()))
      .addAction(ebs_String("copy epi_MAIN_SPATIAL_GRAPH to epi_USER1"));
  listL.insert(1, vde_TrackerModule::staticClassId()) = stdModuleL;
  epi_MotionCor motionL;
  motionL.useTimeStampsE = true;
  motionL.processModuleE = listL;
  motionL.save((dirA + "/track_motion.txt").c_str(), esm_IO_ASCII);
}

}  // namespace

bool facemodelIsModuleKind(const char* kindA) {
  return std::strcmp(kindA, "finders") == 0 || std::strcmp(kindA, "landmarkers") == 0 ||
         std::strcmp(kindA, "tracker") == 0;
}

void facemodelBuildModules(const char* kindA, const char* dirA) {
  if (std::strcmp(kindA, "finders") == 0) {
    fmModulesFinders(dirA);
  } else if (std::strcmp(kindA, "landmarkers") == 0) {
    fmModulesLandmarkers(dirA);
  } else {
    fmModulesTrackers(dirA);
  }
}
