/*
 * Helpers for the weighted classification error: a size check and a test for the plain
 * array-of-arrays sample type.
 */
#include "tarsel_legacy/Kernel/common/src/GaborCue/enn_weightederror.h"

// Surplus weights or samples are accepted; 10 labels with 9 weights raise.
void enn_checkWeightedErrorSizes(const ebs_Object& samplesA, const ebs_FloatArr& labelsA,
                                 const ebs_FloatArr& weightsA) {
  const int32 samplesL = enn_elementCount(samplesA);
  if (weightsA.sizeE < labelsA.sizeE || samplesL < labelsA.sizeE) {
    throw ert_Error("float enn_weightedError( const classifier& classifierA, const ebs_Object& "
                    "samplesA, const ebs_FloatArr& labelsA, const ebs_FloatArr& weightsA, float "
                    "thresholdA ):\n%i labels for %i weights and %i samples",
                    labelsA.sizeE, weightsA.sizeE, samplesL);
  }
}

// Compares exact class ids, so an object of a derived class gives null as well.
const ebs_FloatArrArr* enn_asFloatArrArr(const ebs_Object& samplesA) {
  if (samplesA.classId().idE != ebs_FloatArrArr::staticClassId().idE) return nullptr;
  return static_cast<const ebs_FloatArrArr*>(&samplesA);
}
