// One fully connected layer of logistic nodes. It is prenatal (no nodes)
// after construction and whenever its input or node count changes, and
// born once it holds exactly its node count of nodes.
#ifndef TARSEL_NEURALNET_ENN_MLPLAYER_H_
#define TARSEL_NEURALNET_ENN_MLPLAYER_H_

#include "tarsel_legacy/Kernel/common/src/ert_tmplarr.h"
#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_layer.h"
#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_mlpnode.h"

class enn_MlpLayer : public enn_Layer {
 public:
  enn_MlpLayer() = default;
  enn_MlpLayer(const enn_MlpLayer& layerA) : ert_RefCounted(), enn_Layer(layerA) {
    operator=(layerA);
  }
  ~enn_MlpLayer() override = default;

  // Accepts perceptron layers and derived classes.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The version 1.02, " innodes = ", " outnodes = ", then "node i: " and
  // each node, or " prenatal". Writing a layer whose node count is not its
  // output count throws. Reading refuses negative counts.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // Empties the node array: the layer becomes prenatal.
  void free() override { nodeArrE.free(); }

  int32 inNodes() const override { return inNodesE; }
  int32 outNodes() const override { return outNodesE; }
  // The nodes side by side, weights scaled by 0.5 over the largest
  // absolute weight of all nodes and thresholds likewise (0.25 each with
  // fewer than two nodes or when all are 0).
  void paint(const egr_Graphics& graphicsA, int32 xA, int32 yA, int32 widthA,
             int32 heightA) const override;
  // The same, to the right and bottom edges of the drawing target.
  void paint(const egr_Graphics& graphicsA, int32 xA, int32 yA) const override;
  // The activities of the nodes for |inArrA|, whose size must be the
  // input count; a prenatal layer is first randomised with seed 4660.
  const ebs_FloatArr& recall(const ebs_FloatArr& inArrA) const override;
  using enn_Layer::operator=;

  // Copies the counts, the nodes and the last activities.
  virtual enn_MlpLayer& operator=(const enn_MlpLayer& layerA);

  // Setters: the same value changes nothing, 0 or less throws, another
  // value empties the node array.
  void inNodes(int32 inNodesA);
  void outNodes(int32 outNodesA);
  bool prenatal() const { return nodeArrE.sizeE == 0 || nodeArrE.sizeE != outNodesE; }
  // Output count default nodes of the input count.
  void createNodes() { createNodesOf(); }
  // Creates the nodes when prenatal and randomises them in order, each
  // with the seed the previous returned; the last seed.
  int32 randomize(int32 seedA) { return randomizeNodes(seedA); }
  // Back-propagates the errors |bpArrA| (one per node) for |inArrA|; the
  // errors of the inputs.
  const ebs_FloatArr& adapt(const ebs_FloatArr& inArrA, const ebs_FloatArr& bpArrA,
                            const enn_MlpLearnParam& learnParamA);

  // The record "enn_MlpLayer" (0xd006).
  static const ebs_ClassId& staticClassId();

  int32 inNodesE = 0;
  int32 outNodesE = 0;
  // The nodes and the outputs of the last recall; recall creates them.
  mutable ert_TmplArr<enn_MlpNode> nodeArrE;
  mutable ebs_FloatArr activityArrE;
  ebs_FloatArr bpArrE;

 private:
  void createNodesOf() const;
  int32 randomizeNodes(int32 seedA) const;
};

#endif  // TARSEL_NEURALNET_ENN_MLPLAYER_H_
