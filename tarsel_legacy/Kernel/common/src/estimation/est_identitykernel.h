// The linear kernel of the kernel machines: the plain dot product a · b
// over the elements of a.
#ifndef TARSEL_ESTIMATION_EST_IDENTITYKERNEL_H_
#define TARSEL_ESTIMATION_EST_IDENTITYKERNEL_H_

#include "tarsel_legacy/Kernel/common/src/geometry/ets_scalarrelation.h"

class est_IdentityKernel : public ets_ScalarRelation {
 public:
  est_IdentityKernel() = default;
  est_IdentityKernel(const est_IdentityKernel&) = default;
  ~est_IdentityKernel() override = default;

  // Accepts identity kernels and derived classes.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The version 1.00 alone.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  ets_ScalarRelation& operator=(const ets_ScalarRelation& relationA) override;
  bool isLinear() const override { return true; }
  // a · a.
  float selfRelation(const ets_FloatVec& aA) const override;
  // a · b; a |bA| shorter than |aA| throws.
  float relation(const ets_FloatVec& aA, const ets_FloatVec& bA) const override;
  using ets_ScalarRelation::operator=;

  virtual est_IdentityKernel& operator=(const est_IdentityKernel&) { return *this; }

  // The record "est_IdentityKernel" (0xC010).
  static const ebs_ClassId& staticClassId();
};

// a · b over the elements of |aA|, for the kernels; a shorter |bA| throws
// "<signatureA>:\nsizes %i and %i differ".
float est_kernelDotProduct(const ets_FloatVec& aA, const ets_FloatVec& bA,
                           const char* signatureA);

#endif  // TARSEL_ESTIMATION_EST_IDENTITYKERNEL_H_
