/*
 * Scores the windows of one scale level with a set of main features, each with its own pose, graph
 * and weight, optionally after a coarse pre scan that picks the blocks worth a full look. The
 * stored references are the source; init checks them and fills the working feature arrays, and
 * methods that replace features clear the flag and run it again. scan goes row by row through
 * scanRow where the scanner can, otherwise window by window through scanWindow. Both append a
 * record for each activity of 0 or more and keep the strongest one seen, so a caller has something
 * to report when nothing answers.
 */
#include "tarsel_legacy/modules/scanfeature/vpf_pyramidsatfeature.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialnode.h"
#include "tarsel_legacy/modules/scanfeature/vpf_compactrectfeature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_form.h"
#include "tarsel_legacy/modules/scanfeature/vpf_pyramidsatdetector.h"
#include "tarsel_legacy/modules/scanfeature/vpf_rectfeature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_satdetector.h"

namespace {

// Forms older than this lack the weight array; init then gives every main feature the weight 1.
constexpr int32 vpfPyramidFeatureVersion = 102;

// A window feature in place of a scan detector (summed-area or pyramid):
// the detector's feature.
ebs_ObjectPtr vpfPyramidPlainFeature(const ebs_ObjectPtr& objectA) {
  // Both detector classes derive from vpf_ScanParams, so one pointer serves whichever cast
  // succeeds.
  const vpf_ScanParams* detectorL = dynamic_cast<const vpf_SatDetector*>(objectA.get());
  if (detectorL == nullptr) detectorL = dynamic_cast<const vpf_PyramidSatDetector*>(objectA.get());
  if (detectorL != nullptr) {
    // A detector without a feature yields a null pointer; vpf_PyramidSatFeature_readFeature
    // refuses that for a single object and keeps it as an empty element in a collection.
    if (detectorL->featureE.empty()) return ebs_ObjectPtr();
    return detectorL->featureE.ptrE->clone();
  }
  return objectA;
}

// Positive counts turn right and negative ones left, so at most one of the loops runs: −2 skips
// the first and turns left twice. Null and objects of other classes are left alone.
void vpfPyramidTurn(ebs_Object* objectA, int32 quartersA) {
  auto* featureL = dynamic_cast<vpf_Feature*>(objectA);
  if (featureL == nullptr) return;
  for (int32 q = 0; q < quartersA; ++q) featureL->rotateRight90();
  for (int32 q = 0; q < -quartersA; ++q) featureL->rotateLeft90();
}

// A rectangle feature as its compact form; other objects stay.
void vpfPyramidCompact(ebs_ObjectRef& refA) {
  if (const auto* rectL = dynamic_cast<const vpf_RectFeature*>(refA.ptrE.get())) {
    // The compact form is built completely before it takes the place of the feature it is read
    // from.
    refA.assign(vpf_CompactRectFeature(*rectL));
  }
}

}  // namespace

// Reflects the x positions on a patch widthA wide (2 becomes 6 when the width is 8) and swaps the
// ids that change sides, so an id keeps naming the same side after mirroring. Other ids and the y
// positions stay.
void vpf_mirrorGraphX(egp_SpatialGraph& graphA, int32 widthA) {
  for (int32 i = 0; i < graphA.size(); ++i) {
    egp_SpatialNode& nodeL = graphA.spatialNode(i);
    nodeL.positionE.xE = static_cast<float>(widthA) - nodeL.positionE.xE;
    switch (nodeL.idE) {
      case 0: nodeL.idE = 1; break;
      case 1: nodeL.idE = 0; break;
      case 240: nodeL.idE = 241; break;
      case 241: nodeL.idE = 240; break;
      default: break;
    }
  }
}

// Reads into a local reference and touches refA only after the class check, so a refused object
// leaves refA as it was.
void vpf_PyramidSatFeature_readFeature(esm_InStream& inA, ebs_ObjectRef& refA) {
  const char* signatureL =
      "void vpf_PyramidSatFeature_readFeature( esm_InStream& inA, ebs_ObjectRef& refA )";
  ebs_ObjectRef readL;
  readL.read(inA);
  // An empty reference is accepted here: init refuses it for the main feature, while a pre feature
  // may be absent.
  if (readL.empty()) {
    refA.clear();
    return;
  }
  if (const auto* collL = dynamic_cast<const ebs_ObjectCollection*>(readL.ptrE.get())) {
    ebs_ObjectArr arrL;
    for (int32 i = 0; i < collL->size(); ++i) {
      ebs_ObjectPtr elementL = vpfPyramidPlainFeature(collL->ptr(i));
      // An element of another class is otherwise copied as it comes and
      // scanned as a feature: it would be cast to one.
      if (elementL && dynamic_cast<const vpf_Feature*>(elementL.get()) == nullptr) {
        vpf_throw(signatureL, "reading feature object (%s)", elementL->classId().nameE);
      }
      // An empty element keeps its place, so the indices still match the poses and graphs; init
      // refuses it later as a main feature.
      arrL.append().ptrE = elementL;
    }
    refA.assign(arrL);
    return;
  }
  ebs_ObjectPtr plainL = vpfPyramidPlainFeature(readL.ptrE);
  if (dynamic_cast<const vpf_Feature*>(plainL.get()) == nullptr) {
    // Names the object as it was read, so a detector without a feature is reported under its own
    // class.
    vpf_throw(signatureL, "reading feature object (%s)", readL.ptrE->classId().nameE);
  }
  refA.ptrE = plainL;
}

const ebs_ClassId& vpf_PyramidSatFeature::staticClassId() { return vpf_classIdArr[0x13]; }

ebs_Object& vpf_PyramidSatFeature::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vpf_PyramidSatFeature>(
      objectA, "ebs_Object& vpf_PyramidSatFeature::operator=( const ebs_Object& objectA ) : "));
}

vpf_PyramidSatFeature& vpf_PyramidSatFeature::operator=(const vpf_PyramidSatFeature& featureA) {
  if (&featureA == this) return *this;
  preScanStrideE = featureA.preScanStrideE;
  preScanActivityE = featureA.preScanActivityE;
  preFeatureRefE = featureA.preFeatureRefE;
  mainFeatureRefE = featureA.mainFeatureRefE;
  mainPoseListE = featureA.mainPoseListE;
  mainGraphListE = featureA.mainGraphListE;
  mainWeightArrE = featureA.mainWeightArrE;
  preFeatureArrE = featureA.preFeatureArrE;
  mainFeatureArrE = featureA.mainFeatureArrE;
  rollDegE = featureA.rollDegE;
  graphIdArrE = featureA.graphIdArrE;
  // The copied feature arrays do not count as built: the next init empties them and fills them
  // again from the references. Roll and graph numbers are not touched by init and survive the
  // copy.
  initializedE = false;
  return *this;
}

// The field order must match read. Roll, graph numbers and the working arrays are not stored; the
// weights are written as init left them.
esm_OutStream& vpf_PyramidSatFeature::write(esm_OutStream& outA) const {
  erf_writeHeader(outA, *this, vpfPyramidFeatureVersion, false);
  erf_writeField(outA, "pre scan stride =   ", preScanStrideE);
  erf_writeField(outA, "pre scan activity = ", preScanActivityE);
  erf_writeField(outA, "pre feature ref =   ", preFeatureRefE);
  erf_writeField(outA, "main feature ref =  ", mainFeatureRefE);
  erf_writeField(outA, "main pose list =    ", mainPoseListE);
  erf_writeField(outA, "main graph list =   ", mainGraphListE);
  erf_writeField(outA, "main weight arr =   ", mainWeightArrE);
  return outA;
}

// Everything is read into readL and checked there, so a form that is refused leaves this object
// unchanged.
esm_InStream& vpf_PyramidSatFeature::read(esm_InStream& inA) {
  const char* signatureL = "esm_InStream& vpf_PyramidSatFeature::read( esm_InStream& inA )";
  vpf_PyramidSatFeature readL;
  const int32 versionL = erf_readHeader(inA, readL, vpfPyramidFeatureVersion, false);
  erf_readField(inA, "pre scan stride =", readL.preScanStrideE);
  erf_readField(inA, "pre scan activity =", readL.preScanActivityE);
  // Only the text form holds the key. It is checked by hand because the value goes through the
  // reader that puts a detector's feature in place of the detector.
  if (inA.ascii()) inA.check("pre feature ref =");
  vpf_PyramidSatFeature_readFeature(inA, readL.preFeatureRefE);
  if (inA.ascii()) inA.check("main feature ref =");
  vpf_PyramidSatFeature_readFeature(inA, readL.mainFeatureRefE);
  erf_readField(inA, "main pose list =", readL.mainPoseListE);
  erf_readField(inA, "main graph list =", readL.mainGraphListE);
  if (versionL >= 102) erf_readField(inA, "main weight arr =", readL.mainWeightArrE);
  // The graphs are otherwise taken as they come and mirrored and handed on
  // as spatial graphs: another object would be cast to one.
  for (int32 i = 0; i < readL.mainGraphListE.size(); ++i) {
    if (dynamic_cast<const egp_SpatialGraph*>(readL.mainGraphListE[i]) == nullptr) {
      vpf_throw(signatureL, "main graph list holds no graph at %i", static_cast<int>(i));
    }
  }
  if (readL.preScanStrideE > 1 && readL.preFeatureRefE.empty()) {
    vpf_throw(signatureL, "preScanStrideE > 1 but no pre feature attached");
  }
  // A stride beyond any patch side scans nothing, and one near the int32
  // limit would overflow the grid's coordinates.
  if (readL.preScanStrideE > vpf_maxPatchSide) vpf_throw(signatureL, "pre scan stride out of range");
  // Checks features, poses and graphs against each other before anything is taken over. The
  // assignment below clears the flag, so init has to run once more on this object.
  readL.init();
  operator=(readL);
  init();
  return inA;
}

void vpf_PyramidSatFeature::init() const {
  // Code that changes the references directly must clear the flag, or the old arrays stay in use.
  if (initializedE) return;
  const char* signatureL = "void vpf_PyramidSatFeature::init() const";
  // Emptied first, so a call after a failed attempt does not append to leftovers.
  preFeatureArrE.size(0);
  mainFeatureArrE.size(0);
  if (!preFeatureRefE.empty()) {
    if (dynamic_cast<const ebs_ObjectCollection*>(preFeatureRefE.ptrE.get()) != nullptr) {
      vpf_throw(signatureL, " there can only be one pre feature in \n");
    }
    // A pre feature of another class would otherwise be cast to a feature.
    if (dynamic_cast<const vpf_Feature*>(preFeatureRefE.ptrE.get()) == nullptr) {
      vpf_throw(signatureL, "reading feature object (%s)", preFeatureRefE.ptrE->classId().nameE);
    }
    preFeatureArrE.append().ptrE = preFeatureRefE.ptrE;
  }
  if (mainFeatureRefE.empty()) vpf_throw(signatureL, " no main feature attached\n");
  const auto* collL = dynamic_cast<const ebs_ObjectCollection*>(mainFeatureRefE.ptrE.get());
  const int32 kL = collL != nullptr ? collL->size() : 1;
  // Poses and graphs are matched to the features by index, and the scans read a pose without a
  // range check, so the counts must agree here.
  if (mainPoseListE.sizeE != kL || mainGraphListE.size() != kL) {
    vpf_throw(signatureL, " mismatch in main feature size with pose and/or graph \n");
  }
  // A main element of another class (or none) is no main feature: it would
  // otherwise be cast to one.
  if (collL != nullptr) {
    for (int32 i = 0; i < kL; ++i) {
      if (dynamic_cast<const vpf_Feature*>((*collL)[i]) == nullptr) {
        vpf_throw(signatureL, " no main feature attached\n");
      }
      mainFeatureArrE.append().ptrE = collL->ptr(i);
    }
  } else {
    if (dynamic_cast<const vpf_Feature*>(mainFeatureRefE.ptrE.get()) == nullptr) {
      vpf_throw(signatureL, " no main feature attached\n");
    }
    mainFeatureArrE.append().ptrE = mainFeatureRefE.ptrE;
  }
  // A wrong number of weights discards them all: two weights for three features become three times
  // 1.
  if (mainWeightArrE.sizeE != kL) {
    mainWeightArrE.size(kL);
    for (int32 i = 0; i < kL; ++i) mainWeightArrE.dataE[i] = 1.0f;
  }
  // Set only at the end, so after a throw the next call checks again.
  initializedE = true;
}

// The first main feature stands for all of them. The empty reference is tested before init to give
// its own message.
int32 vpf_PyramidSatFeature::patchWidth() const {
  if (mainFeatureRefE.empty()) vpf_throw("int32 vpf_PyramidSatFeature::patchWidth() const", "main feature missing");
  init();
  return static_cast<const vpf_Feature&>(*mainFeatureArrE[0]).patchWidth();
}

int32 vpf_PyramidSatFeature::patchHeight() const {
  if (mainFeatureRefE.empty()) vpf_throw("int32 vpf_PyramidSatFeature::patchHeight() const", "main feature missing");
  init();
  return static_cast<const vpf_Feature&>(*mainFeatureArrE[0]).patchHeight();
}

// A collection counts as covering a roll range even with one element, a single feature does not;
// with no main feature the cast gives null and the answer is false.
bool vpf_PyramidSatFeature::handlesRoll() const {
  return dynamic_cast<const ebs_ObjectCollection*>(mainFeatureRefE.ptrE.get()) != nullptr;
}

// One activity could not tell which main feature, and so which pose, answered; scanWindow and
// scanRow ask the features one by one instead.
float vpf_PyramidSatFeature::activity(const uint8*, int32, float, float) const {
  vpf_throw("float vpf_PyramidSatFeature::activity( const uint8* patchA, int32 imageWidthA, float "
            "avgA, float invDevA ) const",
            "function is not implemented");
}

// Turns add to those made before, while the roll replaces the last one. The roll only labels the
// records and need not match the turns; poses and graphs are not turned.
void vpf_PyramidSatFeature::rotate(int32 quartersA, float rollDegA) {
  init();
  for (int32 i = 0; i < preFeatureArrE.size(); ++i) vpfPyramidTurn(preFeatureArrE[i], quartersA);
  for (int32 i = 0; i < mainFeatureArrE.size(); ++i) vpfPyramidTurn(mainFeatureArrE[i], quartersA);
  rollDegE = rollDegA;
}

void vpf_PyramidSatFeature::compactFeatures() {
  vpfPyramidCompact(preFeatureRefE);
  // An array lets its element references be replaced in place; other collections go through set,
  // and a single feature is replaced in the reference itself.
  if (auto* arrL = dynamic_cast<ebs_ObjectArr*>(mainFeatureRefE.ptrE.get())) {
    for (int32 i = 0; i < arrL->size(); ++i) vpfPyramidCompact(arrL->arrE.dataE[i]);
  } else if (auto* listL = dynamic_cast<ebs_ObjectCollection*>(mainFeatureRefE.ptrE.get())) {
    for (int32 i = 0; i < listL->size(); ++i) {
      if (const auto* rectL = dynamic_cast<const vpf_RectFeature*>((*listL)[i])) {
        const vpf_CompactRectFeature compactL(*rectL);
        listL->set(i, compactL);
      }
    }
  } else {
    vpfPyramidCompact(mainFeatureRefE);
  }
  // The working arrays still point at the rectangle features until init fills them again.
  initializedE = false;
  init();
}

void vpf_PyramidSatFeature::mirrorX() {
  init();
  const char* signatureL = "float vpf_PyramidSatFeature::mirrorX() ";
  // Taken before any feature is turned, since a quarter turn can swap the sides of a patch.
  const int32 widthL = patchWidth();
  // Mirroring changes a roll r into −r, and turning by 2r brings it back, which is 2r / 90 = r /
  // 45 quarter turns: a roll of 90 takes two, −45 takes one to the left. The cast cuts toward
  // zero, so 30 gives none. The stored roll therefore stays as it is.
  const auto quartersOfL = [](float rollA) { return static_cast<int32>(rollA / 45.0f); };
  if (preFeatureArrE.size() > 0) {
    auto* preL = dynamic_cast<vpf_Feature*>(preFeatureArrE[0]);
    if (preL == nullptr) throw ert_Error(" %s, non rectangle feature detected ", signatureL);
    preL->mirrorX();
    // There is one pre feature for all poses, so the roll of the first pose decides its turns.
    vpfPyramidTurn(preL, mainPoseListE.sizeE > 0 ? quartersOfL(mainPoseListE.dataE[0].zE) : 0);
  }
  for (int32 i = 0; i < mainFeatureArrE.size(); ++i) {
    auto* mainL = dynamic_cast<vpf_Feature*>(mainFeatureArrE[i]);
    if (mainL == nullptr) throw ert_Error(" %s, non rectangle feature detected ", signatureL);
    mainL->mirrorX();
    // Only the pan changes sign; a face at pan 20 is found by the twin at −20.
    mainPoseListE.dataE[i].yE = -mainPoseListE.dataE[i].yE;
    vpfPyramidTurn(mainL, quartersOfL(mainPoseListE.dataE[i].zE));
  }
  for (int32 i = 0; i < mainGraphListE.size(); ++i) {
    // The cast is unchecked, so every element of the graph list must be a spatial graph; read
    // makes sure of that for stored forms.
    vpf_mirrorGraphX(static_cast<egp_SpatialGraph&>(*mainGraphListE[i]), widthL);
  }
  initializedE = false;
  init();
}

// A graph's number is the length of the shared list before it is appended, so numbering continues
// across calls: with 2 graphs in the list, three more get 2, 3 and 4.
void vpf_PyramidSatFeature::setGraphId(ebs_ObjectList& graphListA) {
  init();
  graphIdArrE.size(mainGraphListE.size());
  for (int32 i = 0; i < mainGraphListE.size(); ++i) {
    graphIdArrE.dataE[i] = graphListA.size();
    graphListA.append(*mainGraphListE[i]);
  }
}

void vpf_PyramidSatFeature::scanWindow(vpf_SatScanner& scannerA, float contrastLimitA, float rollA,
                                       vde_DetInfoArr& infoArrA, vde_DetInfo& bestA) const {
  for (int32 i = 0; i < mainFeatureArrE.size(); ++i) {
    const float aL = scannerA.activity(static_cast<const vpf_Feature&>(*mainFeatureArrE[i]),
                                       contrastLimitA);
    // An activity of 0 already counts as a hit. The best record is tracked apart from that, so a
    // negative activity can still become the best.
    const bool recordL = aL >= 0;
    const bool bestL = aL > bestA.actE;
    if (!recordL && !bestL) continue;
    const ets_Float3DVec& poseL = mainPoseListE.dataE[i];
    // Without an earlier setGraphId every record gets graph number 0.
    const int32 gdxL = i < graphIdArrE.sizeE ? graphIdArrE.dataE[i] : 0;
    const vde_DetInfo infoL(scannerA.position(), aL * mainWeightArrE.dataE[i], poseL.xE, poseL.yE,
                            rollA, gdxL, 1);
    if (recordL) infoArrA.append(infoL);
    if (bestL) bestA = infoL;
  }
}

// Does for countA neighbouring windows of row yA what scanWindow does for one, reading the table
// directly without moving the scanner. Entry k of invDevA and the table address tableA + k belong
// to the window at x1A + k.
void vpf_PyramidSatFeature::scanRow(const vpf_SatScanner& scannerA, int32 yA, int32 x1A, int32 countA,
                                    const float* invDevA, const uint32* tableA, int32 tableWidthA, float rollA,
                                    vde_DetInfoArr& infoArrA, vde_DetInfo& bestA) const {
  const int32 featuresL = mainFeatureArrE.size();
  // Four windows at a time: those where every main feature answers −1
  // (vpf_quietWindows) change nothing unless the best record is below −1.
  constexpr int32 kMostL = 32;
  const vpf_RectFeature* rectL[kMostL];
  for (int32 i = 0; i < featuresL && i < kMostL; ++i) rectL[i] = vpf_asRectFeature(mainFeatureArrE[i]);
  uint32 quietL[kMostL];
  for (int32 k0 = 0; k0 < countA; k0 += 4) {
    // The last group may be short: 10 windows give groups of 4, 4 and 2, the last with the mask
    // binary 11.
    const int32 lanesL = std::min(4, countA - k0);
    // With more than 32 main features the mask starts at 0, so no window is skipped, because
    // features past the fixed arrays have no quiet bits.
    uint32 allQuietL = featuresL <= kMostL ? (1u << lanesL) - 1 : 0;
    for (int32 i = 0; i < featuresL && i < kMostL; ++i) {
      quietL[i] = vpf_quietWindows(rectL[i], tableA + k0, tableWidthA, invDevA + k0, lanesL);
      // A bit survives only if every feature is quiet on that window.
      allQuietL &= quietL[i];
    }
    // An answer of −1 is no record and matters only while the best is still weaker, as on the
    // first window of a scan that starts from the lowest activity.
    if (allQuietL == (1u << lanesL) - 1 && !(-1.0f > bestA.actE)) continue;
    for (int32 l = 0; l < lanesL; ++l) {
      // Tested again for each window, since an earlier window of the same group may have raised
      // the best record.
      if ((allQuietL >> l & 1u) != 0 && !(-1.0f > bestA.actE)) continue;
      const int32 k = k0 + l;
      for (int32 i = 0; i < featuresL; ++i) {
        // Features past the fixed arrays are judged by the contrast alone: an inverse deviation of
        // −1 marks a window that is not evaluated and answers −1.
        const bool quietWindowL = i < kMostL ? (quietL[i] >> l & 1u) != 0 : invDevA[k] == -1.0f;
        const float aL = quietWindowL ? -1.0f
                                      : static_cast<const vpf_Feature&>(*mainFeatureArrE[i])
                                            .activity(tableA + k, tableWidthA, invDevA[k]);
        const bool recordL = aL >= 0;
        const bool bestL = aL > bestA.actE;
        if (!recordL && !bestL) continue;
        const ets_Float3DVec& poseL = mainPoseListE.dataE[i];
        const int32 gdxL = i < graphIdArrE.sizeE ? graphIdArrE.dataE[i] : 0;
        // The position is computed from the row and column, because the scanner itself does not
        // move during a row scan.
        const vde_DetInfo infoL(scannerA.positionAt(x1A + k, yA), aL * mainWeightArrE.dataE[i], poseL.xE,
                                poseL.yE, rollA, gdxL, 1);
        if (recordL) infoArrA.append(infoL);
        if (bestL) bestA = infoL;
      }
    }
  }
}

// The number of main features that scan runs on every window, or 0 when a pre scan chooses the
// windows. The condition must stay in step with the one in scan.
int32 vpf_PyramidSatFeature::everyWindowFeatures() const {
  init();
  return preScanStrideE < 2 || preFeatureArrE.size() == 0 ? mainFeatureArrE.size() : 0;
}

void vpf_PyramidSatFeature::scan(vpf_SatScanner& scannerA, float contrastLimitA,
                                 vde_DetInfoArr& infoArrA, vde_DetInfo& bestA) const {
  init();
  float rollL = rollDegE;
  // Brings the roll reported in the records back to −180 to 180 in one step: 270 becomes −90. That
  // is enough for inputs from −540 to 540.
  if (rollL > 180.0f) rollL -= 360.0f;
  if (rollL < -180.0f) rollL += 360.0f;
  const int32 sL = preScanStrideE;
  if (sL < 2 || preFeatureArrE.size() == 0) {
    if (mainFeatureArrE.size() > 1) scannerA.prepareContrast(contrastLimitA);
    // A false result means the scanner did not go by rows, and the loop below visits the windows
    // one at a time instead.
    const bool scannedL = scannerA.forEachWindowRow(
        contrastLimitA, [&](int32 yA, int32 x1A, int32 countA, const float* invDevA, const uint32* tableA,
                            int32 tableWidthA) {
          scanRow(scannerA, yA, x1A, countA, invDevA, tableA, tableWidthA, rollL, infoArrA, bestA);
        });
    if (scannedL) return;
    scannerA.resetPosition();
    // The body runs before the first move, so the window at the reset position is scored too.
    do {
      scanWindow(scannerA, contrastLimitA, rollL, infoArrA, bestA);
    } while (scannerA.next(1));
    return;
  }
  const auto& preL = static_cast<const vpf_Feature&>(*preFeatureArrE[0]);
  const int32 halfL = sL / 2;
  const int32 wL = patchWidth(), hL = patchHeight();
  const int32 widthL = scannerA.scaledWidth(), heightL = scannerA.scaledHeight();
  // Starting at half the stride makes the first block begin at 0: with stride 3 the grid points 1,
  // 4, 7 stand for windows 0–2, 3–5 and 6–8. The upper bound keeps half a stride free for the
  // windows after the last grid point.
  for (int32 y = halfL; y <= heightL - halfL - hL; y += sL) {
    for (int32 x = halfL; x <= widthL - halfL - wL; x += sL) {
      if (!scannerA.goTo(x, y)) continue;
      // The pre feature must answer strictly more than the limit; an equal activity, or one that
      // is not a number, drops the whole block.
      if (!(scannerA.activity(preL, contrastLimitA) > preScanActivityE)) continue;
      // Every window of the block gets the main features, including the grid point itself.
      // Neighbouring blocks touch without overlapping, so no window is recorded twice by the same
      // feature.
      for (int32 cy = y - halfL; cy < y - halfL + sL; ++cy) {
        for (int32 cx = x - halfL; cx < x - halfL + sL; ++cx) {
          if (scannerA.goTo(cx, cy)) scanWindow(scannerA, contrastLimitA, rollL, infoArrA, bestA);
        }
      }
    }
  }
}
