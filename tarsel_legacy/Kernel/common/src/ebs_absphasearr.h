// Array of absolute-value and phase pairs: "a exp( pPI i )" in text.
#ifndef TARSEL_COMMON_EBS_ABSPHASEARR_H_
#define TARSEL_COMMON_EBS_ABSPHASEARR_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/ert_tmplarr.h"

// An absolute value and a phase in units of pi / 32768.
struct ebs_AbsPhase {
  float absE = 0;
  int16 phaseE = 0;
};

class ebs_AbsPhaseArr : public ert_TmplArr<ebs_AbsPhase>, public ebs_Object {
 public:
  ebs_AbsPhaseArr() = default;
  ebs_AbsPhaseArr(const ebs_AbsPhaseArr& arrA)
      : ert_RefCounted(), ert_TmplArr<ebs_AbsPhase>(arrA), ebs_Object() {}
  ~ebs_AbsPhaseArr() override = default;
  ebs_AbsPhaseArr& operator=(const ebs_AbsPhaseArr& arrA) {
    ert_TmplArr<ebs_AbsPhase>::operator=(arrA);
    return *this;
  }

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override { ert_TmplArr<ebs_AbsPhase>::free(); }
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_COMMON_EBS_ABSPHASEARR_H_
