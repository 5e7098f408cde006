// The piecewise-linear scalar operator through the points (inArrE[i],
// outArrE[i]), abscissae ascending: between two points the value is
// interpolated, outside the table it is constant (the first value below,
// the last above); at equal abscissae the last point wins. No points map
// everything to 0. Both arrays must have the same size ("in arr (%i) and out
// arr (%i) differ in size"), checked on reading and on assignment.
#ifndef TARSEL_VECTOROP_VOP_LININTERPSCLOP_H_
#define TARSEL_VECTOROP_VOP_LININTERPSCLOP_H_

#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_scalaroperator.h"

class vop_LinInterpSclOp : public ets_ScalarOperator {
 public:
  vop_LinInterpSclOp() = default;
  vop_LinInterpSclOp(const vop_LinInterpSclOp& opA) : ert_RefCounted(), ets_ScalarOperator() {
    operator=(opA);
  }
  ~vop_LinInterpSclOp() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  ets_ScalarOperator& operator=(const ets_ScalarOperator& opA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Version 1.00; text "size = " and the count, then one line "a --> b" per
  // point; binary the two float arrays' own forms. A failure leaves the
  // operator as it was.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  float map(float valueA) const override;
  // Copies both arrays; arrays of different sizes throw and nothing
  // changes.
  virtual vop_LinInterpSclOp& operator=(const vop_LinInterpSclOp& opA);

  // The record "vop_LinInterpSclOp" (0x42c005).
  static const ebs_ClassId& staticClassId();

  ebs_FloatArr inArrE;
  ebs_FloatArr outArrE;
};

#endif  // TARSEL_VECTOROP_VOP_LININTERPSCLOP_H_
