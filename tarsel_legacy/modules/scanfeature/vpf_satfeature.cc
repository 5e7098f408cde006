/*
 * Evaluates a main feature, or a ring of features for the roll steps of a quarter turn, at the
 * window positions of a scanner's current scale. read() normalises and checks the stored
 * references, init() turns them into parallel lists with one entry per roll angle, and scan() runs
 * rollScan() for each entry, suppresses overlapping hits and refines their roll if an estimator is
 * attached. The lists are a cache guarded by initE: code that changes a feature reference or the
 * roll range must clear the flag, or the next scan uses the old features.
 */
#include "tarsel_legacy/modules/scanfeature/vpf_satfeature.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectarr.h"
#include "tarsel_legacy/modules/scanfeature/vpf_compactrectfeature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_form.h"
#include "tarsel_legacy/modules/scanfeature/vpf_rectfeature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_rollestimator.h"
#include "tarsel_legacy/modules/scanfeature/vpf_satdetector.h"
#include "tarsel_legacy/modules/scanfeature/vpf_satscanner.h"

namespace {
constexpr int32 vpfSatFeatureVersion = 101;

const ebs_ObjectCollection* vpfSatFeatureCollection(const ebs_Object* objectA) {
  return dynamic_cast<const ebs_ObjectCollection*>(objectA);
}

// A feature reference as stored: NULL, a feature, a detector (its feature)
// or a collection (an array of copies, detectors replaced).
void vpfSatFeatureNormalise(ebs_ObjectRef& refA, const char* signatureA) {
  const ebs_Object* objectL = refA.ptrE.get();
  if (objectL == nullptr) return;
  // A detector is looked through one level deep: what it holds must itself pass as a feature. The
  // result refers into the object passed in, so it has to be taken over before that object goes.
  auto elementL = [signatureA](const ebs_Object& objectA) -> const ebs_Object& {
    if (const auto* detectorL = dynamic_cast<const vpf_SatDetector*>(&objectA)) {
      if (vpf_asFeature(detectorL->featureE.ptrE.get()) == nullptr) {
        vpf_throw(signatureA, "reading feature object (%s)", objectA.classId().nameE);
      }
      return *detectorL->featureE.ptrE;
    }
    if (vpf_asFeature(&objectA) == nullptr) {
      vpf_throw(signatureA, "reading feature object (%s)", objectA.classId().nameE);
    }
    return objectA;
  };
  if (const ebs_ObjectCollection* collL = vpfSatFeatureCollection(objectL)) {
    // A new array is filled first, since the items being read belong to the collection in refA; a
    // throw on a bad item thus leaves refA as it was. Unlike the reference itself, an item may not
    // be NULL.
    ebs_ObjectArr arrL;
    for (int32 i = 0; i < collL->size(); ++i) {
      const ebs_Object* itemL = (*collL)[i];
      if (itemL == nullptr) vpf_throw(signatureA, "reading feature object (%s)", "NULL");
      arrL.append().assign(elementL(*itemL));
    }
    refA.assign(arrL);
    return;
  }
  if (dynamic_cast<const vpf_SatDetector*>(objectL) != nullptr) {
    // The reference is taken before refA changes, because refA may hold the detector that owns the
    // feature.
    ebs_ObjectRef featureL(elementL(*objectL));
    refA = featureL;
    return;
  }
  elementL(*objectL);
}

void vpfSatFeatureNormaliseGraph(ebs_ObjectRef& refA, const char* signatureA) {
  const ebs_Object* objectL = refA.ptrE.get();
  if (objectL == nullptr || dynamic_cast<const egp_SpatialGraph*>(objectL) != nullptr) return;
  if (const auto* detectorL = dynamic_cast<const vpf_SatDetector*>(objectL)) {
    ebs_ObjectRef graphL(detectorL->refGraph());
    refA = graphL;
    return;
  }
  vpf_throw(signatureA, "reading feature object (%s)", objectL->classId().nameE);
}

const vpf_Feature* vpfSatFeatureFirst(const ebs_ObjectRef& refA) {
  return vpf_firstFeature(refA.ptrE.get());
}

// Element |indexA| of the reference (the feature itself for a single one).
ebs_ObjectPtr vpfSatFeatureElement(const ebs_ObjectRef& refA, int32 indexA) {
  if (const ebs_ObjectCollection* collL = vpfSatFeatureCollection(refA.ptrE.get())) {
    return collL->ptr(indexA);
  }
  return refA.ptrE;
}

// Gives 0 for NULL and for a single feature as well, so 0 means no roll steps rather than nothing
// attached.
int32 vpfSatFeatureCount(const ebs_ObjectRef& refA) {
  const ebs_ObjectCollection* collL = vpfSatFeatureCollection(refA.ptrE.get());
  return collL != nullptr ? collL->size() : 0;
}

// Rectangle features of |refA| (alone or in a collection) in compact form.
void vpfSatFeatureCompact(ebs_ObjectRef& refA) {
  ebs_Object* objectL = refA.ptrE.get();
  if (objectL == nullptr) return;
  if (auto* arrL = dynamic_cast<ebs_ObjectArr*>(objectL)) {
    for (int32 i = 0; i < arrL->size(); ++i) {
      if (const auto* rectL = dynamic_cast<const vpf_RectFeature*>((*arrL)[i])) {
        const vpf_CompactRectFeature compactL(*rectL);
        arrL->arrE[i].assign(compactL);
      }
    }
    return;
  }
  if (const auto* rectL = dynamic_cast<const vpf_RectFeature*>(objectL)) {
    const vpf_CompactRectFeature compactL(*rectL);
    refA.assign(compactL);
  }
}
}  // namespace

const ebs_ClassId& vpf_SatFeature::staticClassId() { return vpf_classIdArr[0x0E]; }

ebs_Object& vpf_SatFeature::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vpf_SatFeature>(
      objectA, "ebs_Object& vpf_SatFeature::operator=( const ebs_Object& objectA ) : "));
}

vpf_SatFeature& vpf_SatFeature::operator=(const vpf_SatFeature& featureA) {
  if (&featureA == this) return *this;
  preScanStrideE = featureA.preScanStrideE;
  preScanActivityE = featureA.preScanActivityE;
  graphE = featureA.graphE;
  preFeatureE = featureA.preFeatureE;
  mainFeatureE = featureA.mainFeatureE;
  rollEstimatorE = featureA.rollEstimatorE;
  rollStartE = featureA.rollStartE;
  rollRangeE = featureA.rollRangeE;
  // The per-roll lists are not copied; the next init() builds them from the references just taken
  // over.
  initE = false;
  return *this;
}

int32 vpf_SatFeature::patchWidth() const {
  const vpf_Feature* mainL = vpfSatFeatureFirst(mainFeatureE);
  if (mainL == nullptr) vpf_throw("int32 vpf_SatFeature::patchWidth() const", "main feature missing");
  return mainL->patchWidth();
}

int32 vpf_SatFeature::patchHeight() const {
  const vpf_Feature* mainL = vpfSatFeatureFirst(mainFeatureE);
  if (mainL == nullptr) vpf_throw("int32 vpf_SatFeature::patchHeight() const", "main feature missing");
  return mainL->patchHeight();
}

const egp_SpatialGraph& vpf_SatFeature::graph() const {
  const auto* graphL = dynamic_cast<const egp_SpatialGraph*>(graphE.ptrE.get());
  if (graphL == nullptr) vpf_throw("const egp_SpatialGraph& vpf_SatFeature::graph() const", "no graph available");
  return *graphL;
}

bool vpf_SatFeature::handlesRoll() const {
  return vpfSatFeatureCollection(mainFeatureE.ptrE.get()) != nullptr;
}

int32 vpf_SatFeature::rollFeatures() const {
  if (mainFeatureE.empty()) vpf_throw("int32 vpf_SatFeature::rollFeatures() const", "no main feature attached");
  return vpfSatFeatureCount(mainFeatureE);
}

float vpf_SatFeature::activity(const uint8*, int32, float, float) const {
  vpf_throw("float vpf_SatFeature::activity( const uint8* patchA, int32 imageWidthA, float avgA, "
            "float invDevA ) const",
            "function is not implemented");
}

// The flag is set once init has succeeded, not first: a failed init runs
// (and fails) again rather than leaving half-built lists in use. The pre
// scan is checked here too for a feature set up outside the reader: its
// missing pre feature would be dereferenced.
void vpf_SatFeature::init() const {
  if (initE) return;
  const int32 nL = rollFeatures();
  if (preScanStrideE >= 2 && preFeatureE.empty()) {
    vpf_throw("void vpf_SatFeature::init() const", "preScanStrideE > 1 but no pre feature attached");
  }
  preListE.clear();
  mainListE.clear();
  anglesE.clear();
  elementsE.clear();
  turnsE.clear();
  // Without roll steps each list gets one entry at angle 0, the pre entry being null if none is
  // attached. A roll start or range other than 0 cannot be served and throws.
  if (nL == 0) {
    if (rollStartE != 0 || rollRangeE != 0) {
      vpf_throw("void vpf_SatFeature::init() const", "SatFeature is not configured for roll handling");
    }
    preListE.push_back(preFeatureE.ptrE);
    mainListE.push_back(mainFeatureE.ptrE);
    anglesE.push_back(0);
    elementsE.push_back(0);
    turnsE.push_back(0);
    initE = true;
    return;
  }
  // Half a step is added at both ends, so that a step angle at the very edge of the range is still
  // listed. With 3 elements the step is 30 degrees, and start -30 with range 60 gives the open
  // interval -45 to 45, that is the angles -30, 0 and 30.
  const float stepL = 90.0f / static_cast<float>(nL);
  const float loL = rollStartE - stepL / 2;
  const float hiL = rollStartE + rollRangeE + stepL / 2;
  // Turned entries are clones, so that the stored feature keeps its own position for the other
  // turns; with 0 turns the stored object itself is listed. A positive count turns right, a
  // negative one left, and the loop of the other sign does not run.
  auto turnedL = [](const ebs_ObjectPtr& elementA, int32 turnsA) {
    if (!elementA || turnsA == 0) return elementA;
    ebs_ObjectPtr copyL = elementA->clone();
    auto* featureL = dynamic_cast<vpf_Feature*>(copyL.get());
    for (int32 t = 0; t < turnsA; ++t) featureL->rotateRight90();
    for (int32 t = 0; t < -turnsA; ++t) featureL->rotateLeft90();
    return copyL;
  };
  for (int32 j = -2 * nL; j < 2 * nL; ++j) {
    const float angleL = static_cast<float>(j) * stepL;
    if (!(loL < angleL && angleL < hiL)) continue;
    // Adding 2 * nL keeps the operands from being negative, for which / and % would truncate
    // towards zero. With nL = 3, j = -1 gives 5: element 5 % 3 = 2, the one for 60 degrees, and 5
    // / 3 - 2 = -1 turn, together -30 degrees.
    const int32 elementL = (j + 2 * nL) % nL;
    const int32 turnsL = (j + 2 * nL) / nL - 2;
    mainListE.push_back(turnedL(vpfSatFeatureElement(mainFeatureE, elementL), turnsL));
    // A null entry keeps this list in step with the others, as rollScan() uses one index for all
    // it reads.
    preListE.push_back(preFeatureE.empty() ? ebs_ObjectPtr()
                                           : turnedL(vpfSatFeatureElement(preFeatureE, elementL), turnsL));
    anglesE.push_back(angleL);
    elementsE.push_back(elementL);
    turnsE.push_back(turnsL);
  }
  initE = true;
}

void vpf_SatFeature::scan(const vpf_SatScanner& scannerA, float rollStartDegA, float rollRangeDegA,
                          float overlapThrA, float limitA, vde_DetInfoArr& hitsA,
                          vde_DetInfo& bestA) const {
  // The roll range is part of what the lists depend on: other values than in the last call drop
  // them, while calls with the same range reuse them.
  if (rollStartDegA != rollStartE || rollRangeDegA != rollRangeE) {
    auto* selfL = const_cast<vpf_SatFeature*>(this);
    selfL->rollStartE = rollStartDegA;
    selfL->rollRangeE = rollRangeDegA;
    initE = false;
  }
  init();
  // The hits start empty on each call, but bestA is left as passed in, so a caller can carry the
  // best window over several scales.
  hitsA.size(0);
  for (size_t a = 0; a < mainListE.size(); ++a) rollScan(scannerA, a, limitA, hitsA, bestA);
  if (hitsA.size() == 0) return;
  // Suppression waits until all roll angles are in, so that overlapping hits at different angles
  // compete with each other.
  hitsA.suppress(overlapThrA, patchWidth(), patchHeight());
  // The estimator refines each hit's roll within half a roll step.
  const auto* estimatorL = dynamic_cast<const vpf_RollEstimator*>(rollEstimatorE.ptrE.get());
  const int32 nL = rollFeatures();
  if (estimatorL == nullptr || nL <= 0) return;
  // The positions are mapped with the scanner's present scale, so this has to run before the
  // scanner moves on. The estimator gets the hit's angle as the middle and a full step as the
  // range, for 3 elements 30 degrees.
  for (int32 i = 0; i < hitsA.size(); ++i) {
    int32 xL = 0, yL = 0;
    scannerA.toWorkCoords(hitsA[i].ulsE, xL, yL);
    hitsA[i].rollE = scannerA.angDeg(*estimatorL, xL, yL, hitsA[i].rollE, 90.0f / static_cast<float>(nL));
  }
}

void vpf_SatFeature::rollScan(const vpf_SatScanner& scannerA, size_t indexA, float limitA,
                              vde_DetInfoArr& hitsA, vde_DetInfo& bestA) const {
  const auto& mainL = static_cast<const vpf_Feature&>(*mainListE[indexA]);
  const float angleL = anglesE[indexA];
  // A value of 0 or more is a hit; a window rejected with -1 is none. bestA takes any larger
  // value, negative ones too, so it can tell the closest window when nothing was hit. On a tie the
  // earlier one stays.
  auto evaluateL = [&]() {
    const float tL = scannerA.activity(mainL, limitA);
    if (tL >= 0) hitsA.append(vde_DetInfo(scannerA.position(), tL, 0, 0, angleL, 0, 1));
    if (tL > bestA.actE) bestA = vde_DetInfo(scannerA.position(), tL, 0, 0, angleL, 0, 1);
  };
  scannerA.resetPosition();
  const int32 sL = preScanStrideE;
  if (sL < 2) {
    do {
      evaluateL();
    } while (scannerA.next(1));
    return;
  }
  // Taken after the stride test, since the entry may be null for a stride below 2; for larger
  // strides init() has made sure of it.
  const auto& preL = static_cast<const vpf_Feature&>(*preListE[indexA]);
  const int32 wL = patchWidth();
  const int32 hL = patchHeight();
  const int32 dL = sL / 2;
  const int64 widthL = scannerA.scaledWidth();
  const int64 heightL = scannerA.scaledHeight();
  // Each grid point is tested with the pre feature for the whole block around it. With stride 4
  // the offset is 2, and the points 2, 6 and 10 cover the positions 0-3, 4-7 and 8-11 without gap
  // or overlap. The 64-bit counters keep a large stored stride from overflowing the sums.
  for (int64 cy = dL; cy <= heightL - dL - hL; cy += sL) {
    for (int64 cx = dL; cx <= widthL - dL - wL; cx += sL) {
      if (!scannerA.goTo(static_cast<int32>(cx), static_cast<int32>(cy))) continue;
      if (!(scannerA.activity(preL, limitA) > preScanActivityE)) continue;
      for (int32 j = 0; j < sL; ++j) {
        for (int32 i = 0; i < sL; ++i) {
          if (scannerA.goTo(static_cast<int32>(cx - dL + i), static_cast<int32>(cy - dL + j))) evaluateL();
        }
      }
    }
  }
}

void vpf_SatFeature::compactFeatures() {
  vpfSatFeatureCompact(preFeatureE);
  vpfSatFeatureCompact(mainFeatureE);
  // The lists may still point to the replaced rectangle features or to turned clones of them.
  initE = false;
}

void vpf_SatFeature::mirrorX() {
  if (mainFeatureE.empty()) throw ert_Error("vpf_SatFeature::mirrorX(): no main feature");
  // The rebuild makes the lists match the references before they are changed. Entries with 0 turns
  // are the attached objects themselves, so mirroring the lists reaches those too.
  initE = false;
  init();
  for (std::vector<ebs_ObjectPtr>* listL : {&preListE, &mainListE}) {
    for (ebs_ObjectPtr& elementL : *listL) {
      if (elementL) dynamic_cast<vpf_Feature&>(*elementL).mirrorX();
    }
  }
  if (const auto* graphL = dynamic_cast<const egp_SpatialGraph*>(graphE.ptrE.get())) {
    egp_SpatialGraph mirroredL(*graphL);
    const float widthL = static_cast<float>(static_cast<const vpf_Feature&>(*mainListE[0]).patchWidth());
    for (int32 i = 0; i < mirroredL.size(); ++i) {
      egp_SpatialNode& nodeL = mirroredL.spatialNode(i);
      nodeL.positionE.xE = widthL - nodeL.positionE.xE;
      const int32 swapL[][2] = {{0, 1}, {1, 0}, {240, 241}, {241, 240}};
      for (const auto& pairL : swapL) {
        // The table holds both directions, so without the break id 0 would become 1 and the next
        // pair would turn it back to 0.
        if (nodeL.idE == pairL[0]) {
          nodeL.idE = pairL[1];
          break;
        }
      }
    }
    graphE.assign(mirroredL);
  }
}

// Text and binary forms alike: the binary references are otherwise taken
// as they come, and a detector or another object in a feature slot would
// be cast to a feature when scanned.
void vpf_SatFeature::check(const char* signatureA) const {
  // Normalising comes first, as the counts and sizes below are taken from features, not from
  // detectors. It changes the references despite the const, which read() allows for by checking a
  // local, non-const object.
  vpfSatFeatureNormalise(const_cast<ebs_ObjectRef&>(preFeatureE), signatureA);
  vpfSatFeatureNormalise(const_cast<ebs_ObjectRef&>(mainFeatureE), signatureA);
  vpfSatFeatureNormaliseGraph(const_cast<ebs_ObjectRef&>(graphE), signatureA);
  if (preScanStrideE >= 2 && preFeatureE.empty()) {
    vpf_throw(signatureA, "preScanStrideE > 1 but no pre feature attached");
  }
  const int32 nL = vpfSatFeatureCount(mainFeatureE);
  if (mainFeatureE.empty()) return;
  const vpf_Feature* firstL = vpfSatFeatureFirst(mainFeatureE);
  if (firstL == nullptr) vpf_inconsistent(signatureA, "empty main collection");
  const int32 wL = firstL->patchWidth();
  const int32 hL = firstL->patchHeight();
  // Every element (and its pre feature) is evaluated on the same window and
  // turned by quarters: the stored features are otherwise taken as they
  // come, and one of another size (or a turned one of a non-square patch)
  // would read beyond the window's tables, a missing pre feature of a roll
  // be dereferenced.
  auto fitsL = [&](const ebs_ObjectRef& refA, int32 countA) {
    // A count of 0 still checks once, as a single feature is its own element. Pre features may be
    // smaller than the main window, but not larger.
    for (int32 i = 0; i < (countA > 0 ? countA : 1); ++i) {
      const vpf_Feature* fL = vpf_asFeature(vpfSatFeatureElement(refA, i).get());
      if (fL == nullptr || fL->patchWidth() > wL || fL->patchHeight() > hL) {
        vpf_inconsistent(signatureA, "features of different patch sizes");
      }
    }
  };
  if (nL > 0) {
    for (int32 i = 0; i < nL; ++i) {
      const vpf_Feature* fL = vpf_asFeature(vpfSatFeatureElement(mainFeatureE, i).get());
      if (fL == nullptr || fL->patchWidth() != wL || fL->patchHeight() != hL) {
        vpf_inconsistent(signatureA, "features of different patch sizes");
      }
    }
    if (wL != hL) vpf_inconsistent(signatureA, "roll features need a square patch");
  }
  if (!preFeatureE.empty()) {
    if (vpfSatFeatureCount(preFeatureE) != nL) {
      vpf_inconsistent(signatureA, "pre feature and main feature of different roll counts");
    }
    fitsL(preFeatureE, nL);
  }
}

esm_OutStream& vpf_SatFeature::write(esm_OutStream& outA) const {
  erf_writeHeader(outA, *this, vpfSatFeatureVersion, false);
  erf_writeField(outA, "pre scan stride =   ", preScanStrideE);
  erf_writeField(outA, "pre scan activity = ", preScanActivityE);
  erf_writeField(outA, "graph ref =         ", graphE);
  erf_writeField(outA, "pre feature ref =   ", preFeatureE);
  erf_writeField(outA, "main feature ref =  ", mainFeatureE);
  erf_writeField(outA, "roll estimator ref = ", rollEstimatorE);
  return outA;
}

esm_InStream& vpf_SatFeature::read(esm_InStream& inA) {
  static const char* const signatureL = "esm_InStream& vpf_SatFeature::read( esm_InStream& inA )";
  // Everything goes into a local object first, so a field or check that throws leaves this feature
  // as it was.
  vpf_SatFeature readL;
  const int32 versionL = erf_readHeader(inA, readL, vpfSatFeatureVersion, false);
  erf_readField(inA, "pre scan stride =", readL.preScanStrideE);
  erf_readField(inA, "pre scan activity =", readL.preScanActivityE);
  erf_readField(inA, "graph ref =", readL.graphE);
  erf_readField(inA, "pre feature ref =", readL.preFeatureE);
  erf_readField(inA, "main feature ref =", readL.mainFeatureE);
  // Records of version 100 lack this field; the estimator then stays empty and scan() keeps the
  // listed angles.
  if (versionL > 100) erf_readField(inA, "roll estimator ref =", readL.rollEstimatorE);
  readL.check(signatureL);
  operator=(readL);
  return inA;
}
