/*
 * Runs one layer of nodes forward and backward, and copies, stores and draws it. recall gives the
 * same input to every node and keeps the outputs in activityArrE; adapt then hands each node its
 * own error and collects the input errors in bpArrE, which a preceding layer can take as its
 * output errors. Setting a different count only drops the nodes. recall makes and randomises them
 * when their number does not match outNodesE, which is why const methods may change nodeArrE and
 * activityArrE.
 */
#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_mlplayer.h"

#include <cmath>
#include <string>

#include "tarsel_legacy/Kernel/common/src/Graphics/egr_graphics.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

namespace {

constexpr int32 mlpLayerVersionE = 102;
constexpr const char* mlpLayerAdaptSignatureE =
    "enn_MlpLayer::adapt( const ebs_FloatArr& inArrA, const ebs_FloatArr& bpArrA, float "
    "learnFactorA, float decayFactorA, float momentumFactorA ):";

// Appends node |indexA| read from |inA|; the array grows with the data
// actually read (sized to the stored count up front, a count beyond the
// nodes the stream holds would allocate for nodes that are not there).
void mlpLayerReadNode(esm_InStream& inA, ert_TmplArr<enn_MlpNode>& nodeArrA, int32 indexA) {
  // The node is read completely before the array grows, so a read that throws adds no half-filled
  // node.
  enn_MlpNode nodeL;
  nodeL.read(inA);
  nodeArrA.size(indexA + 1, true);
  nodeArrA.dataE[indexA] = nodeL;
}

}  // namespace

void enn_MlpLayer::paint(const egr_Graphics& graphicsA, int32 xA, int32 yA, int32 widthA,
                         int32 heightA) const {
  const int32 countL = nodeArrE.sizeE;
  if (countL == 0) return;
  // These scales stay in force for a single node, where there is nothing to compare with.
  // Otherwise the largest magnitude sets the scale: weights 2 and -4 give 0.5 / 4 = 0.125, which
  // brings -4 to -0.5.
  float weightScaleL = 0.25f;
  float thresholdScaleL = 0.25f;
  if (countL >= 2) {
    float weightMaxL = 0.0f;
    float thresholdMaxL = 0.0f;
    for (int32 i = 0; i < countL; ++i) {
      const enn_MlpNode& nodeL = nodeArrE.dataE[i];
      for (int32 k = 0; k < nodeL.weightArrE.sizeE; ++k) {
        weightMaxL = std::fmax(weightMaxL, std::fabs(nodeL.weightArrE.dataE[k]));
      }
      thresholdMaxL = std::fmax(thresholdMaxL, std::fabs(nodeL.thresholdE));
    }
    // Without these tests, a layer whose weights or thresholds are all 0 would divide by zero.
    if (weightMaxL > 0.0f) weightScaleL = 0.5f / weightMaxL;
    if (thresholdMaxL > 0.0f) thresholdScaleL = 0.5f / thresholdMaxL;
  }
  // The width is divided by the node count; a count not set (0) would
  // divide by zero, and the nodes held serve instead.
  const int32 nodeWidthL = widthA / (outNodesE > 0 ? outNodesE : countL);
  // The node width is a whole number, so a width of 100 for 3 nodes gives 33 each and leaves one
  // column at the right unused.
  for (int32 i = 0; i < countL; ++i) {
    nodeArrE.dataE[i].paint(graphicsA, xA + i * nodeWidthL, yA, nodeWidthL, heightA,
                            weightScaleL, thresholdScaleL);
  }
}

void enn_MlpLayer::paint(const egr_Graphics& graphicsA, int32 xA, int32 yA) const {
  paint(graphicsA, xA, yA, graphicsA.width() - xA, graphicsA.height() - yA);
}

const ebs_ClassId& enn_MlpLayer::staticClassId() { return enn_classIdArr[0x06]; }

ebs_Object& enn_MlpLayer::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<enn_MlpLayer>(
      objectA, "ebs_Object& enn_MlpLayer::operator=( const ebs_Object& objectA ): "));
  return *this;
}

enn_MlpLayer& enn_MlpLayer::operator=(const enn_MlpLayer& layerA) {
  // Assigning a layer to itself must stop here, before the node array is resized and filled from
  // its own source.
  if (&layerA == this) return *this;
  inNodesE = layerA.inNodesE;
  outNodesE = layerA.outNodesE;
  nodeArrE.size(layerA.nodeArrE.sizeE);
  for (int32 i = 0; i < layerA.nodeArrE.sizeE; ++i) nodeArrE.dataE[i] = layerA.nodeArrE.dataE[i];
  // bpArrE is not copied; adapt sizes and clears it anew on each call.
  activityArrE = layerA.activityArrE;
  return *this;
}

void enn_MlpLayer::inNodes(int32 inNodesA) {
  // This test precedes the range check, so passing 0 to a layer whose count is still 0 is
  // accepted, and repeating the current count keeps the learned weights.
  if (inNodesA == inNodesE) return;
  if (inNodesA <= 0) {
    throw ert_Error("void enn_MlpLayer::inNodes( int32 inNodesA ): inNodesA = '%i' need to be "
                    "larger than zero",
                    inNodesA);
  }
  inNodesE = inNodesA;
  // The nodes held were made for the old input count. Dropping them makes the layer prenatal, so
  // the next recall builds nodes that fit.
  nodeArrE.free();
}

void enn_MlpLayer::outNodes(int32 outNodesA) {
  if (outNodesA == outNodesE) return;
  if (outNodesA <= 0) {
    throw ert_Error("void enn_MlpLayer::outNodes( int32 outNodesA ): outNodesA = '%i' need to be "
                    "larger than zero",
                    outNodesA);
  }
  outNodesE = outNodesA;
  nodeArrE.free();
}

void enn_MlpLayer::createNodesOf() const {
  nodeArrE.size(outNodesE);
  for (int32 i = 0; i < outNodesE; ++i) {
    // Each slot is overwritten with a new node first, so no state from a node held earlier
    // survives.
    nodeArrE.dataE[i] = enn_MlpNode();
    nodeArrE.dataE[i].inNodes(inNodesE);
  }
  activityArrE.size(outNodesE);
}

int32 enn_MlpLayer::randomizeNodes(int32 seedA) const {
  if (prenatal()) createNodesOf();
  // The seed runs through the nodes in index order, so one starting seed fixes the whole layer;
  // changing the order would change the weights. Nodes that already exist are randomised again and
  // lose what they learned.
  for (int32 i = 0; i < nodeArrE.sizeE; ++i) seedA = nodeArrE.dataE[i].randomize(seedA);
  return seedA;
}

const ebs_FloatArr& enn_MlpLayer::recall(const ebs_FloatArr& inArrA) const {
  if (inArrA.sizeE != inNodesE) {
    throw ert_Error("const ebs_FloatArr& enn_MlpLayer::recall( const ebs_FloatArr& inArrA ) "
                    "const:size inArrA '%i' differs from inNodesE '%i'",
                    inArrA.sizeE, inNodesE);
  }
  // The fixed seed makes a first recall repeatable. With outNodesE still 0 no nodes are made and
  // the result is empty.
  if (prenatal()) randomizeNodes(4660);
  if (activityArrE.sizeE != nodeArrE.sizeE) activityArrE.size(nodeArrE.sizeE);
  for (int32 i = 0; i < nodeArrE.sizeE; ++i) {
    activityArrE.dataE[i] = nodeArrE.dataE[i].activity(inArrA);
  }
  // The result refers to the layer's own array, so the next recall overwrites it. A caller that
  // needs the values longer must copy them.
  return activityArrE;
}

const ebs_FloatArr& enn_MlpLayer::adapt(const ebs_FloatArr& inArrA, const ebs_FloatArr& bpArrA,
                                        const enn_MlpLearnParam& learnParamA) {
  // Unlike recall, adapt does not create nodes, because errors make sense only for outputs that a
  // recall has already produced.
  if (prenatal()) {
    throw ert_Error("%snetwork has not been initialized yet", mlpLayerAdaptSignatureE);
  }
  if (inArrA.sizeE != inNodesE) {
    throw ert_Error("%sinArrA.size() '%i' != inNodesE '%i'", mlpLayerAdaptSignatureE,
                    inArrA.sizeE, inNodesE);
  }
  // One error per node is otherwise read unchecked; fewer would be read
  // past their end.
  if (bpArrA.sizeE < nodeArrE.sizeE) {
    throw ert_Error("%sbpArrA.size() '%i' < nodes '%i'", mlpLayerAdaptSignatureE, bpArrA.sizeE,
                    nodeArrE.sizeE);
  }
  bpArrE.size(inNodesE);
  // The same array is passed to every node below, so it has to start at 0 or errors of the
  // previous call would remain in it.
  bpArrE.fill(0.0f);
  // Entries of bpArrA beyond the node count are ignored.
  for (int32 i = 0; i < nodeArrE.sizeE; ++i) {
    nodeArrE.dataE[i].adapt(inArrA, bpArrA.dataE[i], learnParamA, bpArrE);
  }
  return bpArrE;
}

esm_OutStream& enn_MlpLayer::write(esm_OutStream& outA) const {
  // The check comes before the first output, so a layer that fails it leaves nothing in the
  // stream. An empty node array passes and is stored as prenatal.
  if (nodeArrE.sizeE > 0 && nodeArrE.sizeE != outNodesE) {
    throw ert_Error("esm_OutStream& enn_MlpLayer::write( esm_OutStream& outA ) const: "
                    "nodeArrE.size() '%i' != outNodesE '%i'",
                    nodeArrE.sizeE, outNodesE);
  }
  ebs_Object::write(outA);
  ebs_Version(mlpLayerVersionE).write(outA);
  if (!outA.ascii()) {
    outA.write(inNodesE);
    outA.write(outNodesE);
    // The binary form stores the number of nodes held, where 0 marks a prenatal layer. The text
    // form uses the word "prenatal" instead and otherwise relies on the output count.
    outA.write(nodeArrE.sizeE);
    for (int32 i = 0; i < nodeArrE.sizeE; ++i) nodeArrE.dataE[i].write(outA);
    return outA;
  }
  outA.write(" innodes = ");
  outA.write(inNodesE);
  outA.write(" outnodes = ");
  outA.write(outNodesE);
  if (nodeArrE.sizeE == 0) {
    outA.write(" prenatal\n");
    return outA;
  }
  outA.write("\n");
  for (int32 i = 0; i < nodeArrE.sizeE; ++i) {
    outA.write(("node " + std::to_string(i) + ": ").c_str());
    nodeArrE.dataE[i].write(outA);
    outA.write("\n");
  }
  return outA;
}

esm_InStream& enn_MlpLayer::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ebs_Version storedL;
  storedL.read(inA);
  ebs_Version(mlpLayerVersionE).checkNewer(storedL, staticClassId());
  int32 inL = 0;
  int32 outL = 0;
  if (inA.ascii()) inA.check("innodes =");
  inA.read(inL);
  if (inA.ascii()) inA.check("outnodes =");
  inA.read(outL);
  // The counts are set directly, not through the setters, so a stored 0 does not throw. The old
  // nodes must then be dropped explicitly.
  inNodesE = inL;
  outNodesE = outL;
  nodeArrE.free();
  // Version 101 also stored an activator type after the counts. It is read and discarded, since
  // the nodes that follow could not be read from the right position otherwise.
  if (storedL.versionE == 101) {
    if (inA.ascii()) {
      inA.check("activator type =");
      enn_readActivatorType(inA);
    } else {
      int32 typeL = 0;
      inA.read(typeL);
    }
  }
  if (inA.ascii()) {
    if (!inA.match("prenatal")) {
      for (int32 i = 0; i < outNodesE; ++i) {
        inA.check(("node " + std::to_string(i) + ":").c_str());
        mlpLayerReadNode(inA, nodeArrE, i);
      }
    }
  } else {
    int32 countL = 0;
    inA.read(countL);
    for (int32 i = 0; i < countL; ++i) mlpLayerReadNode(inA, nodeArrE, i);
  }
  if (nodeArrE.sizeE > 0) activityArrE.size(nodeArrE.sizeE);
  return inA;
}
