// The multi-layer perceptron: nodes, layers, the network and its
// learning parameters.
#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_mlpnet.h"

#include <gtest/gtest.h>

#include <string>

#include "tarsel_legacy/Kernel/common/src/Graphics/egr_recordinggraphics.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_sigmoid.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intobj.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatvecarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_testmatrices.h"
#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_fastmlpnet.h"
#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_startup.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

// A network with one layer of |nodesA| nodes and no input count yet.
enn_MlpNet mlpNetOneLayer(int32 nodesA) {
  // The input count stays open here; the first recall takes it from its input, so the caller
  // decides it by what it feeds in.
  enn_MlpNet netL;
  netL.addLayer().outNodes(nodesA);
  return netL;
}

// The factors are passed by position as learn, decay, momentum; mlpParam(0, 0.5f, 0.9f) therefore
// has no learning, decay 0.5 and momentum 0.9.
enn_MlpLearnParam mlpParam(float learnA, float decayA, float momentumA) {
  enn_MlpLearnParam paramL;
  paramL.learnFactorE = learnA;
  paramL.decayFactorE = decayA;
  paramL.momentumFactorE = momentumA;
  return paramL;
}

}  // namespace

// Goes from the bare generator through one node to whole networks, since the first recall of a
// network can only be repeatable if the seeded weights are.
TEST(EnnMlpTest, RandomWeightsAndTheFirstRecall) {
  enn_init();
  // Seed 0 is replaced by 1, and 0x10001 keeps only its low 16 bits, which are 1 as well, so all
  // three calls start from the same state.
  EXPECT_EQ(enn_nextRandom(0), enn_nextRandom(1));
  EXPECT_EQ(enn_nextRandom(0x10001), enn_nextRandom(1));
  enn_MlpNode nodeL;
  nodeL.inNodes(50);
  // A leftover one-entry momentum memory is planted so that the size check further down shows
  // randomize dropping it.
  nodeL.deltaArrE = etsVec({1});
  const int32 seedL = nodeL.randomize(4660);
  EXPECT_NE(seedL, 4660);
  for (int32 k = 0; k < 50; ++k) {
    // The generator yields 1 to 65535, and (seed - 32768) / 32768 maps that to about -0.99997 up
    // to 0.99997, so 1 itself is not reached.
    EXPECT_GE(nodeL.weightArrE[k], -1.0f);
    EXPECT_LT(nodeL.weightArrE[k], 1.0f);
  }
  EXPECT_EQ(nodeL.deltaArrE.sizeE, 0);
  // Two networks built the same way give the same first recall.
  enn_MlpNet aL = mlpNetOneLayer(2);
  enn_MlpNet bL = mlpNetOneLayer(2);
  const ebs_FloatArr inL = etsVec({0.5f, -1, 2});
  const std::vector<float> firstL = etsValues(aL.recall(inL));
  // The network was built without an input count; the recall has taken 3 from the size of its
  // input.
  EXPECT_EQ(aL.inNodes(), 3);
  ASSERT_EQ(firstL.size(), 2u);
  EXPECT_EQ(etsValues(bL.recall(inL)), firstL);
  // The activity is sigmoid(w · in − threshold) of the seeded weights.
  const enn_MlpNode& node0L = aL.layer(0).nodeArrE[0];
  // The sum leaves out the threshold because randomize sets it to 0; with any other threshold the
  // comparison with sigmoid(sumL) would fail.
  float sumL = 0;
  for (int32 k = 0; k < 3; ++k) sumL += node0L.weightArrE[k] * inL[k];
  EXPECT_FLOAT_EQ(firstL[0], evc_sigmoid(sumL));
  // For a network with two outputs, activity gives the first of them.
  EXPECT_FLOAT_EQ(aL.activity(inL), firstL[0]);
}

// Checks the step of a single node by hand-computed numbers, then the momentum memory across
// changes of weight count, and last the passing of the error through two layers. The parts on
// nodeL build on each other: each one starts from the weights and memory left by the one before.
TEST(EnnMlpTest, BackPropagationSteps) {
  enn_init();
  // An output node at 0.5 with error 1: each weight moves by
  // 0.25 · l · in, the threshold by −0.25 · l.
  enn_MlpNode nodeL;
  nodeL.inNodes(2);
  const ebs_FloatArr inL = etsVec({1, 2});
  // Fresh weights and threshold are 0, so the activity is sigmoid(0) = 0.5, and learn returns this
  // value from before the step. The target 1.5 is chosen only to make the error 1.5 - 0.5 = 1.
  EXPECT_EQ(nodeL.learn(inL, 1.5f, mlpParam(0.1f, 0, 0)), 0.5f);
  // delta = 0.5 · 0.5 · 1 = 0.25 and the step is 0.25 · 0.1 = 0.025; the inputs 1 and 2 turn it
  // into 0.025 and 0.05.
  EXPECT_FLOAT_EQ(nodeL.weightArrE[0], 0.025f);
  EXPECT_FLOAT_EQ(nodeL.weightArrE[1], 0.05f);
  EXPECT_FLOAT_EQ(nodeL.thresholdE, -0.025f);
  // With a momentum factor of 0 the node must not allocate a memory.
  EXPECT_EQ(nodeL.deltaArrE.sizeE, 0);
  // A momentum step allocates the memory; decay shrinks the weights.
  nodeL.learn(inL, nodeL.activity(inL), mlpParam(0, 0.5f, 0.9f));
  // The target was the node's own activity, so the error is 0 and only the decay acts: 0.025 - 0.5
  // · 0.025 = 0.0125, and the threshold halves in the same way. The momentum term adds nothing
  // because the new memory starts at 0.
  EXPECT_EQ(nodeL.deltaArrE.sizeE, 2);
  EXPECT_FLOAT_EQ(nodeL.weightArrE[0], 0.0125f);
  EXPECT_FLOAT_EQ(nodeL.thresholdE, -0.0125f);
  nodeL.randomize(1);
  EXPECT_EQ(nodeL.deltaArrE.sizeE, 0);
  // A memory of two steps meets a node of three inputs: it starts again
  // from zero steps, one per weight.
  nodeL.learn(inL, 1, mlpParam(0.1f, 0, 0.9f));
  ASSERT_EQ(nodeL.deltaArrE.sizeE, 2);
  // This zeroes the weights but leaves the two-entry memory in place, which is the mismatch that
  // the next learn has to detect.
  nodeL.inNodes(3);
  const ebs_FloatArr wideInL = etsVec({1, 2, 4});
  nodeL.learn(wideInL, 1, mlpParam(0.1f, 0, 0.9f));
  ASSERT_EQ(nodeL.deltaArrE.sizeE, 3);
  // The third weight and its memory both started at 0 and the decay is 0, so after one step the
  // weight equals the remembered step exactly.
  EXPECT_NE(nodeL.deltaArrE[2], 0.0f);
  EXPECT_EQ(nodeL.weightArrE[2], nodeL.deltaArrE[2]);
  // The base parameter class lacks the perceptron's factors; the conversion inside learn throws
  // before a weight is changed.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { nodeL.learn(wideInL, 1, enn_LearnParam()); }),
            "ert_Error ebs_Object& enn_MlpLearnParam::operator=( const ebs_Object& objectA ): "
            "cannot convert class 'enn_LearnParam&' into 'enn_MlpLearnParam&'");
  // A two-layer network: the output error reaches the hidden layer.
  enn_MlpNet netL;
  netL.inNodes(2);
  netL.addLayer().outNodes(2);
  netL.addLayer().outNodes(1);
  // A sigmoid output lies below the target 1, so one step has to raise the activity above the
  // value that learn returned.
  const float beforeL = netL.learn(inL, 1.0f, mlpParam(1, 0, 0));
  EXPECT_GT(netL.activity(inL), beforeL);
  // The error array needs one entry per output node; two entries for one output are refused.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { netL.adapt(inL, etsVec({1, 1}), mlpParam(1, 0, 0)); }),
            "ert_Error enn_MlpNet::adapt( const ebs_FloatArr& inArrA, const ebs_FloatArr& bpArrA, "
            "const enn_LearnParam& learnParamA ): bpArrA.size() = '2' differs from the number of "
            "output nodes '1'");
  // The network checks the parameter class itself and names it, while the single node above fails
  // in the conversion.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { netL.adapt(inL, 1.0f, enn_LearnParam()); }),
            "ert_Error enn_MlpNet::adapt( const ebs_FloatArr& inArrA, const ebs_FloatArr& bpArrA, "
            "const enn_LearnParam& learnParamA ): learnParamA 'enn_LearnParam' is of wrong type");
}

// Follows a layer whose node count is still open through the calls that may or may not fix it,
// then covers the inputs that recall and adapt refuse.
TEST(EnnMlpTest, LearningTargetsAndRefusedInputs) {
  enn_init();
  enn_MlpNet netL;
  netL.addLayer();
  // A single target value needs exactly one output node, and it does not set the count of a layer
  // that still has 0.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { netL.learn(etsVec({1, 2}), 1.0f, mlpParam(1, 0, 0)); }),
            "ert_Error enn_MlpNet::learn( const ebs_Object& inObjA float refActivityA, const "
            "enn_LearnParam& learnParamA ): number of output nodes '0' is not 1");
  // A target array does set an open output count, here to 2; from then on a target of another size
  // is refused.
  netL.learn(etsVec({1, 2}), etsVec({1, 0}), mlpParam(1, 0, 0));
  EXPECT_EQ(netL.outNodes(), 2);
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { netL.learn(etsVec({1, 2}), etsVec({1}), mlpParam(1, 0, 0)); }),
            "ert_Error enn_MlpNet::learn( const ebs_Object& inObjA const ebs_FloatArr& refArrA, "
            "const enn_LearnParam& learnParamA )refArrA.size() = '1' differs from number of "
            "output nodes 2");
  // The table holds base pointers so that objects of different classes fit; it owns them, and the
  // loop below deletes them.
  const struct {
    const ebs_Object* in;
    std::string error;
  } recallL[] = {
      {new ebs_IntObj(), "inObjA 'ebs_IntObj' mut be ebs_FloatArr"},
      {new ebs_FloatArr(etsVec({1})), ""},
  };
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { netL.recall(*recallL[0].in); }),
            "ert_Error const ebs_FloatArr& enn_MlpNet::recall( const ebs_Object& inObjA ) const: " +
                recallL[0].error);
  // A float array passes the network's class check, so this refusal comes one level down, from the
  // layer comparing sizes.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { netL.recall(*recallL[1].in); }),
            "ert_Error const ebs_FloatArr& enn_MlpLayer::recall( const ebs_FloatArr& inArrA ) "
            "const:size inArrA '1' differs from inNodesE '2'");
  for (const auto& c : recallL) delete c.in;
  EXPECT_EQ(tarselThrownText<ert_Error>([] { enn_MlpNet().recall(ebs_FloatArr()); }),
            "ert_Error const ebs_FloatArr& enn_MlpNet::recall( const ebs_Object& inObjA ) const: "
            "network has no layers");
  // A layer may start with 0 nodes, but 0 cannot be set afterwards.
  EXPECT_EQ(tarselThrownText<ert_Error>([] { mlpNetOneLayer(1).layer(0).outNodes(0); }),
            "ert_Error void enn_MlpLayer::outNodes( int32 outNodesA ): outNodesA = '0' need to be "
            "larger than zero");
  // A default layer has no nodes yet, so there is nothing to adapt and the call must throw.
  enn_MlpLayer layerL;
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { layerL.adapt(ebs_FloatArr(), ebs_FloatArr(), mlpParam(1, 0, 0)); }),
            "ert_Error enn_MlpLayer::adapt( const ebs_FloatArr& inArrA, const ebs_FloatArr& "
            "bpArrA, float learnFactorA, float decayFactorA, float momentumFactorA ):network has "
            "not been initialized yet");
}

// Four samples (i, 1) with targets 0, 0, 1, 1 can be split by one node, so training has a
// reachable goal. The three runs share netL, and each continues from the weights the previous one
// left.
TEST(EnnMlpTest, BatchLearning) {
  enn_init();
  ets_FloatVecArr samplesL;
  samplesL.size(4);
  for (int32 i = 0; i < 4; ++i) samplesL[i] = etsVec({static_cast<float>(i), 1});
  const ebs_FloatArr targetsL = etsVec({0, 0, 1, 1});
  // All factors 0: the second epoch does not improve, nothing changes.
  enn_MlpNet netL;
  netL.inNodes(2);
  netL.addLayer().outNodes(1);
  // A fixed seed makes the starting error the same in every run.
  netL.layer(0).randomize(7);
  // The expected error is the mean of the squared errors: without sample weights each of the four
  // samples counts 1/4, hence the factor 0.25.
  float expectedL = 0;
  for (int32 i = 0; i < 4; ++i) {
    const float outL = netL.activity(samplesL[i]);
    expectedL += (outL - targetsL[i]) * (outL - targetsL[i]) * 0.25f;
  }
  // The stored bytes serve as a snapshot, so a change in any stored value shows up, not just one
  // in the error.
  const std::string beforeL = tarselValueBytes(netL, esm_IO_BINARY);
  EXPECT_FLOAT_EQ(netL.batchLearn(samplesL, targetsL, mlpParam(0, 0, 0)), expectedL);
  EXPECT_EQ(tarselValueBytes(netL, esm_IO_BINARY), beforeL);
  // Training lowers the error of every epoch but the last.
  const float trainedL = netL.batchLearn(samplesL, targetsL, mlpParam(0.5f, 0, 0));
  EXPECT_LT(trainedL, expectedL);
  // The vector form and samples in an unknown container.
  ebs_FloatArrArr vectorTargetsL;
  // Each target becomes an array of one value, matching the single output node.
  vectorTargetsL.size(4);
  for (int32 i = 0; i < 4; ++i) vectorTargetsL[i] = etsVec({targetsL[i]});
  EXPECT_LE(netL.batchLearn(samplesL, vectorTargetsL, mlpParam(0.5f, 0, 0)), trainedL);
  // Samples are fetched through enn_getElement, which throws for a class it does not know as a
  // container.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { netL.batchLearn(ebs_IntObj(), targetsL, mlpParam(1, 0, 0)); }),
            "ert_Error const ebs_Object& enn_getElement( const ebs_Object& arrA, int32 indexA "
            "):\narrA (ebs_IntObj) is not a recognized array type");
}

// Round trips compare stored bytes, which covers every stored field without naming it. Old, newer
// and inconsistent records are made by editing the text or by setting public fields directly.
TEST(EnnMlpTest, StoredForms) {
  enn_init();
  enn_MlpNet netL;
  netL.inNodes(3);
  netL.addLayer().outNodes(2);
  netL.addLayer().outNodes(3);
  // Only layer 0 gets weights; layer 1 keeps its count of 3 without them, and so the text lists it
  // as prenatal.
  netL.layer(0).randomize(4660);
  const std::string textL = tarselValueBytes(netL, esm_IO_ASCII);
  EXPECT_NE(textL.find("\nlayer 1: prenatal 3 nodes \nend_of_list\n"), std::string::npos);
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytesL = tarselValueBytes(netL, typeL);
    enn_MlpNet readL;
    tarselReadValue(readL, bytesL, typeL);
    EXPECT_EQ(tarselValueBytes(readL, typeL), bytesL);
    ASSERT_EQ(readL.layerCount(), 2);
    EXPECT_TRUE(readL.layer(1).prenatal());
    // The input count of layer 1 was never set here; it comes from the two outputs of layer 0.
    EXPECT_EQ(readL.layer(1).inNodes(), 2);
    EXPECT_EQ(readL.layer(1).outNodes(), 3);
  }
  enn_MlpNet copyL;
  // The cast selects the assignment from any object, which checks the class at run time, instead
  // of the one between networks.
  static_cast<ebs_Object&>(copyL) = netL;
  EXPECT_EQ(tarselValueBytes(copyL, esm_IO_BINARY), tarselValueBytes(netL, esm_IO_BINARY));
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { static_cast<ebs_Object&>(copyL) = ebs_IntObj(); }),
            "ert_Error ebs_Object& enn_MlpNet::operator=( const ebs_Object& objectA ): cannot "
            "convert class 'ebs_IntObj&' into 'enn_MlpNet&'");
  // An old node stores its activator type before the threshold.
  const std::string nodeL = tarselValueBytes(netL.layer(0).nodeArrE[0], esm_IO_ASCII);
  // The old record is the present text from "threshold" on, behind a 1.00 header and an activator
  // line. Reading it and writing it again must therefore give back the present text exactly.
  const std::string oldL = "enn_MlpNode 1.00\nactivator type = enn_Z_ACTIVATOR\n" +
                           nodeL.substr(nodeL.find("threshold"));
  enn_MlpNode oldNodeL;
  tarselReadValue(oldNodeL, oldL, esm_IO_ASCII);
  EXPECT_EQ(tarselValueBytes(oldNodeL, esm_IO_ASCII), nodeL);
  std::string badL = oldL;
  // 15 is the length of both words, so the rest of the record keeps its layout.
  badL.replace(badL.find("enn_Z_ACTIVATOR"), 15, "enn_X_ACTIVATOR");
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { tarselValueRead<enn_MlpNode>(badL, esm_IO_ASCII); }),
            "ert_Error enn_activatorType( ebs_String stringA ): invalid string 'enn_X_ACTIVATOR'");
  EXPECT_EQ(enn_activatorType(ebs_String("enn_S_ACTIVATOR")), 1);
  // A layer newer than 1.02.
  std::string layerL = tarselValueBytes(netL.layer(0), esm_IO_ASCII);
  layerL.replace(layerL.find("1.02"), 4, "1.03");
  EXPECT_NE(tarselThrownText<ert_Error>([&] { tarselValueRead<enn_MlpLayer>(layerL, esm_IO_ASCII); })
                .find("higher version number '1.03'"),
            std::string::npos);
  // A layer whose nodes were not created for its node count is not
  // written.
  enn_MlpLayer wrongL(netL.layer(0));
  // Setting the field directly leaves the two existing nodes as they are, so count and array
  // disagree and write has to notice.
  wrongL.outNodesE = 5;
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { tarselValueBytes(wrongL, esm_IO_ASCII); }),
            "ert_Error esm_OutStream& enn_MlpLayer::write( esm_OutStream& outA ) const: "
            "nodeArrE.size() '2' != outNodesE '5'");
  // Stored counts are taken as they stand, negative ones too; the recall
  // refuses the input that does not fit them.
  enn_MlpNet negativeL;
  // The counts are set in the fields, bypassing the setters.
  negativeL.inNodesE = -3;
  const enn_MlpNet negativeReadL = tarselValueRead<enn_MlpNet>(tarselValueBytes(negativeL, esm_IO_ASCII), esm_IO_ASCII);
  EXPECT_EQ(negativeReadL.inNodes(), -3);
  enn_MlpLayer negativeLayerL;
  negativeLayerL.inNodesE = -2;
  negativeLayerL.outNodesE = 1;
  const enn_MlpLayer negativeLayerReadL =
      tarselValueRead<enn_MlpLayer>(tarselValueBytes(negativeLayerL, esm_IO_BINARY), esm_IO_BINARY);
  EXPECT_EQ(negativeLayerReadL.inNodes(), -2);
  ebs_FloatArr oneL;
  oneL.size(1);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { negativeLayerReadL.recall(oneL); })
                .find("size inArrA '1' differs from inNodesE '-2'"),
            std::string::npos);
  // The learning parameters.
  const enn_MlpLearnParam paramL = mlpParam(0.5f, 0.25f, 0.125f);
  // 0.5, 0.25 and 0.125 are exact in binary and short in decimal, so the text form loses nothing
  // and equality can be demanded.
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    EXPECT_TRUE(tarselValueRead<enn_MlpLearnParam>(tarselValueBytes(paramL, typeL), typeL) ==
                paramL);
  }
  EXPECT_EQ(tarselValueBytes(paramL, esm_IO_ASCII),
            "enn_MlpLearnParam enn_LearnParam version = 1.00 \nenn_MlpLearnParam version = 1.00 "
            "\nlearn factor =     0.5\ndecay factor =    0.25\nmomentum factor = 0.125\n");
}

// A recording target turns painting into a list of calls, so geometry, order and number of copies
// can be compared as text.
TEST(EnnMlpTest, Painting) {
  enn_init();
  enn_MlpNode nodeL;
  nodeL.weightArrE = etsVec({0.5f, -0.25f});
  nodeL.thresholdE = 0.2f;
  egr_RecordingGraphics graphicsL;
  // 38 pixels: bar slots of (38 - 6) / 3 = 10 from x = 4, bars 7 wide;
  // the zero line at y = 20 of 40.
  nodeL.paint(graphicsL, 0, 0, 38, 40, 0.5f, 1.0f);
  const std::vector<std::string>& callsL = graphicsL.calls();
  // The sum follows the drawing order: copy, white, two rectangles, zero line, green, two weight
  // bars of 7 lines each, red, one threshold bar of 7 lines.
  ASSERT_EQ(callsL.size(), 1u + 1 + 2 + 1 + 1 + 14 + 1 + 7);
  EXPECT_EQ(callsL[0], "g0 clone -> g1");
  EXPECT_EQ(callsL[1], "g1 setColor 255 255 255");
  EXPECT_EQ(callsL[2], "g1 drawRect 0 0 38 40");
  EXPECT_EQ(callsL[3], "g1 drawRect 1 1 36 38");
  EXPECT_EQ(callsL[4], "g1 drawLine 0 20 37 20");
  EXPECT_EQ(callsL[5], "g1 setColor 0 255 0");
  // 0.5 · 0.5 · 40 = 10 pixels up from 20 ends at 10; the second weight gives -5 and ends at 25,
  // and the threshold 0.2 · 1 · 40 = 8 ends at 12.
  EXPECT_EQ(callsL[6], "g1 drawLine 4 20 4 10");
  EXPECT_EQ(callsL[13], "g1 drawLine 14 20 14 25");
  EXPECT_EQ(callsL[20], "g1 setColor 255 0 0");
  EXPECT_EQ(callsL[21], "g1 drawLine 24 20 24 12");
  // The copy must be released by the time paint returns.
  EXPECT_EQ(graphicsL.liveCopies(), 0);
  // A network stacks its layers; each node draws on its own copy.
  enn_MlpNet netL;
  netL.inNodes(2);
  netL.addLayer().outNodes(2);
  netL.addLayer().outNodes(1);
  // The recall gives both layers their nodes, so there is something to paint.
  netL.recall(etsVec({1, 1}));
  egr_RecordingGraphics netGraphicsL;
  netL.paint(netGraphicsL, 10, 0, 100, 100);
  int32 clonesL = 0;
  bool secondLayerL = false;
  for (const std::string& callL : netGraphicsL.calls()) {
    clonesL += callL.find("clone") != std::string::npos ? 1 : 0;
    // Two layers share the height of 100, so the second starts at y = 50. Its only node is the
    // third one drawn, hence copy g3, and takes the full width.
    secondLayerL = secondLayerL || callL == "g3 drawRect 10 50 100 50";
  }
  // Two nodes in the first layer and one in the second make three copies.
  EXPECT_EQ(clonesL, 3);
  EXPECT_TRUE(secondLayerL);
  // At an offset alone, the network, a layer and the fast form paint to
  // the target's right and bottom edges: 100 by 100 from (10, 0) of 110 by
  // 100.
  enn_FastMlpNet fastL;
  fastL = static_cast<const ebs_Object&>(netL);
  for (const enn_Net* paintedL : {static_cast<const enn_Net*>(&netL),
                                  static_cast<const enn_Net*>(&fastL)}) {
    // 110 - 10 leaves a width of 100 and the full height of 100, the rectangle that was given
    // explicitly above.
    egr_RecordingGraphics edgeGraphicsL(110, 100);
    paintedL->paint(edgeGraphicsL, 10, 0);
    EXPECT_EQ(edgeGraphicsL.calls(), netGraphicsL.calls());
  }
  egr_RecordingGraphics layerGraphicsL(110, 100);
  egr_RecordingGraphics layerEdgeGraphicsL(110, 100);
  netL.layer(0).paint(layerGraphicsL, 10, 20, 100, 80);
  netL.layer(0).paint(layerEdgeGraphicsL, 10, 20);
  EXPECT_EQ(layerEdgeGraphicsL.calls(), layerGraphicsL.calls());
  // Call 2 is the outer rectangle of the first node: half of the width of 100, as the layer has
  // two nodes, and the full height of 80.
  EXPECT_EQ(layerGraphicsL.calls()[2], "g1 drawRect 10 20 50 80");
}
