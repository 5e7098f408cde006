#include "tarsel_legacy/modules/scanfeature/vpf_posefeature.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/modules/scanfeature/vpf_form.h"
#include "tarsel_legacy/modules/scanfeature/vpf_pyramidsatfeature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_rollestimator.h"

namespace {
constexpr int32 vpfPoseFeatureVersion = 102;
}  // namespace

const ebs_ClassId& vpf_PoseFeature::staticClassId() { return vpf_classIdArr[0x14]; }

ebs_Object& vpf_PoseFeature::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vpf_PoseFeature>(
      objectA, "ebs_Object& vpf_PoseFeature::operator=( const ebs_Object& objectA ) : "));
}

vpf_PoseFeature& vpf_PoseFeature::operator=(const vpf_PoseFeature& featureA) {
  if (&featureA == this) return *this;
  pyramidFeatureListE = featureA.pyramidFeatureListE;
  rollEstimatorRefE = featureA.rollEstimatorRefE;
  refId1E = featureA.refId1E;
  refId2E = featureA.refId2E;
  refGraphE = featureA.refGraphE;
  hitLimitE = featureA.hitLimitE;
  mirrorXFlagE = featureA.mirrorXFlagE;
  refDistScaleE = featureA.refDistScaleE;
  rollE = featureA.rollE;
  rollRangeE = featureA.rollRangeE;
  initializedE = false;
  return *this;
}

esm_OutStream& vpf_PoseFeature::write(esm_OutStream& outA) const {
  erf_writeHeader(outA, *this, vpfPoseFeatureVersion, false);
  erf_writeField(outA, "pyramid feature list = ", pyramidFeatureListE);
  erf_writeField(outA, "roll estimator ref = ", rollEstimatorRefE);
  erf_writeField(outA, "ref id 1 = ", refId1E);
  erf_writeField(outA, "ref id 2 = ", refId2E);
  erf_writeField(outA, "ref graph = ", refGraphE);
  erf_writeField(outA, "hit limit = ", hitLimitE);
  erf_writeField(outA, "mirror X flag = ", mirrorXFlagE);
  erf_writeField(outA, "ref distance scale factor = ", refDistScaleE);
  return outA;
}

esm_InStream& vpf_PoseFeature::read(esm_InStream& inA) {
  const char* signatureL = "esm_InStream& vpf_PoseFeature::read( esm_InStream& inA )";
  vpf_PoseFeature readL;
  const int32 versionL = erf_readHeader(inA, readL, vpfPoseFeatureVersion, false);
  erf_readField(inA, "pyramid feature list =", readL.pyramidFeatureListE);
  erf_readField(inA, "roll estimator ref =", readL.rollEstimatorRefE);
  erf_readField(inA, "ref id 1 =", readL.refId1E);
  erf_readField(inA, "ref id 2 =", readL.refId2E);
  erf_readField(inA, "ref graph =", readL.refGraphE);
  erf_readField(inA, "hit limit =", readL.hitLimitE);
  if (versionL >= 102) {
    erf_readField(inA, "mirror X flag =", readL.mirrorXFlagE);
    erf_readField(inA, "ref distance scale factor =", readL.refDistScaleE);
  }
  // The stored estimator and list are otherwise taken as they come and used
  // as an estimator and as pyramid features: another class would be cast to
  // them (or, for the estimator, silently do nothing).
  if (!readL.rollEstimatorRefE.empty() &&
      dynamic_cast<const vpf_RollEstimator*>(readL.rollEstimatorRefE.ptrE.get()) == nullptr) {
    vpf_throw(signatureL, "roll estimator ref holds %s", readL.rollEstimatorRefE.ptrE->classId().nameE);
  }
  if (readL.pyramidFeatureListE.size() > 0) readL.checkList(signatureL);
  operator=(readL);
  return inA;
}

void vpf_PoseFeature::checkList(const char* signatureA) const {
  if (pyramidFeatureListE.size() == 0) throw ert_Error("%s\n:empty pyramidFeatureList\n", signatureA);
  for (int32 i = 0; i < pyramidFeatureListE.size(); ++i) {
    if (dynamic_cast<const vpf_PyramidSatFeature*>(pyramidFeatureListE[i]) == nullptr) {
      throw ert_Error("%s\n:only vpf_PyramidSatFeature is supported\n", signatureA);
    }
  }
}

int32 vpf_PoseFeature::patchWidth() const {
  checkList("int32 vpf_PoseFeature::patchWidth() const");
  return static_cast<const vpf_PyramidSatFeature&>(*pyramidFeatureListE[0]).patchWidth();
}

int32 vpf_PoseFeature::patchHeight() const {
  checkList("int32 vpf_PoseFeature::patchHeight() const");
  return static_cast<const vpf_PyramidSatFeature&>(*pyramidFeatureListE[0]).patchHeight();
}

float vpf_PoseFeature::activity(const uint8*, int32, float, float) const {
  vpf_throw("float vpf_PoseFeature::activity( const uint8* patchA, int32 imageWidthA, float avgA, "
            "float invDevA ) const",
            "function is not implemented");
}

void vpf_PoseFeature::init() const {
  if (initializedE) return;
  checkList("void vpf_PoseFeature::init() const");
  const int32 nL = pyramidFeatureListE.size();
  const float stepL = 90.0f / static_cast<float>(nL);
  const float loL = rollE - stepL / 2;
  const float hiL = rollE + rollRangeE + stepL / 2;
  rotatedArrE.size(0);
  for (int32 j = -2 * nL; j < 2 * nL; ++j) {
    const float angleL = static_cast<float>(j) * stepL;
    if (!(loL < angleL && angleL < hiL)) continue;
    const int32 kL = j + 2 * nL;
    const int32 hL = kL / nL;
    const int32 iL = kL % nL;
    auto& sourceL = const_cast<vpf_PyramidSatFeature&>(
        static_cast<const vpf_PyramidSatFeature&>(*pyramidFeatureListE[iL]));
    if (hL == 2) {
      sourceL.rollDegE = angleL;
      sourceL.initializedE = false;
      rotatedArrE.append().ptrE = pyramidFeatureListE.ptr(iL);
    } else {
      // A copy with features of its own, so that turning it leaves the
      // source as it is.
      vpf_PyramidSatFeature copyL(sourceL);
      if (!copyL.preFeatureRefE.empty()) copyL.preFeatureRefE.ptrE = copyL.preFeatureRefE.ptrE->clone();
      if (!copyL.mainFeatureRefE.empty()) copyL.mainFeatureRefE.ptrE = copyL.mainFeatureRefE.ptrE->clone();
      copyL.initializedE = false;
      copyL.init();
      copyL.rotate(hL - 2, angleL);
      rotatedArrE.append().assign(copyL);
    }
  }
  initializedE = true;
}

void vpf_PoseFeature::compactFeatures() const {
  const char* signatureL = "void vpf_PoseFeature::compactFeatures() const";
  if (pyramidFeatureListE.size() == 0) throw ert_Error("%s\n:empty pyramidFeatureList\n", signatureL);
  for (int32 i = 0; i < pyramidFeatureListE.size(); ++i) {
    if (auto* featureL = dynamic_cast<vpf_PyramidSatFeature*>(
            const_cast<ebs_Object*>(pyramidFeatureListE[i]))) {
      featureL->compactFeatures();
    }
  }
}

namespace {

// A mirrored feature trained for roll r finds faces at -r. The pyramid
// feature's own mirror turns it by whole quarters of r, so the list of
// features for 0, s, 2s ... (s = 90/n) finds 0, -s ... afterwards. Those
// below 0 take one more right turn, and the list is put back in order, so
// that element i finds faces at i * s again: init labels the rotated copies
// and the scan its records by that position. Mirrored as they stand, the
// elements would keep their places, and the twin would label every face it
// finds with the roll of the face's mirror image (a plainly wrong roll).
// A list whose poses are not i * s stays as it is.
void vpfPoseRestoreRollOrder(ebs_ObjectList& listA) {
  const int32 nL = listA.size();
  if (nL < 2) return;
  const float stepL = 90.0f / static_cast<float>(nL);
  for (int32 i = 0; i < nL; ++i) {
    const auto* featureL = dynamic_cast<const vpf_PyramidSatFeature*>(listA[i]);
    if (featureL == nullptr || featureL->mainPoseListE.sizeE == 0) return;
    for (int32 k = 0; k < featureL->mainPoseListE.sizeE; ++k) {
      if (std::fabs(featureL->mainPoseListE.dataE[k].zE - static_cast<float>(i) * stepL) > 0.01f) return;
    }
  }
  ebs_ObjectList orderedL;
  for (int32 k = 0; k < nL; ++k) orderedL.append();
  for (int32 i = 0; i < nL; ++i) {
    auto& featureL = static_cast<vpf_PyramidSatFeature&>(*listA[i]);
    const float rollL = static_cast<float>(i) * stepL;
    if (i > 0 && static_cast<int32>(rollL / 45.0f) == 0) featureL.rotate(1, featureL.rollDegE);
    for (int32 k = 0; k < featureL.mainPoseListE.sizeE; ++k) {
      featureL.mainPoseListE.dataE[k].zE = i == 0 ? 0.0f : 90.0f - rollL;
    }
    featureL.initializedE = false;
    orderedL.ref(i == 0 ? 0 : nL - i).ptrE = listA.ptr(i);
  }
  listA.free();
  for (int32 k = 0; k < nL; ++k) listA.append().ptrE = orderedL.ptr(k);
}

// The roll estimator of a mirrored twin: feature i (roll i * 90/m) mirrored
// finds -i * 90/m, one right turn more (90 - i * 90/m) and it is feature
// m - i of the new estimator. Kept as it stands, the estimator would judge
// the twin's faces with features of their mirror image and refine their
// rolls towards the wrong side.
ebs_ObjectPtr vpfMirroredRollEstimator(const vpf_RollEstimator& estimatorA) {
  const int32 mL = estimatorA.featureArrE.size();
  auto mirroredL = estimatorA.clone();
  auto& arrL = static_cast<vpf_RollEstimator&>(*mirroredL).featureArrE;
  arrL.size(mL);
  for (int32 i = 0; i < mL; ++i) {
    ebs_ObjectPtr copyL = estimatorA.featureArrE[i]->clone();
    if (auto* featureL = dynamic_cast<vpf_Feature*>(copyL.get())) {
      featureL->mirrorX();
      if (i > 0) featureL->rotateRight90();
    }
    arrL.arrE.dataE[i == 0 ? 0 : mL - i].ptrE = copyL;
  }
  return mirroredL;
}

}  // namespace

void vpf_PoseFeature::mirrorX() {
  for (int32 i = 0; i < pyramidFeatureListE.size(); ++i) {
    if (auto* featureL = dynamic_cast<vpf_Feature*>(pyramidFeatureListE[i])) featureL->mirrorX();
  }
  vpfPoseRestoreRollOrder(pyramidFeatureListE);
  if (const auto* estimatorL = dynamic_cast<const vpf_RollEstimator*>(rollEstimatorRefE.ptrE.get())) {
    rollEstimatorRefE.ptrE = vpfMirroredRollEstimator(*estimatorL);
  }
  if (refId2E == 45) {
    if (refId1E == 0) {
      refId1E = 1;
    } else if (refId1E == 1) {
      refId1E = 0;
    }
  }
  vpf_mirrorGraphX(refGraphE, pyramidFeatureListE.size() > 0 ? patchWidth() : 0);
  mirrorXFlagE = false;
  initializedE = false;
  init();
}

void vpf_PoseFeature::setGraphId(ebs_ObjectList& graphListA) const {
  checkList("void vpf_PoseFeature::setGraphId( ebs_ObjectList& graphListA ) const");
  for (int32 i = 0; i < pyramidFeatureListE.size(); ++i) {
    const_cast<vpf_PyramidSatFeature&>(
        static_cast<const vpf_PyramidSatFeature&>(*pyramidFeatureListE[i]))
        .setGraphId(graphListA);
  }
}

void vpf_PoseFeature::scan(vpf_SatScanner& scannerA, float rollA, float rollRangeA,
                           float overlapThrA, float contrastLimitA, vde_DetInfoArr& infoArrA,
                           vde_DetInfo& bestA) const {
  if (rollA != rollE || rollRangeA != rollRangeE) {
    rollE = rollA;
    rollRangeE = rollRangeA;
    initializedE = false;
  }
  init();
  infoArrA.size(0);
  // Several features at every window: their contrast test and inverse
  // deviation once.
  int32 everyWindowL = 0;
  for (int32 i = 0; i < rotatedArrE.size(); ++i) {
    everyWindowL += static_cast<const vpf_PyramidSatFeature&>(*rotatedArrE[i]).everyWindowFeatures();
  }
  if (everyWindowL > 1) scannerA.prepareContrast(contrastLimitA);
  for (int32 i = 0; i < rotatedArrE.size(); ++i) {
    static_cast<const vpf_PyramidSatFeature&>(*rotatedArrE[i])
        .scan(scannerA, contrastLimitA, infoArrA, bestA);
  }
  if (infoArrA.sizeE > 0) infoArrA.suppressSamePose(overlapThrA, patchWidth(), patchHeight());
  const auto* estimatorL = dynamic_cast<const vpf_RollEstimator*>(rollEstimatorRefE.ptrE.get());
  const int32 nL = pyramidFeatureListE.size();
  if (estimatorL != nullptr && nL > 0) {
    for (int32 i = 0; i < infoArrA.sizeE; ++i) {
      int32 xL = 0, yL = 0;
      scannerA.toWorkCoords(infoArrA.dataE[i].ulsE, xL, yL);
      infoArrA.dataE[i].rollE =
          scannerA.angDeg(*estimatorL, xL, yL, infoArrA.dataE[i].rollE, 90.0f / static_cast<float>(nL));
    }
  }
}
