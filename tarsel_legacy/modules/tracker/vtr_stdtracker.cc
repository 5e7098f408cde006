/*
 * Tracks a single object through an image sequence. For each frame, process settles the time,
 * moves the graph by the flow, calls the revisor when the flow fails or the interval has passed,
 * runs the detector when that is due or the object is lost, and smooths what it found. Graph,
 * confidence and times carry over between calls in members that const methods change, so frames
 * must come one at a time and in order. The result is at most one track, with id 0.
 */
#include "tarsel_legacy/modules/tracker/vtr_stdtracker.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_graphalt.h"
#include "tarsel_legacy/modules/tracker/vtr_detection.h"
#include "tarsel_legacy/modules/tracker/vtr_fieldform.h"

namespace {

constexpr int32 stdTrackerVersion = 100;
constexpr size_t stdTrackerWidth = 22;
constexpr size_t stdTrackerSensitivityWidth = 30;
constexpr const char* stdTrackerReadSignature =
    "esm_InStream& vtr_StdTracker::read( esm_InStream& inA )";

}  // namespace

// A negative stamp means that the time is to be counted on by one frame: 2.0 at a rate of 25
// becomes 2.04, so the rate must not be 0 then. Other stamps are used as they are, and one earlier
// than the current time asks for a reset; an equal one does not.
double vtr_frameTime(double timeStampA, double currentA, float frameRateA, bool& resetA) {
  resetA = false;
  if (timeStampA < 0.0) return currentA + 1.0 / static_cast<double>(frameRateA);
  resetA = timeStampA < currentA;
  return timeStampA;
}

const ebs_ClassId& vtr_StdTracker::staticClassId() { return vtr_classIdArr[0x03]; }

ebs_Object& vtr_StdTracker::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vtr_StdTracker>(
      objectA, "ebs_Object& vtr_StdTracker::operator=( const ebs_Object& objectA ) : "));
}

vtr_StdTracker& vtr_StdTracker::operator=(const vtr_StdTracker& trackerA) {
  if (this == &trackerA) return *this;
  detectorE = trackerA.detectorE;
  revisorE = trackerA.revisorE;
  flowE = trackerA.flowE;
  filterE = trackerA.filterE;
  assignSettings(trackerA);
  graphSimThrE = trackerA.graphSimThrE;
  revisionIntervalE = trackerA.revisionIntervalE;
  return *this;
}

esm_OutStream& vtr_StdTracker::write(esm_OutStream& outA) const {
  vtr_writeHeader(outA, *this, stdTrackerVersion);
  vtr_writeField(outA, "detector =", stdTrackerWidth, detectorE);
  vtr_writeField(outA, "revisor =", stdTrackerWidth, revisorE);
  vtr_writeField(outA, "flow =", stdTrackerWidth, flowE);
  vtr_writeField(outA, "filter =", stdTrackerWidth, filterE);
  vtr_writeField(outA, "graph sim thr =", stdTrackerWidth, graphSimThrE);
  vtr_writeField(outA, "detection interval =", stdTrackerWidth, detectionIntervalE);
  vtr_writeField(outA, "revision interval =", stdTrackerWidth, revisionIntervalE);
  vtr_writeField(outA, "region =", stdTrackerWidth, regionE);
  writeSettings(outA, stdTrackerWidth, stdTrackerSensitivityWidth);
  return outA;
}

esm_InStream& vtr_StdTracker::read(esm_InStream& inA) {
  vtr_StdTracker readL;
  // A text form may lack the region, so the present one is filled in beforehand and stands if the
  // label does not match. A binary form has no label to test, and its region is read in every
  // case.
  readL.regionE = regionE;
  vtr_readHeader(inA, *this, stdTrackerVersion);
  vtr_readRef<vde_Detector>(inA, "detector =", readL.detectorE, stdTrackerReadSignature);
  vtr_readRef<vtr_Revisor>(inA, "revisor =", readL.revisorE, stdTrackerReadSignature);
  vtr_readRef<vtr_Flow>(inA, "flow =", readL.flowE, stdTrackerReadSignature);
  vtr_readRef<vtr_Filter>(inA, "filter =", readL.filterE, stdTrackerReadSignature);
  evc_readField(inA, "graph sim thr =", readL.graphSimThrE);
  evc_readField(inA, "detection interval =", readL.detectionIntervalE);
  evc_readField(inA, "revision interval =", readL.revisionIntervalE);
  if (!inA.ascii() || inA.match("region =")) readL.regionE.read(inA);
  readL.readSettings(inA);
  operator=(readL);
  if (vtr_Filter* filterL = vtr_refObject<vtr_Filter>(filterE)) filterL->smoothness(smoothnessE);
  return inA;
}

// Const because process calls it. The time vtr_never makes the intervals count as long past, and
// the confidence of -1 makes a detection due on the next frame. The graph is kept and can still
// serve the revisor there.
void vtr_StdTracker::resetState() const {
  currentTimeE = 0.0;
  lastDetectionTimeE = lastRevisionTimeE = vtr_never;
  confidenceE = -1.0;
  if (vtr_Filter* filterL = vtr_refObject<vtr_Filter>(filterE)) filterL->reset();
}

void vtr_StdTracker::reset() { resetState(); }

bool vtr_StdTracker::setSmoothness(float smoothnessA) {
  checkUnit(smoothnessA, "smoothness", "bool vtr_StdTracker::setSmoothness( float smoothnessA )");
  smoothnessE = smoothnessA;
  vtr_Filter* filterL = vtr_refObject<vtr_Filter>(filterE);
  // False says only that there is no filter to pass the value to; it is stored all the same and
  // still picks the similarity threshold in process.
  if (filterL == nullptr) return false;
  filterL->smoothness(smoothnessA);
  return true;
}

bool vtr_StdTracker::setQuality(float qualityA) {
  checkUnit(qualityA, "quality", "bool vtr_StdTracker::setQuality( float qualityA )");
  qualityE = qualityA;
  return true;
}

// The detector is configured on each call because a revisor may have changed the settings of the
// same object in between. Without a usable detection the result is 0 and candidateA is not
// written.
float vtr_StdTracker::detect(vde_Detector& detectorA, const eim_Image& imageA,
                             egp_SpatialGraph& candidateA) const {
  configure(detectorA);
  detectionsE.size(0);
  detectorA.process(imageA, regionE, detectionsE);
  const int32 bestL = vtr_bestDetection(detectionsE);
  if (bestL < 0) return 0.0f;
  float resultL = 0.0f;
  detectorA.createGraph(detectionsE[bestL], imageA, candidateA, &resultL);
  return resultL;
}

int32 vtr_StdTracker::process(const eim_Image& imageA, double timeStampA,
                              vde_TrackInfoArr& infoArrA) const {
  // With no detector attached the call ends before the time or infoArrA is touched, so the caller
  // must go by the returned count and not by the array's size.
  if (detectorE.empty()) return 0;
  auto* detectorL = vtr_refObject<vde_Detector>(detectorE);
  if (detectorL == nullptr) {
    throw ert_Error("%s:\nwrong detector (%s) attached",
                    "int32 vtr_StdTracker::process( const eim_Image& imageA, double timeStampA, "
                    "vde_TrackInfoArr& infoArrA ) const",
                    detectorE.ptrE->classId().nameE);
  }
  vtr_Revisor* revisorL = vtr_refObject<vtr_Revisor>(revisorE);
  vtr_Flow* flowL = vtr_refObject<vtr_Flow>(flowE);
  vtr_Filter* filterL = vtr_refObject<vtr_Filter>(filterE);
  bool resetL = false;
  const double nowL = vtr_frameTime(timeStampA, currentTimeE, frameRateE, resetL);
  // The reset has to come before the new time is stored, as it sets currentTimeE to 0.
  if (resetL) resetState();
  currentTimeE = nowL;
  const float simThrL = graphSimThrE.at(smoothnessE);
  // Decided before the flow runs, so a flow that fails in this frame does not show here; lostL
  // catches it further down.
  const bool dueL = confidenceE <= 0.0 || nowL - lastDetectionTimeE > detectionIntervalE.at(qualityE);
  egp_SpatialGraph candidateL;
  bool reviseL = false;
  if (confidenceE > 0.0) {
    if (flowL != nullptr) confidenceE = flowL->process(imageA, graphE);
    // Without a flow nothing moves the graph between frames, so a tracked object is then revised
    // on each one.
    reviseL = flowL == nullptr || confidenceE <= 0.0;
  }
  bool toOutputL = false;
  // The short path: the flow held and no revision is due, so the graph goes straight to the output
  // unless a detection is due.
  if (!reviseL && nowL - lastRevisionTimeE <= revisionIntervalE.at(qualityE)) {
    toOutputL = !dueL;
  } else {
    if (revisorL == nullptr || graphE.size() == 0) {
      // With nothing to revise from, the object is marked lost, which sends this same frame on to
      // the detector.
      confidenceE = -1.0;
    } else {
      if (revisorL->usesDetector()) revisorL->setDetector(detectorL);
      confidenceE = revisorL->process(imageA, graphE, candidateL);
      if (egp_spatialSim(candidateL, graphE) < simThrL) graphE = candidateL;
    }
    lastRevisionTimeE = nowL;
  }
  if (!toOutputL) {
    // Noted before detect overwrites the confidence. A lost graph is replaced whatever the
    // similarity, whereas a routine detection replaces a good one only if it differs enough.
    const bool lostL = confidenceE <= 0.0;
    if (dueL || lostL) {
      if (filterL != nullptr) filterL->reset();
      confidenceE = detect(*detectorL, imageA, candidateL);
      if (lostL || egp_spatialSim(candidateL, graphE) < simThrL) {
        graphE = candidateL;
        lastRevisionTimeE = nowL;
      }
      lastDetectionTimeE = nowL;
    }
    // Reached after a revision or detection even if the old graph was kept, so the flow measures
    // the next motion from this image.
    if (confidenceE > 0.0 && flowL != nullptr) flowL->init(imageA, graphE);
  }
  if (confidenceE > 0.0) {
    if (filterL != nullptr) {
      filterL->process(static_cast<float>(confidenceE), nowL, graphE, candidateL);
      // The smoothed graph is taken only while it stays close to the measured one; otherwise the
      // output is the measured graph and the filter forgets its past.
      if (egp_spatialSim(candidateL, graphE) > simThrL) {
        graphE = candidateL;
      } else {
        filterL->reset();
      }
    }
    infoArrA.size(1);
    infoArrA[0] = vde_TrackInfo(graphE, 0, static_cast<float>(confidenceE));
    return 1;
  }
  if (filterL != nullptr) filterL->reset();
  // Both 0 and -1 count as lost in the tests above, so the next frame is due for a detection
  // without waiting for the interval.
  confidenceE = 0.0;
  infoArrA.size(0);
  return 0;
}
