/*
 * Implements a logistic kernel with two parameters, together with its assignments and its stored
 * form. Assignment through a base reference goes to the ebs_Object overload, which checks the
 * class and then calls the overload that copies the parameters. write() and read() must handle the
 * header and the fields in the same order.
 */
#include "tarsel_legacy/Kernel/common/src/estimation/est_fermikernel.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/estimation/est_identitykernel.h"

namespace {
constexpr int32 fermiKernelVersionE = 100;
}  // namespace

const ebs_ClassId& est_FermiKernel::staticClassId() { return est_classIdArr[0x13]; }

ebs_Object& est_FermiKernel::operator=(const ebs_Object& objectA) {
  // For an object of another class this throws, with the given text in front of the message,
  // before a parameter is changed.
  operator=(ebs_assignable<est_FermiKernel>(
      objectA, "ebs_Object& est_FermiKernel::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

ets_ScalarRelation& est_FermiKernel::operator=(const ets_ScalarRelation& relationA) {
  // The cast picks the overload with the class check; without it this method would call itself
  // without end.
  operator=(static_cast<const ebs_Object&>(relationA));
  return *this;
}

est_FermiKernel& est_FermiKernel::operator=(const est_FermiKernel& kernelA) {
  thresholdE = kernelA.thresholdE;
  factorE = kernelA.factorE;
  return *this;
}

esm_OutStream& est_FermiKernel::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, fermiKernelVersionE);
  evc_writeField(outA, "threshold = ", thresholdE);
  evc_writeField(outA, "factor =    ", factorE);
  return outA;
}

esm_InStream& est_FermiKernel::read(esm_InStream& inA) {
  evc_readHeader(inA, *this, fermiKernelVersionE);
  evc_readField(inA, "threshold =", thresholdE);
  // The label is given without the padding blanks that write() puts behind it.
  evc_readField(inA, "factor =", factorE);
  return inA;
}

float est_FermiKernel::relation(const ets_FloatVec& aA, const ets_FloatVec& bA) const {
  const float dotL = est_kernelDotProduct(
      aA, bA,
      "float est_FermiKernel::relation( const ets_FloatVec& aA, const ets_FloatVec& bA ) const");
  // The constant is 1 / ln 2, which turns the power of e into a power of 2. With threshold 2,
  // factor 3 and dot product 3, the power of e is -3 and the result is about 0.953; a dot product
  // equal to the threshold gives 0.5.
  const long double exponentL = -static_cast<long double>(factorE) *
                                (static_cast<long double>(dotL) - thresholdE) *
                                1.4426950408889634074L;
  return static_cast<float>(1.0L / (1.0L + std::exp2l(exponentL)));
}
