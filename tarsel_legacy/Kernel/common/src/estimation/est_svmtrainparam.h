// The training parameters of a support vector machine, kept so that model
// files holding them can be read and written.
#ifndef TARSEL_ESTIMATION_EST_SVMTRAINPARAM_H_
#define TARSEL_ESTIMATION_EST_SVMTRAINPARAM_H_

#include <limits>

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"

class est_SVMTrainParam : public ebs_Object {
 public:
  est_SVMTrainParam() = default;
  est_SVMTrainParam(const est_SVMTrainParam& paramA) : ert_RefCounted(), ebs_Object(paramA) {
    operator=(paramA);
  }
  ~est_SVMTrainParam() override = default;

  // Accepts training parameters and derived classes.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The version, then "smb =", "tol =", "eps =", "cache matrix =" and
  // "max iterations =".
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  virtual est_SVMTrainParam& operator=(const est_SVMTrainParam& paramA);

  // The record "est_SVMTrainParam" (0xC00F).
  static const ebs_ClassId& staticClassId();

  float smbE = std::numeric_limits<float>::max();
  float tolE = 0.001f;
  float epsE = 1e-6f;
  bool cacheMatrixE = false;
  int32 maxIterationsE = -1;
};

#endif  // TARSEL_ESTIMATION_EST_SVMTRAINPARAM_H_
