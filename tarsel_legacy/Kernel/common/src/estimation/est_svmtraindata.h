// The complete training state of a support vector machine (kernel,
// parameters, training vectors and labels, multipliers, error cache,
// cached kernel values), kept so that model files holding it can be read
// and written.
#ifndef TARSEL_ESTIMATION_EST_SVMTRAINDATA_H_
#define TARSEL_ESTIMATION_EST_SVMTRAINDATA_H_

#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/estimation/est_svmtrainparam.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatvecarr.h"

class est_SVMTrainData : public ebs_Object {
 public:
  est_SVMTrainData() = default;
  est_SVMTrainData(const est_SVMTrainData& dataA) : ert_RefCounted(), ebs_Object(dataA) {
    operator=(dataA);
  }
  ~est_SVMTrainData() override = default;

  // Accepts training data and derived classes.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The version, then the eleven fields in declaration order (labels 16
  // wide, "thr = " 6). A kernel that is no scalar relation is refused.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // Releases the kernel and the arrays; indices, seed and thr 0.
  void free() override;

  // Copies every stored field, the kernel cloned.
  virtual est_SVMTrainData& operator=(const est_SVMTrainData& dataA);

  // The record "est_SVMTrainData" (0xC012).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectRef kernelRefE;
  est_SVMTrainParam trainParamE;
  ets_FloatVecArr vecArrE;
  ebs_IntArr clsArrE;
  ebs_FloatArr alpArrE;
  ebs_FloatArr errArrE;
  int32 maxErrIndE = 0;
  int32 minErrIndE = 0;
  float rndSeedE = 0.0f;
  ets_FloatVecArr kernelMatrixE;
  float thrE = 0.0f;
  // Working storage of a trainer: neither stored, copied nor freed.
  ebs_IntArr workIndexArrE;
};

#endif  // TARSEL_ESTIMATION_EST_SVMTRAINDATA_H_
