// The learning factors of the multi-layer perceptron: learn factor,
// weight decay and momentum; and the epoch loop of its batch learning.
#ifndef TARSEL_NEURALNET_ENN_MLPLEARNPARAM_H_
#define TARSEL_NEURALNET_ENN_MLPLEARNPARAM_H_

#include <functional>

#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_learnparam.h"

class enn_MlpLearnParam : public enn_LearnParam {
 public:
  enn_MlpLearnParam() = default;
  enn_MlpLearnParam(const enn_MlpLearnParam&) = default;
  // A copy of |objectA|, which must be perceptron learning parameters.
  explicit enn_MlpLearnParam(const ebs_Object& objectA) { operator=(objectA); }
  ~enn_MlpLearnParam() override = default;

  // Accepts perceptron learning parameters and derived classes.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // Same class and equal factors.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The form of enn_LearnParam, "enn_MlpLearnParam version = 1.00", then
  // "learn factor =", "decay factor =" and "momentum factor =".
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  virtual enn_MlpLearnParam& operator=(const enn_MlpLearnParam& paramA);

  // The record "enn_MlpLearnParam" (0xd008).
  static const ebs_ClassId& staticClassId();

  float learnFactorE = 0.01f;
  float decayFactorE = 0.0f;
  float momentumFactorE = 0.0f;
};

// One sample's step of batch learning: learns sample |indexA| (input
// |inA|) with |paramA| and returns its squared error.
using enn_SampleStep =
    std::function<float(const ebs_FloatArr& inA, int32 indexA, const enn_MlpLearnParam& paramA)>;

// The epochs of batch learning over the samples of |inObjA| (one per
// weight): each epoch learns every sample in order with the learn factor
// weight i · n · the given factor and sums the weighted errors; the loop
// ends with the first epoch whose total is not below the previous one and
// returns that total. |targetCountA| is the number of targets; fewer
// targets or samples than weights throw with |signatureA|.
float enn_mlpEpochs(const ebs_Object& inObjA, int32 targetCountA, const ebs_FloatArr& weightArrA,
                    const enn_LearnParam& learnParamA, const char* signatureA,
                    const enn_SampleStep& stepA);

// Sets the function that sees each epoch's number (from 1) and weighted
// total; null (the start) reports nothing. For diagnostic tools; the
// setting is process-wide and not synchronised.
void enn_setEpochReport(void (*reportA)(int32 epochA, float totalA));

#endif  // TARSEL_NEURALNET_ENN_MLPLEARNPARAM_H_
