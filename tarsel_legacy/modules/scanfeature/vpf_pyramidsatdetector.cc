/*
 * Scans an image region at a series of scales with one or more features and returns the merged
 * detections. A lazy init expands the stored feature into channels, one per collection element
 * plus mirrored twins of pose features. process runs the channels in turn and pyramidProcess a
 * single pose channel; both go through startScan, a loop over the scanner's levels, and
 * finishScan. A setter must either clear initializedE or configure the scanner itself, or new
 * settings do not reach the scan. Const methods write to the shared scanner and work arrays, so
 * one detector serves one scan at a time.
 */
#include "tarsel_legacy/modules/scanfeature/vpf_pyramidsatdetector.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectcollection.h"
#include "tarsel_legacy/modules/scanfeature/vpf_feature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_form.h"
#include "tarsel_legacy/modules/scanfeature/vpf_logisticfeature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_posefeature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_pyramidsatfeature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_rollestimator.h"
#include "tarsel_legacy/modules/scanfeature/vpf_satfeature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_scanhelpers.h"

namespace {

// The helpers below run as part of init and report their errors under its name.
const char* const pyramidDetInitSignature = "void vpf_PyramidSatDetector::init() const";

// A feature that is turned in quarters must fit the patch either way. The
// features are otherwise taken as they come: one larger than the patch
// would read beyond the tables.
void pyramidDetCheckTurned(const ebs_Object* objectA, int32 sideA, int32 channelA) {
  const vpf_Feature* featureL = vpf_asFeature(objectA);
  // An object that is no feature passes here without an error; only a channel itself is refused
  // for that.
  if (featureL == nullptr) return;
  if (std::max(featureL->patchWidth(), featureL->patchHeight()) > sideA) {
    vpf_throw(pyramidDetInitSignature, "feature of channel %i larger than the patch",
              static_cast<int>(channelA));
  }
}

// The features a channel evaluates on windows of patchWidthA × patchHeightA
// must lie inside them: otherwise they would read beyond the tables.
void pyramidDetCheckChannel(const ebs_Object* channelA, int32 patchWidthA, int32 patchHeightA,
                            int32 indexA) {
  // Quarter turns swap width and height, so turned features are measured against the shorter patch
  // side. With a 24 x 20 patch the side is 20, and a 22 x 10 feature is refused although it would
  // fit upright.
  const int32 sideL = std::min(patchWidthA, patchHeightA);
  if (const auto* poseL = dynamic_cast<const vpf_PoseFeature*>(channelA)) {
    for (int32 i = 0; i < poseL->pyramidFeatureListE.size(); ++i) {
      const auto* pyramidL = dynamic_cast<const vpf_PyramidSatFeature*>(poseL->pyramidFeatureListE[i]);
      if (pyramidL == nullptr) continue;  // refused by the pose feature's own init
      pyramidL->init();
      for (int32 k = 0; k < pyramidL->preFeatureArrE.size(); ++k) {
        pyramidDetCheckTurned(pyramidL->preFeatureArrE[k], sideL, indexA);
      }
      for (int32 k = 0; k < pyramidL->mainFeatureArrE.size(); ++k) {
        pyramidDetCheckTurned(pyramidL->mainFeatureArrE[k], sideL, indexA);
      }
    }
    // The estimator's features are also evaluated on the patch, to refine the roll of each
    // detection, so they obey the same limit as the scanned ones.
    if (const auto* estimatorL = dynamic_cast<const vpf_RollEstimator*>(poseL->rollEstimatorRefE.ptrE.get())) {
      for (int32 k = 0; k < estimatorL->featureArrE.size(); ++k) {
        pyramidDetCheckTurned(estimatorL->featureArrE[k], sideL, indexA);
      }
    }
    return;
  }
  const vpf_Feature* featureL = vpf_asFeature(channelA);
  if (featureL == nullptr) {
    vpf_throw(pyramidDetInitSignature, "reading feature object (%s)",
              channelA != nullptr ? channelA->classId().nameE : "NULL");
  }
  // A plain channel is not turned, so each side is compared with its own patch side: here 22 x 10
  // does fit 24 x 20.
  if (featureL->patchWidth() > patchWidthA || featureL->patchHeight() > patchHeightA) {
    vpf_throw(pyramidDetInitSignature, "feature of channel %i larger than the patch",
              static_cast<int>(indexA));
  }
}

}  // namespace

const ebs_ClassId& vpf_PyramidSatDetector::staticClassId() { return vpf_classIdArr[0x15]; }

ebs_Object& vpf_PyramidSatDetector::operator=(const ebs_Object& objectA) {
  // A vpf_SatDetector goes to its own overload, which keeps this detector's scale limits; anything
  // else must be assignable as a vpf_PyramidSatDetector.
  if (const auto* satL = dynamic_cast<const vpf_SatDetector*>(&objectA)) return operator=(*satL);
  return operator=(ebs_assignable<vpf_PyramidSatDetector>(
      objectA, "ebs_Object& vpf_PyramidSatDetector::operator=( const ebs_Object& objectA ) : "));
}

vpf_PyramidSatDetector& vpf_PyramidSatDetector::operator=(const vpf_SatDetector& detectorA) {
  const int32 widthL = detectorA.patchWidth();
  const int32 heightL = detectorA.patchHeight();
  // The scale limits are held across the base assignment, so this detector keeps its own range
  // whatever the base copies. The patch size is instead taken from the source's accessors and
  // stored as plain numbers.
  const float minScaleL = minScaleE;
  const float maxScaleL = maxScaleE;
  vpf_ScanParams::operator=(detectorA);
  patchWidthE = widthL;
  patchHeightE = heightL;
  minScaleE = minScaleL;
  maxScaleE = maxScaleL;
  // The channels are rebuilt from the new feature, not left as they were:
  // those of the former feature would otherwise scan on in its place.
  channelArrE.size(0);
  initializedE = false;
  return *this;
}

vpf_PyramidSatDetector& vpf_PyramidSatDetector::operator=(const vpf_PyramidSatDetector& detectorA) {
  // Returning early on self-assignment also keeps the channels already built.
  if (&detectorA == this) return *this;
  vpf_ScanParams::operator=(detectorA);
  // If the source has been initialised, its -1 placeholders are already replaced, so the copy
  // receives the resolved scales and no longer follows the default ones.
  minScaleE = detectorA.minScaleE;
  maxScaleE = detectorA.maxScaleE;
  // Rebuilt from the copied feature: the channels of this detector's
  // former feature would otherwise scan on in its place.
  channelArrE.size(0);
  initializedE = false;
  return *this;
}

void vpf_PyramidSatDetector::freeWorkMemory() {
  // The next use runs init again. The channels are kept, so that init only configures the scanner
  // and repeats the checks, without cloning or mirroring features.
  initializedE = false;
  scannerE.freeWorkMemory();
  workInfoArrE.free();
  workIntArrE.size(0);
  workFloatArrE.size(0);
}

int32 vpf_PyramidSatDetector::patchWidth() const { return storedOrFeatureWidth(); }

int32 vpf_PyramidSatDetector::patchHeight() const { return storedOrFeatureHeight(); }

const egp_SpatialGraph& vpf_PyramidSatDetector::refGraph() const {
  // Static, because the method returns a reference that must outlive the call.
  static const egp_SpatialGraph emptyL;
  // A stored object of another class (or none) gives the empty graph: it
  // would otherwise be cast to a graph.
  const auto* graphL = dynamic_cast<const egp_SpatialGraph*>(refGraphE.ptrE.get());
  return graphL != nullptr ? *graphL : emptyL;
}

const egp_SpatialGraph& vpf_PyramidSatDetector::refGraph(int32 indexA) const {
  const char* signatureL = "egp_SpatialGraph& vpf_PyramidSatDetector::refGraph( int32 indexA ) const";
  // The channels exist only after init, so the index can be checked only from here on. Twins added
  // by setupFeature count as channels too.
  init();
  if (indexA < 0 || indexA >= channelArrE.size()) vpf_throw(signatureL, "indexA is out of range");
  const vpf_Feature* featureL = vpf_asFeature(channelArrE[indexA]);
  if (featureL != nullptr && featureL->hasGraph()) return featureL->graph();
  // Only channel 0 may fall back on the detector's own graph; another channel without a graph is
  // an error.
  if (indexA == 0) return refGraph();
  vpf_throw(signatureL, "indexed feature has no graph");
}

bool vpf_PyramidSatDetector::setRollRange(float rollA, float rollRangeA) {
  // The channels stay as they are: a pose feature compares the requested range with its last one
  // in scan and rebuilds its turned set when they differ.
  initializedE = false;
  const vpf_Feature* featureL = vpf_firstFeature(featureE.ptrE.get());
  if (featureL != nullptr && featureL->handlesRoll()) {
    rollE = rollA;
    rollRangeE = rollRangeA;
    return true;
  }
  // A feature that cannot handle roll gets a zero range, and false tells the caller that the
  // request was not taken up.
  rollE = 0;
  rollRangeE = 0;
  return false;
}

void vpf_PyramidSatDetector::configureScanner() const {
  // The scanner works on its own copies, so a change to these fields has no effect on a scan until
  // this runs again.
  scannerE.minScaleE = minScaleE;
  scannerE.maxScaleE = maxScaleE;
  scannerE.scaleStepE = scaleStepE;
  scannerE.borderWidthE = borderWidthE;
  scannerE.borderHeightE = borderHeightE;
}

void vpf_PyramidSatDetector::init() const {
  if (initializedE) return;
  vpf_checkScaleStep(pyramidDetInitSignature, scaleStepE);
  // -1 stands for "not set" and is replaced for good: changing the default scales after the first
  // init no longer alters this detector.
  if (minScaleE == -1.0f) minScaleE = minDefScaleE;
  if (maxScaleE == -1.0f) maxScaleE = maxDefScaleE;
  configureScanner();
  // Without a feature the size cannot come from it.
  if (featureE.empty() && (patchWidthE == -1 || patchHeightE == -1)) {
    vpf_throw(pyramidDetInitSignature, "feature missing");
  }
  const int32 widthL = patchWidth();
  const int32 heightL = patchHeight();
  if (widthL == -1) vpf_throw(pyramidDetInitSignature, "patch width not specified");
  if (heightL == -1) vpf_throw(pyramidDetInitSignature, "patch height not specified");
  vpf_checkPatchSize(pyramidDetInitSignature, widthL, heightL);
  scannerE.patchWidthE = widthL;
  scannerE.patchHeightE = heightL;
  // The channels are built before the loop that measures them, and the patch size must be known by
  // then.
  setupFeature();
  for (int32 c = 0; c < channelArrE.size(); ++c) {
    pyramidDetCheckChannel(channelArrE[c], widthL, heightL, c);
  }
  // Set last, so that after an error above the next call goes through all the checks again instead
  // of scanning with refused channels.
  initializedE = true;
}

void vpf_PyramidSatDetector::setupFeature() const {
  // Existing channels are reused, which keeps a repeated init cheap after a change of roll or
  // scale. Code that replaces featureE must therefore empty channelArrE as well, as the
  // assignments do.
  if (channelArrE.size() > 0 || featureE.empty()) return;
  ebs_ObjectArr channelsL;
  if (const auto* collL = dynamic_cast<const ebs_ObjectCollection*>(featureE.ptrE.get())) {
    for (int32 i = 0; i < collL->size(); ++i) {
      // An empty element would otherwise be cloned through nothing.
      if ((*collL)[i] == nullptr) vpf_throw(pyramidDetInitSignature, "reading feature object (NULL)");
      channelsL.append().ptrE = (*collL)[i]->clone();
    }
  } else {
    // A single feature is shared, not cloned as collection elements are, so compacting channel 0
    // below changes the object held by featureE.
    channelsL.append().ptrE = featureE.ptrE;
  }
  const bool compactL = compactFeaturesE && minContrastE >= 1.0f;
  // The count is taken before twins are appended, so the loop visits only the original channels.
  // Twins follow them in order: with three channels of which 0 and 2 are mirrored, the twins
  // become channels 3 and 4.
  const int32 countL = channelsL.size();
  for (int32 c = 0; c < countL; ++c) {
    const auto* poseL = dynamic_cast<const vpf_PoseFeature*>(channelsL[c]);
    if (poseL == nullptr || !poseL->mirrorXFlagE) continue;
    vpf_PoseFeature twinL(*poseL);
    // With too low a contrast limit the twin is left uncompacted here, and the check below then
    // refuses the setup.
    if (compactL) twinL.compactFeatures();
    twinL.mirrorX();
    channelsL.append().assign(twinL);
  }
  if (compactFeaturesE) {
    // Written as a negation so that a NaN limit is refused too.
    if (!(minContrastE >= 1.0f)) {
      vpf_throw(pyramidDetInitSignature,
                "Use of compact features but minContrastE < 1.0When using compact features keep "
                "the contrast limit at or above 1.0 to avoid overflow");
    }
    for (int32 c = 0; c < channelsL.size(); ++c) {
      if (auto* satL = dynamic_cast<vpf_SatFeature*>(channelsL[c])) {
        satL->compactFeatures();
      } else if (const auto* poseL = dynamic_cast<const vpf_PoseFeature*>(channelsL[c])) {
        poseL->compactFeatures();
      }
    }
  }
  // Stored only when complete: an error above leaves channelArrE empty, and the next init builds
  // it from the start.
  channelArrE = channelsL;
}

void vpf_PyramidSatDetector::setRange(float minDistA, float maxDistA) {
  scaleRangeFor(refGraph(), minDistA, maxDistA,
                "void vpf_PyramidSatDetector::setRange( float minDistA, float maxDistA )", minScaleE,
                maxScaleE);
  // Makes the next init hand the new limits to the scanner; the channels are not rebuilt.
  initializedE = false;
}

void vpf_PyramidSatDetector::setChannelParameter(int32 channelA, float minDistA, float maxDistA) {
  init();
  // A channel index beyond the channels names no pose feature either; it
  // would otherwise be read past the channel array.
  if (channelA < 0 || channelA >= channelArrE.size()) return;
  const auto* poseL = dynamic_cast<const vpf_PoseFeature*>(channelArrE[channelA]);
  if (poseL == nullptr) return;
  // The reference distance at scale 1, in the pose feature's own graph. It turns wanted distances
  // into scales: with a distance of 20, a factor of 1 and a range of 30 to 200, the scales run
  // from 1.5 to 10.
  const float dL = nodeDistance(poseL->refGraphE, poseL->refId1E, poseL->refId2E);
  // A distance of 0 is refused with the missing ones: the scales would
  // divide by it.
  if (!(dL > 0)) {
    // The negated test also sends a negative or NaN distance here.
    vpf_throw("void vpf_PyramidSatDetector::setChannelParameter( int32 channelA, float minDistA, "
              "float maxDistA )",
              "Could not determine reference distance in reference graph");
  }
  const float lowL = minDistA * poseL->refDistScaleE / dL;
  if (maxDistA > 0) {
    maxScaleE = maxDistA / dL;
    minScaleE = std::fmax(1.0f, std::fmin(lowL, maxScaleE));
  } else {
    // A maximum of 0 or less means no upper distance, so the default largest scale applies.
    maxScaleE = maxDefScaleE;
    minScaleE = std::fmax(1.0f, lowL);
  }
  // initializedE stays true here, so init would not pass the new scales on; the scanner has to be
  // updated directly.
  configureScanner();
  // Scales and hit limit belong to the whole detector, not to the channel: they also govern later
  // scans of other channels until they are set again.
  hitLimitE = poseL->hitLimitE;
}

void vpf_PyramidSatDetector::setGraphId(int32 channelA, ebs_ObjectList& graphListA) {
  init();
  // As for the channel parameters: an index beyond the channels names none.
  if (channelA < 0 || channelA >= channelArrE.size()) return;
  if (const auto* poseL = dynamic_cast<const vpf_PoseFeature*>(channelArrE[channelA])) {
    // The call is const, yet it changes the pyramid features inside the channel.
    poseL->setGraphId(graphListA);
  }
}

float vpf_PyramidSatDetector::startScan(const char* signatureA, const eim_ByteImage& imageA,
                                        const ets_IntRect& regionA, ets_IntRect& clampedA,
                                        vde_DetInfo& bestA, vde_DetInfoArr& infoArrA) const {
  init();
  clampedA = ets_IntRect();
  // The region is cut to the image: x from -10 to 700 in an image 640 wide becomes 0 to 640. An
  // empty region leaves the default rectangle.
  if (!regionA.isEmpty()) {
    clampedA.set(std::clamp(regionA.x1(), 0, imageA.widthE), std::clamp(regionA.y1(), 0, imageA.heightE),
                 std::clamp(regionA.x2(), 0, imageA.widthE), std::clamp(regionA.y2(), 0, imageA.heightE));
  }
  infoArrA.size(0);
  bestA = vde_DetInfo();
  // The lowest float, so that the first window with a higher activity becomes the best one even
  // when it is negative.
  bestA.actE = -std::numeric_limits<float>::max();
  scannerE.assign(imageA, clampedA);
  // The limit grows with the pixel count and is returned squared: a 24 x 24 patch with a minimum
  // contrast of 2 gives 576 * 2 = 1152, returned as 1327104.
  const float rootL = static_cast<float>(scannerE.patchWidthE * scannerE.patchHeightE) * minContrastE;
  // init accepts a detector without a feature if its patch size is stored, so the scan has to
  // refuse it here.
  if (featureE.empty()) vpf_throw(signatureA, "feature missing");
  return rootL * rootL;
}

int32 vpf_PyramidSatDetector::finishScan(bool samePoseA, const ets_IntRect& clampedA,
                                         vde_DetInfo& bestA, vde_DetInfoArr& infoArrA) const {
  const int32 widthL = scannerE.patchWidthE;
  const int32 heightL = scannerE.patchHeightE;
  // This merges records across levels, and in process across channels; a threshold of 1 or more
  // skips it.
  if (overlapThrE < 1.0f) {
    if (samePoseA) {
      infoArrA.suppressSamePose(overlapThrE, widthL, heightL);
    } else {
      infoArrA.suppress(overlapThrE, widthL, heightL);
    }
  }
  // Runs after the merging, so the hit limit judges the merged records.
  infoArrA.removeBelowHits(hitLimitE);
  if (infoArrA.size() == 0) {
    // With nothing left, the best window is returned instead, so the result holds at least one
    // record. A best activity of 0 or more was rejected by the steps above and becomes -1, so it
    // does not pass for a detection.
    if (bestA.actE >= 0) bestA.actE = -1.0f;
    infoArrA.append(bestA);
  }
  for (int32 i = 0; i < infoArrA.size(); ++i) {
    vde_DetInfo& infoL = infoArrA[i];
    infoL.actE = vpf_halfTanh(0.01f * infoL.actE);
    // The scanner was given the clamped region, so positions are relative to its corner: with the
    // region starting at x = 100, 12.5 becomes 112.5.
    infoL.ulsE.xE += static_cast<float>(clampedA.x1());
    infoL.ulsE.yE += static_cast<float>(clampedA.y1());
  }
  return infoArrA.size();
}

int32 vpf_PyramidSatDetector::pyramidProcess(int32 channelA, const eim_ByteImage& imageA,
                                             const ets_IntRect& regionA,
                                             vde_DetInfoArr& infoArrA) const {
  const char* signatureL =
      "int32 vpf_PyramidSatDetector::pyramidProcess( int32 channelA, const eim_ByteImage& imageA, "
      "const ets_IntRect& regionA, vde_DetInfoArr& infoArrA ) const";
  vde_DetInfo bestL;
  ets_IntRect clampedL;
  const float limitL = startScan(signatureL, imageA, regionA, clampedL, bestL, infoArrA);
  // A channel index beyond the channels is refused like a channel that is
  // no pose feature; it would otherwise be read past the channel array.
  const auto* poseL = channelA >= 0 && channelA < channelArrE.size()
                          ? dynamic_cast<const vpf_PoseFeature*>(channelArrE[channelA])
                          : nullptr;
  const int32 widthL = scannerE.patchWidthE;
  const int32 heightL = scannerE.patchHeightE;
  do {
    const ets_IntRect& rectL = scannerE.scanRect();
    // The level must exceed the patch on both sides: a patch 24 wide needs at least 25. Failing
    // this ends the whole scan, not just the level.
    if (!(rectL.x2() - rectL.x1() - widthL > 0 && rectL.y2() - rectL.y1() - heightL > 0)) break;
    workInfoArrE.size(0);
    // The channel is checked on the first level that has a window.
    if (poseL == nullptr) throw ert_Error("%s only support vpf_PoseFeature\n", signatureL);
    // The pose feature's scan empties its output array first, so each level goes to the work array
    // and is then appended; passing infoArrA would lose the earlier levels.
    poseL->scan(scannerE, rollE, rollRangeE, overlapThrE, limitL, workInfoArrE, bestL);
    for (int32 i = 0; i < workInfoArrE.size(); ++i) infoArrA.append(workInfoArrE[i]);
  } while (scannerE.nextScale());
  return finishScan(true, clampedL, bestL, infoArrA);
}

int32 vpf_PyramidSatDetector::process(const eim_ByteImage& imageA, const ets_IntRect& regionA,
                                      vde_DetInfoArr& infoArrA) const {
  const char* signatureL =
      "int32 vpf_PyramidSatDetector::process( const eim_ByteImage& imageA, const ets_IntRect& "
      "regionA, vde_DetInfoArr& infoArrA ) const";
  vde_DetInfo bestL;
  ets_IntRect clampedL;
  const float limitL = startScan(signatureL, imageA, regionA, clampedL, bestL, infoArrA);
  const int32 widthL = scannerE.patchWidthE;
  const int32 heightL = scannerE.patchHeightE;
  do {
    const ets_IntRect& rectL = scannerE.scanRect();
    if (!(rectL.x2() - rectL.x1() - widthL > 0 && rectL.y2() - rectL.y1() - heightL > 0)) break;
    for (int32 c = 0; c < channelArrE.size(); ++c) {
      workInfoArrE.size(0);
      // Pose features are not vpf_SatFeature objects and do not implement a per-window activity;
      // pyramidProcess is the call that scans them.
      if (const auto* satL = dynamic_cast<const vpf_SatFeature*>(channelArrE[c])) {
        satL->scan(scannerE, rollE, rollRangeE, overlapThrE, limitL, workInfoArrE, bestL);
      } else {
        // The cast relies on init, which refuses a channel that is no vpf_Feature.
        const auto& featureL = static_cast<const vpf_Feature&>(*channelArrE[c]);
        // Each channel has to start from the first window again, since the one before it may have
        // moved the position to the end of the level.
        scannerE.resetPosition();
        do {
          const float aL = scannerE.activity(featureL, limitL);
          const vde_DetInfo infoL(scannerE.position(), aL, 0, 0, 0, 0, 1);
          // Only activities from 0 up become detections, while the best window is tracked below 0
          // too, for finishScan to fall back on.
          if (aL >= 0) workInfoArrE.append(infoL);
          if (aL > bestL.actE) bestL = infoL;
        } while (scannerE.next(1));
      }
      for (int32 i = 0; i < workInfoArrE.size(); ++i) {
        vde_DetInfo infoL = workInfoArrE[i];
        // Records the channel that found the detection, which the merged list would not show
        // otherwise; a mirrored twin has its own index.
        infoL.gdxE = c;
        infoArrA.append(infoL);
      }
    }
  } while (scannerE.nextScale());
  return finishScan(false, clampedL, bestL, infoArrA);
}

esm_OutStream& vpf_PyramidSatDetector::write(esm_OutStream& outA) const {
  erf_writeHeader(outA, *this, versionE, false);
  writeFields(outA);
  return outA;
}

esm_InStream& vpf_PyramidSatDetector::read(esm_InStream& inA) {
  const char* signatureL = "esm_InStream& vpf_PyramidSatDetector::read( esm_InStream& inA )";
  // Read and initialised apart, so that a failure keeps this detector.
  vpf_PyramidSatDetector readL;
  readL.readFields(inA, erf_readHeader(inA, readL, versionE, false), signatureL);
  readL.init();
  operator=(readL);
  // The assignment dropped the channels built in readL, so they are built again here for this
  // detector.
  init();
  return inA;
}
