// The fast two-layer perceptron.
#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_fastmlpnet.h"

#include <gtest/gtest.h>

#include <string>

#include "tarsel_legacy/Kernel/common/src/ebs_intobj.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_testmatrices.h"
#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_mlpnet.h"
#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_startup.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

// A randomised perceptron of |layersA| layers with |inA| inputs, 3 nodes
// in each inner layer and 2 outputs.
enn_MlpNet fastSourceNet(int32 layersA, int32 inA) {
  enn_MlpNet netL;
  netL.inNodes(inA);
  // The fixed start makes the weights repeatable, and each layer hands its returned seed on to the
  // next. The thresholds 0, 0.125 and 0.25 are exact in binary and short in text, so they survive
  // the text form unchanged.
  int32 seedL = 99;
  for (int32 i = 0; i < layersA; ++i) {
    enn_MlpLayer& layerL = netL.addLayer();
    layerL.outNodes(i + 1 == layersA ? 2 : 3);
    seedL = layerL.randomize(seedL);
    for (int32 j = 0; j < layerL.nodeArrE.sizeE; ++j) layerL.nodeArrE[j].thresholdE = 0.125f * j;
  }
  return netL;
}

}  // namespace

TEST(EnnFastMlpNetTest, PackedWeightsAndRecall) {
  enn_init();
  enn_FastMlpNet fastL;
  // Two inputs, one hidden node and one output pack 1 * 3 + 1 * 2 = 5 values. The fields are set
  // by hand, so the activity arrays of fastL are still empty.
  fastL.inNodesE = 2;
  fastL.hiddenNodesE = 1;
  fastL.outNodesE = 1;
  fastL.weightArrE = etsVec({0, 0, 0, 0, 0});
  enn_FastMlpNet zeroL;
  // The cast selects the ebs_Object overload, which checks the packing and sizes the activity
  // arrays that the recall of zeroL writes.
  static_cast<ebs_Object&>(zeroL) = fastL;
  // With zero weights and thresholds every sum is 0 whatever the input, and the sigmoid of 0 is
  // 0.5 in both layers.
  EXPECT_EQ(zeroL.activity(etsVec({3, -4})), 0.5f);
  EXPECT_EQ(zeroL.hiddenArrE[0], 0.5f);
  // Inputs of 1 to 20 values cover every remainder of the unrolled sums.
  for (int32 inL = 1; inL <= 20; inL += 3) {
    enn_MlpNet netL = fastSourceNet(2, inL);
    enn_FastMlpNet convertedL;
    static_cast<ebs_Object&>(convertedL) = netL;
    // Three hidden nodes with inL weights and a threshold, then two outputs with three weights and
    // a threshold: 15 + 8 = 23 values for four inputs.
    EXPECT_EQ(convertedL.weightArrE.sizeE, 3 * (inL + 1) + 2 * 4);
    ebs_FloatArr xL;
    xL.size(inL);
    for (int32 i = 0; i < inL; ++i) xL[i] = 0.1f * i - 0.7f;
    const std::vector<float> expectedL = etsValues(netL.recall(xL));
    const std::vector<float> gotL = etsValues(convertedL.recall(xL));
    ASSERT_EQ(gotL.size(), 2u);
    // Not compared for equality, since the unrolled sum adds its terms in an order of its own and
    // may round differently.
    for (int32 k = 0; k < 2; ++k) EXPECT_NEAR(gotL[k], expectedL[k], 1e-5);
    // Back to a perceptron: the same weights and thresholds.
    enn_MlpNet backL(convertedL);
    EXPECT_EQ(tarselValueBytes(backL, esm_IO_ASCII), tarselValueBytes(netL, esm_IO_ASCII));
  }
  // One value for two inputs is refused before the loops start, so the unsized activity arrays of
  // fastL do no harm here.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { fastL.recall(etsVec({1})); }),
            "ert_Error const ebs_FloatArr& enn_FastMlpNet::recall( const ebs_Object& inObjA ) "
            "const:\ninObjA 'ets_FloatVec' must be an ebs_FloatArr of at least 2 values");
}

TEST(EnnFastMlpNetTest, RefusedConversionsAndTraining) {
  enn_init();
  enn_FastMlpNet fastL;
  // One layer too few and one too many.
  for (int32 layersL : {1, 3}) {
    EXPECT_EQ(tarselThrownText<ert_Error>(
                  [&] { static_cast<ebs_Object&>(fastL) = fastSourceNet(layersL, 2); }),
              "ert_Error enn_FastMlpNet& enn_FastMlpNet::operator=( const enn_MlpNet& mlpNetA ): "
              "cannot copy from network with '" +
                  std::to_string(layersL) + "' layers (exactly 2 layers are required)");
  }
  // Both refusals came before any member was set, so the counts are still those of a new network.
  EXPECT_EQ(fastL.inNodesE, 0);
  // An integer object is neither of the two accepted classes, so the refusal comes from the class
  // selection and not from the weight check.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { static_cast<ebs_Object&>(fastL) = ebs_IntObj(); }),
            "ert_Error ebs_Object& enn_FastMlpNet::operator=( const ebs_Object& objectA ): cannot "
            "convert class 'ebs_IntObj&' into 'enn_FastMlpNet&'");
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { fastL.learn(etsVec({1}), 1.0f, enn_MlpLearnParam()); }),
            "ert_Error enn_FastMlpNet::learn( const ebs_Object& inObjA float refActivityA, const "
            "enn_LearnParam& learnParamA ): this network cannot be trained");
  // The class doesn't override batchLearn, so this is the inherited refusal; only the part with
  // the class name is compared.
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              fastL.batchLearn(ebs_FloatArrArr(), ebs_FloatArr(), enn_MlpLearnParam());
            }).find("Function is not available in enn_FastMlpNet"),
            std::string::npos);
  // A weight array of the wrong size.
  enn_FastMlpNet shortL;
  // These counts need five values, and the array has four.
  shortL.inNodesE = 2;
  shortL.hiddenNodesE = 1;
  shortL.outNodesE = 1;
  shortL.weightArrE = etsVec({0, 0, 0, 0});
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { static_cast<ebs_Object&>(fastL) = shortL; }),
            "ert_Error ebs_Object& enn_FastMlpNet::operator=( const ebs_Object& objectA ):\nweight "
            "arr has 4 values, 5 needed");
  // Writing doesn't check the packing, so the short network can be stored; the reading refuses it.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] {
              tarselValueRead<enn_FastMlpNet>(tarselValueBytes(shortL, esm_IO_BINARY),
                                              esm_IO_BINARY);
            }),
            "ert_Error esm_InStream& enn_FastMlpNet::read( esm_InStream& inA ):\nweight arr has 4 "
            "values, 5 needed");
  // More weights than the counts pack are taken; the recall reads the
  // packed ones.
  enn_FastMlpNet longL;
  longL.inNodesE = 2;
  longL.hiddenNodesE = 1;
  longL.outNodesE = 1;
  // The hidden node uses positions 0 to 2 and the output 3 and 4. The 7 at position 5 would move
  // the result away from 0.5 if it were read.
  longL.weightArrE = etsVec({0, 0, 0, 0, 0, 7});
  static_cast<ebs_Object&>(fastL) = longL;
  EXPECT_EQ(fastL.weightArrE.sizeE, 6);
  EXPECT_FLOAT_EQ(fastL.activity(etsVec({1, 1})), 0.5f);
  // A network without nodes converts into two layers without nodes.
  const enn_MlpNet emptyL{enn_FastMlpNet()};
  ASSERT_EQ(emptyL.layerCount(), 2);
  EXPECT_EQ(emptyL.layer(0).outNodes(), 0);
  EXPECT_EQ(emptyL.layer(1).outNodes(), 0);
}

TEST(EnnFastMlpNetTest, StoredFormsOfEitherClass) {
  enn_init();
  const enn_MlpNet netL = fastSourceNet(2, 4);
  const ebs_FloatArr xL = etsVec({1, -2, 0.5f, 3});
  enn_FastMlpNet convertedL;
  static_cast<ebs_Object&>(convertedL) = netL;
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    // A stored perceptron read as a fast one recalls identically.
    enn_FastMlpNet fromMlpL;
    // The stream holds an enn_MlpNet record, so this takes the converting branch of read.
    tarselReadValue(fromMlpL, tarselValueBytes(netL, typeL), typeL);
    // (the text form keeps six significant digits of each weight).
    const std::vector<float> gotL = etsValues(fromMlpL.recall(xL));
    const std::vector<float> expectedL = etsValues(convertedL.recall(xL));
    for (int32 k = 0; k < 2; ++k) {
      // The binary form has to give exactly the same activities, while the text form is allowed
      // the error of its rounded weights.
      EXPECT_NEAR(gotL[k], expectedL[k], typeL == esm_IO_BINARY ? 0 : 1e-5);
    }
    const std::string bytesL = tarselValueBytes(convertedL, typeL);
    // Writing, reading and writing again has to give the same bytes, in text too, where the first
    // writing has already rounded the weights.
    EXPECT_EQ(tarselValueBytes(tarselValueRead<enn_FastMlpNet>(bytesL, typeL), typeL), bytesL);
  }
  // A known class that is no network: its name is detected from the stream and put into the
  // message.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] {
              tarselValueRead<enn_FastMlpNet>(tarselValueBytes(enn_MlpLearnParam(), esm_IO_ASCII),
                                              esm_IO_ASCII);
            }),
            "ert_Error esm_InStream& enn_FastMlpNet::read( esm_InStream& inA ): cannot read object "
            "'enn_MlpLearnParam'");
}
