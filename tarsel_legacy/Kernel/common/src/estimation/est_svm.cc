/*
 * Evaluates a support vector machine: a weighted sum of kernel values between the input and the
 * support vectors, minus a threshold. The machine arrives by reading or assignment, and both check
 * that there are enough coefficients, because the evaluation indexes them by support vector
 * without a check. The kernel is an optional object reference; without one the dot product
 * function takes its place.
 */
#include "tarsel_legacy/Kernel/common/src/estimation/est_svm.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/estimation/est_identitykernel.h"

namespace {

constexpr int32 svmVersionE = 100;

// Every support vector needs its coefficient: the coefficients are read
// one per support vector unchecked, and fewer would be read past their end
// (such machines have no defined result; they are refused on reading and
// assignment).
void svmCheckSizes(const ets_FloatVecArr& vecArrA, const ebs_FloatArr& cffArrA,
                   const char* signatureA) {
  // Only a shortage is refused: 3 vectors with 2 coefficients throw, while with 4 the last one is
  // left unused by map.
  if (cffArrA.sizeE < vecArrA.size()) {
    throw ert_Error("%s:\ncff arr has %i values, %i needed", signatureA, cffArrA.sizeE,
                    vecArrA.size());
  }
}

}  // namespace

void est_checkKernelRef(ebs_ObjectRef& refA, const char* signatureA) {
  // An empty reference is valid and selects the dot product.
  if (refA.empty() || dynamic_cast<const ets_ScalarRelation*>(refA.ptrE.get()) != nullptr) return;
  // The name is fetched before the clear, after which refA no longer leads to the object. Clearing
  // before the throw keeps the unsuitable object from staying behind as kernel.
  const char* nameL = refA.ptrE->classId().nameE;
  refA.clear();
  throw ert_Error("%s:\nkernel ref holds a '%s', no scalar relation", signatureA, nameL);
}

const ebs_ClassId& est_SVM::staticClassId() { return est_classIdArr[0x0E]; }

ebs_Object& est_SVM::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<est_SVM>(
      objectA, "ebs_Object& est_SVM::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

ets_ScalarMap& est_SVM::operator=(const ets_ScalarMap& mapA) {
  // The cast selects the overload with the class check; without it this operator would call itself
  // endlessly.
  operator=(static_cast<const ebs_Object&>(mapA));
  return *this;
}

est_SVM& est_SVM::operator=(const est_SVM& svmA) {
  if (&svmA == this) return *this;
  // The check runs before any member changes, so a refused machine leaves the target as it was.
  svmCheckSizes(svmA.vecArrE, svmA.cffArrE, "est_SVM& est_SVM::operator=( const est_SVM& svmA )");
  vecArrE = svmA.vecArrE;
  cffArrE = svmA.cffArrE;
  thrE = svmA.thrE;
  kernelRefE = svmA.kernelRefE;
  return *this;
}

bool est_SVM::operator==(const ebs_Object& objectA) const { return objectA.isA(staticClassId()); }

void est_SVM::free() {
  vecArrE.free();
  cffArrE.free();
  thrE = 0.0f;
  kernelRefE.clear();
}

esm_OutStream& est_SVM::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, svmVersionE);
  evc_writeField(outA, "vec arr =    ", vecArrE);
  evc_writeField(outA, "cff arr =    ", cffArrE);
  evc_writeField(outA, "thr =        ", thrE);
  evc_writeField(outA, "kernel ref = ", kernelRefE);
  return outA;
}

esm_InStream& est_SVM::read(esm_InStream& inA) {
  evc_readHeader(inA, *this, svmVersionE);
  evc_readField(inA, "vec arr =", vecArrE);
  evc_readField(inA, "cff arr =", cffArrE);
  svmCheckSizes(vecArrE, cffArrE, "esm_InStream& est_SVM::read( esm_InStream& inA )");
  evc_readField(inA, "thr =", thrE);
  evc_readField(inA, "kernel ref =", kernelRefE);
  est_checkKernelRef(kernelRefE, "esm_InStream& est_SVM::read( esm_InStream& inA )");
  return inA;
}

const ets_ScalarRelation* est_SVM::kernel() const {
  return kernelRefE.empty() ? nullptr
                            : dynamic_cast<const ets_ScalarRelation*>(kernelRefE.ptrE.get());
}

// With kernel values 1 and 2, coefficients 2 and −1 and threshold 0.5 the result is 2 · 1 − 1 · 2
// − 0.5 = −0.5. A machine without support vectors returns −thrE.
float est_SVM::map(const ets_FloatVec& vecA) const {
  const ets_ScalarRelation* kernelL = kernel();
  float sumL = 0.0f;
  for (int32 i = 0; i < vecArrE.size(); ++i) {
    const float relationL =
        kernelL != nullptr
            ? kernelL->relation(vecA, vecArrE[i])
            : est_kernelDotProduct(vecA, vecArrE[i],
                                   "float est_SVM::map( const ets_FloatVec& vecA ) const");
    sumL += cffArrE.dataE[i] * relationL;
  }
  return sumL - thrE;
}
