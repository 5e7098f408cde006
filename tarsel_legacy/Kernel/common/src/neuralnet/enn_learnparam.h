// The common base of the learning-parameter records that learning and
// batch learning take. Its stored form: the header and the version line
// "enn_LearnParam version = 1.00".
#ifndef TARSEL_NEURALNET_ENN_LEARNPARAM_H_
#define TARSEL_NEURALNET_ENN_LEARNPARAM_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"

class enn_LearnParam : public ebs_Object {
 public:
  enn_LearnParam() = default;
  enn_LearnParam(const enn_LearnParam&) = default;
  ~enn_LearnParam() override = default;

  // Accepts learning parameters; copies nothing.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // The record "enn_LearnParam" (0xd004).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_NEURALNET_ENN_LEARNPARAM_H_
