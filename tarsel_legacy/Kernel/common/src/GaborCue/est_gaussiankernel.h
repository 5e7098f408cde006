// The Gaussian (radial basis) kernel of the kernel machines:
// k(a, b) = exp(-|a - b|^2 / sigma^2), evaluated through a table of
// e^(-j/8) with linear interpolation and 0 once |a - b|^2 / sigma^2 reaches
// about 9.875.
#ifndef TARSEL_GABORCUE_EST_GAUSSIANKERNEL_H_
#define TARSEL_GABORCUE_EST_GAUSSIANKERNEL_H_

#include "tarsel_legacy/Kernel/common/src/geometry/ets_scalarrelation.h"

class est_GaussianKernel : public ets_ScalarRelation {
 public:
  est_GaussianKernel() = default;
  est_GaussianKernel(const est_GaussianKernel&) = default;
  ~est_GaussianKernel() override = default;

  // Accepts Gaussian kernels and derived classes.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Text: "sigma = " and the float; binary: the float. Reading refuses a
  // sigma of 0 (ert_RangeError) and recomputes the inverse.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  ets_ScalarRelation& operator=(const ets_ScalarRelation& relationA) override;
  // Always 1.
  float selfRelation(const ets_FloatVec&) const override { return 1.0f; }
  // The kernel over the elements of |aA|; |bA| must be at least as long.
  float relation(const ets_FloatVec& aA, const ets_FloatVec& bA) const override;
  using ets_ScalarRelation::operator=;

  // Copies sigma and recomputes the inverse.
  virtual est_GaussianKernel& operator=(const est_GaussianKernel& kernelA);

  float sigma() const { return sigmaE; }
  // Sets sigma and its inverse 1/sigma^2; 0 (no finite inverse) throws
  // ert_RangeError.
  void sigma(float sigmaA);

  // The record "est_GaussianKernel" (0xC011).
  static const ebs_ClassId& staticClassId();

 private:
  float sigmaE = 1.0f;
  float inverseE = 1.0f;
};

#endif  // TARSEL_GABORCUE_EST_GAUSSIANKERNEL_H_
