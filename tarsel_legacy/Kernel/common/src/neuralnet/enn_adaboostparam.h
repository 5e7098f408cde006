// The parameters of boosting: the number of stages, the smallest
// classifier weight kept, the untrained seed network that each stage
// copies and the learning parameters of its training. They are handed to
// the boosted classifier's batch learning as its learning parameters; the
// class table registers them under ebs_Object, and their stored form has
// no part of enn_LearnParam.
#ifndef TARSEL_NEURALNET_ENN_ADABOOSTPARAM_H_
#define TARSEL_NEURALNET_ENN_ADABOOSTPARAM_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_learnparam.h"

class enn_AdaBoostParam : public enn_LearnParam {
 public:
  enn_AdaBoostParam() = default;
  enn_AdaBoostParam(const enn_AdaBoostParam& paramA) : ert_RefCounted(), enn_LearnParam(paramA) {
    operator=(paramA);
  }
  // A copy of |objectA|, which must be boosting parameters.
  explicit enn_AdaBoostParam(const ebs_Object& objectA) { operator=(objectA); }
  ~enn_AdaBoostParam() override = default;

  // Accepts boosting parameters and derived classes.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // True for all boosting parameters.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // "enn_AdaBoostParam version = 1.00", "max classifiers =", "min weight
  // =", "seed network =" and "seed learn param =" (labels 19 wide). A seed
  // network that is no enn_Net or learning parameters that are no
  // enn_LearnParam are refused.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // Copies both numbers and clones both references.
  virtual enn_AdaBoostParam& operator=(const enn_AdaBoostParam& paramA);

  // The record "enn_AdaBoostParam" (0xd00d).
  static const ebs_ClassId& staticClassId();

  int32 maxClassifiersE = 0;
  float minWeightE = 0.0f;
  ebs_ObjectRef seedNetworkE;
  ebs_ObjectRef seedLearnParamE;
};

#endif  // TARSEL_NEURALNET_ENN_ADABOOSTPARAM_H_
