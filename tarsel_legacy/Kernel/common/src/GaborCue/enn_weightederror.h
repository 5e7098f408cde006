// The weighted classification error of one weak classifier over a
// training set, from which a boosting step derives the classifier's vote
// weight 0.5·ln((1 − e)/e).
#ifndef TARSEL_GABORCUE_ENN_WEIGHTEDERROR_H_
#define TARSEL_GABORCUE_ENN_WEIGHTEDERROR_H_

#include <type_traits>

#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_floatarrarr.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_getelement.h"

// |samplesA| when it is exactly an ebs_FloatArrArr, else null.
const ebs_FloatArrArr* enn_asFloatArrArr(const ebs_Object& samplesA);
// Refuses label, weight and sample counts that do not cover the labels.
void enn_checkWeightedErrorSizes(const ebs_Object& samplesA, const ebs_FloatArr& labelsA,
                                 const ebs_FloatArr& weightsA);

// The classifier's score of one sample: a callable taking the sample, or
// an object with activity( const ebs_Object& ) const (the networks).
template <class Classifier>
float enn_score(const Classifier& classifierA, const ebs_Object& sampleA) {
  if constexpr (std::is_invocable_r_v<float, const Classifier&, const ebs_Object&>) {
    return classifierA(sampleA);
  } else {
    return classifierA.activity(sampleA);
  }
}

// Σ over i < labelsA.size() of weightsA[i] where exactly one of
// labelsA[i] > thresholdA and the classifier's score of sample i (element
// i of an ebs_FloatArrArr, ebs_ObjectList, ebs_ObjectArr or
// ets_FloatVecArr) > thresholdA holds; a value equal to the threshold
// counts as negative. Summed in single precision.
template <class Classifier>
float enn_weightedError(const Classifier& classifierA, const ebs_Object& samplesA,
                        const ebs_FloatArr& labelsA, const ebs_FloatArr& weightsA,
                        float thresholdA) {
  // Without labels no sample is looked at, whatever holds them.
  if (labelsA.sizeE <= 0) return 0.0f;
  enn_checkWeightedErrorSizes(samplesA, labelsA, weightsA);
  // The float array of arrays, the common container, indexed directly.
  const ebs_FloatArrArr* floatsL = enn_asFloatArrArr(samplesA);
  float errorL = 0.0f;
  for (int32 i = 0; i < labelsA.sizeE; ++i) {
    const bool labelL = labelsA.dataE[i] > thresholdA;
    const ebs_Object& sampleL =
        floatsL != nullptr ? floatsL->dataE[i] : enn_getElement(samplesA, i);
    const bool scoreL = enn_score(classifierA, sampleL) > thresholdA;
    if (labelL != scoreL) errorL += weightsA.dataE[i];
  }
  return errorL;
}

#endif  // TARSEL_GABORCUE_ENN_WEIGHTEDERROR_H_
