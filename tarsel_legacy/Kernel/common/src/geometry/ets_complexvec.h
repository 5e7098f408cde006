// A vector of complex numbers: the base library's array under the
// geometry library's class id, with the array's construction, assignment
// and stored form.
#ifndef TARSEL_GEOMETRY_ETS_COMPLEXVEC_H_
#define TARSEL_GEOMETRY_ETS_COMPLEXVEC_H_

#include "tarsel_legacy/Kernel/common/src/ebs_complexarr.h"

class ets_ComplexVec : public ebs_ComplexArr {
 public:
  ets_ComplexVec() = default;
  ets_ComplexVec(const ets_ComplexVec&) = default;
  ~ets_ComplexVec() override = default;
  ets_ComplexVec& operator=(const ets_ComplexVec& vecA) {
    ebs_ComplexArr::operator=(vecA);
    return *this;
  }
  using ebs_ComplexArr::operator=;

  const ebs_ClassId& classId() const override { return staticClassId(); }

  // The record "ets_ComplexVec" (0x1004).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_GEOMETRY_ETS_COMPLEXVEC_H_
