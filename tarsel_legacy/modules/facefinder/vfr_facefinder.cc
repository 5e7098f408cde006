/*
 * Searches a grey image for faces with a scan feature and hands them out best first. inProcess()
 * fills parallel arrays of windows, activities and angles and ranks them; each outProcess() takes
 * the next rank and writes one face, so it relies on the inProcess() before it. With one or more
 * slant steps the image is turned and scanned once per step, and the windows are mapped back into
 * the original image. init() derives the scan range once and keeps it until initializedE is
 * cleared, so code that sets the feature or the eye distances directly must call invalidate().
 */
#include "tarsel_legacy/modules/facefinder/vfr_facefinder.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_saturate.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialnode.h"
#include "tarsel_legacy/modules/cascadefeature/erf_scanfunctions.h"
#include "tarsel_legacy/modules/facefinder/vfr_slantsteps.h"
#include "tarsel_legacy/modules/processing/epi_types.h"

namespace {

constexpr int32 faceFinderVersion = 100;
constexpr const char* faceFinderExecuteSignature =
    "const void* vfr_FaceFinder::execute( const ebs_String& commandA, const void* argPtrA )";

}  // namespace

const ebs_ClassId& vfr_FaceFinder::staticClassId() { return vfr_classIdArr[0x0F]; }

// Copies the module part and the settings only. The windows, ranking and nextE of this object's
// last run stay as they are.
ebs_Object& vfr_FaceFinder::operator=(const ebs_Object& objectA) {
  const vfr_FaceFinder& sourceL = ebs_assignable<vfr_FaceFinder>(
      objectA, "ebs_Object& vfr_FaceFinder::operator=( const ebs_Object& objectA ) : ");
  if (this == &sourceL) return *this;
  epi_Module::operator=(static_cast<const epi_Module&>(sourceL));
  scanFeatureE = sourceL.scanFeatureE;
  minEyeDistanceE = sourceL.minEyeDistanceE;
  maxEyeDistanceE = sourceL.maxEyeDistanceE;
  scanImageBorderFractionE = sourceL.scanImageBorderFractionE;
  denseScanIfNoDetectionE = sourceL.denseScanIfNoDetectionE;
  slantStartAngleDegE = sourceL.slantStartAngleDegE;
  slantStepAngleDegE = sourceL.slantStepAngleDegE;
  slantStepsE = sourceL.slantStepsE;
  // The scan parameters were derived from the old feature and range.
  initializedE = false;
  return *this;
}

bool vfr_FaceFinder::operator==(const ebs_Object& objectA) const {
  return objectA.classId().idE == staticClassId().idE;
}

void vfr_FaceFinder::collectivate() {
  if (!scanFeatureE.empty()) scanFeatureE.ptrE->collectivate();
}

// Until a new feature is set, init() throws; the cleared flag makes it derive the range again from
// that new feature.
void vfr_FaceFinder::free() {
  scanFeatureE.clear();
  invalidate();
}

esm_OutStream& vfr_FaceFinder::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  ebs_version(outA, staticClassId(), faceFinderVersion, true);
  evc_writeField(outA, "scan feature =               ", scanFeatureE);
  evc_writeField(outA, "min eye distance =           ", minEyeDistanceE);
  evc_writeField(outA, "max eye distance =           ", maxEyeDistanceE);
  evc_writeField(outA, "scan image border fraction = ", scanImageBorderFractionE);
  evc_writeField(outA, "dense scan if no detection = ", denseScanIfNoDetectionE);
  evc_writeField(outA, "slant start angle deg = ", slantStartAngleDegE);
  evc_writeField(outA, "slant step angle deg =  ", slantStepAngleDegE);
  evc_writeField(outA, "slant steps =           ", slantStepsE);
  return outA;
}

// Reads into a fresh finder and assigns at the end, so a failure midway leaves this object
// unchanged.
esm_InStream& vfr_FaceFinder::read(esm_InStream& inA) {
  vfr_FaceFinder readL;
  readL.epi_Module::read(inA);
  ebs_version(inA, staticClassId(), faceFinderVersion, true);
  evc_readField(inA, "scan feature =", readL.scanFeatureE);
  evc_readField(inA, "min eye distance =", readL.minEyeDistanceE);
  evc_readField(inA, "max eye distance =", readL.maxEyeDistanceE);
  evc_readField(inA, "scan image border fraction =", readL.scanImageBorderFractionE);
  evc_readField(inA, "dense scan if no detection =", readL.denseScanIfNoDetectionE);
  evc_readField(inA, "slant start angle deg =", readL.slantStartAngleDegE);
  evc_readField(inA, "slant step angle deg =", readL.slantStepAngleDegE);
  evc_readField(inA, "slant steps =", readL.slantStepsE);
  operator=(static_cast<const ebs_Object&>(readL));
  invalidate();
  return inA;
}

// The feature is checked on each call, ahead of the cached flag, so a feature removed or replaced
// by one of the wrong class is noticed even after a successful run.
const erf_ScanFeature& vfr_FaceFinder::init() const {
  const auto* featureL = scanFeatureE.empty()
                             ? nullptr
                             : dynamic_cast<const erf_ScanFeature*>(scanFeatureE.ptrE.get());
  if (featureL == nullptr) {
    throw ert_Error("%s:\n: Wrong or missing scan feature", "void vfr_FaceFinder::init() const");
  }
  if (initializedE) return *featureL;
  scanParamE = featureL->preferredScanParam();
  // The feature's minimum is a floor, but its maximum is replaced. A feature range of 10 to 11
  // with module settings of 4 to 12 gives 10 to 12; a module maximum of 8 would be raised to 10,
  // so the range never turns inside out.
  scanParamE.minRefDistanceE = std::max(scanParamE.minRefDistanceE, minEyeDistanceE);
  scanParamE.maxRefDistanceE = std::max(scanParamE.minRefDistanceE, maxEyeDistanceE);
  initializedE = true;
  return *featureL;
}

// Works on the original image or on a turned one. The returned windows are in the coordinates of
// imageA without its border, and overlaps are suppressed within this one scan only.
void vfr_FaceFinder::scan(const erf_ScanFeature& featureA, const eim_ByteImage& imageA,
                          int32 borderXA, int32 borderYA, ets_Float3DVecArr& ulsA,
                          ebs_FloatArr& actA) const {
  erf_borderIntegralImage(imageA, intImageE, borderXA, borderYA);
  erf_scan(intImageE, featureA, scanParamE, ulsA, actA, 1.0f, denseScanIfNoDetectionE);
  // The scan counts from the corner of the bordered table. With borders of 6 and 4, a table window
  // at (40, 20) becomes (34, 16); one that starts inside the border gets a negative coordinate.
  for (int32 k = 0; k < ulsA.sizeE; ++k) {
    ulsA[k].xE -= static_cast<float>(borderXA);
    ulsA[k].yE -= static_cast<float>(borderYA);
  }
  erf_suppressOverlaps(0.25f, featureA.patchWidth(), featureA.patchHeight(), ulsA, actA);
}

void vfr_FaceFinder::inProcess() const {
  // Runs before the arrays are cleared, so a missing feature throws with the last results still in
  // place.
  const erf_ScanFeature& featureL = init();
  // Kept for outProcess(), which passes the items of the input along with each face it writes.
  inputSetE = dcrE.items();
  nextE = 0;
  rankArrE.size(0);
  ulsArrE.size(0);
  actArrE.size(0);
  angleArrE.size(0);
  const auto& imageL = static_cast<const eim_ByteImage&>(dcrE.image(epi_MAIN_BYTE_IMAGE));
  const int32 wL = imageL.width();
  const int32 hL = imageL.height();
  // Truncated toward zero; a product outside int32 (or NaN) would make the
  // plain conversion undefined, so it saturates (NaN gives 0). A border
  // too large or negative is refused by the bordered table.
  const auto bxL = ebs_saturatingCast<int32>(static_cast<double>(static_cast<float>(wL) * scanImageBorderFractionE));
  // A fraction of 0.1 on a 64 by 48 image gives 6.4 and 4.8, cut to borders of 6 and 4.
  const auto byL = ebs_saturatingCast<int32>(static_cast<double>(static_cast<float>(hL) * scanImageBorderFractionE));
  // Without steps the image is scanned once as it stands, and the slant start angle has no effect.
  if (slantStepsE < 1) {
    scan(featureL, imageL, bxL, byL, ulsArrE, actArrE);
    // outProcess() reads the angle with the same index as the window and its activity, so the
    // array needs an entry for each window here too.
    angleArrE.size(actArrE.size());
    angleArrE.fill(0.0f);
  } else {
    const int32 pwL = featureL.patchWidth();
    const int32 phL = featureL.patchHeight();
    ets_Float2DAlt mapL;
    for (int32 i = 0; i < slantStepsE; ++i) {
      const double thetaL = vfr_slantAngle(slantStartAngleDegE, slantStepAngleDegE, i);
      vfr_slantImage(imageL, thetaL, workImageE, mapL);
      const int32 cwL = workImageE.width();
      const int32 chL = workImageE.height();
      const double degL = std::fabs(thetaL / vfr_degToRad);
      // Near a quarter turn the width of the turned image corresponds to the height of the
      // original, so the sizes compared below change places.
      const bool swappedL = degL > 45.0 && degL < 135.0;
      // Adds only what the turned image lacks to reach the original size plus one border. For a
      // width of 64 and a border of 6, a turned width of 64 gets 6 and a turned width of 80 gets
      // 0.
      const int32 sbxL = swappedL ? std::max(0, hL + byL - cwL) : std::max(0, wL + bxL - cwL);
      const int32 sbyL = swappedL ? std::max(0, wL + bxL - chL) : std::max(0, hL + byL - chL);
      stepUlsArrE.size(0);
      stepActArrE.size(0);
      scan(featureL, workImageE, sbxL, sbyL, stepUlsArrE, stepActArrE);
      // The inverted map takes the windows of this step from the turned image back to the
      // original, so that windows of different steps can be compared.
      vfr_appendStepWindows(mapL.inverted(), pwL, phL, thetaL, stepUlsArrE, stepActArrE, ulsArrE,
                            actArrE, angleArrE);
    }
    // scan() saw one angle at a time; a face found at neighbouring angles is reduced here, once
    // all windows share the original's coordinates.
    erf_suppressOverlapsWithAngles(0.25f, pwL, phL, ulsArrE, actArrE, angleArrE);
  }
  rankArrE = ebs_sortIndex(actArrE, 1);
  // The first rank holds the best activity, which exists only if a window was found. When all
  // activities are negative, one window still remains.
  if (rankArrE.size() > 0) vfr_cutNegativeRanking(rankArrE, actArrE[rankArrE[0]]);
}

// Once the ranking is used up this returns without touching the carrier. Each call moves nextE on
// by one, and inProcess() sets it back to 0.
void vfr_FaceFinder::outProcess() const {
  if (nextE >= rankArrE.size()) return;
  const erf_ScanFeature& featureL = init();
  const int32 kL = rankArrE[nextE++];
  const ets_Float3DVec ulsL = ulsArrE[kL];
  const ege_Cluster2D& clusterL = featureL.refCluster();
  const ebs_IntArr& idsL = featureL.refIdArr();
  egp_SpatialGraph graphL;
  for (int32 j = 0; j < clusterL.size(); ++j) {
    auto& nodeL = static_cast<egp_SpatialNode&>(*graphL.addNode());
    // Positions are still those within the feature's patch; vfr_placeGraph() moves the finished
    // graph to the window.
    nodeL.positionE = ets_Float3DVec(clusterL[j].xE, clusterL[j].yE, 0.0f);
    // The id array is otherwise indexed unchecked; past its end a node
    // keeps its index as id rather than reading beyond the array.
    nodeL.idE = j < idsL.size() ? idsL[j] : j;
    // The value has only bit 3 set, the mask that vfr_groupMask(3) returns.
    nodeL.groupsE = 8u;
  }
  const int32 pwL = featureL.patchWidth();
  const int32 phL = featureL.patchHeight();
  vfr_placeGraph(graphL, ulsL, -static_cast<double>(angleArrE[kL]), pwL, phL);
  vfr_writeFace(dcrE, inputSetE, graphL, ulsL, actArrE[kL], pwL, phL);
}

bool vfr_FaceFinder::canExecute(const ebs_String& commandA) const {
  const std::string_view nameL(commandA.cStr());
  return nameL == "set range" || nameL == "set roll";
}

void* vfr_FaceFinder::execute(const ebs_String& commandA, void* argPtrA) {
  if (!canExecute(commandA)) return epi_Module::execute(commandA, argPtrA);
  const char* sL = faceFinderExecuteSignature;
  const auto* valuesL = static_cast<const float*>(vfr_commandArgument(sL, argPtrA));
  if (std::string_view(commandA.cStr()) == "set range") {
    const float minL = valuesL[0];
    // A maximum below the minimum is raised to it: 40 and 30 are stored as 40 and 40.
    const float maxL = std::max(valuesL[0], valuesL[1]);
    // Sending the same range again keeps the derived scan parameters.
    if (minL != minEyeDistanceE || maxL != maxEyeDistanceE) invalidate();
    minEyeDistanceE = minL;
    maxEyeDistanceE = maxL;
    return nullptr;
  }
  vfr_setRoll(sL, valuesL[0], false, {slantStartAngleDegE, slantStepAngleDegE, slantStepsE});
  invalidate();
  return nullptr;
}

ebs_ObjectPtr vfr_FaceFinder::execute(const ebs_String&, const ebs_ObjectList&) {
  throw ert_Error("%s:\nFunction is not implemented",
                  "ebs_ObjectPtr vfr_FaceFinder::execute( const ebs_String& commandA, const "
                  "ebs_ObjectList& objectListA )");
}
