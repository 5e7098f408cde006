/*
 * Evaluates the plain dot product as a kernel and stores the kernel as its header alone, since it
 * has no parameters. relation goes through est_kernelDotProduct, which compares the sizes before
 * the element pointers are used; selfRelation needs no such test because both operands are the
 * same vector.
 */
#include "tarsel_legacy/Kernel/common/src/estimation/est_identitykernel.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_dotproduct.h"

namespace {
constexpr int32 identityKernelVersionE = 100;
}  // namespace

// Only a shorter bA is refused; the tail of a longer one is ignored. With a = (1, 2) and b = (3,
// 4, 9) the result is 3 + 8 = 11, while the swapped call throws.
float est_kernelDotProduct(const ets_FloatVec& aA, const ets_FloatVec& bA,
                           const char* signatureA) {
  if (bA.sizeE < aA.sizeE) {
    throw ert_Error("%s:\nsizes %i and %i differ", signatureA, aA.sizeE, bA.sizeE);
  }
  return ets_dotProduct(aA.dataE, bA.dataE, aA.sizeE);
}

const ebs_ClassId& est_IdentityKernel::staticClassId() { return est_classIdArr[0x10]; }

ebs_Object& est_IdentityKernel::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<est_IdentityKernel>(
      objectA, "ebs_Object& est_IdentityKernel::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

// The cast is needed to reach the overload that checks the class. Passing relationA as it stands
// would select this same method and recurse without end.
ets_ScalarRelation& est_IdentityKernel::operator=(const ets_ScalarRelation& relationA) {
  operator=(static_cast<const ebs_Object&>(relationA));
  return *this;
}

esm_OutStream& est_IdentityKernel::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, identityKernelVersionE);
  return outA;
}

esm_InStream& est_IdentityKernel::read(esm_InStream& inA) {
  evc_readHeader(inA, *this, identityKernelVersionE);
  return inA;
}

float est_IdentityKernel::selfRelation(const ets_FloatVec& aA) const {
  return ets_dotProduct(aA.dataE, aA.dataE, aA.sizeE);
}

float est_IdentityKernel::relation(const ets_FloatVec& aA, const ets_FloatVec& bA) const {
  return est_kernelDotProduct(
      aA, bA,
      "float est_IdentityKernel::relation( const ets_FloatVec& aA, const ets_FloatVec& bA ) "
      "const");
}
