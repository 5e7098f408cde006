/*
 * Checks how a sequence spreads active stages over its members, when evaluation stops, and what
 * reading accepts. The first two tests use VlfFixedFeature members with a set status, activity and
 * stage count, so the expected totals can be added up by hand. The last one writes real rectangle
 * features, reads them back, and then feeds in altered streams to see that a refused read keeps
 * the old content.
 */
#include "tarsel_legacy/modules/facefinder/vlf_sequence.h"

#include <gtest/gtest.h>

#include <string>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/facefinder/vlf_compactrectfeature.h"
#include "tarsel_legacy/modules/facefinder/vlf_testsupport.h"

namespace {

// Looks at the copy held by the sequence, not the local it was appended from; a member of another
// class makes the reference cast throw.
const VlfFixedFeature& vlfSequenceMember(const vlf_Sequence& sequenceA, int32 indexA) {
  return dynamic_cast<const VlfFixedFeature&>(sequenceA.member(indexA));
}

}  // namespace

TEST(VlfSequenceTest, ActiveStagesOverMembers) {
  vlf_Sequence sequenceL;
  for (int32 stagesL : {3, 4, 5}) {
    VlfFixedFeature memberL(0.0f, 0, stagesL);
    // Starts below the full stage count so that a member left alone can be told from one that was
    // reset.
    memberL.activeE = 1;
    sequenceL.append(memberL);
  }
  EXPECT_EQ(sequenceL.stages(), 12);
  struct Case {
    int32 stages, wantSize;
    int32 wantActive[3];
  };
  // Members after the last active one keep their settings.
  for (const Case& c : {Case{5, 2, {3, 2, 1}}, Case{7, 2, {3, 4, 1}}, Case{12, 3, {3, 4, 5}},
                        Case{40, 3, {3, 4, 5}}, Case{2, 1, {2, 4, 5}}}) {
    sequenceL.activeStages(c.stages);
    EXPECT_EQ(sequenceL.activeSizeE, c.wantSize) << c.stages;
    for (int32 i = 0; i < 3; ++i) {
      EXPECT_EQ(vlfSequenceMember(sequenceL, i).activeE, c.wantActive[i]) << c.stages << " " << i;
    }
  }
  for (int32 badL : {0, -3}) {
    EXPECT_NE(tarselThrownText<ert_Error>([&] { sequenceL.activeStages(badL); })
                  .find("stagesA <= 0"),
              std::string::npos);
  }
  sequenceL.resetActiveStages();
  EXPECT_EQ(sequenceL.activeSizeE, 3);
  // -1 counts as all members in activeStages(), but evaluation clamps it to 0, so no member runs
  // and the status already in the opinion comes back.
  sequenceL.activeSizeE = -1;
  EXPECT_EQ(sequenceL.activeStages(), 12);
  VlfTestImage imageL(24, 24, 4);
  vlf_Opinion opinionL;
  opinionL.statusE = 1;
  EXPECT_EQ(sequenceL.evaluate(imageL.patch, opinionL), 1);
  EXPECT_EQ(opinionL.stagesE, 0u);
}

TEST(VlfSequenceTest, EvaluationStopsAndBounds) {
  VlfTestImage imageL(24, 24, 4);
  int32 countL = 0;
  vlf_Sequence sequenceL;
  for (int32 statusL : {0, 1, 0}) {
    VlfFixedFeature memberL(0.5f, statusL, 2);
    // The appended copies keep this pointer, so one counter sees the evaluations of all members.
    memberL.evaluationsE = &countL;
    memberL.activeE = 2;
    sequenceL.append(memberL);
  }
  sequenceL.activeSizeE = 3;
  vlf_Opinion opinionL;
  EXPECT_EQ(sequenceL.evaluate(imageL.patch, opinionL), 1);
  EXPECT_EQ(countL, 2);  // the accepting member ends the run
  // Two members of two stages each ran. activity() below does not stop at an accepting member, so
  // it adds all three: 1.5 instead of 1.0.
  EXPECT_EQ(opinionL.stagesE, 4u);
  EXPECT_FLOAT_EQ(opinionL.activityE, 1.0f);
  EXPECT_FLOAT_EQ(sequenceL.activity(imageL.patch), 1.5f);
  EXPECT_EQ(sequenceL.test(imageL.patch), 1);
  // A stored active size beyond the members stops at the last one.
  sequenceL.activeSizeE = 9;
  // member() gives access to the stored object, so this changes the sequence itself and lets the
  // run reach the third member.
  dynamic_cast<VlfFixedFeature&>(sequenceL.member(1)).statusE = 0;
  countL = 0;
  vlf_Opinion longL;
  EXPECT_EQ(sequenceL.evaluate(imageL.patch, 0.1f, longL), 0);
  EXPECT_EQ(countL, 3);
  EXPECT_EQ(sequenceL.activeStages(), 6);
  EXPECT_FLOAT_EQ(sequenceL.activity(imageL.patch), 1.5f);

  vlf_Sequence emptyL;
  EXPECT_EQ(emptyL.patchWidth(), 0);
  EXPECT_EQ(emptyL.transRange(), 1);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { emptyL.specs(); }).find("sequence is empty"),
            std::string::npos);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { emptyL.specs(vlf_Specs()); })
                .find("sequence is empty"),
            std::string::npos);
  // With no member to run, test() returns the status its own opinion has after reset().
  EXPECT_EQ(emptyL.test(imageL.patch), -1);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { emptyL.fpr(1); }).find("function is not available"),
            std::string::npos);
}

TEST(VlfSequenceTest, StoredForms) {
  vlf_CompactRectFeature rectL;
  rectL.patchWidthE = rectL.patchHeightE = 24;
  rectL.stageSizeArrE = tarselArrayOf<ebs_ShortArr>({int16{0}});
  rectL.rejThrArrE = tarselArrayOf<ebs_FloatArr>({0.0f});
  rectL.fprArrE = rectL.rejThrArrE;
  rectL.specsE.rollE = 30;
  vlf_Sequence sequenceL;
  sequenceL.append(rectL);
  // The second roll differs so that specs() can be seen to come from the last member, and so that
  // the text search below finds member 1 and not member 0.
  rectL.specsE.rollE = 60;
  sequenceL.append(rectL);
  sequenceL.activeSizeE = 2;
  EXPECT_EQ(sequenceL.specs().rollE, 60.0f);
  EXPECT_EQ(sequenceL.patchWidth(), 24);
  const std::string textL = tarselObjectBytes(sequenceL, esm_IO_ASCII);
  EXPECT_NE(textL.find("arr = "), std::string::npos);
  EXPECT_NE(textL.find("active size = 2"), std::string::npos);
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytesL = tarselObjectBytes(sequenceL, typeL);
    vlf_Sequence backL;
    tarselReadValue(backL, bytesL, typeL);
    EXPECT_EQ(tarselObjectBytes(backL, typeL), bytesL);
  }
  // A member that is no feature is refused; the sequence is kept.
  std::string badL = textL;
  const std::string memberL = tarselObjectBytes(rectL, esm_IO_ASCII);
  // Swaps the whole text of member 1 for an object that reads well but is no feature, so the class
  // check is what refuses it.
  badL.replace(badL.find(memberL), memberL.size(), tarselObjectBytes(vlf_Specs(), esm_IO_ASCII));
  vlf_Sequence keptL = sequenceL;
  EXPECT_NE(tarselThrownText<ert_Error>([&] { tarselReadValue(keptL, badL, esm_IO_ASCII); })
                .find("member 1 is no vlf_Feature (vlf_Specs)"),
            std::string::npos);
  EXPECT_EQ(tarselObjectBytes(keptL, esm_IO_ASCII), textL);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { keptL = vlf_Specs(); }).find("cannot convert class"),
            std::string::npos);
  // A member of another patch size would read outside the tables of the
  // patch the sequence is given: refused, the sequence kept.
  vlf_CompactRectFeature wideL = rectL;
  wideL.patchWidthE = 40;
  vlf_Sequence mixedL = sequenceL;
  // append() does not compare patch sizes, so the mixed sequence can be built and written; the
  // check comes when it is read.
  mixedL.append(wideL);
  EXPECT_NE(tarselThrownText<ert_Error>(
                [&] { tarselReadValue(keptL, tarselObjectBytes(mixedL, esm_IO_BINARY), esm_IO_BINARY); })
                .find("member 2 has patch size 40x24, the sequence 24x24"),
            std::string::npos);
  EXPECT_EQ(tarselObjectBytes(keptL, esm_IO_ASCII), textL);
  // A smaller member reads inside the patch: kept.
  vlf_CompactRectFeature narrowL = rectL;
  narrowL.patchWidthE = 20;
  vlf_Sequence smallerL = sequenceL;
  smallerL.append(narrowL);
  tarselReadValue(keptL, tarselObjectBytes(smallerL, esm_IO_BINARY), esm_IO_BINARY);
  EXPECT_EQ(keptL.size(), 3);
  // Sequences nested without end are refused, not followed down the stack.
  std::string deepL;
  for (int32 i = 0; i < 300; ++i) {
    // Each round opens a sequence whose single member is the next one. 300 levels exceed the limit
    // of 256, so the refusal comes before the text runs out.
    deepL += "vlf_Sequence 1.00 arr = ebs_ObjectArr size = 1\nebs_ObjectRef to ";
  }
  EXPECT_NE(tarselThrownText<ert_Error>([&] { tarselReadValue(keptL, deepL, esm_IO_ASCII); })
                .find("features nested deeper than 256"),
            std::string::npos);
}
