// The weighted classification error of a weak classifier.
#include "tarsel_legacy/Kernel/common/src/GaborCue/enn_weightederror.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_gabortestsupport.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_startup.h"
#include "tarsel_legacy/Kernel/common/src/ebs_floatarrarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_floatobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectlist.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatvecarr.h"

namespace {

ebs_FloatArr weightedErrorArr(std::initializer_list<float> valuesA) {
  return tarselArrayOf<ebs_FloatArr>(valuesA);
}

// The score of a one-value sample is its value.
float weightedErrorValue(const ebs_Object& sampleA) {
  return dynamic_cast<const ebs_FloatArr&>(sampleA).dataE[0];
}

}  // namespace

TEST(EnnWeightedErrorTest, WrongSidesSumTheirWeights) {
  egc_init();
  // Samples scoring 0.2, 0.5, 0.7, 0.9.
  ebs_FloatArrArr samplesL;
  samplesL.size(4);
  const float scoresL[4] = {0.2f, 0.5f, 0.7f, 0.9f};
  for (int32 i = 0; i < 4; ++i) samplesL.dataE[i] = weightedErrorArr({scoresL[i]});
  const ebs_FloatArr weightsL = weightedErrorArr({0.1f, 0.2f, 0.3f, 0.4f});
  const auto scoreL = [](const ebs_Object& sampleA) { return weightedErrorValue(sampleA); };
  const struct {
    ebs_FloatArr labels;
    float expected;
  } casesL[] = {
      {weightedErrorArr({0.0f, 0.0f, 1.0f, 1.0f}), 0.0f},  // all right (0.5 is negative)
      {weightedErrorArr({1.0f, 1.0f, 0.0f, 0.0f}), 1.0f},  // all wrong: the weights' sum
      {weightedErrorArr({0.0f, 0.5f, 0.5f, 1.0f}), 0.3f},  // a label at the threshold: negative
      {weightedErrorArr({0.0f, 0.0f}), 0.0f},              // the labels count
  };
  for (const auto& c : casesL) {
    EXPECT_NEAR(enn_weightedError(scoreL, samplesL, c.labels, weightsL, 0.5f), c.expected, 1e-6f);
  }
  // The vote weight of a boosting step from e = 0.3.
  const float eL = enn_weightedError(scoreL, samplesL, casesL[2].labels, weightsL, 0.5f);
  EXPECT_NEAR(0.5 * std::log((1.0 - eL) / eL), 0.4236489, 1e-6);
  // More labels than weights or samples.
  EXPECT_NE(egcThrown([&] {
              enn_weightedError(scoreL, samplesL, weightedErrorArr({0, 0, 0, 0, 0}),
                                weightedErrorArr({1, 1, 1, 1, 1}), 0.5f);
            }).find("5 labels for 5 weights and 4 samples"),
            std::string::npos);
}

TEST(EnnWeightedErrorTest, NetworksOverEveryContainer) {
  egc_init();
  // One logistic node: the score is above 0.5 exactly for positive sums.
  const enn_MlpNet netL = egcTestNet({1.0f, 1.0f}, 0.0f);
  ebs_FloatArrArr floatsL;
  floatsL.size(2);
  floatsL.dataE[0] = weightedErrorArr({1.0f, 1.0f});
  floatsL.dataE[1] = weightedErrorArr({-1.0f, -2.0f});
  ebs_ObjectList listL;
  ebs_ObjectArr arrL;
  arrL.size(2);
  ets_FloatVecArr vecsL;
  vecsL.size(2);
  for (int32 i = 0; i < 2; ++i) {
    listL.append().assign(floatsL.dataE[i]);
    arrL.arrE.dataE[i].assign(floatsL.dataE[i]);
    static_cast<ebs_FloatArr&>(vecsL[i]) = floatsL.dataE[i];
  }
  const ebs_FloatArr labelsL = weightedErrorArr({1.0f, 1.0f});
  const ebs_FloatArr weightsL = weightedErrorArr({0.25f, 0.75f});
  for (const ebs_Object* samplesL : {static_cast<const ebs_Object*>(&floatsL),
                                     static_cast<const ebs_Object*>(&listL),
                                     static_cast<const ebs_Object*>(&arrL),
                                     static_cast<const ebs_Object*>(&vecsL)}) {
    EXPECT_FLOAT_EQ(enn_weightedError(netL, *samplesL, labelsL, weightsL, 0.5f), 0.75f)
        << samplesL->classId().nameE;
  }
  EXPECT_EQ(&enn_getElement(vecsL, 1), &vecsL[1]);
  EXPECT_EQ(&enn_getElement(floatsL, 1), &floatsL.dataE[1]);
  // A sample the network cannot take: its own text.
  ebs_ObjectList wrongL;
  wrongL.append().assign(ebs_FloatObj());
  wrongL.append().assign(ebs_FloatObj());
  EXPECT_NE(egcThrown([&] { enn_weightedError(netL, wrongL, labelsL, weightsL, 0.5f); })
                .find("inObjA 'ebs_FloatObj' mut be ebs_FloatArr"),
            std::string::npos);
  EXPECT_EQ(egcThrown([&] { enn_weightedError(netL, labelsL, labelsL, weightsL, 0.5f); }),
            "const ebs_Object& enn_getElement( const ebs_Object& arrA, int32 indexA ):\narrA "
            "(ebs_FloatArr) is not a recognized array type");
  // Without labels no sample is taken, so no container is asked for one.
  EXPECT_EQ(enn_weightedError(netL, labelsL, ebs_FloatArr(), ebs_FloatArr(), 0.5f), 0.0f);
}
