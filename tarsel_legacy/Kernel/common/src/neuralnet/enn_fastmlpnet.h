// The recall-only form of a trained two-layer perceptron: all weights and
// thresholds packed into one array (for each hidden node its input
// weights and threshold, then for each output node its hidden weights and
// threshold), recalled by two unrolled loops without allocation. Made
// from an enn_MlpNet by assignment or from a stored one; cannot be
// trained.
#ifndef TARSEL_NEURALNET_ENN_FASTMLPNET_H_
#define TARSEL_NEURALNET_ENN_FASTMLPNET_H_

#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_net.h"

class enn_MlpNet;

class enn_FastMlpNet : public enn_Net {
 public:
  enn_FastMlpNet() = default;
  enn_FastMlpNet(const enn_FastMlpNet& netA) : ert_RefCounted(), enn_Net(netA) {
    operator=(static_cast<const ebs_Object&>(netA));
  }
  ~enn_FastMlpNet() override = default;

  // Copies fast perceptrons, converts two-layer perceptrons; other classes
  // throw. A weight array that does not hold h (in + 1) + o (h + 1) values
  // is refused.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The form of enn_Net, "enn_FastMlpNet version = 1.00", "in nodes =",
  // "hidden nodes =", "out nodes =" and "weight arr =". Reading takes
  // either this form or a stored enn_MlpNet (converted); negative counts
  // and a weight array of the wrong size are refused.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override;

  int32 inNodes() const override { return inNodesE; }
  int32 outNodes() const override { return outNodesE; }
  // As the equivalent perceptron.
  void paint(const egr_Graphics& graphicsA, int32 xA, int32 yA, int32 widthA,
             int32 heightA) const override;
  void paint(const egr_Graphics& graphicsA, int32 xA, int32 yA) const override;
  // The outputs for a float array of at least the input count.
  const ebs_FloatArr& recall(const ebs_Object& inObjA) const override;
  float learn(const ebs_Object& inObjA, float refActivityA,
              const enn_LearnParam& learnParamA) override;
  const ebs_FloatArr& learn(const ebs_Object& inObjA, const ebs_FloatArr& refArrA,
                            const enn_LearnParam& learnParamA) override;
  using enn_Net::operator=;

  // From a perceptron of exactly two layers; on failure nothing changes.
  enn_FastMlpNet& operator=(const enn_MlpNet& mlpNetA);
  // The equivalent two-layer perceptron in |mlpNetA|, replacing its
  // layers.
  void copyTo(enn_MlpNet& mlpNetA) const;

  // The record "enn_FastMlpNet" (0xd009).
  static const ebs_ClassId& staticClassId();

  int32 inNodesE = 0;
  int32 hiddenNodesE = 0;
  int32 outNodesE = 0;
  ebs_FloatArr weightArrE;
  // The activities of the last recall.
  mutable ebs_FloatArr hiddenArrE;
  mutable ebs_FloatArr outArrE;
};

#endif  // TARSEL_NEURALNET_ENN_FASTMLPNET_H_
