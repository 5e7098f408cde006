// The covariance-form Kalman filter: the standard time update, and a
// measurement update that processes all measurements collected since the
// previous one together, with the gain K = P Hᵀ (H P Hᵀ + R)⁻¹.
#ifndef TARSEL_ESTIMATION_EST_KALMANREG_H_
#define TARSEL_ESTIMATION_EST_KALMANREG_H_

#include "tarsel_legacy/Kernel/common/src/geometry/est_kalman.h"

class est_KalmanReg : public est_Kalman {
 public:
  est_KalmanReg() = default;
  est_KalmanReg(const est_KalmanReg& kalmanA) : ert_RefCounted(), est_Kalman(kalmanA) {}
  ~est_KalmanReg() override = default;

  // Accepts regular filters only.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // True for another regular filter.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The form of est_Kalman, then "est_KalmanReg version = 1.00".
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  using est_Kalman::operator=;
  void timeUpdate(float dtA) override;
  // With k measurements collected: S = H P Hᵀ + R_k (R_k the leading k × k
  // block of R, which itself stays m × m), K = P Hᵀ S⁻¹, x += K v,
  // P −= K H P; then none is pending. A 1 × 1 S within 1e-20 of 0 is
  // reported through ebs_printf; it, and any S that cannot be inverted,
  // throw and leave x, P and k. Without measurements: true, nothing
  // changes.
  bool mexsUpdate() override;
  void init() override {}
  using est_Kalman::setAbsMex;
  // Collects one measurement while fewer than m are pending; a Jacobian
  // whose size is not n is reported through ebs_printf and collected as
  // est_kalmanJacobianRow fits it.
  void setAbsMex(float absA, ets_FloatVec cA) override;
  // Any element of R.
  void setR(int32 rowA, int32 colA, float valueA) override { setMexNoiseCov(rowA, colA, valueA); }

  virtual est_KalmanReg& operator=(const est_KalmanReg& kalmanA);

  // The record "est_KalmanReg" (0xc009).
  static const ebs_ClassId& staticClassId();
};

// est_kalmanJacobianRow of the base with the text that names the regular
// filter, which both the regular and the square-root filter report.
ets_FloatVec est_kalmanJacobianRow(const est_Kalman& filterA, const ets_FloatVec& cA);
// absA − rowA · x.
float est_kalmanInnovation(const est_Kalman& filterA, float absA, const ets_FloatVec& rowA);

#endif  // TARSEL_ESTIMATION_EST_KALMANREG_H_
