// The logistic scalar operator: x maps to
// minOut + (maxOut - minOut) * (1 + tanh((factor * x + offset) / 2)) / 2,
// a sigmoid from minOut to maxOut centred at -offset / factor.
#ifndef TARSEL_VECTOROP_VOP_LOGITSCLOP_H_
#define TARSEL_VECTOROP_VOP_LOGITSCLOP_H_

#include "tarsel_legacy/Kernel/common/src/geometry/ets_scalaroperator.h"

class vop_LogitSclOp : public ets_ScalarOperator {
 public:
  vop_LogitSclOp() = default;
  vop_LogitSclOp(float factorA, float offsetA, float minOutA, float maxOutA)
      : factorE(factorA), offsetE(offsetA), minOutE(minOutA), maxOutE(maxOutA) {}
  vop_LogitSclOp(const vop_LogitSclOp& opA) : ert_RefCounted(), ets_ScalarOperator() {
    operator=(opA);
  }
  ~vop_LogitSclOp() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  ets_ScalarOperator& operator=(const ets_ScalarOperator& opA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Version 1.00, the four labelled floats ("factor =  ", "offset =  ",
  // "min out = ", "max out = "). In text every label is optional: a field
  // left out keeps its value. A failure leaves the operator as it was.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  float map(float valueA) const override;
  // The four parameters.
  virtual vop_LogitSclOp& operator=(const vop_LogitSclOp& opA);

  // The record "vop_LogitSclOp" (0x42c006).
  static const ebs_ClassId& staticClassId();

  float factorE = 1.0f;
  float offsetE = 0.0f;
  float minOutE = 0.0f;
  float maxOutE = 1.0f;
};

#endif  // TARSEL_VECTOROP_VOP_LOGITSCLOP_H_
