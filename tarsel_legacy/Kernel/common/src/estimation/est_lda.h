// The scatter matrices and eigen decomposition of a linear discriminant
// analysis, kept so that model files holding them can be read and written.
#ifndef TARSEL_ESTIMATION_EST_LDA_H_
#define TARSEL_ESTIMATION_EST_LDA_H_

#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatmat.h"

class est_LDA : public ebs_Object {
 public:
  est_LDA() = default;
  est_LDA(const est_LDA& ldaA) : ert_RefCounted(), ebs_Object(ldaA) { operator=(ldaA); }
  ~est_LDA() override = default;

  // Accepts LDA records and derived classes.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // True for every LDA record.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The version and the seven members (labels 18 wide).
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override;

  virtual est_LDA& operator=(const est_LDA& ldaA);

  // The record "est_LDA" (0xC00C).
  static const ebs_ClassId& staticClassId();

  // Samples per class.
  ebs_IntArr sizeArrE;
  ets_FloatVec avgE;
  ets_FloatVecArr avgArrE;
  // Between- and within-class scatter.
  ets_FloatMat sbMatE;
  ets_FloatMat swMatE;
  ebs_FloatArr eigenValueArrE;
  ets_FloatMat eigenVectorMatE;
};

#endif  // TARSEL_ESTIMATION_EST_LDA_H_
