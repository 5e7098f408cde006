/*
 * Estimates a window's in-plane angle by letting features compete: slant scores the window with
 * each, takes the angle stored at the winner's index and passes it to erf_orientAngle with the
 * same mirror bits. featureArrE and angleArrE are therefore parallel by index and must be
 * reordered together. The activity overloads throw, so the detector works on a window that is
 * already given and cannot drive a scan. Copying, writing and reading each list the fields
 * separately.
 */
#include "tarsel_legacy/modules/cascadefeature/erf_slantdetector.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/cascadefeature/erf_form.h"
#include "tarsel_legacy/modules/cascadefeature/erf_localcascadefeature.h"

namespace {

constexpr int32 erfSlantVersion = 100;
constexpr double erfSlantPi = 3.141592653589793;
constexpr double erfSlantHalfPi = 1.5707963267948966;
constexpr double erfSlantTwoPi = 6.283185307179586;

// Shared by both activity overloads, so the message names the position form even when the patch
// form was called.
[[noreturn]] void erfSlantNotSupported() {
  throw ert_Error(
      "%s:\nFunction is not supported",
      "float erf_SlantDetector::activity( const eim_IntImage& imageA, int32 xA, int32 yA, float "
      "scaleA ) const");
}

}  // namespace

// The bits apply in the order 1, 2, 4, and the order matters: 0.3 with mirror 5 becomes −0.3, then
// π/2 + 0.3 ≈ 1.87; swapped, it would give −1.27.
float erf_orientAngle(float angleA, uint32 mirrorA) {
  double angleL = angleA;
  if (mirrorA & 1u) angleL = -angleL;
  // Splitting by sign keeps the result within ±π: −1 gives −π + 1 ≈ −2.14, not 4.14.
  if (mirrorA & 2u) angleL = angleL >= 0 ? erfSlantPi - angleL : -erfSlantPi - angleL;
  if (mirrorA & 4u) {
    const double beforeL = angleL;
    angleL = erfSlantHalfPi - angleL;
    // Below −π/2 the difference exceeds π and is wrapped: −3π/4 gives 5π/4, then −3π/4.
    if (beforeL < -erfSlantHalfPi) angleL -= erfSlantTwoPi;
  }
  return static_cast<float>(angleL);
}

const ebs_ClassId& erf_SlantDetector::staticClassId() { return erf_classIdArr[0x08]; }

ebs_Object& erf_SlantDetector::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<erf_SlantDetector>(
      objectA, "ebs_Object& erf_SlantDetector::operator=( const ebs_Object& objectA ) : "));
}

// The copy constructor relies on this too, so a field left out here is lost in every copy.
erf_SlantDetector& erf_SlantDetector::operator=(const erf_SlantDetector& detectorA) {
  if (&detectorA == this) return *this;
  featureArrE = detectorA.featureArrE;
  thrArrE = detectorA.thrArrE;
  angleArrE = detectorA.angleArrE;
  tagArrE = detectorA.tagArrE;
  refClusterE = detectorA.refClusterE;
  refIdArrE = detectorA.refIdArrE;
  patchWidthE = detectorA.patchWidthE;
  patchHeightE = detectorA.patchHeightE;
  preferredScanParamE = detectorA.preferredScanParamE;
  return *this;
}

void erf_SlantDetector::free() { freeGeometry(); }

float erf_SlantDetector::activity(const eim_IntImage&, float) const { erfSlantNotSupported(); }

float erf_SlantDetector::activity(const eim_IntImage&, int32, int32, float) const {
  erfSlantNotSupported();
}

esm_OutStream& erf_SlantDetector::write(esm_OutStream& outA) const {
  erf_writeHeader(outA, *this, erfSlantVersion, false);
  erf_writeField(outA, "feature arr =          ", featureArrE);
  erf_writeField(outA, "thr arr =              ", thrArrE);
  erf_writeField(outA, "angle arr =            ", angleArrE);
  erf_writeField(outA, "tag arr = ", tagArrE);
  erf_writeField(outA, "ref cluster =          ", refClusterE);
  erf_writeField(outA, "ref id arr =           ", refIdArrE);
  erf_writeField(outA, "patch width =          ", patchWidthE);
  erf_writeField(outA, "patch height =         ", patchHeightE);
  erf_writeField(outA, "preferred scan param = ", preferredScanParamE);
  return outA;
}

esm_InStream& erf_SlantDetector::read(esm_InStream& inA) {
  // The fields must be read in the order write puts them out.
  erf_readHeader(inA, *this, erfSlantVersion, false);
  erf_readField(inA, "feature arr =", featureArrE);
  erf_readField(inA, "thr arr =", thrArrE);
  erf_readField(inA, "angle arr =", angleArrE);
  if (inA.ascii()) inA.check("tag arr =");
  tagArrE.readBlock(inA);
  erf_readField(inA, "ref cluster =", refClusterE);
  erf_readField(inA, "ref id arr =", refIdArrE);
  erf_readField(inA, "patch width =", patchWidthE);
  erf_readField(inA, "patch height =", patchHeightE);
  erf_readField(inA, "preferred scan param =", preferredScanParamE);
  return inA;
}

float erf_SlantDetector::slant(const eim_IntImage& imageA, int32 xA, int32 yA, float scaleA,
                               uint32 mirrorA, float* confidenceA) const {
  // Halves round away from zero: 25 × 0.5 = 12.5 gives 13.
  const int32 wL = static_cast<int32>(std::lround(static_cast<float>(patchWidthE) * scaleA));
  const int32 hL = static_cast<int32>(std::lround(static_cast<float>(patchHeightE) * scaleA));
  float angleL = 0;
  float confidenceL = 0;
  // The comparison is strict: a 24 pixel window in a table 80 wide fits up to x = 55, since 56 +
  // 24 = 80 fails. The 64-bit sum keeps a large xA from overflowing.
  const bool insideL = xA >= 0 && yA >= 0 && static_cast<int64>(xA) + wL < imageA.widthE &&
                       static_cast<int64>(yA) + hL < imageA.heightE;
  if (insideL) {
    // One activity per feature that has an angle: the angle array is
    // otherwise taken to hold one per feature, and a shorter one would be
    // read past its end. An empty array reports itself through the
    // diagnostics and gives index 0 and values 0.
    ebs_FloatArr activityL;
    activityL.size(featureArrE.size() < angleArrE.sizeE ? featureArrE.size() : angleArrE.sizeE);
    for (int32 i = 0; i < activityL.sizeE; ++i) {
      // The raw activities compete; thrArrE plays no part in the choice.
      activityL[i] = erf_stage(featureArrE, i).activity(imageA, xA, yA, scaleA, mirrorA);
    }
    const int32 bestL = activityL.maxIndex();
    // Without an angle there is nothing to report: 0.
    angleL = bestL < angleArrE.sizeE ? angleArrE.dataE[bestL] : 0.0f;
    // Activities 1, 2 and 6 give 6 − 3 = 3. A single feature, or equal activities, gives 0 however
    // strong the response; the value is in activity units, not a probability.
    confidenceL = activityL.max() - activityL.mean();
  }
  if (confidenceA != nullptr) *confidenceA = confidenceL;
  return erf_orientAngle(angleL, mirrorA);
}
