// A vector of magnitude and phase pairs: the base library's array under the
// geometry library's class id, with the array's construction, assignment
// and stored form.
#ifndef TARSEL_GEOMETRY_ETS_ABSPHASEVEC_H_
#define TARSEL_GEOMETRY_ETS_ABSPHASEVEC_H_

#include "tarsel_legacy/Kernel/common/src/ebs_absphasearr.h"

class ets_AbsPhaseVec : public ebs_AbsPhaseArr {
 public:
  ets_AbsPhaseVec() = default;
  ets_AbsPhaseVec(const ets_AbsPhaseVec&) = default;
  ~ets_AbsPhaseVec() override = default;
  ets_AbsPhaseVec& operator=(const ets_AbsPhaseVec& vecA) {
    ebs_AbsPhaseArr::operator=(vecA);
    return *this;
  }
  using ebs_AbsPhaseArr::operator=;

  const ebs_ClassId& classId() const override { return staticClassId(); }

  // The record "ets_AbsPhaseVec" (0x1001).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_GEOMETRY_ETS_ABSPHASEVEC_H_
