/*
 * Gives batch training one way to reach sample number i, whichever of the four known containers
 * holds the samples. The class id selects the cast, and the element count serves as both class
 * check and index limit. The sample access and the classification error build on the element
 * access and so inherit its refusals.
 */
#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_getelement.h"

#include "tarsel_legacy/Kernel/common/src/ebs_floatarrarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectlist.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatvecarr.h"
#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_net.h"

namespace {

// The element count reports under this signature too, as both share the refusal below.
constexpr const char* getElementSignatureE =
    "const ebs_Object& enn_getElement( const ebs_Object& arrA, int32 indexA )";

[[noreturn]] void getElementRefuse(const ebs_Object& arrA) {
  throw ert_Error("%s:\narrA (%s) is not a recognized array type", getElementSignatureE,
                  arrA.classId().nameE);
}

// Compares ids, so a derived class doesn't match. This exact match is what makes the static casts
// below valid.
bool getElementIs(const ebs_Object& arrA, const ebs_ClassId& classIdA) {
  return arrA.classId().idE == classIdA.idE;
}

}  // namespace

int32 enn_elementCount(const ebs_Object& arrA) {
  if (getElementIs(arrA, ebs_FloatArrArr::staticClassId())) {
    return static_cast<const ebs_FloatArrArr&>(arrA).sizeE;
  }
  // Both object containers are reached through their common collection interface.
  if (getElementIs(arrA, ebs_ObjectList::staticClassId()) ||
      getElementIs(arrA, ebs_ObjectArr::staticClassId())) {
    return dynamic_cast<const ebs_ObjectCollection&>(arrA).size();
  }
  if (getElementIs(arrA, ets_FloatVecArr::staticClassId())) {
    return static_cast<const ets_FloatVecArr&>(arrA).size();
  }
  getElementRefuse(arrA);
}

const ebs_Object& enn_getElement(const ebs_Object& arrA, int32 indexA) {
  // Counting first also refuses unknown classes, so the code below deals only with the four known
  // ones.
  const int32 countL = enn_elementCount(arrA);
  if (indexA < 0 || indexA >= countL) {
    throw ert_RangeError("%s:\nindex %i outside [0, %i)", getElementSignatureE, indexA, countL);
  }
  if (getElementIs(arrA, ebs_FloatArrArr::staticClassId())) {
    return static_cast<const ebs_FloatArrArr&>(arrA).dataE[indexA];
  }
  if (getElementIs(arrA, ets_FloatVecArr::staticClassId())) {
    return static_cast<const ets_FloatVecArr&>(arrA)[indexA];
  }
  // Only the list and the object array are left here. They hand out pointers, and an empty place
  // gives null, which can't be returned as a reference.
  const ebs_Object* elementL = dynamic_cast<const ebs_ObjectCollection&>(arrA)[indexA];
  if (elementL == nullptr) {
    throw ert_RangeError("%s:\nelement %i is empty", getElementSignatureE, indexA);
  }
  return *elementL;
}

// A sample set other than a float-array array is otherwise taken as a
// float-vector array unchecked; the element access serves every array
// class it knows and refuses the others, and each sample must be a float
// array.
const ebs_FloatArr& enn_sampleInput(const ebs_Object& arrA, int32 indexA, const char* signatureA) {
  const ebs_Object& elementL = enn_getElement(arrA, indexA);
  // The cast also accepts classes derived from ebs_FloatArr.
  const auto* inL = dynamic_cast<const ebs_FloatArr*>(&elementL);
  if (inL == nullptr) {
    throw ert_Error("%s:\nsample %i '%s' is no ebs_FloatArr", signatureA, indexA,
                    elementL.classId().nameE);
  }
  return *inL;
}

float enn_classificationError(const enn_Net& netA, const ebs_Object& inObjA,
                              const ebs_FloatArr& refActivityArrA, const ebs_FloatArr& weightArrA,
                              float thresholdA) {
  // The weights set the number of samples: surplus targets are ignored, and no weights give an
  // error of 0.
  const int32 countL = weightArrA.sizeE;
  if (refActivityArrA.sizeE < countL) {
    throw ert_Error(
        "float enn_classificationError( const enn_Net& netA, const ebs_Object& inObjA, const "
        "ebs_FloatArr& refActivityArrA, const ebs_FloatArr& weightArrA, float thresholdA ):\n%i "
        "targets for %i weights",
        refActivityArrA.sizeE, countL);
  }
  float errorL = 0.0f;
  for (int32 i = 0; i < countL; ++i) {
    // Both comparisons are strict, so a value equal to the threshold counts as negative. With
    // threshold 0.5, targets 1 and 0, activities 0.4 and 0.7 and weights 0.25 and 0.75, both
    // samples are wrong and the error is 1.
    const bool positiveL = refActivityArrA.dataE[i] > thresholdA;
    const bool voteL = netA.activity(enn_getElement(inObjA, i)) > thresholdA;
    if (positiveL != voteL) errorL += weightArrA.dataE[i];
  }
  return errorL;
}
