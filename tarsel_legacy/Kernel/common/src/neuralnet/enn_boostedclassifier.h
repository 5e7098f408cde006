// A two-class classifier built by discrete boosting from networks of this
// library: each stage trains a copy of a seed network on the current
// sample weights and weighs it by its weighted error. Its activity is the
// weighted vote of the networks. A sample is positive when its target is
// above 0.5, a network votes positive when its activity is.
#ifndef TARSEL_NEURALNET_ENN_BOOSTEDCLASSIFIER_H_
#define TARSEL_NEURALNET_ENN_BOOSTEDCLASSIFIER_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectarr.h"
#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_net.h"

class enn_BoostedClassifier : public enn_Net {
 public:
  enn_BoostedClassifier() = default;
  enn_BoostedClassifier(const enn_BoostedClassifier& classifierA)
      : ert_RefCounted(), enn_Net(classifierA) {
    operator=(classifierA);
  }
  ~enn_BoostedClassifier() override = default;

  // Accepts boosted classifiers and derived classes.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The form of enn_Net, "enn_BoostedClassifier version = 1.01",
  // "classifier arr =" and "alpha arr =" (labels 19 wide). A stored 1.00
  // holds no networks and reads as an empty classifier. Networks that are
  // no enn_Net, or a weight count that differs from the network count,
  // are refused.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // The first network's; 0 without networks.
  int32 inNodes() const override;
  int32 outNodes() const override { return 1; }
  // The sum of the weights of the networks voting positive; 0 without
  // networks.
  float activity(const ebs_Object& inObjA) const override;
  // Boosting with |learnParamA| an enn_AdaBoostParam; the weighted
  // classification error of the result on |weightArrA|.
  float batchLearn(const ebs_Object& inObjA, const ebs_FloatArr& refActivityArrA,
                   const ebs_FloatArr& weightArrA, const enn_LearnParam& learnParamA) override;
  // The same with class-balanced weights: 0.5 / k for each of the k
  // positive samples, 0.5 / (n − k) for the others.
  float batchLearn(const ebs_Object& inObjA, const ebs_FloatArr& refActivityArrA,
                   const enn_LearnParam& learnParamA) override;
  using enn_Net::batchLearn;
  using enn_Net::operator=;

  // Copies the networks and their weights.
  virtual enn_BoostedClassifier& operator=(const enn_BoostedClassifier& classifierA);

  // The record "enn_BoostedClassifier" (0xd00c).
  static const ebs_ClassId& staticClassId();

  // The networks of the kept stages and their weights (summing to 1).
  ebs_ObjectArr classifierArrE;
  ebs_FloatArr alphaArrE;
  // The sample weights of the last training.
  ebs_FloatArr sampleWeightArrE;
};

// The class-balanced weights of |refActivityArrA|.
ebs_FloatArr enn_balancedWeights(const ebs_FloatArr& refActivityArrA);
// The weight of a stage of weighted error |errorA|: 0.5 ln((1 − e) / e)
// with e clamped to [1e-10, 1 − 1e-10].
float enn_boostAlpha(float errorA);

#endif  // TARSEL_NEURALNET_ENN_BOOSTEDCLASSIFIER_H_
