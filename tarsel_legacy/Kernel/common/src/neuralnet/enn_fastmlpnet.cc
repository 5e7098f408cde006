/*
 * Runs a two-layer perceptron from one flat weight array and converts to and from the layered
 * enn_MlpNet. Both assignments and read end in the same state: counts that fit the weights, and
 * activity arrays sized to those counts. The recall relies on that state and checks only its
 * input, so a network whose fields are set by hand has to pass through an assignment first.
 * Packing, copyTo and recall walk the array in the same order with a running position, so a change
 * of layout has to be made in all three.
 */
#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_fastmlpnet.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_sigmoid.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_mlpnet.h"

namespace {

// Passed to the version line helpers by both write and read, so the two stay in step; 100 stands
// for the 1.00 of the stored line.
constexpr int32 fastMlpNetVersionE = 100;

// The weights a network of these counts packs; -1 for negative counts or
// a size beyond int32.
int64 fastMlpWeightCount(int32 inA, int32 hiddenA, int32 outA) {
  // Refused before the product, because two negative factors could give a plausible positive
  // count.
  if (inA < 0 || hiddenA < 0 || outA < 0) return -1;
  // The operands are widened before the + 1 and the products. Each product is below 2^62, so the
  // sum of both still fits int64. The + 1 is the threshold stored after each node's weights: 2
  // inputs, 1 hidden node and 1 output need 1 * 3 + 1 * 2 = 5 values.
  const int64 countL = static_cast<int64>(hiddenA) * (static_cast<int64>(inA) + 1) +
                       static_cast<int64>(outA) * (static_cast<int64>(hiddenA) + 1);
  return countL > INT32_MAX ? -1 : countL;
}

// The counts and the packed weights are otherwise taken as they stand: the
// recall would read weights past the array's end for counts that pack more
// than it holds, and negative counts size no activity arrays.
void fastMlpCheck(int32 inA, int32 hiddenA, int32 outA, const ebs_FloatArr& weightArrA,
                  const char* signatureA) {
  const int64 neededL = fastMlpWeightCount(inA, hiddenA, outA);
  if (neededL < 0) {
    throw ert_Error("%s:\ncounts %i, %i, %i are negative or too large", signatureA, inA, hiddenA,
                    outA);
  }
  // Only a shortage is refused; surplus values at the end are kept and not read. The cast in the
  // message loses nothing, as the count was limited to int32 above.
  if (weightArrA.sizeE < neededL) {
    throw ert_Error("%s:\nweight arr has %i values, %i needed", signatureA, weightArrA.sizeE,
                    static_cast<int32>(neededL));
  }
}

// Σ a[i] b[i], eight at a time, then four, two and one.
float fastMlpDot(const float* aA, const float* bA, int32 sizeA) {
  // Four partial sums are kept apart and joined only at the end. The terms are thus added in
  // another order than in a plain loop, and the last digits of the result can differ from one.
  float s0L = 0.0f, s1L = 0.0f, s2L = 0.0f, s3L = 0.0f;
  int32 i = 0;
  for (; i + 8 <= sizeA; i += 8) {
    s0L += aA[i] * bA[i] + aA[i + 4] * bA[i + 4];
    s1L += aA[i + 1] * bA[i + 1] + aA[i + 5] * bA[i + 5];
    s2L += aA[i + 2] * bA[i + 2] + aA[i + 6] * bA[i + 6];
    s3L += aA[i + 3] * bA[i + 3] + aA[i + 7] * bA[i + 7];
  }
  // Fewer than eight terms are left here, so each smaller step runs at most once. For 15 values
  // the loop takes 8, then the steps take 4, 2 and 1.
  if (i + 4 <= sizeA) {
    s0L += aA[i] * bA[i];
    s1L += aA[i + 1] * bA[i + 1];
    s2L += aA[i + 2] * bA[i + 2];
    s3L += aA[i + 3] * bA[i + 3];
    i += 4;
  }
  if (i + 2 <= sizeA) {
    s0L += aA[i] * bA[i];
    s1L += aA[i + 1] * bA[i + 1];
    i += 2;
  }
  if (i < sizeA) s0L += aA[i] * bA[i];
  return (s0L + s1L) + (s2L + s3L);
}

}  // namespace

const ebs_ClassId& enn_FastMlpNet::staticClassId() { return enn_classIdArr[0x09]; }

ebs_Object& enn_FastMlpNet::operator=(const ebs_Object& objectA) {
  ebs_assignOneOf<enn_FastMlpNet, enn_MlpNet>(
      objectA, "ebs_Object& enn_FastMlpNet::operator=( const ebs_Object& objectA ): ",
      staticClassId(), [this](const auto& sourceA) {
        using Source = std::decay_t<decltype(sourceA)>;
        if constexpr (std::is_same_v<Source, enn_FastMlpNet>) {
          // Self-assignment has nothing to copy and leaves the last activities as they are.
          if (&sourceA == this) return;
          // Checked before the first member changes, so a refused source leaves this network's
          // counts and weights intact.
          fastMlpCheck(sourceA.inNodesE, sourceA.hiddenNodesE, sourceA.outNodesE,
                       sourceA.weightArrE,
                       "ebs_Object& enn_FastMlpNet::operator=( const ebs_Object& objectA )");
          inNodesE = sourceA.inNodesE;
          hiddenNodesE = sourceA.hiddenNodesE;
          outNodesE = sourceA.outNodesE;
          weightArrE = sourceA.weightArrE;
          // Only the sizes are taken over; the activities are filled by the next recall, which
          // writes by index and doesn't resize.
          hiddenArrE.size(hiddenNodesE);
          outArrE.size(outNodesE);
        } else {
          // The source is an enn_MlpNet here, so this picks the converting overload below and not
          // this method again.
          operator=(sourceA);
        }
      });
  return *this;
}

// Checks the whole source first, packs into a local array and only then sets the members, so that
// a throw from the checks leaves the network as it was.
enn_FastMlpNet& enn_FastMlpNet::operator=(const enn_MlpNet& mlpNetA) {
  const int32 layersL = mlpNetA.layerCount();
  if (layersL != 2) {
    throw ert_Error(
        "enn_FastMlpNet& enn_FastMlpNet::operator=( const enn_MlpNet& mlpNetA ): cannot copy "
        "from network with '%i' layers (exactly 2 layers are required)",
        layersL);
  }
  const enn_MlpLayer& hiddenL = mlpNetA.layer(0);
  const enn_MlpLayer& outL = mlpNetA.layer(1);
  const int32 inL = mlpNetA.inNodes();
  const int32 hiddenCountL = hiddenL.outNodesE;
  const int32 outCountL = mlpNetA.outNodes();
  const int64 neededL = fastMlpWeightCount(inL, hiddenCountL, outCountL);
  // Every node must exist and carry the weights it packs (prenatal layers
  // are left open; their missing weights would be read past the nodes).
  bool completeL = neededL >= 0 && hiddenL.nodeArrE.sizeE == hiddenCountL &&
                   outL.nodeArrE.sizeE == outCountL;
  // Stops at the first node that falls short. Nodes with more weights than inputs pass, and the
  // packing below takes just the first ones.
  for (int32 j = 0; completeL && j < hiddenL.nodeArrE.sizeE; ++j) {
    completeL = hiddenL.nodeArrE.dataE[j].weightArrE.sizeE >= inL;
  }
  for (int32 k = 0; completeL && k < outL.nodeArrE.sizeE; ++k) {
    completeL = outL.nodeArrE.dataE[k].weightArrE.sizeE >= hiddenCountL;
  }
  if (!completeL) {
    throw ert_Error(
        "enn_FastMlpNet& enn_FastMlpNet::operator=( const enn_MlpNet& mlpNetA ):\nthe network's "
        "layers lack nodes or weights");
  }
  ebs_FloatArr weightsL;
  weightsL.size(static_cast<int32>(neededL));
  int32 indexL = 0;
  // Pairs each layer with the number of inputs to its nodes. For 2 inputs, 1 hidden node and 1
  // output, positions 0 and 1 get the hidden weights, 2 the hidden threshold, 3 the output weight
  // and 4 the output threshold.
  for (const auto& [layerL, countL] : {std::pair{&hiddenL, inL}, std::pair{&outL, hiddenCountL}}) {
    for (int32 j = 0; j < layerL->nodeArrE.sizeE; ++j) {
      const enn_MlpNode& nodeL = layerL->nodeArrE.dataE[j];
      for (int32 i = 0; i < countL; ++i) weightsL.dataE[indexL++] = nodeL.weightArrE.dataE[i];
      weightsL.dataE[indexL++] = nodeL.thresholdE;
    }
  }
  inNodesE = inL;
  hiddenNodesE = hiddenCountL;
  outNodesE = outCountL;
  weightArrE = weightsL;
  hiddenArrE.size(hiddenNodesE);
  outArrE.size(outNodesE);
  ebs_Object::operator=(mlpNetA);
  return *this;
}

// Unpacks in the order used by the packing. The layers are added input side first, and the nodes
// have to be created before their weights are written, since the loop stores by index into arrays
// it doesn't size.
void enn_FastMlpNet::copyTo(enn_MlpNet& mlpNetA) const {
  mlpNetA.free();
  mlpNetA.inNodes(inNodesE);
  int32 indexL = 0;
  for (const auto& [nodesL, inputsL] :
       {std::pair{hiddenNodesE, inNodesE}, std::pair{outNodesE, hiddenNodesE}}) {
    enn_MlpLayer& layerL = mlpNetA.addLayer();
    layerL.outNodes(nodesL);
    layerL.createNodes();
    for (int32 j = 0; j < nodesL; ++j) {
      enn_MlpNode& nodeL = layerL.nodeArrE.dataE[j];
      for (int32 i = 0; i < inputsL; ++i) nodeL.weightArrE.dataE[i] = weightArrE.dataE[indexL++];
      nodeL.thresholdE = weightArrE.dataE[indexL++];
    }
  }
}

void enn_FastMlpNet::paint(const egr_Graphics& graphicsA, int32 xA, int32 yA, int32 widthA,
                           int32 heightA) const {
  // Each call converts the network into a temporary perceptron, which does the drawing.
  enn_MlpNet(*this).paint(graphicsA, xA, yA, widthA, heightA);
}

void enn_FastMlpNet::paint(const egr_Graphics& graphicsA, int32 xA, int32 yA) const {
  enn_MlpNet(*this).paint(graphicsA, xA, yA);
}

void enn_FastMlpNet::free() {
  // With the counts at zero both loops of the recall are skipped, so the freed arrays aren't
  // touched.
  inNodesE = 0;
  hiddenNodesE = 0;
  outNodesE = 0;
  weightArrE.free();
  hiddenArrE.free();
  outArrE.free();
}

// Returns a reference to a member that the next recall overwrites, so a caller that needs the
// values longer has to copy them. Inputs beyond the input count are ignored.
const ebs_FloatArr& enn_FastMlpNet::recall(const ebs_Object& inObjA) const {
  // Another class or a shorter input has no checked failure otherwise: it
  // would be read as an input it is not, or past its end.
  const auto* inL = dynamic_cast<const ebs_FloatArr*>(&inObjA);
  if (inL == nullptr || inL->sizeE < inNodesE) {
    throw ert_Error(
        "const ebs_FloatArr& enn_FastMlpNet::recall( const ebs_Object& inObjA ) const:\ninObjA "
        "'%s' must be an ebs_FloatArr of at least %i values",
        inObjA.classId().nameE, inNodesE);
  }
  const float* wL = weightArrE.dataE;
  // The step of inNodesE + 1 passes over a node's weights and its threshold, which sits right
  // behind them and is subtracted from the sum.
  for (int32 j = 0; j < hiddenNodesE; ++j, wL += inNodesE + 1) {
    hiddenArrE.dataE[j] = evc_sigmoid(fastMlpDot(wL, inL->dataE, inNodesE) - wL[inNodesE]);
  }
  // Goes on where the hidden loop left the pointer. The hidden activities have to be complete by
  // now, as each output sums over all of them.
  for (int32 k = 0; k < outNodesE; ++k, wL += hiddenNodesE + 1) {
    outArrE.dataE[k] =
        evc_sigmoid(fastMlpDot(wL, hiddenArrE.dataE, hiddenNodesE) - wL[hiddenNodesE]);
  }
  return outArrE;
}

float enn_FastMlpNet::learn(const ebs_Object&, float, const enn_LearnParam&) {
  throw ert_Error(
      "enn_FastMlpNet::learn( const ebs_Object& inObjA float refActivityA, const enn_LearnParam& "
      "learnParamA ): this network cannot be trained");
}

const ebs_FloatArr& enn_FastMlpNet::learn(const ebs_Object&, const ebs_FloatArr&,
                                          const enn_LearnParam&) {
  throw ert_Error(
      "enn_FastMlpNet::learn( const ebs_Object& inObjA const ebs_FloatArr& refArrA, const "
      "enn_LearnParam& learnParamA )this network cannot be trained");
}

esm_OutStream& enn_FastMlpNet::write(esm_OutStream& outA) const {
  enn_Net::write(outA);
  // The fields follow in the order in which read expects them. The activities aren't stored.
  ebs_writeVersionLine(outA, staticClassId(), fastMlpNetVersionE);
  evc_writeField(outA, "in nodes =     ", inNodesE);
  evc_writeField(outA, "hidden nodes = ", hiddenNodesE);
  evc_writeField(outA, "out nodes =    ", outNodesE);
  evc_writeField(outA, "weight arr =   ", weightArrE);
  return outA;
}

esm_InStream& enn_FastMlpNet::read(esm_InStream& inA) {
  ebs_ClassId foundL;
  foundL.detect(inA);
  // A stored perceptron is read whole and then converted, so the two-layer rule and the node
  // checks of the assignment hold for it too.
  if (foundL.isDerivedFrom(enn_MlpNet::staticClassId())) {
    enn_MlpNet mlpNetL;
    mlpNetL.read(inA);
    operator=(mlpNetL);
    return inA;
  }
  if (!foundL.isDerivedFrom(staticClassId())) {
    throw ert_Error("esm_InStream& enn_FastMlpNet::read( esm_InStream& inA ): cannot read object "
                    "'%s'",
                    foundL.nameE != nullptr ? foundL.nameE : "ebs_NoClass");
  }
  enn_Net::read(inA);
  ebs_readVersionLine(inA, staticClassId(), fastMlpNetVersionE);
  // Read into locals, so that a refused record leaves the present counts and weights in place.
  int32 inL = 0;
  int32 hiddenL = 0;
  int32 outL = 0;
  ebs_FloatArr weightsL;
  evc_readField(inA, "in nodes =", inL);
  evc_readField(inA, "hidden nodes =", hiddenL);
  evc_readField(inA, "out nodes =", outL);
  evc_readField(inA, "weight arr =", weightsL);
  // Has to come before the activity arrays are sized, as the counts come straight from the stream.
  fastMlpCheck(inL, hiddenL, outL, weightsL, "esm_InStream& enn_FastMlpNet::read( esm_InStream& inA )");
  inNodesE = inL;
  hiddenNodesE = hiddenL;
  outNodesE = outL;
  weightArrE = weightsL;
  hiddenArrE.size(hiddenNodesE);
  outArrE.size(outNodesE);
  return inA;
}
