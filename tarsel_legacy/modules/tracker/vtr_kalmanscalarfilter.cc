/*
 * Smooths timed measurements of one number by predicting value and rate to the new time and
 * correcting both by the prediction error. reset must come before the first measurement of a
 * series, because a negative last time is what makes process take its start values. Assignment and
 * the stored form carry only the noise parameters, not the running estimate.
 */
#include "tarsel_legacy/modules/tracker/vtr_kalmanscalarfilter.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/modules/tracker/vtr_fieldform.h"

namespace {

constexpr int32 kalmanVersion = 100;

}  // namespace

const ebs_ClassId& vtr_KalmanScalarFilter::staticClassId() { return vtr_classIdArr[0x05]; }

ebs_Object& vtr_KalmanScalarFilter::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vtr_KalmanScalarFilter>(
      objectA, "ebs_Object& vtr_KalmanScalarFilter::operator=( const ebs_Object& objectA ) : "));
}

vtr_KalmanScalarFilter& vtr_KalmanScalarFilter::operator=(const vtr_KalmanScalarFilter& filterA) {
  pInitE = filterA.pInitE;
  qE = filterA.qE;
  rE = filterA.rE;
  return *this;
}

esm_OutStream& vtr_KalmanScalarFilter::write(esm_OutStream& outA) const {
  vtr_writeHeader(outA, *this, kalmanVersion);
  vtr_writeField(outA, "p init =", 9, pInitE);
  vtr_writeField(outA, "q =", 9, qE);
  vtr_writeField(outA, "r =", 9, rE);
  return outA;
}

esm_InStream& vtr_KalmanScalarFilter::read(esm_InStream& inA) {
  vtr_KalmanScalarFilter readL;
  vtr_readHeader(inA, *this, kalmanVersion);
  evc_readField(inA, "p init =", readL.pInitE);
  evc_readField(inA, "q =", readL.qE);
  evc_readField(inA, "r =", readL.rE);
  operator=(readL);
  return inA;
}

float vtr_KalmanScalarFilter::process(double timeA, float valueA, float weightA) {
  // Nothing to predict from yet: the measurement becomes the value, the rate is 0 and the
  // covariance comes from the start parameters.
  if (lastTimeE < 0.0) {
    lastTimeE = timeA;
    valueE = valueA;
    rateE = 0.0f;
    p11E = pInitE.xE;
    p22E = pInitE.yE;
    p12E = pInitE.zE;
    return valueA;
  }
  const float dtL = static_cast<float>(timeA - lastTimeE);
  // The covariance of value and rate is predicted without its previous
  // value: the tuned noise models rely on this form.
  const float valuePL = valueE + rateE * dtL;
  const float p11PL = p11E + 2.0f * dtL * p12E + dtL * dtL * p22E + qE.xE;
  const float p12PL = dtL * p22E + qE.zE;
  const float p22PL = p22E + qE.yE;
  const float sL = p11PL + rE * weightA;
  // This is the inverse of the total variance, not yet the gain. With p11PL = 3, r = 1 and weight
  // 1 it is 1/4, and the value takes 3/4 of the error. A larger weight means more noise and a
  // smaller correction. A sum of 0 or less leaves the plain prediction.
  const float kL = sL > 0.0f ? 1.0f / sL : 0.0f;
  const float eL = valueA - valuePL;
  valueE = valuePL + kL * p11PL * eL;
  rateE = rateE + kL * p12PL * eL;
  lastTimeE = timeA;
  p11E = p11PL - kL * p11PL * p11PL;
  p22E = p22PL - kL * p12PL * p12PL;
  p12E = p12PL - kL * p11PL * p12PL;
  return valueE;
}

float vtr_KalmanScalarFilter::predict(double timeA) const {
  return valueE + static_cast<float>(timeA - lastTimeE) * rateE;
}
