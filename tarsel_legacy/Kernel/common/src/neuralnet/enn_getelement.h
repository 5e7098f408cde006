// The samples of batch training: element access to the sample containers
// and the weighted classification error of a network over them.
#ifndef TARSEL_NEURALNET_ENN_GETELEMENT_H_
#define TARSEL_NEURALNET_ENN_GETELEMENT_H_

#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"

class enn_Net;

// Element |indexA| of an ebs_FloatArrArr, ebs_ObjectList, ebs_ObjectArr or
// ets_FloatVecArr (exactly these classes); another class throws "arrA (%s)
// is not a recognized array type", an index outside the container or an
// empty element ert_RangeError.
const ebs_Object& enn_getElement(const ebs_Object& arrA, int32 indexA);
// The number of elements of such a container (the same refusal).
int32 enn_elementCount(const ebs_Object& arrA);
// Element |indexA| as a float array; another class throws with
// |signatureA|.
const ebs_FloatArr& enn_sampleInput(const ebs_Object& arrA, int32 indexA, const char* signatureA);
// The sum of weightArrA[i] over the samples i < its size whose class
// (target above |thresholdA|) differs from the vote of |netA| (activity
// above |thresholdA|). Fewer samples or targets than weights throw.
float enn_classificationError(const enn_Net& netA, const ebs_Object& inObjA,
                              const ebs_FloatArr& refActivityArrA, const ebs_FloatArr& weightArrA,
                              float thresholdA);

#endif  // TARSEL_NEURALNET_ENN_GETELEMENT_H_
