// The kernel support vector machine as a scalar map: the decision value
// Σ cff[i] k(x, sv_i) − thr over the support vectors, with the plain dot
// product when no kernel is set.
#ifndef TARSEL_ESTIMATION_EST_SVM_H_
#define TARSEL_ESTIMATION_EST_SVM_H_

#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatvecarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_scalarmap.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_scalarrelation.h"

class est_SVM : public ets_ScalarMap {
 public:
  est_SVM() = default;
  est_SVM(const est_SVM& svmA) : ert_RefCounted(), ets_ScalarMap(svmA) { operator=(svmA); }
  ~est_SVM() override = default;

  // Accepts machines and derived classes.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // True for every machine.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The version, then "vec arr =", "cff arr =", "thr =" and "kernel ref ="
  // (labels 13 wide). Reading refuses a cff arr with fewer values than
  // support vectors and a kernel that is no scalar relation; the machine
  // is then left partly read.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // Both arrays emptied, thr 0, no kernel.
  void free() override;

  ets_ScalarMap& operator=(const ets_ScalarMap& mapA) override;
  // The decision value; with no kernel a support vector shorter than
  // |vecA| throws.
  float map(const ets_FloatVec& vecA) const override;
  using ets_ScalarMap::operator=;

  // Copies the arrays and thr and clones the kernel; a machine with fewer
  // coefficients than support vectors throws and leaves this one.
  virtual est_SVM& operator=(const est_SVM& svmA);

  // The kernel, or null for the dot product.
  const ets_ScalarRelation* kernel() const;

  // The record "est_SVM" (0xC00E).
  static const ebs_ClassId& staticClassId();

  ets_FloatVecArr vecArrE;
  ebs_FloatArr cffArrE;
  float thrE = 0.0f;
  ebs_ObjectRef kernelRefE;
};

// A kernel reference read from a stream must hold a scalar relation or
// nothing; another object is dropped and "<signatureA>:\nkernel ref holds
// a '%s', no scalar relation" thrown. The machine otherwise uses the
// kernel as a scalar relation unchecked: an object of another class would
// be called as one it is not.
void est_checkKernelRef(ebs_ObjectRef& refA, const char* signatureA);

#endif  // TARSEL_ESTIMATION_EST_SVM_H_
