// The multi-layer perceptron: a chain of fully connected layers of
// logistic nodes, input side first, trained online by back-propagation
// and in batches by epochs while the weighted error falls. Recall creates
// the nodes of prenatal layers (seed 4660) and keeps every activity.
#ifndef TARSEL_NEURALNET_ENN_MLPNET_H_
#define TARSEL_NEURALNET_ENN_MLPNET_H_

#include "tarsel_legacy/Kernel/common/src/ert_tmpllist.h"
#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_mlplayer.h"
#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_net.h"

class enn_FastMlpNet;

class enn_MlpNet : public enn_Net {
 public:
  enn_MlpNet() = default;
  enn_MlpNet(const enn_MlpNet& netA) : ert_RefCounted(), enn_Net(netA) { operator=(netA); }
  // The two-layer perceptron equivalent to |fastNetA|.
  explicit enn_MlpNet(const enn_FastMlpNet& fastNetA);
  ~enn_MlpNet() override = default;

  // Copies perceptrons, converts fast perceptrons; other classes throw.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The form of enn_Net, the bare version 1.01, "innodes = ", then
  // "layer i: " with each layer's form or "prenatal <n> nodes ", and
  // "end_of_list". Reading first removes all layers.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // No layers, no inputs.
  void free() override;

  int32 inNodes() const override { return inNodesE; }
  // The node count of the last layer; 0 without layers.
  int32 outNodes() const override;
  // The layers one below the other, each of the full width and the
  // height divided by the layer count.
  void paint(const egr_Graphics& graphicsA, int32 xA, int32 yA, int32 widthA,
             int32 heightA) const override;
  // The same, to the right and bottom edges of the drawing target.
  void paint(const egr_Graphics& graphicsA, int32 xA, int32 yA) const override;
  // The last layer's activities for a float array; a first recall sets
  // the input count from the input.
  const ebs_FloatArr& recall(const ebs_Object& inObjA) const override;
  float learn(const ebs_Object& inObjA, float refActivityA,
              const enn_LearnParam& learnParamA) override;
  // A last layer without node count takes the target's size.
  const ebs_FloatArr& learn(const ebs_Object& inObjA, const ebs_FloatArr& refArrA,
                            const enn_LearnParam& learnParamA) override;
  float batchLearn(const ebs_Object& inObjA, const ebs_FloatArr& refActivityArrA,
                   const ebs_FloatArr& weightArrA, const enn_LearnParam& learnParamA) override;
  float batchLearn(const ebs_Object& inObjA, const ebs_FloatArrArr& refArrArrA,
                   const ebs_FloatArr& weightArrA, const enn_LearnParam& learnParamA) override;
  using enn_Net::batchLearn;
  using enn_Net::operator=;

  // Copies the layers and the input count.
  virtual enn_MlpNet& operator=(const enn_MlpNet& netA);

  // A new input count goes to the first layer.
  void inNodes(int32 inNodesA);
  // Appends an empty layer taking the previous layer's outputs (the
  // network's inputs for the first); the caller sets its node count.
  enn_MlpLayer& addLayer();
  int32 layerCount() const { return layerListE.size(); }
  enn_MlpLayer& layer(int32 indexA) { return layerListE.seek(indexA).valueE; }
  const enn_MlpLayer& layer(int32 indexA) const { return layerListE.seek(indexA).valueE; }
  // Back-propagates the output errors |bpArrA| (one per output) for the
  // input |inArrA| of the last recall; the errors of the inputs.
  const ebs_FloatArr& adapt(const ebs_FloatArr& inArrA, const ebs_FloatArr& bpArrA,
                            const enn_LearnParam& learnParamA);
  const ebs_FloatArr& adapt(const ebs_FloatArr& inArrA, float bpValueA,
                            const enn_LearnParam& learnParamA);

  // The record "enn_MlpNet" (0xd007).
  static const ebs_ClassId& staticClassId();

  // Recall creates nodes and keeps activities in the layers.
  mutable ert_TmplList<enn_MlpLayer> layerListE;
  // 0: the first recall sets it.
  mutable int32 inNodesE = 0;
};

#endif  // TARSEL_NEURALNET_ENN_MLPNET_H_
