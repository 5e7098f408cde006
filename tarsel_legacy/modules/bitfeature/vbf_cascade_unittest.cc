// The composite bit features: cascade, sequence and full feature.
#include "tarsel_legacy/modules/bitfeature/vbf_cascade.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/bitfeature/testing/vbf_referencefeatures.h"
#include "tarsel_legacy/modules/bitfeature/vbf_bitparam.h"
#include "tarsel_legacy/modules/bitfeature/vbf_fullfeature.h"
#include "tarsel_legacy/modules/bitfeature/vbf_sequence.h"

namespace {

// A stage with a fixed activity that counts its evaluations.
class vbfCascadeTestStage : public vbf_Feature {
 public:
  // The patch size is fixed at 24 x 24 and the words are ignored, so a test controls the score
  // through activityA alone.
  explicit vbfCascadeTestStage(float activityA) : activityE(activityA) {}
  int32 patchWidth() const override { return 24; }
  int32 patchHeight() const override { return 24; }
  float activity(const uint32*) const override {
    ++callsE;
    return activityE;
  }
  float activityE;
  // Mutable because activity() is const and still has to count.
  mutable int32 callsE = 0;
};

// Appends one new stage per activity and returns plain pointers to them, in the same order. The
// array's pointers own the stages; the returned ones serve to read the counters and must not
// outlive the array's entries.
std::vector<vbfCascadeTestStage*> vbfCascadeTestFill(ebs_ObjectArr& arrA, const std::vector<float>& activitiesA) {
  std::vector<vbfCascadeTestStage*> stagesL;
  for (float aL : activitiesA) {
    auto* stageL = new vbfCascadeTestStage(aL);
    arrA.append().ptrE.adoptNew(stageL);
    stagesL.push_back(stageL);
  }
  return stagesL;
}

}  // namespace

TEST(VbfCascade, StageRule) {
  struct Case {
    std::vector<float> activitiesE;
    std::vector<float> thrE;
    std::vector<float> wgtE;
    float expectE;
    int32 evaluatedE;
  };
  const Case casesL[] = {
      {{0.4f, 0.2f}, {0, 0}, {}, 0.15f, 2},
      {{0.4f, -0.2f}, {0, 0}, {}, -0.45f, 2},
      {{-0.4f, 0.9f}, {0, 0}, {}, -0.6f, 1},
      {{0.3f, 0.5f}, {0.3f, 0.5f}, {}, 0.0f, 2},  // equality passes
      {{0.4f, 0.2f}, {0, 0}, {2, 1}, 0.25f, 2},
      {{}, {}, {}, 1.0f, 0},
  };
  for (const Case& caseL : casesL) {
    vbf_Cascade cascadeL;
    vbf_Sequence sequenceL;
    const auto cStagesL = vbfCascadeTestFill(cascadeL.featureArrE, caseL.activitiesE);
    // The sequence gets stage objects of its own, so evaluating the cascade does not add to the
    // calls counted below.
    const auto sStagesL = vbfCascadeTestFill(sequenceL.featureArrE, caseL.activitiesE);
    for (float tL : caseL.thrE) {
      cascadeL.thrArrE.append(tL);
      sequenceL.thrArrE.append(tL);
    }
    for (float wL : caseL.wgtE) sequenceL.wgtArrE.append(wL);
    const uint32 wordsL[24] = {};
    EXPECT_FLOAT_EQ(sequenceL.activity(wordsL), caseL.expectE) << caseL.expectE;
    // A cascade has no weights, so the weighted row applies to the sequence only; its margins
    // would score 0.15 in a cascade, not 0.25.
    if (caseL.wgtE.empty()) {
      EXPECT_FLOAT_EQ(cascadeL.activity(wordsL), caseL.expectE) << caseL.expectE;
    }
    int32 evaluatedL = 0;
    // The count shows the early exit: with activities -0.4 and 0.9 the first stage fails and the
    // second is not called, which gives 1.
    for (const auto* stageL : sStagesL) evaluatedL += stageL->callsE;
    EXPECT_EQ(evaluatedL, caseL.evaluatedE);
    EXPECT_EQ(cascadeL.stageCount(), static_cast<int32>(caseL.activitiesE.size()));
  }

  // The pre-scan evaluates the first stages only, then all again.
  vbf_Cascade cascadeL;
  vbfCascadeTestFill(cascadeL.featureArrE, {0.4f, -0.2f});
  cascadeL.thrArrE.append(0.0f);
  cascadeL.thrArrE.append(0.0f);
  const uint32 wordsL[24] = {};
  // With only the first stage active the failing second one is not seen, so the score is positive
  // although the whole cascade rejects.
  cascadeL.setActiveStages(1);
  EXPECT_FLOAT_EQ(cascadeL.activity(wordsL), 0.2f);
  // No active stages score 1, the same as a cascade without stages.
  cascadeL.setActiveStages(0);
  EXPECT_FLOAT_EQ(cascadeL.activity(wordsL), 1.0f);
  // The setting stays on the object between calls, so it has to be reset before the full score of
  // -0.45 comes back.
  cascadeL.setActiveStages(-1);
  EXPECT_FLOAT_EQ(cascadeL.activity(wordsL), -0.45f);
  EXPECT_EQ(cascadeL.patchWidth(), 24);
}

// Each classifier takes a mask and a pattern for every column, so three classifiers on 4 columns
// fill 24 entries of mpArrE. Its ffcArrE value is added when the masked distance is at most the
// threshold, and subtracted otherwise.
TEST(VbfCascade, FullFeatureVotes) {
  std::mt19937 rngL(7);
  vbf_FullFeature featureL;
  featureL.patchWidthE = 4;
  featureL.patchHeightE = 24;
  const std::vector<uint32> wordsL = vbfRandomWords(4, 0, rngL);
  // Classifier 0: masks 0 (distance 0, votes +). Classifier 1: all bits of
  // the inverted words (distance 4 · 32), threshold 127 (votes −).
  // Classifier 2: the low byte of each word against zero, threshold at the
  // exact count (votes +).
  int32 lowL = 0;
  for (uint32 wL : wordsL) lowL += __builtin_popcount(wL & 0xFFu);
  for (int32 j = 0; j < 4; ++j) {
    featureL.mpArrE.append(0);
    // The pattern is random because a zero mask must hide it completely.
    featureL.mpArrE.append(static_cast<int32>(rngL()));
  }
  for (int32 j = 0; j < 4; ++j) {
    featureL.mpArrE.append(-1);
    featureL.mpArrE.append(static_cast<int32>(~wordsL[j]));
  }
  for (int32 j = 0; j < 4; ++j) {
    featureL.mpArrE.append(0xFF);
    featureL.mpArrE.append(0);
  }
  featureL.thrArrE.size(3);
  featureL.thrArrE[0] = 0;
  featureL.thrArrE[1] = 127;
  // The count is at most 4 x 8 = 32, so it fits the 16-bit threshold.
  featureL.thrArrE[2] = static_cast<int16>(lowL);
  for (float fL : {0.5f, 0.25f, 2.0f}) featureL.ffcArrE.append(fL);
  EXPECT_FLOAT_EQ(featureL.activity(wordsL.data()), 0.5f - 0.25f + 2.0f);
  // One below the exact count turns only the last vote, from 2.25 to -1.75. This holds even for a
  // count of 0, where the threshold becomes -1.
  featureL.thrArrE[2] = static_cast<int16>(lowL - 1);
  EXPECT_FLOAT_EQ(featureL.activity(wordsL.data()), 0.5f - 0.25f - 2.0f);
  vbf_FullFeature emptyL;
  EXPECT_FLOAT_EQ(emptyL.activity(wordsL.data()), 0.0f);

  // Stored form, and inconsistent arrays refused.
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    vbf_FullFeature readL;
    vbfReadForm(readL, vbfWriteForm(featureL, typeL), typeL);
    // Both objects are compared in their text form, also after a binary round trip.
    EXPECT_EQ(vbfWriteForm(readL, esm_IO_ASCII), vbfWriteForm(featureL, esm_IO_ASCII));
  }
  vbf_FullFeature badL = featureL;
  // A fourth ffc value asks for a fourth classifier, which needs 32 mask and pattern entries where
  // 24 exist; the error therefore names mp arr.
  badL.ffcArrE.append(1.0f);
  vbf_FullFeature targetL;
  EXPECT_NE(vbfErrorText([&] { targetL = badL; }).find("inconsistent feature data (mp arr)"),
            std::string::npos);
  EXPECT_EQ(targetL.ffcArrE.size(), 0);
  // Longer arrays than the classifiers need keep their tails unread.
  vbf_FullFeature longL = featureL;
  longL.mpArrE.append(-1);
  // The equal activity checked below depends on the first three thresholds surviving this resize.
  longL.thrArrE.size(longL.thrArrE.size() + 1, true);
  targetL = longL;
  EXPECT_FLOAT_EQ(targetL.activity(wordsL.data()), featureL.activity(wordsL.data()));
}

// Builds a cascade and a sequence over the same three stages, then follows them through storing,
// an older version, and arrays that are too long, too short or of the wrong kind.
TEST(VbfCascade, StoredFormsAndConsistency) {
  std::mt19937 rngL(11);
  vbf_Cascade cascadeL;
  vbf_Sequence sequenceL;
  for (int32 k = 0; k < 3; ++k) {
    const ebs_ObjectPtr stageL = vbfRandomVariant(0x416010, 24, 24, rngL);
    cascadeL.featureArrE.append().ptrE = stageL;
    sequenceL.featureArrE.append().ptrE = stageL;
    cascadeL.thrArrE.append(0.1f * static_cast<float>(k));
    sequenceL.thrArrE.append(0.1f * static_cast<float>(k));
    sequenceL.wgtArrE.append(1.0f + static_cast<float>(k));
  }
  cascadeL.infoE = "three stages";
  sequenceL.infoListE.insert(0, ebs_String("line one"));
  const std::vector<uint32> wordsL = vbfRandomWords(24, 0, rngL);
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    vbf_Cascade cReadL;
    vbfReadForm(cReadL, vbfWriteForm(cascadeL, typeL), typeL);
    EXPECT_EQ(vbfWriteForm(cReadL, esm_IO_ASCII), vbfWriteForm(cascadeL, esm_IO_ASCII));
    EXPECT_FLOAT_EQ(cReadL.activity(wordsL.data()), cascadeL.activity(wordsL.data()));
    vbf_Sequence sReadL;
    vbfReadForm(sReadL, vbfWriteForm(sequenceL, typeL), typeL);
    EXPECT_EQ(vbfWriteForm(sReadL, esm_IO_ASCII), vbfWriteForm(sequenceL, esm_IO_ASCII));
    EXPECT_FLOAT_EQ(sReadL.activity(wordsL.data()), sequenceL.activity(wordsL.data()));
  }
  // Version 1.00 of the sequence has no weights: they keep their value.
  std::string textL = vbfWriteForm(sequenceL, esm_IO_ASCII);
  // Stops here if the version is absent, since replace() at npos would throw. The first match is
  // the sequence's own version, as its header leads the form.
  ASSERT_NE(textL.find("1.01"), std::string::npos);
  textL.replace(textL.find("1.01"), 4, "1.00");
  const size_t wgtL = textL.find("wgt arr");
  // Cuts from the weight label up to the next label, so that the remaining fields still follow
  // each other in the order a reader expects.
  textL.erase(wgtL, textL.find("info list") - wgtL);
  vbf_Sequence oldL;
  // The value 5 differs from the stored weights 1, 2 and 3, so weights taken from the form would
  // show. There are three because the consistency check wants one for each stage.
  oldL.wgtArrE.append(5.0f);
  oldL.wgtArrE.append(5.0f);
  oldL.wgtArrE.append(5.0f);
  vbfReadForm(oldL, textL, esm_IO_ASCII);
  EXPECT_EQ(oldL.featureArrE.size(), 3);
  EXPECT_FLOAT_EQ(oldL.wgtArrE[0], 5.0f);

  // Threshold and weight arrays longer than the stage array are accepted
  // (the extra entries are unused); shorter ones are refused at read and
  // assignment.
  vbf_Cascade longL = cascadeL;
  longL.thrArrE.append(9.0f);
  vbf_Cascade longReadL;
  vbfReadForm(longReadL, vbfWriteForm(longL, esm_IO_ASCII), esm_IO_ASCII);
  EXPECT_EQ(longReadL.thrArrE.size(), 4);
  EXPECT_FLOAT_EQ(longReadL.activity(wordsL.data()), cascadeL.activity(wordsL.data()));
  vbf_Sequence longWeightsL = sequenceL;
  longWeightsL.thrArrE.append(9.0f);
  longWeightsL.wgtArrE.append(9.0f);
  vbf_Sequence longTargetL;
  // Covers assignment, where the cascade above went through a read.
  longTargetL = longWeightsL;
  EXPECT_FLOAT_EQ(longTargetL.activity(wordsL.data()), sequenceL.activity(wordsL.data()));
  vbf_Cascade shortL = cascadeL;
  // Two thresholds for three stages. Writing this object raises no error; the refusal comes when
  // the form is read.
  shortL.thrArrE.size(2);
  const std::string shortFormL = vbfWriteForm(shortL, esm_IO_ASCII);
  vbf_Cascade keptL;
  EXPECT_NE(vbfErrorText([&] { vbfReadForm(keptL, shortFormL, esm_IO_ASCII); })
                .find("inconsistent feature data (thr arr)"),
            std::string::npos);
  // The failed read must leave the target without stages.
  EXPECT_EQ(keptL.featureArrE.size(), 0);
  vbf_Sequence wrongWeightsL = sequenceL;
  // The thresholds still fit, so the refusal can only name the weights.
  wrongWeightsL.wgtArrE.size(1);
  vbf_Sequence targetL;
  EXPECT_NE(vbfErrorText([&] { targetL = wrongWeightsL; }).find("inconsistent feature data (wgt arr)"),
            std::string::npos);
  vbf_Cascade foreignL;
  // A vbf_BitParam can sit in an object array but is no vbf_Feature. The matching threshold below
  // makes the kind of stage the only mismatch.
  foreignL.featureArrE.append().ptrE.adoptNew(new vbf_BitParam);
  foreignL.thrArrE.append(0.0f);
  EXPECT_NE(vbfErrorText([&] { keptL = foreignL; }).find("inconsistent feature data (feature arr)"),
            std::string::npos);
  vbf_BitParam paramL;
  // The cast selects the assignment from any object, whose class check fails before fields are
  // compared or copied.
  EXPECT_NE(vbfErrorText([&] { keptL = static_cast<const ebs_Object&>(paramL); })
                .find("ebs_Object& vbf_Cascade::operator=( const ebs_Object& objectA ) : cannot convert class"),
            std::string::npos);
}
