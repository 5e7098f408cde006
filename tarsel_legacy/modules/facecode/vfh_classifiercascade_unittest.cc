/*
 * Checks how the cascade scores a vector, what it refuses, and what survives copying and
 * streaming. Small builders make cascades whose linear stages each pick out one input value, so a
 * test sets the activity of a stage simply by choosing that input. One test compares scores with
 * hand-worked numbers and then with the thresholds over a run of generated inputs. The other puts
 * a feature-based scalar map into a stage and provokes the error texts, whose exact wording is
 * part of what is checked.
 */
#include "tarsel_legacy/modules/facecode/vfh_classifiercascade.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/cue/evc_cuetestsupport.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/facecode/vfh_featuretestsupport.h"
#include "tarsel_legacy/modules/facecode/vfh_rfscalarmap.h"

namespace {

ets_FloatVec cascadeTestVec(const std::vector<float>& valuesA) {
  ets_FloatVec vecL;
  for (float v : valuesA) vecL.append(v);
  return vecL;
}

// Stages picking one input value each (unit vectors), with the thresholds.
vfh_ClassifierCascade cascadeTestCascade(const std::vector<std::pair<float, float>>& bandsA) {
  vfh_ClassifierCascade cascadeL;
  for (size_t i = 0; i < bandsA.size(); ++i) {
    // The vector for stage i has i + 1 values, so band 1 gets {0, 1} and its product is input 1
    // alone. An input must therefore have at least as many values as there are bands.
    std::vector<float> unitL(i + 1, 0.0f);
    unitL[i] = 1.0f;
    cascadeL.clArrE.append().assign(cascadeTestVec(unitL));
    cascadeL.ltArrE.append(bandsA[i].first);
    cascadeL.utArrE.append(bandsA[i].second);
  }
  return cascadeL;
}

class VfhClassifierCascadeTest : public ::testing::Test {
 protected:
};

TEST_F(VfhClassifierCascadeTest, StagesDecideOrAverage) {
  EXPECT_EQ(vfh_ClassifierCascade().map(cascadeTestVec({1.0f})), 0.0f);
  // The third band is the single point 2: an input of exactly 2 stays undecided, anything else
  // decides there.
  const vfh_ClassifierCascade cascadeL = cascadeTestCascade({{0.0f, 1.0f}, {-1.0f, 1.0f}, {2.0f, 2.0f}});
  struct Case {
    std::vector<float> input;
    float score;
  };
  // The divisor is the number of stages even when one adds nothing. For {0.5, 0, 2} the stages add
  // 0.5, (0 + 1) / 2 = 0.5 and 0, which gives 1 / 3 - 0.5, about -0.167.
  const std::vector<Case> casesL = {
      // At lo adds 0, at hi adds 1; equal thresholds add 0.
      {{0.0f, 1.0f, 2.0f}, (0.0f + 1.0f + 0.0f) / 3.0f - 0.5f},
      {{0.5f, 0.0f, 2.0f}, (0.5f + 0.5f) / 3.0f - 0.5f},
      // The first deciding stage: a reject, later stages not looked at.
      {{-2.0f, 100.0f, 2.0f}, -2.0f * 0.25f - 0.5f},
      {{0.5f, -3.0f, 100.0f}, -2.0f * 0.25f - 0.5f},
      // An accept.
      {{0.5f, 5.0f, 0.0f}, 4.0f * 0.25f + 0.5f},
      {{0.5f, 0.0f, 2.5f}, 0.5f * 0.25f + 0.5f},
  };
  for (const Case& c : casesL) {
    EXPECT_FLOAT_EQ(cascadeL.map(cascadeTestVec(c.input)), c.score) << c.input[0] << " " << c.input[1];
  }
  // Undecided scores lie in [-0.5, 0.5], rejections at most -0.5,
  // acceptances above 0.5.
  uint32 seedL = 5u;
  for (int32 n = 0; n < 200; ++n) {
    std::vector<float> inputL;
    for (int32 i = 0; i < 3; ++i) {
      seedL = seedL * 1664525u + 1013904223u;
      // The top 24 bits of the seed divided by 2^24 lie in [0, 1), so inputs lie in [-2, 3) and
      // can fall on either side of each band. The fixed start value makes the run repeatable.
      inputL.push_back(static_cast<float>(seedL >> 8) / 16777216.0f * 5.0f - 2.0f);
    }
    const float scoreL = cascadeL.map(cascadeTestVec(inputL));
    bool rejectedL = false;
    bool acceptedL = false;
    // Stops at the first deciding stage, as map does; going on would let a later stage contradict
    // the score already returned.
    for (size_t i = 0; i < 3 && !rejectedL && !acceptedL; ++i) {
      rejectedL = inputL[i] < cascadeL.ltArrE[static_cast<int32>(i)];
      acceptedL = inputL[i] > cascadeL.utArrE[static_cast<int32>(i)];
    }
    if (rejectedL) {
      EXPECT_LE(scoreL, -0.5f);
    } else if (acceptedL) {
      EXPECT_GT(scoreL, 0.5f);
    } else {
      EXPECT_GE(scoreL, -0.5f);
      EXPECT_LE(scoreL, 0.5f);
    }
  }
}

TEST_F(VfhClassifierCascadeTest, ScalarMapStagesAndRefusals) {
  vfh_ClassifierCascade cascadeL;
  auto* featureMapL = new vfh_RFScalarMap;
  featureMapL->featureE.ptrE.adoptNew(new VfhTestMeanFeature(1, 2));
  cascadeL.clArrE.append().ptrE.adoptNew(featureMapL);
  cascadeL.ltArrE.append(-0.5f);
  cascadeL.utArrE.append(0.5f);
  // The mean patch (0.5) gives activity about 0: the middle of the band.
  EXPECT_NEAR(cascadeL.map(cascadeTestVec({0.25f, 0.75f})), 0.0f, 0.01f);

  const std::string mapSigL = "ert_Error float vfh_ClassifierCascade::map( const ets_FloatVec& vecA ) const:\n";
  // The input 0.5 lies inside the first band, so the walk goes on to stage 1, where the length is
  // checked. An input that stage 0 decides would return a score instead of throwing.
  vfh_ClassifierCascade longL = cascadeTestCascade({{0.0f, 1.0f}, {0.0f, 1.0f}});
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { longL.map(cascadeTestVec({0.5f})); }),
            mapSigL + "stage 1 has 2 values for a vector of 1");
  vfh_ClassifierCascade strangeL = cascadeTestCascade({{0.0f, 1.0f}});
  strangeL.clArrE.append().assign(ebs_IntArr());
  // Thresholds are added for the odd stage too; otherwise the count check would throw before the
  // stage's class is looked at.
  strangeL.ltArrE.append(0.0f);
  strangeL.utArrE.append(1.0f);
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { strangeL.map(cascadeTestVec({0.5f})); }),
            mapSigL + "stage 1 (ebs_IntArr) is neither a vector nor a scalar map");
  // Threshold arrays shorter than the stages: refused when used; copied and
  // read as they stand.
  vfh_ClassifierCascade shortL = cascadeTestCascade({{0.0f, 1.0f}, {0.0f, 1.0f}});
  evcTestRoundTrip(shortL);
  const std::string textL = tarselObjectBytes(shortL, esm_IO_ASCII);
  EXPECT_NE(textL.find(" 1.00\ncl arr = "), std::string::npos) << textL;
  // Cut only after the round trip and the text check, which cover the cascade with complete
  // arrays.
  shortL.utArrE.size(1);
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { shortL.map(cascadeTestVec({0.5f, 0.5f})); }),
            mapSigL + "2 stages with 1 upper and 2 lower thresholds");
  vfh_ClassifierCascade copyL;
  copyL = shortL;
  EXPECT_EQ(copyL.utArrE.size(), 1);
  vfh_ClassifierCascade readL;
  tarselReadValue(readL, tarselObjectBytes(shortL, esm_IO_ASCII), esm_IO_ASCII);
  EXPECT_EQ(readL.clArrE.size(), 2);
  EXPECT_EQ(readL.utArrE.size(), 1);
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { readL.map(cascadeTestVec({0.5f, 0.5f})); }),
            mapSigL + "2 stages with 1 upper and 2 lower thresholds");
}

}  // namespace
