// The logistic kernel of the kernel machines:
// k(a, b) = 1 / (1 + e^(-factor (a · b - threshold))), in extended
// precision; a vector with itself gives 1.
#ifndef TARSEL_ESTIMATION_EST_FERMIKERNEL_H_
#define TARSEL_ESTIMATION_EST_FERMIKERNEL_H_

#include "tarsel_legacy/Kernel/common/src/geometry/ets_scalarrelation.h"

class est_FermiKernel : public ets_ScalarRelation {
 public:
  est_FermiKernel() = default;
  est_FermiKernel(const est_FermiKernel&) = default;
  ~est_FermiKernel() override = default;

  // Accepts Fermi kernels and derived classes.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The version, then "threshold = " and "factor =    " with a float each.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  ets_ScalarRelation& operator=(const ets_ScalarRelation& relationA) override;
  // Always 1.
  float selfRelation(const ets_FloatVec&) const override { return 1.0f; }
  // A |bA| shorter than |aA| throws.
  float relation(const ets_FloatVec& aA, const ets_FloatVec& bA) const override;
  using ets_ScalarRelation::operator=;

  // Copies threshold and factor.
  virtual est_FermiKernel& operator=(const est_FermiKernel& kernelA);

  // The record "est_FermiKernel" (0xC013).
  static const ebs_ClassId& staticClassId();

  float thresholdE = 0.0f;
  float factorE = 1.0f;
};

#endif  // TARSEL_ESTIMATION_EST_FERMIKERNEL_H_
