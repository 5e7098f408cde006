/*
 * Finds objects by moving a patch over an image at rising scales and passing each position through
 * a chain of bit features. The detector holds the stored settings; init() checks them on first use
 * and hands them to the scanner and the scan core. The core either scans the whole image or
 * verifies given windows: candidates are kept as position indices, thinned out stage by stage and
 * then appended to the output with their activity. If nothing survives, the best near miss is
 * returned instead. Scanner and candidate arrays are shared working state, so calls on one
 * detector must not overlap.
 */
#include "tarsel_legacy/modules/bitfeature/vbf_scandetector.h"

#include <algorithm>
#include <limits>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectcollection.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_resample.h"
#include "tarsel_legacy/modules/bitfeature/vbf_form.h"
#include "tarsel_legacy/modules/detector/vde_detinfoarr.h"
#include "tarsel_legacy/modules/detector/vde_pose.h"

namespace {
constexpr int32 vbfScanDetectorVersion = 104;
// Starting value for searches of a maximum: finite activities above it replace it, negative ones
// included.
constexpr float vbfScanLowest = -std::numeric_limits<float>::max();
constexpr const char* vbfVerifySignature =
    "int32 vbf_ScanDetector::process( const eim_ByteImage& imageA, const ets_Float3DVecArr& inUlsArrA, "
    "ets_Float3DVecArr& outUlsArrA, ebs_FloatArr& actArrA ) const";

void vbfScanAppend(ets_Float3DVecArr& ulsArrA, ebs_FloatArr& actArrA, const ets_Float3DVec& ulsA, float actA) {
  // Grows both arrays by one, so that window and activity stay at the same index.
  const int32 nL = ulsArrA.size();
  ulsArrA.size(nL + 1, true);
  ulsArrA[nL] = ulsA;
  actArrA.append(actA);
}

// Restores all stages of the first feature after a pre-scan, also when
// a stage throws.
struct vbfStageLimit {
  const vbf_Feature& featureE;
  ~vbfStageLimit() { featureE.setActiveStages(-1); }
};

const ebs_ObjectCollection* vbfScanCollection(const ebs_Object* objectA) {
  // A null object also gives null, so callers need a single test to tell a collection from one
  // feature or none.
  return dynamic_cast<const ebs_ObjectCollection*>(objectA);
}

const vbf_Feature* vbfScanFirstFeature(const ebs_Object* objectA) {
  // In a chain the first feature stands for the patch size. An empty collection, or a first
  // element of another class, gives null.
  if (const ebs_ObjectCollection* collL = vbfScanCollection(objectA)) {
    return collL->size() > 0 ? dynamic_cast<const vbf_Feature*>((*collL)[0]) : nullptr;
  }
  return dynamic_cast<const vbf_Feature*>(objectA);
}
}  // namespace

// ---------------------------------------------------------------------------
// The scan core.

void vbf_ScanCore::firstStage(const vbf_Scanner& scannerA, float& bestA, ets_Float3DVec& bestUlsA) const {
  // Leaves the hits of the current scale in idxE and actE, and reports the best position even when
  // its activity is not positive. That best one becomes the near miss if the scale yields no
  // candidate.
  const vbf_Feature& featureL = *featuresE[0];
  idxE.size(0);
  actE.size(0);
  bestA = vbfScanLowest;
  int32 bestIndexL = 0;
  const int32 strideL = preScanStrideE;
  if (strideL <= 1) {
    do {
      const float aL = featureL.activity(scannerA.patchWords());
      const int32 indexL = scannerA.bitIndex();
      if (aL > 0.0f) {
        idxE.append(indexL);
        actE.append(aL);
      }
      if (aL > bestA) {
        bestA = aL;
        bestIndexL = indexL;
      }
    } while (scannerA.next(1));
    bestUlsA = scannerA.bitIndexToUls(bestIndexL);
    return;
  }
  // A cascade or sequence runs its first stages only; any other feature
  // has no stages to limit and pre-scans whole.
  {
    // The inner block ends the limit before the refinement below, which needs the feature with its
    // full set of stages.
    const vbfStageLimit limitL{featureL};
    // Clamped to 0 up to stageCount(): with 5 stages, level 8 gives 5 and level -1 gives 0. The
    // lower clamp matters because -1 passed on as it is would lift the limit.
    featureL.setActiveStages(std::min(featureL.stageCount(), std::max(preScanLevelE, 0)));
    do {
      const float aL = featureL.activity(scannerA.patchWords());
      const int32 indexL = scannerA.bitIndex();
      // No activity is stored, since a value from the limited stages would not be comparable; the
      // refinement fills actE.
      if (aL > 0.0f) idxE.append(indexL);
      if (aL > bestA) {
        bestA = aL;
        bestIndexL = indexL;
      }
    } while (scannerA.next(strideL));
  }
  bestUlsA = scannerA.bitIndexToUls(bestIndexL);
  // Refine every hit in the (k | 1)² neighbourhood with the whole feature:
  // the hit becomes the best position there with its activity, whatever
  // its sign. The near miss stays that of the pre-scan.
  const int32 sideL = strideL | 1;
  actE.size(idxE.size());
  actE.fill(0.0f);
  for (int32 i = 0; i < idxE.size(); ++i) {
    scannerA.setRegion(idxE[i], sideL, sideL);
    float refinedL = vbfScanLowest;
    int32 atL = idxE[i];
    do {
      const float aL = featureL.activity(scannerA.patchWords());
      if (aL > refinedL) {
        refinedL = aL;
        atL = scannerA.bitIndex();
      }
    } while (scannerA.next(1));
    // Kept even when the refined activity is not positive, so after a pre-scan actE may hold
    // values of 0 or less.
    idxE[i] = atL;
    actE[i] = refinedL;
  }
  // Without this the small window of the last hit would stay in force for the stages that follow.
  scannerA.resetRegion();
}

// Runs the candidates in idxE through the stages from fromA on, then either appends the survivors
// to the output or offers a near miss to bestA. A full scan enters at 1, after firstStage(); a
// verification enters at 0 with unrated windows.
void vbf_ScanCore::laterStages(const vbf_Scanner& scannerA, int32 fromA, bool fullScanA, float bestActA,
                               const ets_Float3DVec& bestUlsA, Best& bestA, ets_Float3DVecArr& ulsArrA,
                               ebs_FloatArr& actArrA) const {
  const int32 nL = static_cast<int32>(featuresE.size());
  // These three describe the last stage that was evaluated: its best activity, where that was, and
  // its number. If idxE is empty on entry the loop is skipped, and the values handed in by the
  // caller become the near miss.
  float stageBestL = bestActA;
  ets_Float3DVec stageUlsL = bestUlsA;
  int32 stageL = fromA == 0 ? 0 : fromA - 1;
  for (int32 j = fromA; j < nL && idxE.size() > 0; ++j) {
    stageBestL = vbfScanLowest;
    stageL = j;
    scannerA.setBitParam(*paramsE[j]);
    // At least 1, because the width divides the index below.
    const int32 widthL = std::max(scannerA.bitWidth(), 1);
    int32 keptL = 0;
    for (int32 i = 0; i < idxE.size(); ++i) {
      const int32 indexL = idxE[i];
      // Stands for a window without an index or one that goTo() refuses. It drops the candidate,
      // yet still takes part in the search for the stage's best.
      float aL = -1.0f;
      if (indexL >= 0 && scannerA.goTo(indexL % widthL, indexL / widthL)) {
        aL = featuresE[j]->activity(scannerA.patchWords());
      }
      if (aL > 0.0f) {
        idxE[keptL] = indexL;
        // A running average that favours later stages: activities 0.8, 0.4 and 0.2 give 0.6 and
        // then 0.4. Stage 0 has no earlier value to average with, as a verification fills actE
        // with zeros.
        actE[keptL] = j == 0 ? aL : (actE[i] + aL) * 0.5f;
        ++keptL;
      }
      // Rejected candidates count as well, since they are what remains to report when the whole
      // stage fails. indexL was copied beforehand, so the compaction above cannot alter it.
      if (aL > stageBestL) {
        stageBestL = aL;
        stageUlsL = indexL >= 0 ? scannerA.bitIndexToUls(indexL) : ets_Float3DVec(0.0f, 0.0f, scannerA.scale());
      }
    }
    idxE.size(keptL, true);
    actE.size(keptL, true);
  }
  // The final check acts as one more filter after the last stage. It applies to full scans only
  // and leaves stageL as it was, so a rejection here is rated as one in the last stage evaluated.
  if (fullScanA && finalCheckE != nullptr && idxE.size() > 0) {
    stageBestL = vbfScanLowest;
    int32 keptL = 0;
    for (int32 i = 0; i < idxE.size(); ++i) {
      const float vL = finalCheckE->activity(scannerA, idxE[i]);
      if (vL > 0.0f) {
        idxE[keptL] = idxE[i];
        actE[keptL] = (vL + actE[i]) * 0.5f;
        ++keptL;
      }
      if (vL > stageBestL) {
        stageBestL = vL;
        stageUlsL = scannerA.bitIndexToUls(idxE[i]);
      }
    }
    idxE.size(keptL, true);
    actE.size(keptL, true);
  }
  if (idxE.size() > 0) {
    const bool suppressL = overlapThrE < 1.0f;
    // Overlaps are first thinned among the hits of this scale. The second call works on the
    // complete output, so that hits of earlier scales compete with the new ones. A threshold of 1
    // or more turns both off.
    if (suppressL) scannerA.suppressOverlaps(overlapThrE, idxE, actE);
    for (int32 i = 0; i < idxE.size(); ++i) vbfScanAppend(ulsArrA, actArrA, scannerA.bitIndexToUls(idxE[i]), actE[i]);
    if (suppressL) vde_nonMaxSuppression(overlapThrE, scannerA.patchWidthE, scannerA.patchHeightE, ulsArrA, actArrA);
    return;
  }
  // Rates how far the chain got, by the same formula as vbf_LocalScanInfo::score(). With 4
  // features, a best of -0.2 in stage 1 gives (1 - 0.2 + 1 - 4) / 4 = -0.55, while a window
  // without an index fails in stage 0 and gives (0 - 1 + 1 - 4) / 4 = -1. With the raw fallback a
  // full scan reports the stage's activity itself.
  const float qL = fullScanA && rawFallbackE ? stageBestL
                                            : (static_cast<float>(stageL) + stageBestL + 1.0f - static_cast<float>(nL)) /
                                                  static_cast<float>(nL);
  // Strictly greater, so of equal near misses the one from the earlier scale stays.
  if (qL > bestA.scoreE) {
    bestA.scoreE = qL;
    bestA.ulsE = stageUlsL;
  }
}

int32 vbf_ScanCore::fullScan(const vbf_Scanner& scannerA, const eim_ByteImage& imageA, ets_Float3DVecArr& ulsArrA,
                             ebs_FloatArr& actArrA) const {
  // Former contents of the output arrays are discarded, not extended.
  ulsArrA.size(0);
  actArrA.size(0);
  Best bestL;
  scannerA.setImage(imageA, *paramsE[0]);
  do {
    if (scannerA.positionCount() <= 0) break;
    // laterStages() leaves the scanner on the parameters of the last stage it ran, so those of the
    // first stage are set again for each scale.
    scannerA.setBitParam(*paramsE[0]);
    float stageBestL = vbfScanLowest;
    ets_Float3DVec stageUlsL;
    firstStage(scannerA, stageBestL, stageUlsL);
    laterStages(scannerA, 1, true, stageBestL, stageUlsL, bestL, ulsArrA, actArrA);
  } while (scannerA.nextScale());
  // The output thus holds at least one entry, and a returned count of 1 does not prove a
  // detection: callers have to look at the activity.
  if (ulsArrA.size() == 0) vbfScanAppend(ulsArrA, actArrA, bestL.ulsE, bestL.scoreE);
  return ulsArrA.size();
}

int32 vbf_ScanCore::verify(vbf_Scanner& scannerA, const eim_ByteImage& imageA,
                           const ets_Float3DVecArr& inUlsArrA, ets_Float3DVecArr& outUlsArrA,
                           ebs_FloatArr& actArrA) const {
  outUlsArrA.size(0);
  actArrA.size(0);
  const int32 countL = inUlsArrA.size();
  // The one case with an empty result; with any input window at least the near miss is returned.
  if (countL == 0) return 0;
  Best bestL;
  // Set before setImage(), so that the scan begins at the scale of the first window. The value
  // stays in the scanner afterwards.
  scannerA.minScaleE = inUlsArrA[0].zE;
  scannerA.setImage(imageA, *paramsE[0]);
  for (int32 first = 0; first < countL;) {
    const float scaleL = inUlsArrA[first].zE;
    // The scales are walked upwards only, so a window below the current scale could no longer be
    // reached.
    if (scaleL < scannerA.scale()) {
      vbf_throw(verifySignatureE != nullptr ? verifySignatureE : vbfVerifySignature,
                "Scales in inUlsArrA are not sorted in ascending order");
    }
    // Windows of one scale are handled together. The comparison is exact, so scales that differ by
    // rounding form separate groups.
    int32 endL = first + 1;
    while (endL < countL && inUlsArrA[endL].zE == scaleL) ++endL;
    // A scale that cannot be reached skips its whole group; those windows do not even supply a
    // near miss.
    if (!scannerA.goToScale(scaleL)) {
      first = endL;
      continue;
    }
    scannerA.resetRegion();
    idxE.size(0);
    actE.size(0);
    const int32 widthL = scannerA.bitWidth();
    // Each window goes from input pixels to a position in the bit image, which includes the
    // border. With x = 30, y = 15, scale 1.5, borders of 2 and a bit width of 100, the position is
    // (2 + 20, 2 + 10) = (22, 12) and the index 12 * 100 + 22 = 1222.
    for (int32 i = first; i < endL; ++i) {
      // The position index of a window left or right of the bit image would
      // name a position on another row, so such a window (and one above or
      // below it) gets no index, hence no activity (-1), like a window
      // outside the scan range.
      const int32 xL = scannerA.borderWidthE + eim_roundToInt(inUlsArrA[i].xE / scaleL);
      const int32 yL = scannerA.borderHeightE + eim_roundToInt(inUlsArrA[i].yE / scaleL);
      const bool insideL = xL >= 0 && xL < widthL && yL >= 0 && yL < scannerA.bitHeight();
      idxE.append(insideL ? yL * widthL + xL : -1);
      actE.append(0.0f);
    }
    // Starts at stage 0, so the placeholder activities are replaced there. Passing false leaves
    // out the final check and the raw fallback. Survivors alone are appended, so output entries do
    // not line up with input windows.
    laterStages(scannerA, 0, false, vbfScanLowest, ets_Float3DVec(0.0f, 0.0f, 0.0f), bestL, outUlsArrA, actArrA);
    first = endL;
  }
  if (outUlsArrA.size() == 0) vbfScanAppend(outUlsArrA, actArrA, bestL.ulsE, bestL.scoreE);
  return outUlsArrA.size();
}

// ---------------------------------------------------------------------------
// The detector.

const ebs_ClassId& vbf_ScanDetector::staticClassId() { return vbf_classIdArr[0x06]; }

ebs_Object& vbf_ScanDetector::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vbf_ScanDetector>(
      objectA, "ebs_Object& vbf_ScanDetector::operator=( const ebs_Object& objectA ) : "));
}

// Goes through the ebs_Object overload, so that the class of the source is checked before its
// fields are copied. The comma operator then returns this object.
vbf_Detector& vbf_ScanDetector::operator=(const vbf_Detector& detectorA) {
  return operator=(static_cast<const ebs_Object&>(detectorA)), *this;
}

vbf_ScanDetector& vbf_ScanDetector::operator=(const vbf_ScanDetector& detectorA) {
  if (&detectorA == this) return *this;
  patchWidthE = detectorA.patchWidthE;
  patchHeightE = detectorA.patchHeightE;
  minDefScaleE = detectorA.minDefScaleE;
  maxDefScaleE = detectorA.maxDefScaleE;
  scaleStepE = detectorA.scaleStepE;
  overlapThrE = detectorA.overlapThrE;
  borderWidthE = detectorA.borderWidthE;
  borderHeightE = detectorA.borderHeightE;
  bitParamE = detectorA.bitParamE;
  featureE = detectorA.featureE;
  refGraphE = detectorA.refGraphE;
  refId1E = detectorA.refId1E;
  refId2E = detectorA.refId2E;
  preScanStrideE = detectorA.preScanStrideE;
  preScanLevelE = detectorA.preScanLevelE;
  preFilterE = detectorA.preFilterE;
  minScaleE = detectorA.minScaleE;
  maxScaleE = detectorA.maxScaleE;
  // The core holds plain pointers to the objects of the former feature and bit parameters. They
  // are dropped together with the flag, so that the next init() collects those of the new ones.
  initE = false;
  coreE.featuresE.clear();
  coreE.paramsE.clear();
  return *this;
}

void vbf_ScanDetector::freeWorkMemory() {
  // Makes the next process() call run init() again and hand the settings over anew.
  initE = false;
  scannerE.freeWorkMemory();
}

// A stored size of -1 means that the first feature decides. Without a usable feature the result is
// 0, which vbf_checkScanSetup() refuses.
int32 vbf_scanPatchWidth(int32 storedA, const ebs_Object* featureA) {
  if (storedA != -1) return storedA;
  const vbf_Feature* featureL = vbfScanFirstFeature(featureA);
  return featureL != nullptr ? featureL->patchWidth() : 0;
}

int32 vbf_scanPatchHeight(int32 storedA, const ebs_Object* featureA) {
  if (storedA != -1) return storedA;
  const vbf_Feature* featureL = vbfScanFirstFeature(featureA);
  return featureL != nullptr ? featureL->patchHeight() : 0;
}

int32 vbf_ScanDetector::patchWidth() const { return vbf_scanPatchWidth(patchWidthE, featureE.ptrE.get()); }

int32 vbf_ScanDetector::patchHeight() const { return vbf_scanPatchHeight(patchHeightE, featureE.ptrE.get()); }

const egp_SpatialGraph& vbf_ScanDetector::refGraph() const {
  // Static, so that the returned reference stays valid when no graph of the right class is
  // attached.
  static const egp_SpatialGraph emptyL;
  const ebs_Object* objectL = refGraphE.ptrE.get();
  if (objectL != nullptr && objectL->classId().isDerivedFrom(egp_SpatialGraph::staticClassId())) {
    return static_cast<const egp_SpatialGraph&>(*objectL);
  }
  return emptyL;
}

// Sets the working scale range from the distances that the two reference nodes may have in the
// image. It overrides the default scales until a form is read or another detector is assigned.
void vbf_ScanDetector::setRange(float minDistA, float maxDistA) {
  const float dL = vde_nodeDistance(refGraph(), refId1E, refId2E);
  // A missing node gives -1; two nodes at one place (distance 0) would
  // divide by zero and are refused with the same text.
  if (!(dL > 0.0f)) {
    vbf_throw("void vbf_ScanDetector::setRange( float minDistA, float maxDistA )",
              "Could not determine reference distance in reference graph");
  }
  // With a reference distance of 12, distances of 18 to 60 give scales 1.5 to 5. The lower end is
  // held at 1 or more: a minimum distance of 6 would give 0.5 and is raised to 1.
  minScaleE = std::max(1.0f, std::min(minDistA, maxDistA) / dL);
  maxScaleE = maxDistA / dL;
  // The scanner still has the former range; clearing the flag makes init() pass on the new one.
  initE = false;
}

// The caller's signature is passed in so that the error text names the method that was called. A
// NaN scale step fails the first comparison and is refused there.
void vbf_checkScanSetup(const char* signatureA, float scaleStepA, int32 widthA, int32 heightA) {
  // The scale step is otherwise taken as it is: one of 1 or less never
  // raises the scale (the scan would not end), and one closer to 1 than
  // vbf_minScaleStep takes tens of thousands of bit images per call.
  if (!(scaleStepA > 1.0f)) vbf_throw(signatureA, "scale step must exceed 1");
  if (scaleStepA < vbf_minScaleStep) {
    vbf_throw(signatureA, "scale step (%f) too close to 1", static_cast<double>(scaleStepA));
  }
  // "not specified" is given for a patch size of -1 whose feature gives
  // none; a stored size of 0 or below -1 is refused with it too, since the
  // features would read past the row words of a patch that small.
  if (widthA <= 0) vbf_throw(signatureA, "patch width not specified");
  if (heightA <= 0) vbf_throw(signatureA, "patch height not specified");
}

// Checks features and bit parameters pairwise and fills the core with plain pointers to them, so
// the attached objects must outlive their use in the core. A null feature gives an empty chain
// without an error here; both process() methods refuse that.
void vbf_scanChain(const char* signatureA, const ebs_Object* featureA, const ebs_Object* paramA, int32 widthA,
                   int32 heightA, vbf_ScanCore& coreA) {
  std::vector<const vbf_Feature*> featuresL;
  std::vector<const vbf_BitParam*> paramsL;
  auto addL = [&](const ebs_Object* oneFeatureA, const ebs_Object* oneParamA) {
    // The feature and the bit parameters are otherwise used as such
    // unchecked: another object (or none) would be called as one.
    const vbf_Feature* asFeatureL = dynamic_cast<const vbf_Feature*>(oneFeatureA);
    if (asFeatureL == nullptr) {
      vbf_throw(signatureA, "cannot use feature object (%s)",
                oneFeatureA != nullptr ? oneFeatureA->classId().nameE : "NULL");
    }
    const vbf_BitParam* asParamL = dynamic_cast<const vbf_BitParam*>(oneParamA);
    if (asParamL == nullptr) vbf_throw(signatureA, "Incorrect bit parameter attached");
    // A feature larger than the patch would read beyond the row words.
    if (asFeatureL->patchWidth() > widthA) vbf_throw(signatureA, "patch width inconsistent");
    if (asFeatureL->patchHeight() > heightA) vbf_throw(signatureA, "patch height inconsistent");
    featuresL.push_back(asFeatureL);
    paramsL.push_back(asParamL);
  };
  if (featureA != nullptr) {
    // A collection of features needs a collection of parameters, matched by position; a single
    // feature needs a single parameter object.
    if (const ebs_ObjectCollection* collL = vbfScanCollection(featureA)) {
      const ebs_ObjectCollection* paramCollL = vbfScanCollection(paramA);
      // One bit parameter per feature; a shorter list would be read past
      // its end (a longer one keeps its tail unused).
      if (paramCollL == nullptr || paramCollL->size() < collL->size()) {
        vbf_throw(signatureA, "Incorrect bit parameter attached");
      }
      for (int32 i = 0; i < collL->size(); ++i) addL((*collL)[i], (*paramCollL)[i]);
    } else {
      addL(featureA, paramA);
    }
  }
  // Assigned only after each pair has passed, so that an exception leaves the core as it was.
  coreA.featuresE = std::move(featuresL);
  coreA.paramsE = std::move(paramsL);
}

void vbf_ScanDetector::init() const {
  static const char* const signatureL = "void vbf_ScanDetector::init() const";
  // Later calls return at once, so a setting changed directly after the first run takes no effect
  // until the flag is cleared, as setRange(), freeWorkMemory() and assignment do.
  if (initE) return;
  const int32 wL = patchWidth();
  const int32 hL = patchHeight();
  vbf_checkScanSetup(signatureL, scaleStepE, wL, hL);
  // Built apart from coreE, so that a refused setup changes neither the scanner nor the core and
  // leaves the flag unset.
  vbf_ScanCore coreL;
  vbf_scanChain(signatureL, featureE.ptrE.get(), bitParamE.ptrE.get(), wL, hL, coreL);
  // -1 marks a working scale that is not set. The default is written into the field itself, so
  // changing the default later has no effect while the working value stays.
  if (minScaleE == -1.0f) minScaleE = minDefScaleE;
  if (maxScaleE == -1.0f) maxScaleE = maxDefScaleE;
  scannerE.borderWidthE = borderWidthE;
  scannerE.borderHeightE = borderHeightE;
  scannerE.minScaleE = minScaleE;
  scannerE.maxScaleE = maxScaleE;
  scannerE.scaleStepE = scaleStepE;
  scannerE.preFilterE = preFilterE;
  scannerE.patchWidthE = wL;
  scannerE.patchHeightE = hL;
  coreE.featuresE = std::move(coreL.featuresE);
  coreE.paramsE = std::move(coreL.paramsE);
  coreE.overlapThrE = overlapThrE;
  coreE.preScanStrideE = preScanStrideE;
  coreE.preScanLevelE = preScanLevelE;
  // Last, so that an exception further up makes the next call try again.
  initE = true;
}

int32 vbf_ScanDetector::process(const eim_ByteImage& imageA, ets_Float3DVecArr& ulsArrA,
                                ebs_FloatArr& actArrA) const {
  init();
  // Without a feature the scan would call a null one.
  if (coreE.featuresE.empty()) {
    vbf_throw("int32 vbf_ScanDetector::process( const eim_ByteImage& imageA, ets_Float3DVecArr& ulsArrA, "
              "ebs_FloatArr& actArrA ) const",
              "no bit feature attached");
  }
  // Every full scan starts at the working minimum, whatever a verification
  // set before.
  scannerE.minScaleE = minScaleE;
  return coreE.fullScan(scannerE, imageA, ulsArrA, actArrA);
}

int32 vbf_ScanDetector::process(const eim_ByteImage& imageA, const ets_Float3DVecArr& inUlsArrA,
                                ets_Float3DVecArr& outUlsArrA, ebs_FloatArr& actArrA) const {
  init();
  // Without a feature the scan would call a null one.
  if (coreE.featuresE.empty()) vbf_throw(vbfVerifySignature, "no bit feature attached");
  return coreE.verify(scannerE, imageA, inUlsArrA, outUlsArrA, actArrA);
}

// Stores the settings in the current version. The working scale range is left out, so a range from
// setRange() does not survive storing and reading. Field order has to match readForm().
esm_OutStream& vbf_ScanDetector::write(esm_OutStream& outA) const {
  erf_writeHeader(outA, *this, vbfScanDetectorVersion, true);
  erf_writeField(outA, "patch width =   ", patchWidthE);
  erf_writeField(outA, "patch height =  ", patchHeightE);
  erf_writeField(outA, "min def scale = ", minDefScaleE);
  erf_writeField(outA, "max def scale = ", maxDefScaleE);
  erf_writeField(outA, "scale step =    ", scaleStepE);
  erf_writeField(outA, "overlap thr =   ", overlapThrE);
  erf_writeField(outA, "border width =  ", borderWidthE);
  erf_writeField(outA, "border height = ", borderHeightE);
  erf_writeField(outA, "bit param =     ", bitParamE);
  erf_writeField(outA, "feature =       ", featureE);
  erf_writeField(outA, "ref graph = ", refGraphE);
  erf_writeField(outA, "ref id 1 =  ", refId1E);
  erf_writeField(outA, "ref id 2 =  ", refId2E);
  erf_writeField(outA, "pre scan stride = ", preScanStrideE);
  erf_writeField(outA, "pre scan level =  ", preScanLevelE);
  erf_writeField(outA, "pre filter = ", preFilterE);
  return outA;
}

void vbf_ScanDetector::readForm(esm_InStream& inA) {
  // The version decides which fields follow: borders from 101, reference ids from 102, the
  // pre-scan from 103, the pre-filter from 104. Fields that an older form lacks keep the value the
  // object already had.
  const int32 versionL = erf_readHeader(inA, *this, vbfScanDetectorVersion, true);
  erf_readField(inA, "patch width =", patchWidthE);
  erf_readField(inA, "patch height =", patchHeightE);
  erf_readField(inA, "min def scale =", minDefScaleE);
  erf_readField(inA, "max def scale =", maxDefScaleE);
  erf_readField(inA, "scale step =", scaleStepE);
  erf_readField(inA, "overlap thr =", overlapThrE);
  if (versionL >= 101) {
    erf_readField(inA, "border width =", borderWidthE);
    erf_readField(inA, "border height =", borderHeightE);
  }
  erf_readField(inA, "bit param =", bitParamE);
  erf_readField(inA, "feature =", featureE);
  erf_readField(inA, "ref graph =", refGraphE);
  if (versionL >= 102) {
    erf_readField(inA, "ref id 1 =", refId1E);
    erf_readField(inA, "ref id 2 =", refId2E);
  }
  if (versionL >= 103) {
    erf_readField(inA, "pre scan stride =", preScanStrideE);
    erf_readField(inA, "pre scan level =", preScanLevelE);
  }
  if (versionL >= 104) erf_readField(inA, "pre filter =", preFilterE);
}

esm_InStream& vbf_ScanDetector::read(esm_InStream& inA) {
  // Read apart, so that a failure keeps this detector.
  vbf_ScanDetector readL(*this);
  readL.readForm(inA);
  // Also clears the init flag, so that the next call checks the settings just read.
  operator=(readL);
  // The copy carried over the former working range; -1 makes init() take the default scales of the
  // form just read.
  minScaleE = -1.0f;
  maxScaleE = -1.0f;
  return inA;
}
