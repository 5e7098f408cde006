// The result of a linear estimation: y = out offset + M (x − in offset),
// as offsets and a matrix, kept so that model files holding it can be read
// and written.
#ifndef TARSEL_ESTIMATION_EST_FLOATLINESTRESULT_H_
#define TARSEL_ESTIMATION_EST_FLOATLINESTRESULT_H_

#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatmat.h"

class est_FloatLinEstResult : public ebs_Object {
 public:
  est_FloatLinEstResult() = default;
  est_FloatLinEstResult(const est_FloatLinEstResult& resultA)
      : ert_RefCounted(), ebs_Object(resultA) {
    operator=(static_cast<const ebs_Object&>(resultA));
  }
  ~est_FloatLinEstResult() override = default;

  // Accepts results and derived classes and copies all five members.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // Another result with equal offset vectors and matrix.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The version line, then "in offset vector =", "out offset vector =" and
  // "matrix =" (labels 20 wide).
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override;

  // The record "est_FloatLinEstResult" (0xC005).
  static const ebs_ClassId& staticClassId();

  ets_FloatVec inOffsetE;
  ets_FloatVec outOffsetE;
  ets_FloatMat matE;
  // Not stored.
  float errorE = 0.0f;
  ets_FloatVec workVecE;
};

#endif  // TARSEL_ESTIMATION_EST_FLOATLINESTRESULT_H_
