// A constant-rate Kalman filter of one number: value and rate with their
// covariance, process noise q per step and measurement noise r scaled by
// each measurement's weight.
#ifndef TARSEL_TRACKER_VTR_KALMANSCALARFILTER_H_
#define TARSEL_TRACKER_VTR_KALMANSCALARFILTER_H_

#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dvec.h"
#include "tarsel_legacy/modules/tracker/vtr_scalarfilter.h"
#include "tarsel_legacy/modules/tracker/vtr_stdtrack.h"

class vtr_KalmanScalarFilter : public vtr_ScalarFilter {
 public:
  vtr_KalmanScalarFilter() = default;
  vtr_KalmanScalarFilter(const vtr_KalmanScalarFilter& filterA)
      : ert_RefCounted(), vtr_ScalarFilter() {
    operator=(filterA);
  }
  ~vtr_KalmanScalarFilter() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.00, "p init =", "q =", "r =" (labels padded to 9).
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  vtr_ScalarFilter& operator=(const vtr_ScalarFilter& filterA) override {
    operator=(static_cast<const ebs_Object&>(filterA));
    return *this;
  }

  void reset() override { lastTimeE = vtr_never; }
  // The first measurement after a reset is returned unchanged.
  float process(double timeA, float valueA, float weightA) override;
  float process(double timeA, float valueA) override { return process(timeA, valueA, 1.0f); }
  // value + (t - last time) · rate.
  float predict(double timeA) const override;
  virtual vtr_KalmanScalarFilter& operator=(const vtr_KalmanScalarFilter& filterA);

  // The record "vtr_KalmanScalarFilter" (0x429005).
  static const ebs_ClassId& staticClassId();

  // x: value variance, y: rate variance, z: their covariance.
  ets_Float3DVec pInitE;
  ets_Float3DVec qE;
  float rE = 0.0f;

 private:
  float valueE = 0.0f;
  float rateE = 0.0f;
  double lastTimeE = 0.0;
  float p11E = 0.0f, p22E = 0.0f, p12E = 0.0f;
};

#endif  // TARSEL_TRACKER_VTR_KALMANSCALARFILTER_H_
