// The Kalman filter whose measurements arrive one scalar at a time, each a
// value with its own Jacobian row; the update processes the collected
// scalars one after the other, so no matrix is inverted.
#ifndef TARSEL_GEOMETRY_EST_KALMANSEQ_H_
#define TARSEL_GEOMETRY_EST_KALMANSEQ_H_

#include "tarsel_legacy/Kernel/common/src/geometry/est_kalman.h"

class est_KalmanSeq : public est_Kalman {
 public:
  est_KalmanSeq() = default;
  est_KalmanSeq(const est_KalmanSeq& kalmanA) : ert_RefCounted(), est_Kalman(kalmanA) {}
  ~est_KalmanSeq() override = default;

  // Accepts sequential filters only.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The form of est_Kalman, then "est_KalmanSeq version = 1.00".
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  using est_Kalman::operator=;
  // The standard time update of est_Kalman.
  void timeUpdate(float dtA) override;
  // For each collected measurement i in order, with h its Jacobian row and
  // r = R[i][i]: the gain K = P h / (h · P h + r), the innovation
  // z_i − h · x (kept), x += K v, and P = (I − K hᵀ) P (I − K hᵀ)ᵀ + r K Kᵀ.
  // Then no measurement is pending; the result is true.
  bool mexsUpdate() override;
  void init() override {}
  using est_Kalman::setAbsMex;
  // Collects one measurement. A Jacobian whose size is not n is reported
  // through ebs_printf and dropped; more than m pending measurements throw
  // ert_RangeError.
  void setAbsMex(float absA, ets_FloatVec cA) override;
  // Sets a diagonal element of R; any other is reported through ebs_printf
  // and left.
  void setR(int32 rowA, int32 colA, float valueA) override;

  // The typed assignment.
  virtual est_KalmanSeq& operator=(const est_KalmanSeq& kalmanA);

  // The record "est_KalmanSeq" (0xc00a).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_GEOMETRY_EST_KALMANSEQ_H_
