// The double-precision twin of ets_FloatVec, for the numerics and
// statistics that compute in double.
#ifndef TARSEL_GEOMETRY_ETS_DOUBLEVEC_H_
#define TARSEL_GEOMETRY_ETS_DOUBLEVEC_H_

#include "tarsel_legacy/Kernel/common/src/ebs_doublearr.h"

class ets_DoubleVec : public ebs_DoubleArr {
 public:
  ets_DoubleVec() = default;
  ets_DoubleVec(const ets_DoubleVec& vecA) : ert_RefCounted(), ebs_DoubleArr(vecA) {}
  ~ets_DoubleVec() override = default;
  ets_DoubleVec& operator=(const ets_DoubleVec& vecA) {
    ebs_DoubleArr::operator=(vecA);
    return *this;
  }

  // Accepts, in this order, double vectors (copied), float vectors
  // (widened), complex and magnitude/phase vectors (their magnitudes); any
  // other class throws and leaves the vector.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }

  ets_DoubleVec& operator*=(double factorA);
  // Scales to length 1; a zero or empty vector stays as it is.
  ets_DoubleVec& normalize();

  // The record "ets_DoubleVec" (0x1009).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_GEOMETRY_ETS_DOUBLEVEC_H_
