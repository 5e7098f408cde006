/*
 * Scans an image for windows at several scales and roll angles and merges the hits into
 * detections. The setters only note changed settings and clear initializedE; the next process call
 * rebuilds scales, limits and channels through init. process then walks the scales, scanLevel
 * places the windows of one scale, and the channels report their opinions to addCandidate, which
 * gathers hits and the best window for the merger. When pre-channels exist, they sift a coarse
 * grid and the main channels look only around the places that pass. The scan works on mutable
 * members, so one object must not run two scans at once.
 */
#include "tarsel_legacy/modules/facefinder/vlf_advanceddetector.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/modules/detector/vde_localdetector.h"
#include "tarsel_legacy/modules/detector/vde_pose.h"
#include "tarsel_legacy/modules/detector/vlf_anglemap.h"

namespace {

// From 102 on the sensitivity is stored as an internal and an external part; from 101 on there is
// a local detector.
constexpr int32 vlfAdvancedVersion = 102;
constexpr const char* vlfAdvancedReadSignature =
    "esm_InStream& vlf_AdvancedDetector::read( esm_InStream& inA )";
constexpr const char* vlfAdvancedInitSignature = "void vlf_AdvancedDetector::init() const";
constexpr const char* vlfAdvancedProcessSignature =
    "int32 vlf_AdvancedDetector::process( const eim_ByteImage& imageA, const ets_IntRect& "
    "regionA, vde_DetInfoArr& infoArrA ) const";

int32 vlfAdvancedRounded(float valueA) {
  // Clamps before the cast, because converting a float beyond the int32 range is undefined. Under
  // the default rounding mode halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4.
  return static_cast<int32>(std::clamp(std::nearbyint(valueA), -1.0e9f, 1.0e9f));
}

}  // namespace

const ebs_ClassId& vlf_AdvancedDetector::staticClassId() { return vlf_classIdArr[0x11]; }

ebs_Object& vlf_AdvancedDetector::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vlf_AdvancedDetector>(
      objectA, "ebs_Object& vlf_AdvancedDetector::operator=( const ebs_Object& objectA ) : "));
}

// Holds for any object of a detector class; the settings are not compared.
bool vlf_AdvancedDetector::operator==(const ebs_Object& objectA) const {
  return objectA.classId().isDerivedFrom(vde_Detector::staticClassId());
}

// Copies the settings only. The attached exclusion rectangles and the results of the last scan
// stay those of the target. A new setting has to be added here, in write and in read, since read
// ends with this assignment.
vlf_AdvancedDetector& vlf_AdvancedDetector::operator=(const vlf_AdvancedDetector& detectorA) {
  if (&detectorA == this) return *this;
  patchSizeE = detectorA.patchSizeE;
  minDistanceE = detectorA.minDistanceE;
  maxDistanceE = detectorA.maxDistanceE;
  minRollE = detectorA.minRollE;
  maxRollE = detectorA.maxRollE;
  internalSensitivityE = detectorA.internalSensitivityE;
  externalSensitivityE = detectorA.externalSensitivityE;
  minVarianceE = detectorA.minVarianceE;
  scaleStepE = detectorA.scaleStepE;
  borderWidthE = detectorA.borderWidthE;
  borderHeightE = detectorA.borderHeightE;
  borderSofteningE = detectorA.borderSofteningE;
  useBorderInEffMaxScaleE = detectorA.useBorderInEffMaxScaleE;
  sectionHeightE = detectorA.sectionHeightE;
  overlapThrE = detectorA.overlapThrE;
  outlierRollDevE = detectorA.outlierRollDevE;
  outlierLogScaleDevE = detectorA.outlierLogScaleDevE;
  outlierCenterDevE = detectorA.outlierCenterDevE;
  rollRefinementE = detectorA.rollRefinementE;
  refGraphE = detectorA.refGraphE;
  refId1E = detectorA.refId1E;
  refId2E = detectorA.refId2E;
  preChannelsE = detectorA.preChannelsE;
  mainChannelsE = detectorA.mainChannelsE;
  panMapE = detectorA.panMapE;
  tiltMapE = detectorA.tiltMapE;
  localDetectorE = detectorA.localDetectorE;
  // The derived scales, limits and prepared channels do not match the copied settings, so the next
  // pass has to build them again.
  initializedE = false;
  return *this;
}

// Writes the settings in the order in which read expects them; exclusion rectangles and derived
// values are not stored.
esm_OutStream& vlf_AdvancedDetector::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, vlfAdvancedVersion);
  evc_writeField(outA, "patch size =                  ", patchSizeE);
  evc_writeField(outA, "min distance =                ", minDistanceE);
  evc_writeField(outA, "max distance =                ", maxDistanceE);
  evc_writeField(outA, "min roll =                    ", minRollE);
  evc_writeField(outA, "max roll =                    ", maxRollE);
  evc_writeField(outA, "internal sensitivity =        ", internalSensitivityE);
  evc_writeField(outA, "external sensitivity =        ", externalSensitivityE);
  evc_writeField(outA, "min variance =                ", minVarianceE);
  evc_writeField(outA, "scale step =                  ", scaleStepE);
  evc_writeField(outA, "border width =                ", borderWidthE);
  evc_writeField(outA, "border height =               ", borderHeightE);
  evc_writeField(outA, "border softening =            ", borderSofteningE);
  evc_writeField(outA, "use border in eff max scale = ", useBorderInEffMaxScaleE);
  evc_writeField(outA, "section height =              ", sectionHeightE);
  evc_writeField(outA, "overlap thr =                 ", overlapThrE);
  evc_writeField(outA, "outlier roll dev =            ", outlierRollDevE);
  evc_writeField(outA, "outlier log scale dev =       ", outlierLogScaleDevE);
  evc_writeField(outA, "outlier center dev =          ", outlierCenterDevE);
  evc_writeField(outA, "roll refinement =             ", rollRefinementE);
  evc_writeField(outA, "ref graph =                   ", refGraphE);
  evc_writeField(outA, "ref id 1 =                    ", refId1E);
  evc_writeField(outA, "ref id 2 =                    ", refId2E);
  evc_writeField(outA, "pre channels =                ", preChannelsE);
  evc_writeField(outA, "main channels =               ", mainChannelsE);
  evc_writeField(outA, "pan map =                     ", panMapE);
  evc_writeField(outA, "tilt map =                    ", tiltMapE);
  evc_writeField(outA, "local detector =              ", localDetectorE);
  return outA;
}

esm_InStream& vlf_AdvancedDetector::read(esm_InStream& inA) {
  const int32 versionL = evc_readHeader(inA, *this, vlfAdvancedVersion);
  // Starts from the current settings, so a field the stored version lacks keeps its present value.
  // Reading into a separate object keeps this one unchanged if a later step throws.
  vlf_AdvancedDetector readL(*this);
  evc_readField(inA, "patch size =", readL.patchSizeE);
  evc_readField(inA, "min distance =", readL.minDistanceE);
  evc_readField(inA, "max distance =", readL.maxDistanceE);
  evc_readField(inA, "min roll =", readL.minRollE);
  evc_readField(inA, "max roll =", readL.maxRollE);
  // The single older value goes to the external part; the internal one is not touched.
  if (versionL < 102) {
    evc_readField(inA, "sensitivity =", readL.externalSensitivityE);
  } else {
    evc_readField(inA, "internal sensitivity =", readL.internalSensitivityE);
    evc_readField(inA, "external sensitivity =", readL.externalSensitivityE);
  }
  evc_readField(inA, "min variance =", readL.minVarianceE);
  evc_readField(inA, "scale step =", readL.scaleStepE);
  evc_readField(inA, "border width =", readL.borderWidthE);
  evc_readField(inA, "border height =", readL.borderHeightE);
  evc_readField(inA, "border softening =", readL.borderSofteningE);
  evc_readField(inA, "use border in eff max scale =", readL.useBorderInEffMaxScaleE);
  evc_readField(inA, "section height =", readL.sectionHeightE);
  evc_readField(inA, "overlap thr =", readL.overlapThrE);
  evc_readField(inA, "outlier roll dev =", readL.outlierRollDevE);
  evc_readField(inA, "outlier log scale dev =", readL.outlierLogScaleDevE);
  evc_readField(inA, "outlier center dev =", readL.outlierCenterDevE);
  evc_readField(inA, "roll refinement =", readL.rollRefinementE);
  evc_readField(inA, "ref graph =", readL.refGraphE);
  // References can hold any class, and later code casts without a test, so a wrong class has to be
  // turned away here.
  vlf_checkStoredRef(readL.refGraphE, egp_SpatialGraph::staticClassId(), "ref graph",
                     vlfAdvancedReadSignature);
  evc_readField(inA, "ref id 1 =", readL.refId1E);
  evc_readField(inA, "ref id 2 =", readL.refId2E);
  evc_readField(inA, "pre channels =", readL.preChannelsE);
  evc_readField(inA, "main channels =", readL.mainChannelsE);
  evc_readField(inA, "pan map =", readL.panMapE);
  vlf_checkStoredRef(readL.panMapE, vlf_AngleMap::staticClassId(), "pan map",
                     vlfAdvancedReadSignature);
  evc_readField(inA, "tilt map =", readL.tiltMapE);
  vlf_checkStoredRef(readL.tiltMapE, vlf_AngleMap::staticClassId(), "tilt map",
                     vlfAdvancedReadSignature);
  if (versionL >= 101) {
    evc_readField(inA, "local detector =", readL.localDetectorE);
    vlf_checkStoredRef(readL.localDetectorE, vde_LocalDetector::staticClassId(), "local detector",
                       vlfAdvancedReadSignature);
  }
  // Checks the scan settings together once all are read, and before this object takes them over.
  vlf_checkScanLayout(readL.layout(), vlfAdvancedReadSignature);
  operator=(readL);
  return inA;
}

vlf_ScanLayout vlf_AdvancedDetector::layout() const { return vlf_scanLayoutOf(*this); }

const egp_SpatialGraph& vlf_AdvancedDetector::templateGraph() const {
  return vlf_templateGraphOf(refGraphE);
}

// Changes of up to 0.1 are ignored, so repeating nearly the same range does not force a rebuild:
// after 30, a call with 30.05 keeps 30.
void vlf_AdvancedDetector::setRange(float minDistA, float maxDistA) {
  if (std::fabs(minDistA - minDistanceE) > 0.1f || std::fabs(maxDistA - maxDistanceE) > 0.1f) {
    minDistanceE = minDistA;
    maxDistanceE = maxDistA;
    initializedE = false;
  }
}

bool vlf_AdvancedDetector::setRollRange(float startA, float widthA) {
  // The argument is a width while the member is an end angle: start -45 and width 90 are kept as
  // -45 and 45. Differences of up to 0.1 degrees do not count as a change.
  if (std::fabs(minRollE - startA) > 0.1f || std::fabs((maxRollE - minRollE) - widthA) > 0.1f) {
    minRollE = startA;
    maxRollE = startA + widthA;
    initializedE = false;
  }
  return true;
}

bool vlf_AdvancedDetector::setSensitivity(float sensitivityA) {
  // Beyond ±2^20 stages no model differs; the clamp keeps the sums defined.
  const int32 valueL =
      static_cast<int32>(std::clamp(std::nearbyint(sensitivityA), -1048576.0f, 1048576.0f));
  // Compares the rounded value, so going from 2.1 to 2.4 changes nothing and saves the rebuild.
  if (valueL != externalSensitivityE) {
    externalSensitivityE = valueL;
    initializedE = false;
  }
  return true;
}

bool vlf_AdvancedDetector::attachObject(const ebs_Object& objectA) {
  // Only rectangles are taken, where any object could join the exclusion
  // list: the scan reads every entry as an ets_IntRect, so another class
  // would be read as one it is not.
  if (!objectA.classId().isDerivedFrom(ets_IntRect::staticClassId())) {
    throw ert_Error(
        "bool vlf_AdvancedDetector::attachObject( const ebs_Object& objectA ):\n"
        "excluded region must be ets_IntRect, not %s",
        objectA.classId().nameE);
  }
  // Rectangles add up over several calls and stay in force for later scans until reset empties the
  // list. They are in image coordinates; process cuts them to the scan region.
  exclusionListE.append(objectA);
  return true;
}

bool vlf_AdvancedDetector::reset() {
  exclusionListE.free();
  return true;
}

// Turns the settings into what the scan needs, and returns at once when nothing has changed since
// the last complete build.
void vlf_AdvancedDetector::init() const {
  if (initializedE) return;
  // The distances are given between two reference nodes, so dividing by their distance in the
  // template turns them into scales: with 10 in the template, a range of 30 to 100 gives the
  // scales 3 to 10.
  const float dL = vde_nodeDistance(templateGraph(), refId1E, refId2E);
  // A distance of 0 would make every scale infinite.
  if (!(dL > 0.0f)) {
    throw ert_Error("%s:\nCould not determine reference distance in reference graph",
                    vlfAdvancedInitSignature);
  }
  const float aL = minDistanceE / dL;
  const float bL = maxDistanceE / dL;
  // The lower scale takes the smaller of the two, so it does not exceed the upper one. Given 100
  // and 30 with a template distance of 10, both become 3. Neither goes below 0.2.
  minScaleE = std::max(0.2f, std::min(aL, bL));
  maxScaleE = std::max(0.2f, bL);
  // Added in 64 bits, since the sum of two int32 values may overflow.
  const int64 fL = static_cast<int64>(internalSensitivityE) + externalSensitivityE;
  // A sum of zero or less raises the number of hits asked for and clips no stage: -2 gives a limit
  // of 3. A positive sum keeps the limit at 1 and clips stages instead: 2 clips two.
  hitLimitE = static_cast<int32>(fL <= 0 ? std::min<int64>(1 - fL, INT32_MAX) : 1);
  clippedStagesE = static_cast<int32>(std::clamp<int64>(fL, 0, INT32_MAX));
  rollStartE = minRollE;
  // An end angle below the start gives the width 0 and not a negative one.
  rollWidthE = std::max(0.0f, maxRollE - minRollE);
  // The scan settings are checked once the range is known, before the
  // channels are built for the patch size.
  vlf_checkScanLayout(layout(), vlfAdvancedInitSignature);
  preChannelsE.init(rollStartE, rollWidthE, patchWidth(), patchHeight());
  mainChannelsE.init(rollStartE, rollWidthE, patchWidth(), patchHeight());
  // Only the main channels lose stages; the pre-channels are used at full length whatever the
  // sensitivity.
  mainChannelsE.dropStages(clippedStagesE);
  const auto mismatchL = [&](const vlf_ChannelArr& arrA) {
    // An array without features has no patch size to compare and passes.
    return arrA.features() > 0 &&
           (arrA.patchWidth() != patchWidth() || arrA.patchHeight() != patchHeight());
  };
  if (mismatchL(preChannelsE) || mismatchL(mainChannelsE)) {
    throw ert_Error("%s:\npatch size mismatch", vlfAdvancedInitSignature);
  }
  // Only a complete build counts: a failed one is tried (and reported)
  // again by the next pass.
  initializedE = true;
}

// Receives the opinion on one window. A status of -1 marks a window that is no hit; it is kept
// only as the best one so far, so that the merger has a candidate even when nothing was hit.
void vlf_AdvancedDetector::addCandidate(const vlf_Patch& patchA, const vlf_Opinion& opinionA,
                                        const vlf_Specs& specsA, int32 positionA) const {
  if (opinionA.statusE == -1 && !(opinionA.confidenceE > bestE.actE)) return;
  // gdx is the channel's index in the main channels, also when the array
  // counts the selected ones.
  const int32 channelL = selectedE ? mainChannelsE.selection(positionA) : positionA;
  const float sL = scanE.scale();
  // The border is taken off before scaling back: column 14 with a border of 4 at scale 2 gives 20.
  // The scale goes in as the third coordinate.
  const vde_DetInfo infoL(ets_Float3DVec(static_cast<float>(patchA.xE - borderWidthE) * sL,
                                         static_cast<float>(patchA.yE - borderHeightE) * sL, sL),
                          opinionA.confidenceE, specsA.tiltE, specsA.panE, specsA.rollE, channelL,
                          opinionA.hitE);
  if (opinionA.statusE != -1) hitArrE.append(infoL);
  // A hit can become the best window too. On a tie the earlier one stays.
  if (opinionA.confidenceE > bestE.actE) bestE = infoL;
}

void vlf_AdvancedDetector::scanLevel(int32 stepA) const {
  // Half a step is kept free around each grid place for the fine search. With step 3 the places
  // are 1, 4, 7, and one pixel to either side covers 0 to 8 without a gap.
  const int32 mL = stepA / 2;
  const int32 pwL = patchWidth();
  const int32 phL = patchHeight();
  // Last place at which the window still fits when it is moved by mL. If the patch is larger than
  // the work image this falls below mL and the loop does not run.
  const int32 xMaxL = scanE.workWidth() - mL - pwL;
  const int32 yMaxL = scanE.workHeight() - mL - phL;
  const float sL = scanE.scale();
  const float kL = sL > 0.0f ? 1.0f / sL : 0.0f;
  // The attached rectangles as window-position limits of this scale.
  std::vector<ets_IntRect> limitsL;
  for (const ets_IntRect& r : exclusionArrE) {
    // A position is excluded when its window would overlap the rectangle. For columns 100 to 140
    // at scale 2, a patch of 20 and a border of 2, the limits are 50 - 18 = 32 and 70 + 2 = 72.
    limitsL.emplace_back(
        vlfAdvancedRounded(static_cast<float>(r.x1()) * kL -
                           static_cast<float>(pwL - borderWidthE)),
        vlfAdvancedRounded(static_cast<float>(r.y1()) * kL -
                           static_cast<float>(phL - borderHeightE)),
        vlfAdvancedRounded(static_cast<float>(r.x2()) * kL + static_cast<float>(borderWidthE)),
        vlfAdvancedRounded(static_cast<float>(r.y2()) * kL + static_cast<float>(borderHeightE)));
  }
  const bool twoStageL = preChannelsE.channels() > 0;
  for (int32 y = mL; y <= yMaxL; y += stepA) {
    // Has to come before any place call for this row. The section reaches from mL rows above the
    // window to mL rows below it, as the fine search moves that far.
    scanE.updateSection(y - mL, phL + 2 * mL);
    if (!twoStageL) {
      // Without pre-channels every grid place goes straight to all main channels, with no fine
      // search around it.
      for (int32 x = mL; x <= xMaxL; x += stepA) {
        scanE.place(patchE, x, y);
        ++windowCountE;
        mainChannelsE.evaluateAll(patchE, *this);
      }
      continue;
    }
    // Holds pairs of start and end columns for this row; the member is reused so that its memory
    // is kept from row to row.
    rowIntervalArrE.clear();
    for (const ets_IntRect& e : limitsL) {
      // The end is exclusive for rows here and for columns below, so rectangles that touch do not
      // overlap.
      if (e.y1() <= y && y < e.y2()) {
        rowIntervalArrE.push_back(e.x1());
        rowIntervalArrE.push_back(e.x2());
      }
    }
    for (int32 x = mL; x <= xMaxL; x += stepA) {
      bool excludedL = false;
      for (size_t k = 0; k + 1 < rowIntervalArrE.size() && !excludedL; k += 2) {
        excludedL = rowIntervalArrE[k] <= x && x < rowIntervalArrE[k + 1];
      }
      if (excludedL) continue;
      scanE.place(patchE, x, y);
      // Counts grid places, not the positions of the fine search below.
      ++windowCountE;
      // Most of the saving comes from here: a place that no pre-channel accepts costs no main
      // channel evaluation.
      if (preChannelsE.selectByVariance(patchE, minVarianceE) <= 0) continue;
      // Limits the main channels to those that match the accepted pre-channels, before the
      // neighbourhood is searched with them.
      mainChannelsE.selectMatching(preChannelsE);
      for (int32 yy = y - mL; yy <= y + mL; ++yy) {
        for (int32 xx = x - mL; xx <= x + mL; ++xx) {
          scanE.place(patchE, xx, yy);
          // Set only around this call, because addCandidate reads it to decide how the reported
          // position is to be understood.
          selectedE = true;
          mainChannelsE.evaluateSelected(patchE, *this);
          selectedE = false;
        }
      }
    }
  }
}

// Scans the region and appends the merged detections to infoArrA. The state of the previous scan
// is cleared first, while the attached exclusion rectangles are kept.
int32 vlf_AdvancedDetector::process(const eim_ByteImage& imageA, const ets_IntRect& regionA,
                                    vde_DetInfoArr& infoArrA) const {
  // Comes first because the channels, scales and limits used below are valid only after it.
  init();
  const ets_IntRect regionL = vlf_scanRegion(imageA, regionA);
  hitArrE.size(0);
  bestE = vde_DetInfo();
  // The lowest finite float, so the first window with a greater confidence replaces it, even a
  // strongly negative one.
  bestE.actE = -FLT_MAX;
  windowCountE = 0;
  if (mainChannelsE.channels() == 0) {
    throw ert_Error("%s:\nno active channels", vlfAdvancedProcessSignature);
  }
  exclusionArrE.clear();
  for (int32 i = 0; i < exclusionListE.size(); ++i) {
    // Cuts each rectangle to the region and moves it to the region's origin. With a region from
    // (10, 10) to (110, 110), the rectangle (0, 20, 30, 40) becomes (0, 10, 20, 30); one that lies
    // outside is dropped.
    ets_IntRect cutL;
    cutL.intersect(static_cast<const ets_IntRect&>(*exclusionListE[i]), regionL);
    if (cutL.x2() <= cutL.x1() || cutL.y2() <= cutL.y1()) continue;
    exclusionArrE.emplace_back(cutL.x1() - regionL.x1(), cutL.y1() - regionL.y1(),
                               cutL.x2() - regionL.x1(), cutL.y2() - regionL.y1());
  }
  // The step comes from the channels that see the coarse grid, and from the first of them only. It
  // is at least 1, as a step of 0 would keep the scan loops from ending.
  const vlf_ChannelArr& stepArrL = preChannelsE.channels() > 0 ? preChannelsE : mainChannelsE;
  const int32 stepL = std::max(1, stepArrL.channel(0).transRange());
  // An empty image is not scanned, but the merger below still runs, with no hits.
  if (!imageA.rect().isEmpty()) {
    scanE.start(imageA, regionL, minScaleE, maxScaleE, layout());
    do {
      // A scale without window positions is passed over and does not end the scan; next decides
      // when the scales are used up.
      if (scanE.positions() > 0) scanLevel(stepL);
    } while (scanE.next());
  }
  const vlf_HitMerger::Settings settingsL = vlf_mergeSettingsOf(
      *this, hitLimitE, "vdt_DetInfo vlf_AdvancedDetector::weightedAverage( .... ) const");
  // The merger finds a hit's channel through this lookup, which relies on addCandidate having
  // stored the index within the main channels.
  mergerE.finish(
      imageA, regionL, hitArrE, bestE, settingsL,
      [this](int32 gdxA) -> const vlf_Feature& { return mainChannelsE.channel(gdxA); }, infoArrA);
  return infoArrA.sizeE;
}

// Merges sizeA hits, taken in the order given by orderA from offsetA on, with this detector's
// patch size and outlier limits.
vde_DetInfo vlf_AdvancedDetector::weightedAverage(const vde_DetInfoArr& arrA,
                                                  const ebs_IntArr& orderA, int32 offsetA,
                                                  int32 sizeA) const {
  return vlf_mergeHits(arrA, orderA, offsetA, sizeA, patchWidth(), patchHeight(), outlierRollDevE,
                       outlierLogScaleDevE, outlierCenterDevE,
                       "vdt_DetInfo vlf_AdvancedDetector::weightedAverage( .... ) const");
}

bool vlf_AdvancedDetector::createGraph(const vde_DetInfo& infoA, egp_SpatialGraph& graphA) const {
  vlf_placeTemplateGraph(templateGraph(), infoA, patchWidth(), patchHeight(), graphA);
  return true;
}

// Places the template for the window and, if a local detector is set, lets it refine the nodes.
// The confidence is then the local detector's; otherwise it stays the window's activity.
bool vlf_AdvancedDetector::createGraph(const vde_DetInfo& infoA, const eim_Image& imageA,
                                       egp_SpatialGraph& graphA, float* confA) const {
  createGraph(infoA, graphA);
  float confL = infoA.actE;
  const ebs_Object* localL = localDetectorE.ptrE.get();
  if (localL != nullptr) {
    // The detector reads from this copy while it writes to graphA, so its output cannot disturb
    // its input.
    const egp_SpatialGraph inL = graphA;
    confL = static_cast<const vde_LocalDetector&>(*localL).process(imageA, inL, graphA);
  }
  // A caller that does not need the confidence may pass null.
  if (confA != nullptr) *confA = confL;
  return true;
}
