// The square-root information Kalman filter: it carries R_I with
// R_Iᵀ R_I = P⁻¹ and z_I = R_I x, and performs both updates by Householder
// triangularisation of a stacked data matrix after whitening the process
// and measurement noise with inverse Cholesky factors. The transition is
// always the explicit Φ of the base: the identity after init for the
// system classes with an explicit transition, otherwise an upper
// triangular Φ (for example F) that the client stores before init; init
// takes F at dTE when the client stored none.
#ifndef TARSEL_ESTIMATION_EST_KALMANSRIF_H_
#define TARSEL_ESTIMATION_EST_KALMANSRIF_H_

#include "tarsel_legacy/Kernel/common/src/geometry/est_kalman.h"

class est_KalmanSRIF : public est_Kalman {
 public:
  est_KalmanSRIF() = default;
  est_KalmanSRIF(const est_KalmanSRIF& kalmanA) : ert_RefCounted(), est_Kalman(kalmanA) {
    operator=(kalmanA);
  }
  ~est_KalmanSRIF() override = default;

  // Accepts square-root filters only.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // True for another square-root filter.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The form of est_Kalman, then "est_KalmanSRIF version = 1.00"; reading
  // ends with init.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  using est_Kalman::operator=;
  // A second time update in a row is reported through ebs_printf and the
  // skipped measurement update run first. R_w is rebuilt with F and Q;
  // the state x is left for the next measurement update.
  void timeUpdate(float dtA) override;
  // Stacks R_I, z_I over the whitened measurements, triangularises and
  // solves R_I x = z_I; then none is pending.
  bool mexsUpdate() override;
  // R_I and W from P0 and R, Φ = I for an explicit transition, Φ⁻¹, z_I,
  // and z_w = 0.
  void init() override;
  using est_Kalman::setAbsMex;
  // Collects one measurement while fewer than m are pending; a Jacobian
  // whose size is not n is reported through ebs_printf and collected as
  // est_kalmanJacobianRow fits it.
  void setAbsMex(float absA, ets_FloatVec cA) override;
  // Any element of R; the next measurement update converts R again.
  void setR(int32 rowA, int32 colA, float valueA) override { setMexNoiseCov(rowA, colA, valueA); }

  // Copies the base, R_I, R_w, the work matrices, z_I, z_w and W.
  virtual est_KalmanSRIF& operator=(const est_KalmanSRIF& kalmanA);

  // R_I = (Cholesky factor of P0)⁻¹.
  void convertInitStateNoiseCov();
  // W = (Cholesky factor of R)⁻¹.
  void convertMexNoiseCov();
  // Φ⁻¹: of an upper triangle without an explicit transition, else of the
  // full matrix.
  void invertTrans();
  // Φ⁻¹, then z_I = R_I Φ⁻¹ x with an explicit transition, else R_I x.
  void predictInfo();

  // The record "est_KalmanSRIF" (0xc00b).
  static const ebs_ClassId& staticClassId();

  ets_FloatMat infoSqrtE;
  ets_FloatMat procNoiseSqrtE;
  ets_FloatMat mexWorkE;
  ets_FloatMat timeWorkE;
  ets_FloatVec whitenedMexE;
  ets_FloatMat whitenedJacobianE;
  ets_FloatVec infoVecE;
  ets_FloatVec procNoiseInfoVecE;
  ets_FloatMat mexWhitenerE;
  ets_FloatMat invTransitionE;
};

#endif  // TARSEL_ESTIMATION_EST_KALMANSRIF_H_
