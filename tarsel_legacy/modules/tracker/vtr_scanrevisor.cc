/*
 * Re-locates a known graph by running the attached detector on a narrowed search: a box taken from
 * the incoming graph, a distance band, and roll and pan windows around its pose. The settings are
 * copied, written and read together, while the detector pointer stays with each object. A detector
 * must be set before process, which overwrites that detector's range, roll and pan settings and
 * leaves them changed.
 */
#include "tarsel_legacy/modules/tracker/vtr_scanrevisor.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/modules/detector/vde_pose.h"
#include "tarsel_legacy/modules/tracker/vtr_detection.h"
#include "tarsel_legacy/modules/tracker/vtr_fieldform.h"

namespace {

constexpr int32 scanRevisorVersion = 101;
constexpr size_t scanRevisorWidth = 15;

}  // namespace

const ebs_ClassId& vtr_ScanRevisor::staticClassId() { return vtr_classIdArr[0x0A]; }

ebs_Object& vtr_ScanRevisor::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vtr_ScanRevisor>(
      objectA, "ebs_Object& vtr_ScanRevisor::operator=( const ebs_Object& objectA ) : "));
}

// Copies the settings but not detectorE, so a fresh copy needs its own setDetector call before
// process.
vtr_ScanRevisor& vtr_ScanRevisor::operator=(const vtr_ScanRevisor& revisorA) {
  regionE = revisorA.regionE;
  refDistanceE = revisorA.refDistanceE;
  sizeRatioE = revisorA.sizeRatioE;
  rollRangeE = revisorA.rollRangeE;
  panRangeE = revisorA.panRangeE;
  sensitivityE = revisorA.sensitivityE;
  return *this;
}

esm_OutStream& vtr_ScanRevisor::write(esm_OutStream& outA) const {
  vtr_writeHeader(outA, *this, scanRevisorVersion);
  vtr_writeField(outA, "region =", scanRevisorWidth, regionE);
  vtr_writeField(outA, "ref distance =", scanRevisorWidth, refDistanceE);
  vtr_writeField(outA, "size ratio =", scanRevisorWidth, sizeRatioE);
  vtr_writeField(outA, "roll range =", scanRevisorWidth, rollRangeE);
  vtr_writeField(outA, "pan range =", scanRevisorWidth, panRangeE);
  vtr_writeField(outA, "sensitivity =", scanRevisorWidth, sensitivityE);
  return outA;
}

esm_InStream& vtr_ScanRevisor::read(esm_InStream& inA) {
  // The fields go into a temporary first, so if a read throws, this object keeps its old settings.
  vtr_ScanRevisor readL;
  const int32 versionL = vtr_readHeader(inA, *this, scanRevisorVersion);
  evc_readField(inA, "region =", readL.regionE);
  if (versionL >= 101) evc_readField(inA, "ref distance =", readL.refDistanceE);
  evc_readField(inA, "size ratio =", readL.sizeRatioE);
  evc_readField(inA, "roll range =", readL.rollRangeE);
  evc_readField(inA, "pan range =", readL.panRangeE);
  evc_readField(inA, "sensitivity =", readL.sensitivityE);
  operator=(readL);
  return inA;
}

float vtr_ScanRevisor::process(const eim_Image& imageA, const egp_SpatialGraph& inGraphA,
                               egp_SpatialGraph& outGraphA) const {
  if (detectorE == nullptr) {
    throw ert_Error("%s:\nno detector specified",
                    "float vtr_ScanRevisor::process( const eim_Image& imageA, const "
                    "egp_SpatialGraph& inGraphA, egp_SpatialGraph& outGraphA ) const");
  }
  const ets_IntRect searchL(regionE.box(inGraphA));
  const float distanceL = refDistanceE.distance(inGraphA);
  // The square root spreads the ratio evenly to both sides: a distance of 100 with a ratio of 4
  // gives a band from 50 to 200.
  const float bandL = std::sqrt(sizeRatioE);
  detectorE->setRangeChecked(distanceL / bandL, distanceL * bandL);
  const ets_Float3DVec poseL = vde_poseVec(inGraphA.principalMatE, vde_EULER_ROLL_TILT_PAN);
  // The first argument is the pose less half the range, which centres the window: a roll of 10
  // with a range of 30 passes -5 and 30.
  detectorE->setRollRange(poseL.zE - 0.5f * rollRangeE, rollRangeE);
  detectorE->setPanRange(poseL.yE - 0.5f * panRangeE, panRangeE);
  detectionsE.size(0);
  detectorE->process(imageA, searchL, detectionsE);
  if (detectionsE.size() == 0) return 0.0f;
  // Stays -1 when there are detections but vtr_bestDetection returns a negative index, which sets
  // that case apart from the 0 for no detections.
  float resultL = -1.0f;
  const int32 bestL = vtr_bestDetection(detectionsE);
  if (bestL >= 0) detectorE->createGraph(detectionsE[bestL], imageA, outGraphA, &resultL);
  return resultL;
}
