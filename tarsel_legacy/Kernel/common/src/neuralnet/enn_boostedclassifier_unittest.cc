// The boosted classifier, its parameters and the sample access.
#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_boostedclassifier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tarsel_legacy/Kernel/common/src/ebs_intobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectlist.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatvecarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_testmatrices.h"
#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_adaboostparam.h"
#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_getelement.h"
#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_mlplearnparam.h"
#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_mlpnode.h"
#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_startup.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

// Ten one-value samples 0 … 9 labelled positive above 4.5 except the
// samples in |flippedA|.
struct BoostSamples {
  ets_FloatVecArr inputs;
  ebs_FloatArr targets;
};

BoostSamples boostSamples(std::initializer_list<int32> flippedA) {
  BoostSamples samplesL;
  samplesL.inputs.size(10);
  samplesL.targets.size(10);
  for (int32 i = 0; i < 10; ++i) {
    samplesL.inputs[i] = etsVec({static_cast<float>(i)});
    samplesL.targets[i] = i > 4 ? 1.0f : 0.0f;
  }
  // Flipping swaps 0 and 1, so {0, 1, 9} leaves 0, 1, 5, 6, 7 and 8 positive. An index given twice
  // would flip back.
  for (int32 i : flippedA) samplesL.targets[i] = 1.0f - samplesL.targets[i];
  return samplesL;
}

// A stump node voting positive above 4.5 that does not learn (learn
// factor 0).
enn_AdaBoostParam boostParam(int32 stagesA, float weightA) {
  enn_MlpNode stumpL;
  stumpL.weightArrE = etsVec({weightA});
  // The threshold scales with the weight, which keeps the switch at 4.5 for a positive weight:
  // weight 10 gives threshold 45, weight 2 gives 9.
  stumpL.thresholdE = 4.5f * weightA;
  enn_MlpLearnParam frozenL;
  frozenL.learnFactorE = 0;
  enn_AdaBoostParam paramL;
  // minWeightE stays 0, so batchLearn stops at the first stage with a negative alpha, that is with
  // a weighted error above 0.5.
  paramL.maxClassifiersE = stagesA;
  paramL.seedNetworkE.assign(stumpL);
  paramL.seedLearnParamE.assign(frozenL);
  return paramL;
}

}  // namespace

TEST(EnnBoostedTest, StageWeightsAndSampleWeights) {
  enn_init();
  // Three of ten samples misclassified: e = 0.3.
  const BoostSamples samplesL = boostSamples({0, 1, 9});
  enn_BoostedClassifier boostL;
  const float errorL = boostL.batchLearn(samplesL.inputs, samplesL.targets,
                                         enn_uniformWeights(10), boostParam(1, 10));
  EXPECT_NEAR(enn_boostAlpha(0.3f), 0.5 * std::log(7.0 / 3), 1e-6);
  EXPECT_NEAR(enn_boostAlpha(0.3f), 0.4236f, 1e-4);
  ASSERT_EQ(boostL.classifierArrE.size(), 1);
  EXPECT_EQ(boostL.alphaArrE[0], 1);
  EXPECT_NEAR(errorL, 0.3f, 1e-6);
  // After the stage the wrong samples are scaled by exp(alpha) = 1.528 and the right ones by
  // exp(-alpha) = 0.655. Their totals become 0.3 * 1.528 and 0.7 * 0.655, both about 0.458, so
  // after normalizing the three misclassified samples hold half the weight.
  EXPECT_NEAR(boostL.sampleWeightArrE[0] + boostL.sampleWeightArrE[1] + boostL.sampleWeightArrE[9],
              0.5f, 1e-6);
  EXPECT_EQ(boostL.activity(etsVec({8})), 1);
  EXPECT_EQ(boostL.activity(etsVec({2})), 0);
  EXPECT_EQ(boostL.inNodes(), 1);
  // An error above one half (0.7) ends boosting before the first stage;
  // the result is the weight of the eight positive samples.
  const BoostSamples invertedL = boostSamples({0, 1, 2, 3, 4, 5, 6});
  EXPECT_NEAR(boostL.batchLearn(invertedL.inputs, invertedL.targets, enn_uniformWeights(10),
                                boostParam(3, 10)),
              0.8f, 1e-6);
  // The object still held a network from the first training; batchLearn shrinks both arrays to the
  // kept stages, so nothing of it remains.
  EXPECT_EQ(boostL.classifierArrE.size(), 0);
  EXPECT_EQ(boostL.activity(etsVec({8})), 0);
  // No stages: the error of a classifier that always says no, the
  // weight of the six positive samples.
  EXPECT_NEAR(boostL.batchLearn(samplesL.inputs, samplesL.targets, enn_uniformWeights(10),
                                boostParam(0, 10)),
              0.6f, 1e-6);
}

TEST(EnnBoostedTest, AStageWithoutErrorsHasAFiniteWeight) {
  enn_init();
  EXPECT_TRUE(std::isfinite(enn_boostAlpha(0)));
  // The clamp works in double because 1 - 1e-10 would round to 1 in float and the logarithm would
  // be infinite.
  EXPECT_TRUE(std::isfinite(enn_boostAlpha(1)));
  const BoostSamples samplesL = boostSamples({});
  enn_BoostedClassifier boostL;
  EXPECT_EQ(boostL.batchLearn(samplesL.inputs, samplesL.targets, boostParam(3, 10)), 0);
  // With error 0 clamped to 1e-10 each alpha is about 11.51, and since all samples are scaled
  // alike, normalizing restores their weights. The next stages therefore see the same error and
  // are kept too, each ending with a weight of about 1/3.
  ASSERT_EQ(boostL.classifierArrE.size(), 3);
  float sumL = 0;
  for (int32 t = 0; t < 3; ++t) {
    EXPECT_TRUE(std::isfinite(boostL.alphaArrE[t]));
    sumL += boostL.alphaArrE[t];
  }
  EXPECT_FLOAT_EQ(sumL, 1);
  EXPECT_FLOAT_EQ(boostL.activity(etsVec({7})), 1);
  for (int32 i = 0; i < 10; ++i) EXPECT_TRUE(std::isfinite(boostL.sampleWeightArrE[i]));
}

TEST(EnnBoostedTest, ClassBalancedWeights) {
  const std::vector<float> weightsL = etsValues(enn_balancedWeights(etsVec({1, 0, 0, 0})));
  ASSERT_EQ(weightsL.size(), 4u);
  EXPECT_FLOAT_EQ(weightsL[0], 0.5f);
  for (int32 i = 1; i < 4; ++i) EXPECT_FLOAT_EQ(weightsL[i], 1.0f / 6);
  // Without negative samples the other divisor would be 0, but that branch is not reached; the
  // weights then sum to 0.5 rather than 1.
  EXPECT_EQ(etsValues(enn_balancedWeights(etsVec({1, 1}))), std::vector<float>({0.25f, 0.25f}));
}

TEST(EnnBoostedTest, TheTrainedClassifierIsStoredAndCopied) {
  enn_init();
  const BoostSamples samplesL = boostSamples({0, 9});
  enn_BoostedClassifier boostL;
  boostL.batchLearn(samplesL.inputs, samplesL.targets, boostParam(2, 10));
  // The first stage misses samples 0 and 9, an error of 0.2 and an alpha of about 0.693.
  // Reweighting lifts their share to one half, so the same frozen stump has an error of about 0.5
  // and an alpha of about 0 in the second stage. Only an alpha below 0 ends the loop, so this
  // count relies on the error not rounding above 0.5.
  ASSERT_EQ(boostL.classifierArrE.size(), 2);
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytesL = tarselValueBytes(boostL, typeL);
    const auto readL = tarselValueRead<enn_BoostedClassifier>(bytesL, typeL);
    EXPECT_EQ(tarselValueBytes(readL, typeL), bytesL);
    EXPECT_EQ(readL.activity(etsVec({8})), boostL.activity(etsVec({8})));
  }
  enn_BoostedClassifier copyL;
  // The cast selects the virtual ebs_Object overload with its class check; without it the typed
  // assignment would be called directly.
  static_cast<ebs_Object&>(copyL) = boostL;
  EXPECT_EQ(copyL.alphaArrE.sizeE, 2);
  EXPECT_EQ(copyL.activity(etsVec({8})), 1);
  // Version 1.00 holds no networks.
  enn_BoostedClassifier oldL(boostL);
  tarselReadValue(oldL, "enn_BoostedClassifier 1.01\nenn_BoostedClassifier version = 1.00\n",
                  esm_IO_ASCII);
  // oldL began as a copy with two networks, so the empty array shows that read frees the old state
  // before it returns for version 1.00.
  EXPECT_EQ(oldL.classifierArrE.size(), 0);
  EXPECT_EQ(oldL.activity(etsVec({8})), 0);
  // Weights that do not match the networks.
  std::string textL = tarselValueBytes(boostL, esm_IO_ASCII);
  const size_t alphaL = textL.find("alpha arr =");
  textL = textL.substr(0, alphaL) + "alpha arr = ebs_FloatArr size = 1 ( 1 )\n";
  EXPECT_EQ(tarselThrownText<ert_Error>(
                [&] { tarselValueRead<enn_BoostedClassifier>(textL, esm_IO_ASCII); }),
            "ert_Error esm_InStream& enn_BoostedClassifier::read( esm_InStream& inA ):\nalpha arr "
            "has 1 values, 2 needed");
  // enn_MlpLearnParam fits the signature, so the refusal comes at run time, when batchLearn builds
  // its enn_AdaBoostParam and before it resizes the arrays.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] {
              boostL.batchLearn(samplesL.inputs, samplesL.targets, enn_MlpLearnParam());
            }),
            "ert_Error ebs_Object& enn_AdaBoostParam::operator=( const ebs_Object& objectA ) : "
            "cannot convert class 'enn_MlpLearnParam&' into 'enn_AdaBoostParam&'");
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { static_cast<ebs_Object&>(copyL) = ebs_IntObj(); }),
            "ert_Error ebs_Object& enn_BoostedClassifier::operator=( const ebs_Object& objectA ) : "
            "cannot convert class 'ebs_IntObj&' into 'enn_BoostedClassifier&'");
  // The parameters keep their seed objects.
  const enn_AdaBoostParam paramL = boostParam(4, 2);
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytesL = tarselValueBytes(paramL, typeL);
    // Bytes are compared because operator== is true for any boosting parameters and would miss a
    // lost seed.
    EXPECT_EQ(tarselValueBytes(tarselValueRead<enn_AdaBoostParam>(bytesL, typeL), typeL), bytesL);
  }
  // A stored seed of another class reads; the stage that trains it fails.
  enn_AdaBoostParam foreignL = boostParam(1, 2);
  foreignL.seedNetworkE.assign(ebs_IntObj());
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const enn_AdaBoostParam readL =
        tarselValueRead<enn_AdaBoostParam>(tarselValueBytes(foreignL, typeL), typeL);
    EXPECT_NE(tarselThrownText<ert_Error>([&] {
                enn_BoostedClassifier().batchLearn(samplesL.inputs, samplesL.targets, readL);
              }).find("cannot cast 'ebs_IntObj&' to 'enn_Net&'"),
              std::string::npos);
  }
}

TEST(EnnBoostedTest, SampleContainers) {
  enn_init();
  ebs_FloatArrArr arrArrL;
  arrArrL.size(1);
  arrArrL[0] = etsVec({1, 2});
  ebs_ObjectList listL;
  listL.append().assign(ebs_IntObj(5));
  ets_FloatVecArr vecArrL;
  vecArrL.size(1);
  vecArrL[0] = etsVec({3});
  EXPECT_EQ(enn_getElement(arrArrL, 0).classId().idE, ebs_FloatArr::staticClassId().idE);
  EXPECT_EQ(static_cast<const ebs_IntObj&>(enn_getElement(listL, 0)).valueE, 5);
  EXPECT_EQ(static_cast<const ets_FloatVec&>(enn_getElement(vecArrL, 0))[0], 3);
  // The array has one element, so index 1 is the first past the end; the test asks only that an
  // error is thrown, not for its text.
  EXPECT_NE(tarselThrownText<ert_Error>([&] { enn_getElement(vecArrL, 1); }), "(nothing thrown)");
  // The matrix class derives from the row array but is not one of the
  // containers.
  EXPECT_EQ(tarselThrownText<ert_Error>([] { enn_getElement(ets_FloatMat(1, 1), 0); }),
            "ert_Error const ebs_Object& enn_getElement( const ebs_Object& arrA, int32 indexA "
            "):\narrA (ets_FloatMat) is not a recognized array type");
}
