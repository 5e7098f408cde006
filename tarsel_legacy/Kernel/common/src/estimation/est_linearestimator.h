// The empty base of the linear estimators: its stored form is the header
// and a version line.
#ifndef TARSEL_ESTIMATION_EST_LINEARESTIMATOR_H_
#define TARSEL_ESTIMATION_EST_LINEARESTIMATOR_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"

class est_LinearEstimator : public ebs_Object {
 public:
  est_LinearEstimator() = default;
  est_LinearEstimator(const est_LinearEstimator&) = default;
  ~est_LinearEstimator() override = default;

  // Accepts linear estimators and derived classes; copies nothing.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // True for linear estimators of the same class.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Text "est_LinearEstimator version = 1.00 " and a line end.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // The record "est_LinearEstimator" (0xC006).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_ESTIMATION_EST_LINEARESTIMATOR_H_
