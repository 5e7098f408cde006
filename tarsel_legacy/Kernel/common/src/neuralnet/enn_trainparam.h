// The parameters of an epoch-based training run: patience, epoch limit,
// target error, test fraction and shuffling.
#ifndef TARSEL_NEURALNET_ENN_TRAINPARAM_H_
#define TARSEL_NEURALNET_ENN_TRAINPARAM_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"

class enn_TrainParam : public ebs_Object {
 public:
  enn_TrainParam() = default;
  enn_TrainParam(const enn_TrainParam&) = default;
  ~enn_TrainParam() override = default;

  // Accepts training parameters and derived classes.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // Same class and equal fields.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // "enn_TrainParam version = 1.01", then the five fields (labels 20
  // wide); a stored 1.00 ends after "min error" and the last two fields
  // keep their values.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  virtual enn_TrainParam& operator=(const enn_TrainParam& paramA);

  // The record "enn_TrainParam" (0xd00a).
  static const ebs_ClassId& staticClassId();

  int32 noImproveEpochsE = 50;
  int32 maxEpochsE = 100;
  float minErrorE = 0.0f;
  float testFractionE = 0.25f;
  bool shuffleE = true;
};

#endif  // TARSEL_NEURALNET_ENN_TRAINPARAM_H_
