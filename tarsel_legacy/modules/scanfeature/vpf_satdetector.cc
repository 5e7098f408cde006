/*
 * Scans an image at a series of scales with one or more window features and returns the hits in
 * image coordinates. The stored parameters live in vpf_ScanParams; init checks them, hands them to
 * scannerE and flattens featureE into featureListE. process and the indexed refGraph call init
 * themselves, and it does nothing while initE is set. Whatever changes the range, the roll or the
 * features must clear initE, so that the next use sets up again. featureListE holds plain pointers
 * to objects owned through featureE and must not outlive them.
 */
#include "tarsel_legacy/modules/scanfeature/vpf_satdetector.h"

#include <cmath>
#include <limits>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectcollection.h"
#include "tarsel_legacy/modules/scanfeature/vpf_feature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_form.h"
#include "tarsel_legacy/modules/scanfeature/vpf_logisticfeature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_posefeature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_satfeature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_scanhelpers.h"

namespace {
// Gives null for a single feature or for no object, which is how init tells a list of features
// from a lone one.
const ebs_ObjectCollection* vpfDetectorCollection(const ebs_Object* objectA) {
  return dynamic_cast<const ebs_ObjectCollection*>(objectA);
}
}  // namespace

const ebs_ClassId& vpf_SatDetector::staticClassId() { return vpf_classIdArr[0x0D]; }

ebs_Object& vpf_SatDetector::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vpf_SatDetector>(
      objectA, "ebs_Object& vpf_SatDetector::operator=( const ebs_Object& objectA ) : "));
}

vpf_SatDetector& vpf_SatDetector::operator=(const vpf_SatDetector& detectorA) {
  if (&detectorA == this) return *this;
  vpf_ScanParams::operator=(detectorA);
  minScaleE = detectorA.minScaleE;
  maxScaleE = detectorA.maxScaleE;
  // The base assignment has just replaced featureE, so the old pointers are dropped and the next
  // init collects them afresh.
  initE = false;
  featureListE.clear();
  return *this;
}

void vpf_SatDetector::freeWorkMemory() {
  // Clearing the flag makes the next process set up the scanner again after its memory is gone.
  initE = false;
  scannerE.freeWorkMemory();
  hitArrE.free();
}

const vpf_Feature* vpf_SatDetector::firstFeature() const {
  return vpf_firstFeature(featureE.ptrE.get());
}

int32 vpf_ScanParams::storedOrFeatureWidth() const {
  // −1 stands for a size that is not stored; the first feature then decides, and without a feature
  // the size is 0.
  if (patchWidthE != -1) return patchWidthE;
  const vpf_Feature* featureL = vpf_firstFeature(featureE.ptrE.get());
  return featureL != nullptr ? featureL->patchWidth() : 0;
}

int32 vpf_ScanParams::storedOrFeatureHeight() const {
  if (patchHeightE != -1) return patchHeightE;
  const vpf_Feature* featureL = vpf_firstFeature(featureE.ptrE.get());
  return featureL != nullptr ? featureL->patchHeight() : 0;
}

void vpf_ScanParams::scaleRangeFor(const egp_SpatialGraph& graphA, float minDistA, float maxDistA,
                                   const char* signatureA, float& minScaleA, float& maxScaleA) const {
  const float dL = nodeDistance(graphA, refId1E, refId2E);
  // A distance of 0 (both nodes at one place) is refused with the missing
  // ones: the scales would divide by it.
  if (!(dL > 0)) vpf_throw(signatureA, "Could not determine reference distance in reference graph");
  // With a reference distance of 20, distances from 30 to 100 give scales 1.5 to 5. The maximum
  // comes first because it caps the minimum; a least distance of 10 would give 0.5 and is raised
  // to 1.
  maxScaleA = maxDistA / dL;
  minScaleA = std::fmax(1.0f, std::fmin(minDistA / dL, maxScaleA));
}

int32 vpf_SatDetector::patchWidth() const { return storedOrFeatureWidth(); }

int32 vpf_SatDetector::patchHeight() const { return storedOrFeatureHeight(); }

const egp_SpatialGraph& vpf_SatDetector::refGraph() const {
  // Static, so the returned reference stays valid after the call.
  static const egp_SpatialGraph emptyL;
  // A stored object of another class (or none) gives the empty graph: it
  // would otherwise be cast to a graph.
  const ebs_Object* objectL = refGraphE.ptrE.get();
  if (objectL != nullptr && objectL->classId().isDerivedFrom(egp_SpatialGraph::staticClassId())) {
    return static_cast<const egp_SpatialGraph&>(*objectL);
  }
  return emptyL;
}

const egp_SpatialGraph& vpf_SatDetector::refGraph(int32 indexA) const {
  static const char* const signatureL =
      "egp_SpatialGraph& vpf_SatDetector::refGraph( int32 indexA ) const";
  // The index refers to featureListE, which is empty until init has run.
  init();
  if (indexA < 0 || indexA >= static_cast<int32>(featureListE.size())) {
    vpf_throw(signatureL, "indexA is out of range");
  }
  // The feature's own graph comes first; the detector's stored graph stands in for index 0 alone,
  // and other features without a graph throw.
  if (featureListE[indexA]->hasGraph()) return featureListE[indexA]->graph();
  if (indexA == 0) return refGraph();
  vpf_throw(signatureL, "indexed feature has no graph");
}

void vpf_SatDetector::init() const {
  static const char* const signatureL = "void vpf_SatDetector::init() const";
  // The flag is set once init has succeeded, not first: a failed init runs
  // (and fails) again rather than leaving a half-built feature list in use.
  if (initE) return;
  vpf_checkScaleStep(signatureL, scaleStepE);
  // Only the unset mark −1 is replaced by the stored default, so a range from setRange survives a
  // later init.
  if (minScaleE == -1.0f) minScaleE = minDefScaleE;
  if (maxScaleE == -1.0f) maxScaleE = maxDefScaleE;
  scannerE.minScaleE = minScaleE;
  scannerE.maxScaleE = maxScaleE;
  scannerE.scaleStepE = scaleStepE;
  scannerE.borderWidthE = borderWidthE;
  scannerE.borderHeightE = borderHeightE;
  // The window is the stored size, else the feature's (its first
  // element's); every feature must fit into it.
  const int32 wL = patchWidth();
  const int32 hL = patchHeight();
  if (wL == -1) vpf_throw(signatureL, "patch width not specified");
  if (hL == -1) vpf_throw(signatureL, "patch height not specified");
  featureListE.clear();
  const ebs_Object* objectL = featureE.ptrE.get();
  if (objectL != nullptr) {
    auto addL = [&](const ebs_Object* elementA) {
      // An element of another class would otherwise be cast to a feature.
      const vpf_Feature* featureL = vpf_asFeature(elementA);
      if (featureL == nullptr) {
        vpf_throw(signatureL, "reading feature object (%s)",
                  elementA != nullptr ? elementA->classId().nameE : "NULL");
      }
      // The stored window is held against every feature (the width and
      // height taken from the feature always agree with it): a feature
      // larger than the window would read beyond the tables, a smaller one
      // fits.
      if (featureL->patchWidth() > wL) vpf_throw(signatureL, "patch width inconsistent");
      if (featureL->patchHeight() > hL) vpf_throw(signatureL, "patch height inconsistent");
      // Keeps the collection's order; the position here is the index that process writes to gdxE
      // and that refGraph takes.
      featureListE.push_back(featureL);
    };
    if (const ebs_ObjectCollection* collL = vpfDetectorCollection(objectL)) {
      for (int32 i = 0; i < collL->size(); ++i) addL((*collL)[i]);
    } else {
      addL(objectL);
    }
  }
  // Without a feature there is nothing to compact (the scan reports the
  // missing feature).
  if (objectL != nullptr && compactFeaturesE && minContrastE < 1.0f) {
    vpf_throw(signatureL,
              "Use of compact features but minContrastE < 1.0When using compact features keep the "
              "contrast limit at or above 1.0 to avoid overflow");
  }
  if (compactFeaturesE) {
    for (const vpf_Feature* featureL : featureListE) {
      if (auto* satL = dynamic_cast<const vpf_SatFeature*>(featureL)) {
        // Works on the stored feature itself, not on a copy, and is called again at each new init,
        // for instance after setRange.
        const_cast<vpf_SatFeature*>(satL)->compactFeatures();
      } else if (const auto* poseL = dynamic_cast<const vpf_PoseFeature*>(featureL)) {
        poseL->compactFeatures();
      }
    }
  }
  scannerE.patchWidthE = wL;
  scannerE.patchHeightE = hL;
  // Reached only when no check above has thrown.
  initE = true;
}

void vpf_SatDetector::setRange(float minDistA, float maxDistA) {
  // A missing reference distance throws before either scale is written, so the old range and its
  // setup stay in use.
  scaleRangeFor(refGraph(), minDistA, maxDistA,
                "void vpf_SatDetector::setRange( float minDistA, float maxDistA )", minScaleE, maxScaleE);
  initE = false;
}

bool vpf_SatDetector::setRollRange(float rollStartDegA, float rollRangeDegA) {
  initE = false;
  // The first feature alone decides for the whole list. If it cannot handle roll, both values go
  // to 0 and the caller is told by false.
  const vpf_Feature* featureL = firstFeature();
  if (featureL != nullptr && featureL->handlesRoll()) {
    rollStartE = rollStartDegA;
    rollRangeE = rollRangeDegA;
    return true;
  }
  rollStartE = 0;
  rollRangeE = 0;
  return false;
}

int32 vpf_SatDetector::process(const eim_ByteImage& imageA, const ets_IntRect& regionA,
                               vde_DetInfoArr& infoArrA) const {
  init();
  ets_IntRect regionL;
  if (!regionA.isEmpty()) {
    // On a 100 × 100 image a region from (−5, 10) to (50, 300) becomes (0, 10) to (50, 100). An
    // empty region skips this and leaves regionL as constructed.
    regionL.set(std::clamp(regionA.x1(), 0, imageA.widthE), std::clamp(regionA.y1(), 0, imageA.heightE),
                std::clamp(regionA.x2(), 0, imageA.widthE), std::clamp(regionA.y2(), 0, imageA.heightE));
  }
  infoArrA.size(0);
  vde_DetInfo bestL;
  // The lowest float lets the first rated window become the best one, even with a negative
  // activity.
  bestL.actE = -std::numeric_limits<float>::max();
  const int32 wL = scannerE.patchWidthE;
  const int32 hL = scannerE.patchHeightE;
  scannerE.assign(imageA, regionL);
  if (featureListE.empty()) {
    vpf_throw("int32 vpf_SatDetector::process( const eim_ByteImage& imageA, const ets_IntRect& "
              "regionA, vde_DetInfoArr& infoArrA ) const",
              "feature missing");
  }
  const float nL = static_cast<float>(wL * hL);
  // This is the value n·Q − S² takes when the standard deviation equals minContrastE: 24 × 24
  // pixels and 1.0 give 576² = 331776. Comparing squares spares a root per window.
  const float limitL = (nL * minContrastE) * (nL * minContrastE);
  do {
    const ets_IntRect& rectL = scannerE.scanRect();
    // Clamping each factor to 0 matters: with −3 and −2 the product would be 6 and a window too
    // large both ways would pass. A rectangle no larger than the window in either direction ends
    // the scan.
    const int64 freeXL = std::max(rectL.x2() - wL - rectL.x1(), 0);
    const int64 freeYL = std::max(rectL.y2() - hL - rectL.y1(), 0);
    if (freeXL * freeYL < 1) break;
    for (size_t k = 0; k < featureListE.size(); ++k) {
      // Emptied for each feature, because the loop below stamps everything in it with the index k.
      hitArrE.size(0);
      const vpf_Feature& featureL = *featureListE[k];
      if (const auto* satL = dynamic_cast<const vpf_SatFeature*>(&featureL)) {
        // These features run their own scan over the current scale and are the only ones given the
        // roll range; the others are stepped window by window below with roll 0.
        satL->scan(scannerE, rollStartE, rollRangeE, overlapThrE, limitL, hitArrE, bestL);
      } else {
        scannerE.resetPosition();
        do {
          const float aL = scannerE.activity(featureL, limitL);
          if (aL >= 0) hitArrE.append(vde_DetInfo(scannerE.position(), aL, 0, 0, 0, 0, 1));
          // The best window is tracked even when it is no hit, so that a scan without hits still
          // has something to report.
          if (aL > bestL.actE) bestL = vde_DetInfo(scannerE.position(), aL, 0, 0, 0, 0, 1);
        } while (scannerE.next(1));
      }
      for (int32 i = 0; i < hitArrE.size(); ++i) {
        vde_DetInfo hitL = hitArrE[i];
        // Tells the caller which feature fired, for use with refGraph(indexA).
        hitL.gdxE = static_cast<int32>(k);
        infoArrA.append(hitL);
      }
    }
  } while (scannerE.nextScale());
  // A threshold of 1 or more leaves overlapping hits as they are.
  if (overlapThrE < 1.0f) infoArrA.suppress(overlapThrE, wL, hL);
  infoArrA.removeBelowHits(hitLimitE);
  if (infoArrA.size() == 0) {
    // A best window that was rated 0 or more but lost its hit to the filters must not look like a
    // hit, so its activity becomes −1. An activity that is already negative is kept. The result
    // therefore has at least one entry, and a miss does not show in the count.
    if (bestL.actE >= 0) bestL.actE = -1.0f;
    infoArrA.append(bestL);
  }
  for (int32 i = 0; i < infoArrA.size(); ++i) {
    vde_DetInfo& infoL = infoArrA[i];
    // Mapped last, so that hits are compared and filtered by their raw activity.
    infoL.actE = vpf_halfTanh(infoL.actE * 0.01f);
    // Scanner positions count from the region's corner: a window at x = 12 in a region starting at
    // x = 40 is reported at 52.
    infoL.ulsE.xE += static_cast<float>(regionL.x1());
    infoL.ulsE.yE += static_cast<float>(regionL.y1());
  }
  return infoArrA.size();
}

esm_OutStream& vpf_SatDetector::write(esm_OutStream& outA) const {
  erf_writeHeader(outA, *this, versionE, false);
  writeFields(outA);
  return outA;
}

// The order must match readFields as it runs for the current version; fields that readFields
// expects only from older versions are not written.
void vpf_ScanParams::writeFields(esm_OutStream& outA) const {
  erf_writeField(outA, "patch width =   ", patchWidthE);
  erf_writeField(outA, "patch height =  ", patchHeightE);
  erf_writeField(outA, "min def scale = ", minDefScaleE);
  erf_writeField(outA, "max def scale = ", maxDefScaleE);
  erf_writeField(outA, "scale step =    ", scaleStepE);
  erf_writeField(outA, "overlap thr =   ", overlapThrE);
  erf_writeField(outA, "border width =  ", borderWidthE);
  erf_writeField(outA, "border height = ", borderHeightE);
  erf_writeField(outA, "ref graph = ", refGraphE);
  erf_writeField(outA, "ref id 1 =  ", refId1E);
  erf_writeField(outA, "ref id 2 =  ", refId2E);
  erf_writeField(outA, "hit limit = ", hitLimitE);
  erf_writeField(outA, "feature = ", featureE);
  erf_writeField(outA, "compact features = ", compactFeaturesE);
  erf_writeField(outA, "min contrast = ", minContrastE);
}

void vpf_SatDetector::readForm(esm_InStream& inA) {
  static const char* const signatureL = "esm_InStream& vpf_SatDetector::read( esm_InStream& inA )";
  // The version found in the header selects which fields readFields expects.
  readFields(inA, erf_readHeader(inA, *this, versionE, false), signatureL);
}

void vpf_ScanParams::readFields(esm_InStream& inA, int32 versionA, const char* signatureA) {
  erf_readField(inA, "patch width =", patchWidthE);
  erf_readField(inA, "patch height =", patchHeightE);
  erf_readField(inA, "min def scale =", minDefScaleE);
  erf_readField(inA, "max def scale =", maxDefScaleE);
  erf_readField(inA, "scale step =", scaleStepE);
  erf_readField(inA, "overlap thr =", overlapThrE);
  erf_readField(inA, "border width =", borderWidthE);
  erf_readField(inA, "border height =", borderHeightE);
  erf_readField(inA, "ref graph =", refGraphE);
  erf_readField(inA, "ref id 1 =", refId1E);
  erf_readField(inA, "ref id 2 =", refId2E);
  // The flag must be read to keep the stream in step; a set flag is refused, as nothing here could
  // carry it out.
  if (versionA < 106) {
    bool preFilterL = false;
    erf_readField(inA, "pre filter =", preFilterL);
    if (preFilterL) vpf_throw(signatureA, "pre filter: deprecated functionality");
  }
  if (versionA < 102) {
    int32 strideL = 0;
    float activityL = 0;
    // Both values are read just to move past them and are then dropped.
    erf_readField(inA, "pre scan stride =", strideL);
    erf_readField(inA, "pre scan activity =", activityL);
  }
  // Version 100 has no such field, so hitLimitE keeps the value it had before.
  if (versionA >= 101) erf_readField(inA, "hit limit =", hitLimitE);
  if (versionA < 102) {
    ebs_ObjectRef preL;
    erf_readField(inA, "pre feature =", preL);
    // An empty entry is accepted; a real pre-feature throws instead of being silently lost.
    if (!preL.empty()) {
      vpf_throw(signatureA, "pre-feature definition was moved to class vpf_SatFeature");
    }
  }
  erf_readField(inA, "feature =", featureE);
  // Version 103 alone carries this second feature, which is read and dropped.
  if (versionA == 103) {
    ebs_ObjectRef r45L;
    erf_readField(inA, "feature r45 =", r45L);
  }
  // Older streams leave both members unchanged; read passes in a fresh detector, so they keep
  // their initial values.
  if (versionA >= 105) {
    erf_readField(inA, "compact features =", compactFeaturesE);
    erf_readField(inA, "min contrast =", minContrastE);
  }
}

esm_InStream& vpf_SatDetector::read(esm_InStream& inA) {
  // Read and initialised apart, so that a failure keeps this detector.
  vpf_SatDetector readL;
  readL.readForm(inA);
  // Marks the scales as unset, so that init takes the defaults just read.
  readL.minScaleE = -1.0f;
  readL.maxScaleE = -1.0f;
  // Runs the checks on the new content while this detector is still untouched.
  readL.init();
  operator=(readL);
  // The assignment cleared the flag and the list; this call collects the pointers from this
  // detector's own featureE, as readL goes away on return.
  init();
  return inA;
}
