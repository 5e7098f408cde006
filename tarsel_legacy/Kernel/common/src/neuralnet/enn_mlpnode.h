// One logistic node of the multi-layer perceptron: activity =
// sigmoid(w · in − threshold); trained by back-propagation with learn
// factor, weight decay and momentum. Usable alone as a one-output network.
#ifndef TARSEL_NEURALNET_ENN_MLPNODE_H_
#define TARSEL_NEURALNET_ENN_MLPNODE_H_

#include "tarsel_legacy/Kernel/common/src/ebs_string.h"
#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_mlplearnparam.h"
#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_node.h"

class enn_MlpNode : public enn_Node {
 public:
  enn_MlpNode() = default;
  // Copies the weights and the threshold.
  enn_MlpNode(const enn_MlpNode& nodeA) : ert_RefCounted(), enn_Node(nodeA) { operator=(nodeA); }
  ~enn_MlpNode() override = default;

  // Accepts perceptron nodes and derived classes.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The bare version 1.01, "threshold =" and "weight arr =" (labels 17
  // wide); a stored 1.00 carries an activator type before the threshold,
  // which is checked and dropped.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  int32 inNodes() const override { return weightArrE.sizeE; }
  int32 outNodes() const override { return 1; }
  // The bar chart of the weights (normalised to unit length) and of the
  // threshold (times 0.1); the second form in 128 × 128 pixels.
  void paint(const egr_Graphics& graphicsA, int32 xA, int32 yA, int32 widthA,
             int32 heightA) const override;
  void paint(const egr_Graphics& graphicsA, int32 xA, int32 yA) const override;
  // The node's activity for a float array.
  float activity(const ebs_Object& inObjA) const override;
  // Out = activity, one step towards |refActivityA|; returns out.
  float learn(const ebs_Object& inObjA, float refActivityA,
              const enn_LearnParam& learnParamA) override;
  using enn_Node::learn;
  float batchLearn(const ebs_Object& inObjA, const ebs_FloatArr& refActivityArrA,
                   const ebs_FloatArr& weightArrA, const enn_LearnParam& learnParamA) override;
  using enn_Node::batchLearn;
  // sigmoid(in · w − threshold) over the weight count; sets the node's
  // last activity. A shorter input throws.
  float activity(const ebs_FloatArr& inArrA) const override;
  using enn_Node::operator=;

  virtual enn_MlpNode& operator=(const enn_MlpNode& nodeA);

  // On a copy of the target: in white the rectangle, the rectangle inset
  // by one pixel and the zero line at mid-height; in green a bar per
  // weight times |weightScaleA| (0: the weights normalised to unit
  // length), in red a bar of the threshold times |thresholdScaleA| (0:
  // 0.1); bars of value v are v · height high, clipped at the rectangle.
  void paint(const egr_Graphics& graphicsA, int32 xA, int32 yA, int32 widthA, int32 heightA,
             float weightScaleA, float thresholdScaleA) const;
  // A new input count sets every weight to 0; the same count changes
  // nothing.
  void inNodes(int32 inNodesA);
  // Weights from the generator enn_nextRandom in [-1, 1); threshold and
  // momentum memory cleared; the next seed.
  int32 randomize(int32 seedA);
  // One back-propagation step with the error |errorA| of the last
  // activity (which must have been on |inArrA|); adds delta · w (the
  // weights before the step) into |bpArrA|. An input or accumulator
  // shorter than the weights throws.
  void adapt(const ebs_FloatArr& inArrA, float errorA, const enn_MlpLearnParam& learnParamA,
             ebs_FloatArr& bpArrA);
  void adapt(const ebs_FloatArr& inArrA, float errorA, const enn_MlpLearnParam& learnParamA);

  // The record "enn_MlpNode" (0xd005).
  static const ebs_ClassId& staticClassId();

  ebs_FloatArr weightArrE;
  float thresholdE = 0.0f;
  // The previous steps, for momentum; empty until a momentum step.
  ebs_FloatArr deltaArrE;
  float thresholdDeltaE = 0.0f;
  mutable float activityE = 0.0f;

 private:
  void adaptWeights(const ebs_FloatArr& inArrA, float errorA, const enn_MlpLearnParam& paramA,
                    ebs_FloatArr* bpArrA);
};

// The 16-bit generator of the initial weights: x = the low 16 bits of
// |seedA| (0 becomes 1), then 16 times x = parity(x & 0x8013) << 15 |
// x >> 1.
int32 enn_nextRandom(int32 seedA);
// "enn_S_ACTIVATOR" 1, "enn_Z_ACTIVATOR" 2; anything else throws.
int32 enn_activatorType(ebs_String stringA);
// One blank-delimited word from |inA|, converted.
int32 enn_readActivatorType(esm_InStream& inA);

#endif  // TARSEL_NEURALNET_ENN_MLPNODE_H_
