/*
 * Follows one object from frame to frame. After init has set the detector, graph, confidence, time
 * and flow, each process call moves the graph by the flow, re-locates it through the revisor when
 * the flow fails or the interval has passed, and smooths it while the confidence is positive. When
 * the revisor or inject replaces the graph, the flow is initialised again on the same image, so
 * that the next motion starts from the new position.
 */
#include "tarsel_legacy/modules/tracker/vtr_stdtrack.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_graphalt.h"
#include "tarsel_legacy/modules/tracker/vtr_fieldform.h"

namespace {

constexpr int32 stdTrackVersion = 101;
constexpr size_t stdTrackWidth = 20;
constexpr const char* stdTrackReadSignature = "esm_InStream& vtr_StdTrack::read( esm_InStream& inA )";
constexpr const char* stdTrackInitSignature =
    "void vtr_StdTrack::init( vde_Detector* detectorPtrA, const eim_Image& imageA, const "
    "egp_SpatialGraph& graphA, float confidenceA, double timeA, int32 idA )";
constexpr const char* stdTrackProcessSignature =
    "float vtr_StdTrack::process( const eim_Image& imageA, double timeA )";
constexpr const char* stdTrackInjectSignature =
    "void vtr_StdTrack::inject( const eim_Image& imageA, const egp_SpatialGraph& graphA, float "
    "confidenceA, double timeA )";

}  // namespace

const ebs_ClassId& vtr_StdTrack::staticClassId() { return vtr_classIdArr[0x0E]; }

ebs_Object& vtr_StdTrack::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vtr_StdTrack>(
      objectA, "ebs_Object& vtr_StdTrack::operator=( const ebs_Object& objectA ) : "));
}

// Copies the modules and settings but none of the running state: graph, confidences, track id,
// detector pointer and last revision time stay as they were. A newly copied track therefore needs
// init before process.
vtr_StdTrack& vtr_StdTrack::operator=(const vtr_StdTrack& trackA) {
  if (this == &trackA) return *this;
  revisorE = trackA.revisorE;
  flowE = trackA.flowE;
  filterE = trackA.filterE;
  graphSimThrE = trackA.graphSimThrE;
  revisionIntervalE = trackA.revisionIntervalE;
  qualityE = trackA.qualityE;
  smoothnessE = trackA.smoothnessE;
  return *this;
}

esm_OutStream& vtr_StdTrack::write(esm_OutStream& outA) const {
  vtr_writeHeader(outA, *this, stdTrackVersion);
  vtr_writeField(outA, "revisor =", stdTrackWidth, revisorE);
  vtr_writeField(outA, "flow =", stdTrackWidth, flowE);
  vtr_writeField(outA, "filter =", stdTrackWidth, filterE);
  vtr_writeField(outA, "graph sim thr =", stdTrackWidth, graphSimThrE);
  vtr_writeField(outA, "revision interval =", stdTrackWidth, revisionIntervalE);
  vtr_writeField(outA, "quality =", stdTrackWidth, qualityE);
  vtr_writeField(outA, "smoothness =", stdTrackWidth, smoothnessE);
  return outA;
}

esm_InStream& vtr_StdTrack::read(esm_InStream& inA) {
  vtr_StdTrack readL;
  vtr_readHeader(inA, *this, stdTrackVersion, true);
  vtr_readRef<vtr_Revisor>(inA, "revisor =", readL.revisorE, stdTrackReadSignature);
  vtr_readRef<vtr_Flow>(inA, "flow =", readL.flowE, stdTrackReadSignature);
  vtr_readRef<vtr_Filter>(inA, "filter =", readL.filterE, stdTrackReadSignature);
  evc_readField(inA, "graph sim thr =", readL.graphSimThrE);
  evc_readField(inA, "revision interval =", readL.revisionIntervalE);
  evc_readField(inA, "quality =", readL.qualityE);
  evc_readField(inA, "smoothness =", readL.smoothnessE);
  operator=(readL);
  // The assignment above copies only the reference and the number, so the filter still has to be
  // told the smoothness.
  if (vtr_Filter* filterL = filter()) filterL->smoothness(smoothnessE);
  return inA;
}

// The signature is that of the calling method, so the error names init, process or inject and not
// this helper.
vtr_Flow& vtr_StdTrack::flow(const char* signatureA) const {
  vtr_Flow* flowL = vtr_refObject<vtr_Flow>(flowE);
  if (flowL == nullptr) throw ert_Error("%s:\nno flow", signatureA);
  return *flowL;
}

vtr_Filter* vtr_StdTrack::filter() const { return vtr_refObject<vtr_Filter>(filterE); }

void vtr_StdTrack::smoothness(float smoothnessA) {
  smoothnessE = smoothnessA;
  if (vtr_Filter* filterL = filter()) filterL->smoothness(smoothnessA);
}

void vtr_StdTrack::init(vde_Detector* detectorPtrA, const eim_Image& imageA,
                        const egp_SpatialGraph& graphA, float confidenceA, double timeA,
                        int32 idA) {
  // Both modules are looked up before a member changes, so a missing revisor or flow throws with
  // the track still in its former state.
  vtr_Revisor* revisorL = vtr_refObject<vtr_Revisor>(revisorE);
  if (revisorL == nullptr) throw ert_Error("%s:\nno revisor\n", stdTrackInitSignature);
  vtr_Flow& flowL = flow(stdTrackInitSignature);
  revisorL->setDetector(detectorPtrA);
  lastRevisionTimeE = timeA;
  detectorE = detectorPtrA;
  graphE = graphA;
  revisionConfidenceE = confidenceE = confidenceA;
  trackIdE = idA;
  flowL.init(imageA, graphE);
}

float vtr_StdTrack::process(const eim_Image& imageA, double timeA) {
  if (detectorE == nullptr) throw ert_Error("%s:\nno detector pointer set", stdTrackProcessSignature);
  vtr_Revisor* revisorL = vtr_refObject<vtr_Revisor>(revisorE);
  if (revisorL == nullptr) throw ert_Error("%s:\nno revisor\n", stdTrackProcessSignature);
  vtr_Flow& flowL = flow(stdTrackProcessSignature);
  const float simThrL = graphSimThrE.at(smoothnessE);
  bool reviseL = false;
  // A track already at 0 or below skips the flow and is not revised at once; it waits for the
  // interval test below. Only a flow that fails in this very frame forces a revision.
  if (confidenceE > 0.0f) {
    // The factor is the confidence of the last revision, init or inject, not that of the previous
    // frame, so losses do not multiply up: with 0.8 there and flow results of 0.9 and 0.5, two
    // frames give 0.72 and 0.4.
    confidenceE = flowL.process(imageA, graphE) * revisionConfidenceE;
    reviseL = confidenceE <= 0.0f;
  }
  if (!reviseL) reviseL = timeA - lastRevisionTimeE > revisionIntervalE.at(qualityE);
  egp_SpatialGraph candidateL;
  if (reviseL) {
    revisionConfidenceE = confidenceE = revisorL->process(imageA, graphE, candidateL);
    // The candidate is taken only if it differs enough. With a threshold of 0.9, a similarity of
    // 0.95 keeps the flow's graph and spares a restart, while 0.8 makes the graph jump.
    if (confidenceE > 0.0f && egp_spatialSim(candidateL, graphE) < simThrL) {
      graphE = candidateL;
      flowL.init(imageA, graphE);
    }
    // Set even when the revisor found nothing, so a failed revision is tried again only after
    // another full interval.
    lastRevisionTimeE = timeA;
  }
  vtr_Filter* filterL = filter();
  if (filterL != nullptr) {
    if (confidenceE > 0.0f) {
      filterL->process(confidenceE, timeA, graphE, candidateL);
      // The test runs the other way from the revision's: a smoothed graph must stay close to the
      // measured one. If it has drifted too far, the measured graph is kept and the filter starts
      // afresh.
      if (egp_spatialSim(candidateL, graphE) > simThrL) {
        graphE = candidateL;
      } else {
        filterL->reset();
      }
    } else {
      filterL->reset();
    }
  }
  return confidenceE;
}

void vtr_StdTrack::inject(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                          float confidenceA, double timeA) {
  // A confidence of exactly 0 does not force the change, only one below 0 does. Because the
  // comparisons are negated, a NaN similarity counts as close enough and leaves the track alone.
  if (!(confidenceE < 0.0f) && !(egp_spatialSim(graphA, graphE) < graphSimThrE.at(smoothnessE))) {
    return;
  }
  vtr_Flow& flowL = flow(stdTrackInjectSignature);
  lastRevisionTimeE = timeA;
  graphE = graphA;
  revisionConfidenceE = confidenceE = confidenceA;
  flowL.init(imageA, graphE);
  // The filter's history belongs to the old position and would pull the new graph back towards it.
  if (vtr_Filter* filterL = filter()) filterL->reset();
}
