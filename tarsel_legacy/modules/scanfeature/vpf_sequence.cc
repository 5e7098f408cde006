/*
 * Evaluates an ordered list of features on one patch and stops as soon as the running sum is
 * decisive. Each feature's activity is added, then compared with the reject and accept thresholds
 * of the same index. Order therefore matters both for speed and for the result. The stored form
 * carries the features, thresholds and patch size, and reading checks them against each other.
 */
#include "tarsel_legacy/modules/scanfeature/vpf_sequence.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/modules/scanfeature/vpf_form.h"
#include "tarsel_legacy/modules/scanfeature/vpf_logisticfeature.h"

namespace {
constexpr int32 vpfSequenceVersion = 100;
}  // namespace

const ebs_ClassId& vpf_Sequence::staticClassId() { return vpf_classIdArr[0x02]; }

ebs_Object& vpf_Sequence::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vpf_Sequence>(
      objectA, "ebs_Object& vpf_Sequence::operator=( const ebs_Object& objectA ) : "));
}

vpf_Sequence& vpf_Sequence::operator=(const vpf_Sequence& sequenceA) {
  if (&sequenceA == this) return *this;
  featureArrE = sequenceA.featureArrE;
  accThrArrE = sequenceA.accThrArrE;
  rejThrArrE = sequenceA.rejThrArrE;
  patchWidthE = sequenceA.patchWidthE;
  patchHeightE = sequenceA.patchHeightE;
  normalizedOutputE = sequenceA.normalizedOutputE;
  return *this;
}

float vpf_Sequence::activity(const uint8* patchA, int32 imageWidthA, float avgA,
                             float invDevA) const {
  const int32 countL = featureArrE.size();
  if (countL == 0) return 0;
  float sumL = 0;
  for (int32 i = 0; i < countL; ++i) {
    // The cast is unchecked, so every element must be a vpf_Feature. Reading enforces this; code
    // that fills the array itself has to see to it.
    const auto* featureL = static_cast<const vpf_Feature*>(featureArrE[i]);
    sumL += featureL->activity(patchA, imageWidthA, avgA, invDevA);
    // Rejection is tested before acceptance. A threshold array may be shorter than the feature
    // array: features beyond its end simply have no such exit.
    if (i < rejThrArrE.size() && sumL < rejThrArrE[i]) {
      // The sum is below the threshold, so the exponential lies between 0 and 1. A sum 1 below it
      // gives 0.368 − 1.5 = −1.132.
      return normalizedOutputE ? std::exp(sumL - rejThrArrE[i]) - 1.5f : sumL;
    }
    if (i < accThrArrE.size() && sumL >= accThrArrE[i]) {
      // The mirror image: a sum exactly on the threshold gives 1.5 − 1 = 0.5, and 1 above it gives
      // 1.132.
      return normalizedOutputE ? 1.5f - std::exp(accThrArrE[i] - sumL) : sumL;
    }
  }
  return normalizedOutputE ? vpf_halfTanh(sumL) / 2 : sumL;
}

esm_OutStream& vpf_Sequence::write(esm_OutStream& outA) const {
  erf_writeHeader(outA, *this, vpfSequenceVersion, false);
  erf_writeField(outA, "feature arr =  ", featureArrE);
  erf_writeField(outA, "acc thr arr =  ", accThrArrE);
  erf_writeField(outA, "rej thr arr =  ", rejThrArrE);
  erf_writeField(outA, "patch width =  ", patchWidthE);
  erf_writeField(outA, "patch height = ", patchHeightE);
  erf_writeField(outA, "normalized output = ", normalizedOutputE);
  return outA;
}

esm_InStream& vpf_Sequence::read(esm_InStream& inA) {
  erf_readHeader(inA, *this, vpfSequenceVersion, false);
  erf_readField(inA, "feature arr =", featureArrE);
  erf_readField(inA, "acc thr arr =", accThrArrE);
  erf_readField(inA, "rej thr arr =", rejThrArrE);
  erf_readField(inA, "patch width =", patchWidthE);
  erf_readField(inA, "patch height =", patchHeightE);
  vpf_checkPatchSize("esm_InStream& vpf_Sequence::read( esm_InStream& inA )", patchWidthE, patchHeightE);
  erf_readField(inA, "normalized output =", normalizedOutputE);
  // The elements are otherwise taken as they come and evaluated as features
  // on the sequence's patch: another object would be cast to a feature, and
  // a larger one would read past the patch.
  for (int32 i = 0; i < featureArrE.size(); ++i) {
    const vpf_Feature* featureL = vpf_asFeature(featureArrE[i]);
    if (featureL == nullptr || featureL->patchWidth() > patchWidthE ||
        featureL->patchHeight() > patchHeightE) {
      vpf_inconsistent("esm_InStream& vpf_Sequence::read( esm_InStream& inA )",
                       "every element a feature within the patch");
    }
  }
  return inA;
}
