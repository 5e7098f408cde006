/*
 * Finds the roll angle at which a face patch gives the largest feature activity. The features in
 * featureArrE cover the first quadrant, and angDeg reaches the other three by turning a copy of
 * the matching feature in quarters. That copy lives in workFeatureE, which angDeg rewrites
 * although it is const, so concurrent calls on one estimator share it.
 */
#include "tarsel_legacy/modules/scanfeature/vpf_rollestimator.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/modules/scanfeature/vpf_feature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_form.h"

namespace {
constexpr int32 vpfRollEstimatorVersion = 100;
}  // namespace

const ebs_ClassId& vpf_RollEstimator::staticClassId() { return vpf_classIdArr[0x0F]; }

ebs_Object& vpf_RollEstimator::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vpf_RollEstimator>(
      objectA, "ebs_Object& vpf_RollEstimator::operator=( const ebs_Object& objectA ) : "));
}

vpf_RollEstimator& vpf_RollEstimator::operator=(const vpf_RollEstimator& estimatorA) {
  if (&estimatorA == this) return *this;
  featureArrE = estimatorA.featureArrE;
  // The scratch feature is not copied; angDeg clones a new one at the next turned angle.
  workFeatureE = nullptr;
  return *this;
}

esm_OutStream& vpf_RollEstimator::write(esm_OutStream& outA) const {
  erf_writeHeader(outA, *this, vpfRollEstimatorVersion, false);
  erf_writeField(outA, "feature arr = ", featureArrE);
  return outA;
}

esm_InStream& vpf_RollEstimator::read(esm_InStream& inA) {
  ebs_ObjectArr arrL;
  erf_readHeader(inA, *this, vpfRollEstimatorVersion, false);
  erf_readField(inA, "feature arr =", arrL);
  // The elements are otherwise taken as they come and evaluated as window
  // features: another object would be cast to one.
  for (int32 i = 0; i < arrL.size(); ++i) {
    if (dynamic_cast<const vpf_Feature*>(arrL[i]) == nullptr) {
      vpf_throw("esm_InStream& vpf_RollEstimator::read( esm_InStream& inA )",
                "feature arr holds no window feature at %i", static_cast<int>(i));
    }
  }
  // Assigned after the whole check, so a refused element leaves the old array in place.
  featureArrE = arrL;
  workFeatureE = nullptr;
  return inA;
}

float vpf_RollEstimator::angDeg(const uint32* iPatchA, int32 iWidthA, float invDevA,
                                float rollMidDegA, float rollRangeDegA, float* actA) const {
  const int32 nL = featureArrE.size();
  float bestAngleL = 0.0f;
  float bestActL = -3.4028235e38f;
  if (nL > 0) {
    // With 3 features the step is 30: i = 7 is quarter 2 of feature 1, 210 degrees, stored as
    // −150.
    const float stepL = 90.0f / static_cast<float>(nL);
    for (int32 i = 0; i < 4 * nL; ++i) {
      float angleL = static_cast<float>(i) * stepL;
      if (angleL >= 180.0f) angleL -= 360.0f;
      float dL = std::fabs(angleL - rollMidDegA);
      // Distance the short way round: −150 against a middle of 170 gives 320, so 40.
      if (dL > 180.0f) dL = 360.0f - dL;
      // The bound is strict, so a range of 0 admits no angle.
      if (!(dL < rollRangeDegA / 2)) continue;
      const int32 quarterL = i / nL;
      const auto* featureL = dynamic_cast<const vpf_Feature*>(featureArrE[i - quarterL * nL]);
      if (featureL == nullptr) {
        vpf_throw("float vpf_RollEstimator::angDeg( ... ) const", "feature %i is no window feature",
                  static_cast<int>(i - quarterL * nL));
      }
      float actL = 0;
      if (quarterL == 0) {
        actL = featureL->activity(iPatchA, iWidthA, invDevA);
      } else {
        // A clone is needed just when the class changes; otherwise the assignment reuses the
        // object and also overwrites the turns left from the previous angle.
        if (workFeatureE.get() == nullptr ||
            workFeatureE->classId().id() != featureL->classId().id()) {
          workFeatureE = featureL->clone();
        } else {
          *workFeatureE = *featureL;
        }
        auto& workL = static_cast<vpf_Feature&>(*workFeatureE);
        if (quarterL == 1) workL.rotateRight90();
        if (quarterL == 2) {
          workL.rotateRight90();
          workL.rotateRight90();
        }
        if (quarterL == 3) workL.rotateLeft90();
        actL = workL.activity(iPatchA, iWidthA, invDevA);
      }
      // On a tie the lower index i stays, which is not always the smaller angle.
      if (actL > bestActL) {
        bestActL = actL;
        bestAngleL = angleL;
      }
    }
  }
  if (actA != nullptr) *actA = bestActL;
  return bestAngleL;
}
