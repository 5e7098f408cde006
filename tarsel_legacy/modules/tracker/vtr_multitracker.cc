/*
 * Follows several faces at once by giving each frame to its running tracks and calling a detector
 * when one is lost, none exists or the detection interval has passed. Detections are paired with
 * tracks by graph similarity; paired ones are injected into their track, and the others start
 * clones of the prototype track. Tracks that have come to lie on the same face are then reduced to
 * one. The answer is a record per track or, without tracks, the detections as candidates. process
 * is const but changes the track list, the clock and the id counter, which last until reset.
 */
#include "tarsel_legacy/modules/tracker/vtr_multitracker.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_graphalt.h"
#include "tarsel_legacy/modules/detector/vde_detectormodule.h"
#include "tarsel_legacy/modules/facefinder/vfr_mastergraph.h"
#include "tarsel_legacy/modules/tracker/vtr_detection.h"
#include "tarsel_legacy/modules/tracker/vtr_fieldform.h"
#include "tarsel_legacy/modules/tracker/vtr_stdtracker.h"

namespace {

constexpr int32 multiTrackerVersion = 100;
constexpr size_t multiTrackerWidth = 30;
constexpr const char* multiTrackerReadSignature =
    "esm_InStream& vtr_MultiTracker::read( esm_InStream& inA )";
constexpr const char* multiTrackerProcessSignature =
    "int32 vtr_MultiTracker::process( const eim_Image& imageA, double timeStampA, "
    "vde_TrackInfoArr& infoArrA ) const";

}  // namespace

const ebs_ClassId& vtr_MultiTracker::staticClassId() { return vtr_classIdArr[0x0D]; }

ebs_Object& vtr_MultiTracker::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vtr_MultiTracker>(
      objectA, "ebs_Object& vtr_MultiTracker::operator=( const ebs_Object& objectA ) : "));
}

vtr_MultiTracker& vtr_MultiTracker::operator=(const vtr_MultiTracker& trackerA) {
  if (this == &trackerA) return *this;
  detectorE = trackerA.detectorE;
  trackE = trackerA.trackE;
  matchGraphSimThrE = trackerA.matchGraphSimThrE;
  identityGraphSimThrE = trackerA.identityGraphSimThrE;
  blindRegionE = trackerA.blindRegionE;
  assignSettings(trackerA);
  return *this;
}

esm_OutStream& vtr_MultiTracker::write(esm_OutStream& outA) const {
  vtr_writeHeader(outA, *this, multiTrackerVersion);
  vtr_writeField(outA, "detector =", multiTrackerWidth, detectorE);
  vtr_writeField(outA, "track =", multiTrackerWidth, trackE);
  vtr_writeField(outA, "match graph sim thr =", multiTrackerWidth, matchGraphSimThrE);
  vtr_writeField(outA, "identity graph sim thr =", multiTrackerWidth, identityGraphSimThrE);
  vtr_writeField(outA, "detection interval =", multiTrackerWidth, detectionIntervalE);
  vtr_writeField(outA, "region =", multiTrackerWidth, regionE);
  vtr_writeField(outA, "blind region =", multiTrackerWidth, blindRegionE);
  writeSettings(outA, multiTrackerWidth, multiTrackerWidth);
  return outA;
}

esm_InStream& vtr_MultiTracker::read(esm_InStream& inA) {
  vtr_MultiTracker readL;
  // A text form may come without a region; this object's own region then survives the assignment
  // below.
  readL.regionE = regionE;
  vtr_readHeader(inA, *this, multiTrackerVersion);
  vtr_readRef<vde_Detector>(inA, "detector =", readL.detectorE, multiTrackerReadSignature);
  vtr_readRef<vtr_Track>(inA, "track =", readL.trackE, multiTrackerReadSignature);
  evc_readField(inA, "match graph sim thr =", readL.matchGraphSimThrE);
  evc_readField(inA, "identity graph sim thr =", readL.identityGraphSimThrE);
  evc_readField(inA, "detection interval =", readL.detectionIntervalE);
  // In text the label shows whether a region follows. Binary has no labels to test, so the region
  // is read in any case.
  if (!inA.ascii() || inA.match("region =")) readL.regionE.read(inA);
  vtr_readRef<vde_BoxParam>(inA, "blind region =", readL.blindRegionE, multiTrackerReadSignature);
  readL.readSettings(inA);
  operator=(readL);
  // The prototype has to be told the quality and smoothness just read, as the assignment sets them
  // in this object.
  passToPrototype();
  return inA;
}

void vtr_MultiTracker::passToPrototype() const {
  if (vtr_Track* prototypeL = vtr_refObject<vtr_Track>(trackE)) {
    prototypeL->quality(qualityE);
    prototypeL->smoothness(smoothnessE);
  }
}

vtr_Track* vtr_MultiTracker::trackAt(int32 indexA) const {
  // The index must be below trackCount(). Callers use the result without a null test, which relies
  // on the list holding nothing but clones of a vtr_Track prototype.
  return dynamic_cast<vtr_Track*>(tracksE[static_cast<size_t>(indexA)].get());
}

void vtr_MultiTracker::reset() {
  // Ids start again at 0, so they tell tracks apart only between two resets.
  currentTimeE = 0.0;
  lastDetectionTimeE = vtr_never;
  tracksE.clear();
  nextTrackIdE = 0;
}

bool vtr_MultiTracker::setSmoothness(float smoothnessA) {
  checkUnit(smoothnessA, "smoothness", "bool vtr_MultiTracker::setSmoothness( float smoothnessA )");
  smoothnessE = smoothnessA;
  // Only the prototype is updated; tracks already running are not touched here.
  if (vtr_Track* prototypeL = vtr_refObject<vtr_Track>(trackE)) prototypeL->smoothness(smoothnessA);
  return false;
}

bool vtr_MultiTracker::setQuality(float qualityA) {
  checkUnit(qualityA, "quality", "bool vtr_MultiTracker::setQuality( float qualityA )");
  qualityE = qualityA;
  if (vtr_Track* prototypeL = vtr_refObject<vtr_Track>(trackE)) prototypeL->quality(qualityA);
  return true;
}

int32 vtr_MultiTracker::process(const eim_Image& imageA, double timeStampA,
                                vde_TrackInfoArr& infoArrA) const {
  // Without a detector the answer is 0 and infoArrA keeps its old content.
  if (detectorE.empty()) return 0;
  auto* detectorL = vtr_refObject<vde_Detector>(detectorE);
  // A reference that is set but yields no vde_Detector holds an object of another class, which the
  // message names.
  if (detectorL == nullptr) {
    throw ert_Error("%s:\nwrong detector (%s) attached", multiTrackerProcessSignature,
                    detectorE.ptrE->classId().nameE);
  }
  bool resetL = false;
  const double nowL = vtr_frameTime(timeStampA, currentTimeE, frameRateE, resetL);
  // The reset must come before the new time is stored, since it sets the clock to 0. It also
  // empties the track list, which makes a detection due in the next step.
  if (resetL) const_cast<vtr_MultiTracker*>(this)->reset();
  currentTimeE = nowL;
  // The allowed interval depends on the quality setting.
  const bool dueL = tracksE.empty() || nowL - lastDetectionTimeE > detectionIntervalE.at(qualityE);
  int32 lostL = 0;
  // Every track sees the frame, even after one was found lost. A single confidence of 0 or less is
  // enough to start a detection for the whole image region.
  for (int32 j = 0; j < trackCount(); ++j) {
    if (trackAt(j)->process(imageA, timeStampA) <= 0.0f) ++lostL;
  }
  bool detectedL = false;
  if (lostL > 0 || dueL) {
    detectedL = true;
    lastDetectionTimeE = nowL;
    configure(*detectorL);
    bool blindsL = false;
    const auto* blindL = vtr_refObject<vde_BoxParam>(blindRegionE);
    // Blinding needs both a box parameter and a detector whose reset answers true. The places of
    // tracks with positive confidence are then attached to the detector, and blindsL records this
    // for the decision on which tracks to keep.
    if (blindL != nullptr && detectorL->reset()) {
      blindsL = true;
      for (int32 j = 0; j < trackCount(); ++j) {
        const vtr_Track& trackL = *trackAt(j);
        if (trackL.confidence() > 0.0f) {
          detectorL->attachObject(ets_IntRect(blindL->box(trackL.graph())));
        }
      }
    }
    detectionsE.size(0);
    detectorL->process(imageA, regionE, detectionsE);
    detectorL->reset();
    // Only the first detection is tested: if its activation is negative, the whole list counts as
    // empty for matching. The records stay in detectionsE and can still be handed out as
    // candidates at the end.
    const int32 nL =
        detectionsE.size() > 0 && detectionsE[0].actE < 0.0f ? 0 : detectionsE.size();
    std::vector<egp_SpatialGraph> graphsL(static_cast<size_t>(nL));
    std::vector<float> confsL(static_cast<size_t>(nL), 0.0f);
    for (int32 i = 0; i < nL; ++i) {
      detectorL->createGraph(detectionsE[i], imageA, graphsL[i], &confsL[i]);
    }
    const int32 tL = trackCount();
    std::vector<bool> detAssignedL(static_cast<size_t>(nL), false);
    std::vector<bool> trackAssignedL(static_cast<size_t>(tL), false);
    if (tL > 0 && nL > 0) {
      // One row per detection and one column per track: with 3 tracks, detection 1 and track 2
      // meet at entry 1 · 3 + 2 = 5.
      std::vector<float> simL(static_cast<size_t>(nL) * tL);
      for (int32 i = 0; i < nL; ++i) {
        for (int32 j = 0; j < tL; ++j) simL[i * tL + j] = egp_spatialSim(graphsL[i], trackAt(j)->graph());
      }
      // Ends once every detection or every track is assigned, or when no
      // entry above 0 is left, so that a threshold of 0 or less cannot loop.
      for (int32 assignedL = 0; assignedL < nL && assignedL < tL; ++assignedL) {
        // Takes the best remaining pair each time, not the best total. With rows {0.9, 0.8} and
        // {0.85, 0.1}, detection 0 goes to track 0, which leaves 0.1 for detection 1 and track 1.
        // Under a threshold of 0.5 that pair is refused, and detection 1 starts a new track. Ties
        // go to the lower index.
        float bestL = 0.0f;
        int32 biL = -1, bjL = -1;
        for (int32 i = 0; i < nL; ++i) {
          int32 rowBestL = 0;
          for (int32 j = 1; j < tL; ++j) {
            if (simL[i * tL + j] > simL[i * tL + rowBestL]) rowBestL = j;
          }
          if (simL[i * tL + rowBestL] > bestL) {
            bestL = simL[i * tL + rowBestL];
            biL = i;
            bjL = rowBestL;
          }
        }
        if (biL < 0 || bestL < matchGraphSimThrE) break;
        trackAt(bjL)->inject(imageA, graphsL[biL], confsL[biL], timeStampA);
        // Clearing row and column takes both partners out of the running, as a pair needs a
        // similarity above 0.
        for (int32 j = 0; j < tL; ++j) simL[biL * tL + j] = 0.0f;
        for (int32 i = 0; i < nL; ++i) simL[i * tL + bjL] = 0.0f;
        detAssignedL[biL] = true;
        trackAssignedL[bjL] = true;
      }
    }
    std::vector<ebs_ObjectPtr> keptL;
    for (int32 j = 0; j < tL; ++j) {
      // A track without a detection is normally dropped. After blinding, a missing detection says
      // nothing about a track whose place was attached to the detector, so then only a negative
      // confidence drops it.
      if (!trackAssignedL[j] && (!blindsL || trackAt(j)->confidence() < 0.0f)) continue;
      keptL.push_back(tracksE[j]);
    }
    // Until this swap tracksE keeps its old order, which the indices of the similarity table and
    // of trackAssignedL refer to.
    tracksE.swap(keptL);
    for (int32 i = 0; i < nL; ++i) {
      if (detAssignedL[i]) continue;
      const auto* prototypeL = vtr_refObject<vtr_Track>(trackE);
      // The prototype is needed only once a detection is left over, so its absence goes unreported
      // until then.
      if (prototypeL == nullptr) {
        throw ert_Error("%s:\nno prototype track", multiTrackerProcessSignature);
      }
      const int32 idL = nextTrackIdE;
      nextTrackIdE = nextTrackIdE + 1 < 0 ? 0 : nextTrackIdE + 1;
      ebs_ObjectPtr cloneL = prototypeL->clone();
      tracksE.push_back(cloneL);
      trackAt(trackCount() - 1)->init(detectorL, imageA, graphsL[i], confsL[i], timeStampA, idL);
    }
  }
  // Runs on every frame, with or without a detection, because tracks can drift together. The later
  // entry goes; new tracks are appended, so the older one and its id survive. After an erase j
  // stays, as the next track has moved into its slot.
  for (int32 i = 0; i < trackCount(); ++i) {
    for (int32 j = i + 1; j < trackCount();) {
      if (vtr_plainSim(trackAt(i)->graph(), trackAt(j)->graph()) > identityGraphSimThrE) {
        tracksE.erase(tracksE.begin() + j);
      } else {
        ++j;
      }
    }
  }
  if (trackCount() > 0) {
    infoArrA.size(trackCount());
    for (int32 k = 0; k < trackCount(); ++k) infoArrA[k] = trackAt(k)->trackInfo();
    return trackCount();
  }
  // No track: the detector's records as candidates (id -1). The answer is
  // the number of records written, where it could be 1: an empty answer
  // would then claim a face, and a caller reading as many records as the
  // answer says would read past the empty array. Without a detection in this
  // call the records of an earlier frame's detection are not handed out.
  if (!detectedL) detectionsE.size(0);
  infoArrA.size(detectionsE.size());
  for (int32 k = 0; k < detectionsE.size(); ++k) {
    egp_SpatialGraph graphL;
    float confL = 0.0f;
    // Any detection counted above leaves at least one track, so this point is reached with an
    // empty list or one led by a negative activation. The latter had no graphs built above, which
    // is why they are made here.
    detectorL->createGraph(detectionsE[k], imageA, graphL, &confL);
    infoArrA[k] = vde_TrackInfo(graphL, -1, confL);
  }
  return infoArrA.size();
}
