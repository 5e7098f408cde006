/*
 * Chains layers into a network that recalls, learns, and can be copied, drawn and stored. recall
 * passes each layer's activities on as the next layer's input; learn follows it with adapt, which
 * sends the output errors back through the layers in reverse. adapt relies on the activities left
 * by recall, so it must follow a recall of the same input. The batch methods hand learn to
 * enn_mlpEpochs as the step for one sample.
 */
#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_mlpnet.h"

#include <string>
#include <type_traits>

#include "tarsel_legacy/Kernel/common/src/Graphics/egr_graphics.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_fastmlpnet.h"

namespace {

constexpr int32 mlpNetVersionE = 101;
constexpr const char* mlpNetRecallSignatureE =
    "const ebs_FloatArr& enn_MlpNet::recall( const ebs_Object& inObjA ) const: ";
constexpr const char* mlpNetLearnVectorSignatureE =
    "enn_MlpNet::learn( const ebs_Object& inObjA const ebs_FloatArr& refArrA, const "
    "enn_LearnParam& learnParamA )";
constexpr const char* mlpNetLearnScalarSignatureE =
    "enn_MlpNet::learn( const ebs_Object& inObjA float refActivityA, const enn_LearnParam& "
    "learnParamA )";

}  // namespace

const ebs_ClassId& enn_MlpNet::staticClassId() { return enn_classIdArr[0x07]; }

enn_MlpNet::enn_MlpNet(const enn_FastMlpNet& fastNetA) { fastNetA.copyTo(*this); }

ebs_Object& enn_MlpNet::operator=(const ebs_Object& objectA) {
  ebs_assignOneOf<enn_MlpNet, enn_FastMlpNet>(
      objectA, "ebs_Object& enn_MlpNet::operator=( const ebs_Object& objectA ): ",
      staticClassId(), [this](const auto& sourceA) {
        using Source = std::decay_t<decltype(sourceA)>;
        // The lambda is compiled once per accepted class, with const and reference stripped from
        // Source for this test. A perceptron goes to the typed assignment, while a fast perceptron
        // writes itself into this network through copyTo.
        if constexpr (std::is_same_v<Source, enn_MlpNet>) {
          operator=(sourceA);
        } else {
          sourceA.copyTo(*this);
        }
      });
  return *this;
}

enn_MlpNet& enn_MlpNet::operator=(const enn_MlpNet& netA) {
  if (&netA == this) return *this;
  while (layerListE.size() > netA.layerListE.size()) layerListE.remove(layerListE.size() - 1);
  // Surplus layers are gone by now, so each index either overwrites a layer in place or appends
  // one. Going from 1 layer to 3 overwrites layer 0 and inserts 1 and 2.
  for (int32 i = 0; i < netA.layerListE.size(); ++i) {
    const enn_MlpLayer& sourceL = netA.layer(i);
    if (i < layerListE.size()) {
      layer(i) = sourceL;
    } else {
      layerListE.insert(i, sourceL);
    }
  }
  inNodesE = netA.inNodesE;
  return *this;
}

void enn_MlpNet::free() {
  layerListE.clear();
  inNodesE = 0;
}

int32 enn_MlpNet::outNodes() const {
  // 0 can mean no layers or a last layer without a node count. Callers that need to tell these
  // apart test the layer count first.
  return layerListE.size() > 0 ? layer(layerListE.size() - 1).outNodesE : 0;
}

void enn_MlpNet::paint(const egr_Graphics& graphicsA, int32 xA, int32 yA, int32 widthA,
                       int32 heightA) const {
  const int32 countL = layerListE.size();
  if (countL == 0) return;
  // The division drops the remainder: a height of 100 for 3 layers gives 33 each, leaving the
  // lowest row unused.
  const int32 layerHeightL = heightA / countL;
  for (int32 i = 0; i < countL; ++i) {
    layer(i).paint(graphicsA, xA, yA + i * layerHeightL, widthA, layerHeightL);
  }
}

void enn_MlpNet::paint(const egr_Graphics& graphicsA, int32 xA, int32 yA) const {
  paint(graphicsA, xA, yA, graphicsA.width() - xA, graphicsA.height() - yA);
}

void enn_MlpNet::inNodes(int32 inNodesA) {
  if (inNodesA == inNodesE) return;
  inNodesE = inNodesA;
  // Only the first layer loses its nodes to a new input count; later layers depend on the outputs
  // before them and keep their weights.
  if (layerListE.size() > 0) layer(0).inNodes(inNodesA);
}

enn_MlpLayer& enn_MlpNet::addLayer() {
  const int32 indexL = layerListE.size();
  // The count is taken at this moment, and later changes to the previous layer's outNodes are not
  // passed on. Set each layer's node count before adding the next.
  const int32 inputsL = indexL == 0 ? inNodesE : layer(indexL - 1).outNodesE;
  enn_MlpLayer& layerL = layerListE.insert(indexL, enn_MlpLayer()).valueE;
  // An input count still unknown is 0, which equals the new layer's own count, so the setter
  // returns without throwing.
  layerL.inNodes(inputsL);
  return layerL;
}

const ebs_FloatArr& enn_MlpNet::recall(const ebs_Object& inObjA) const {
  if (layerListE.size() == 0) throw ert_Error("%snetwork has no layers", mlpNetRecallSignatureE);
  if (outNodes() == 0) {
    throw ert_Error("%snetwork no output nodes specified (probalby untrained)",
                    mlpNetRecallSignatureE);
  }
  const auto* inL = dynamic_cast<const ebs_FloatArr*>(&inObjA);
  if (inL == nullptr) {
    throw ert_Error("%sinObjA '%s' mut be ebs_FloatArr", mlpNetRecallSignatureE,
                    inObjA.classId().nameE);
  }
  // The first input fixes the size of a network that has none yet. Both the network and its first
  // layer must learn it, because the layer compares the input size with its own count. Later
  // inputs of another size are refused there.
  if (inNodesE == 0 && inL->sizeE != 0) {
    inNodesE = inL->sizeE;
    layerListE.seek(0).valueE.inNodes(inNodesE);
  }
  // The pointer moves from the caller's input to each layer's activity array, so no values are
  // copied. The result belongs to the last layer and changes with the next recall.
  const ebs_FloatArr* currentL = inL;
  for (int32 i = 0; i < layerListE.size(); ++i) currentL = &layer(i).recall(*currentL);
  return *currentL;
}

const ebs_FloatArr& enn_MlpNet::adapt(const ebs_FloatArr& inArrA, const ebs_FloatArr& bpArrA,
                                      const enn_LearnParam& learnParamA) {
  constexpr const char* signatureL =
      "enn_MlpNet::adapt( const ebs_FloatArr& inArrA, const ebs_FloatArr& bpArrA, const "
      "enn_LearnParam& learnParamA ): ";
  if (bpArrA.sizeE != outNodes()) {
    throw ert_Error("%sbpArrA.size() = '%i' differs from the number of output nodes '%i'",
                    signatureL, bpArrA.sizeE, outNodes());
  }
  const auto* paramL = dynamic_cast<const enn_MlpLearnParam*>(&learnParamA);
  // Both the C++ type and the class record must match. This is settled before the first layer
  // adapts, so a wrong parameter object leaves the weights alone.
  if (paramL == nullptr || !learnParamA.isA(enn_MlpLearnParam::staticClassId())) {
    throw ert_Error("%slearnParamA '%s' is of wrong type", signatureL,
                    learnParamA.classId().nameE);
  }
  const ebs_FloatArr* bpL = &bpArrA;
  // Each layer needs the input it saw in the last recall, which is the activity array of the layer
  // before it. With 3 layers, layer 2 uses the activities of layer 1, layer 1 those of layer 0,
  // and layer 0 is left for the call below with inArrA. The errors travel through each layer's own
  // bpArrE.
  for (int32 c = layerListE.size() - 1; c >= 1; --c) {
    bpL = &layer(c).adapt(layer(c - 1).activityArrE, *bpL, *paramL);
  }
  return layer(0).adapt(inArrA, *bpL, *paramL);
}

const ebs_FloatArr& enn_MlpNet::adapt(const ebs_FloatArr& inArrA, float bpValueA,
                                      const enn_LearnParam& learnParamA) {
  if (outNodes() != 1) {
    throw ert_Error("enn_MlpNet::adapt( const ebs_FloatArr& inArrA, float bpValueA, const "
                    "enn_LearnParam& learnParamA ): number of output nodes '%i' is not 1",
                    outNodes());
  }
  ebs_FloatArr bpL;
  // A single error is wrapped as an array of one, so both forms share the same path and checks.
  bpL.size(1);
  bpL.dataE[0] = bpValueA;
  return adapt(inArrA, bpL, learnParamA);
}

const ebs_FloatArr& enn_MlpNet::learn(const ebs_Object& inObjA, const ebs_FloatArr& refArrA,
                                      const enn_LearnParam& learnParamA) {
  const auto* inL = dynamic_cast<const ebs_FloatArr*>(&inObjA);
  if (inL == nullptr) {
    throw ert_Error("%sinObjA '%s' mut be ebs_FloatArr", mlpNetLearnVectorSignatureE,
                    inObjA.classId().nameE);
  }
  if (layerListE.size() == 0) throw ert_Error("%snetwork has no layers", mlpNetLearnVectorSignatureE);
  // This has to happen before recall, which throws while the output count is 0.
  if (outNodes() == 0) layer(layerListE.size() - 1).outNodes(refArrA.sizeE);
  const ebs_FloatArr& outL = recall(inObjA);
  if (outL.sizeE != refArrA.sizeE) {
    throw ert_Error("%srefArrA.size() = '%i' differs from number of output nodes %i",
                    mlpNetLearnVectorSignatureE, refArrA.sizeE, outL.sizeE);
  }
  ebs_FloatArr errorL;
  errorL.size(outL.sizeE);
  // The error is target minus output, so a target of 1.0 and an output of 0.7 give +0.3. The batch
  // methods square the difference and need no sign, but adapt does.
  for (int32 k = 0; k < outL.sizeE; ++k) errorL.dataE[k] = refArrA.dataE[k] - outL.dataE[k];
  adapt(*inL, errorL, learnParamA);
  // outL refers to the last layer's activities. The layers do not recalculate them while adapting,
  // so the caller sees the outputs from before this step.
  return outL;
}

float enn_MlpNet::learn(const ebs_Object& inObjA, float refActivityA,
                        const enn_LearnParam& learnParamA) {
  // Unlike the array form, this one does not set a missing node count: the last layer must already
  // have exactly one node. A network without layers reports 0 and is refused here as well.
  if (outNodes() != 1) {
    throw ert_Error("%s: number of output nodes '%i' is not 1", mlpNetLearnScalarSignatureE,
                    outNodes());
  }
  const auto* inL = dynamic_cast<const ebs_FloatArr*>(&inObjA);
  if (inL == nullptr) {
    throw ert_Error("%sinObjA '%s' mut be ebs_FloatArr", mlpNetLearnScalarSignatureE,
                    inObjA.classId().nameE);
  }
  // The output is held by value before the weights change, so the return value describes the
  // network as it was before this step.
  const float outL = activity(inObjA);
  adapt(*inL, refActivityA - outL, learnParamA);
  return outL;
}

float enn_MlpNet::batchLearn(const ebs_Object& inObjA, const ebs_FloatArr& refActivityArrA,
                             const ebs_FloatArr& weightArrA, const enn_LearnParam& learnParamA) {
  return enn_mlpEpochs(
      inObjA, refActivityArrA.sizeE, weightArrA, learnParamA,
      "float enn_MlpNet::batchLearn( const ebs_Object& inObjA, const ebs_FloatArr& "
      "refActivityArrA, const ebs_FloatArr& weightArrA, const enn_LearnParam& learnParamA )",
      [&](const ebs_FloatArr& inA, int32 indexA, const enn_MlpLearnParam& paramA) {
        // The index stays in range because enn_mlpEpochs checks the number of targets against the
        // weights before its first step.
        const float targetL = refActivityArrA.dataE[indexA];
        const float outL = learn(inA, targetL, paramA);
        // The squared error uses the output from before the step: target 1.0 and output 0.7
        // contribute 0.09 before weighting.
        return (outL - targetL) * (outL - targetL);
      });
}

float enn_MlpNet::batchLearn(const ebs_Object& inObjA, const ebs_FloatArrArr& refArrArrA,
                             const ebs_FloatArr& weightArrA, const enn_LearnParam& learnParamA) {
  return enn_mlpEpochs(
      inObjA, refArrArrA.sizeE, weightArrA, learnParamA,
      "float enn_MlpNet::batchLearn( const ebs_Object& inObjA, const ebs_FloatArrArr& "
      "refArrArrA, const ebs_FloatArr& weightArrA, const enn_LearnParam& learnParamA )",
      [&](const ebs_FloatArr& inA, int32 indexA, const enn_MlpLearnParam& paramA) {
        const ebs_FloatArr& targetL = refArrArrA.dataE[indexA];
        const ebs_FloatArr& outL = learn(inA, targetL, paramA);
        float errorL = 0.0f;
        // learn has already thrown if the two sizes differ, so indexing both arrays by the
        // target's size is in bounds.
        for (int32 k = 0; k < targetL.sizeE; ++k) {
          const float differenceL = targetL.dataE[k] - outL.dataE[k];
          errorL += differenceL * differenceL;
        }
        return errorL;
      });
}

esm_OutStream& enn_MlpNet::write(esm_OutStream& outA) const {
  enn_Net::write(outA);
  ebs_version(outA, staticClassId(), mlpNetVersionE, true);
  if (!outA.ascii()) {
    outA.write(inNodesE);
    // The binary form gives the layer count in advance; the text form has none and is closed by
    // "end_of_list" instead.
    outA.write(layerListE.size());
    for (int32 i = 0; i < layerListE.size(); ++i) layer(i).write(outA);
    return outA;
  }
  outA.write("innodes = ");
  outA.write(inNodesE);
  outA.write("\n");
  for (int32 i = 0; i < layerListE.size(); ++i) {
    const enn_MlpLayer& layerL = layer(i);
    outA.write(("layer " + std::to_string(i) + ": ").c_str());
    if (layerL.nodeArrE.sizeE > 0) {
      layerL.write(outA);
    } else {
      // A layer without nodes is reduced to its output count here. Its input count need not be
      // stored, as addLayer derives it from the layer before when reading.
      outA.write(("prenatal " + std::to_string(layerL.outNodesE) + " nodes ").c_str());
    }
    outA.write("\n");
  }
  outA.write("end_of_list\n");
  return outA;
}

esm_InStream& enn_MlpNet::read(esm_InStream& inA) {
  // Old layers must go first, since addLayer appends and would otherwise continue the chain from
  // their outputs.
  free();
  enn_Net::read(inA);
  ebs_version(inA, staticClassId(), mlpNetVersionE, true);
  int32 inNodesL = 0;
  if (inA.ascii()) inA.check("innodes =");
  inA.read(inNodesL);
  inNodesE = inNodesL;
  if (!inA.ascii()) {
    int32 countL = 0;
    inA.read(countL);
    for (int32 i = 0; i < countL; ++i) addLayer().read(inA);
    return inA;
  }
  // The end mark is only looked at here and is consumed by the check after the loop. Testing open
  // as well ends the loop on a stream that stops short of the mark.
  for (int32 i = 0; inA.open() && !inA.lookAhead("end_of_list"); ++i) {
    inA.check(("layer " + std::to_string(i) + ":").c_str());
    if (inA.match("prenatal")) {
      int32 nodesL = 0;
      inA.read(nodesL);
      inA.check("nodes");
      // A stored 0 is accepted: the new layer already has that count, so the setter returns before
      // its range check.
      addLayer().outNodes(nodesL);
    } else {
      // The layer's own stored counts replace the input count that addLayer has just set.
      addLayer().read(inA);
    }
  }
  inA.check("end_of_list");
  return inA;
}
