/*
 * Checks homogeneous jet arrays, bunches of jets, and the relator that compares two graphs through
 * them. The tests build small graphs from one test jet shifted in half-pixel steps, so that
 * similarities and displacements have known answers. The same graphs are then passed through class
 * conversion, stored forms and refusals, where exact error texts are compared and the refused
 * target is often checked to be unchanged. Each test calls egc_init() before it builds a bank or a
 * cue.
 */
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphhomcuearr.h"

#include <gtest/gtest.h>

#include <string>

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_abshomcuearr.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphbunchcuearr.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_dispcuearrthrrelator.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_gabortestsupport.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_startup.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_cuetestsupport.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

// |countA| jets: jet j is the test jet shifted by (j·0.5, 0).
egc_APhHomCueArr homArrTestGraph(const egc_GaborParam& bankA, int32 countA) {
  egc_APhHomCueArr arrL;
  // The array needs its size and bank before the loop can store jets by index.
  arrL.create(countA, bankA);
  const egc_APhCue jetL = egcTestJet(bankA);
  for (int32 j = 0; j < countA; ++j) arrL.cue(j, egcTestShifted(jetL, 0.5f * j, 0.0f));
  return arrL;
}

}  // namespace

TEST(EgcHomCueArrTest, JetsAreViewsIntoOneArray) {
  egc_init();
  egc_GaborParam bankL;
  bankL.init(5, 8, 1.5708, 0.7071, 6.2832, 10);
  egc_APhHomCueArr arrL = homArrTestGraph(bankL, 3);
  // The bank has 5 × 8 = 40 coefficients for each jet, so three jets take 120 values in one block.
  EXPECT_EQ(arrL.cueDataE.sizeE, 120);
  EXPECT_EQ(arrL.size(), 3);
  const evc_Cue& firstL = arrL.cue(0);
  const evc_Cue& thirdL = arrL.cue(2);
  // cue() hands out the same view object for either index, so after the second call firstL also
  // shows jet 2. Code that needs two jets at once cannot hold two such references.
  EXPECT_EQ(&firstL, &thirdL) << "one view cue";
  const auto& viewL = dynamic_cast<const egc_APhCue&>(thirdL);
  // Jet 2 starts after two jets of 40 values, at offset 80.
  EXPECT_EQ(viewL.dataE, arrL.cueDataE.dataE + 80);
  EXPECT_EQ(viewL.sizeE, 40);
  EXPECT_TRUE(sameObject(viewL.gaborParamE, bankL));
  // The valid indices are 0 to 2; these are the nearest ones outside on either side.
  for (const int32 indexL : {-1, 3}) {
    EXPECT_NE(tarselThrownText<ert_RangeError>([&] { arrL.cue(indexL); }), "(nothing thrown)");
  }
  // The magnitude array keeps the magnitudes in order.
  egc_AbsHomCueArr absL;
  // The cast picks the assignment that takes any object and looks at its class at run time. That
  // is the path which turns a magnitude/phase array into a magnitude array.
  absL = static_cast<const ebs_Object&>(arrL);
  ASSERT_EQ(absL.cueDataE.sizeE, 120);
  EXPECT_EQ(absL.stride(), 40);
  for (int32 i = 0; i < 120; ++i) EXPECT_EQ(absL.cueDataE.dataE[i], arrL.cueDataE.dataE[i].absE);
  // The conversion runs one way: a magnitude array has no phases to give, so the reverse is
  // refused and arrL keeps its three jets.
  EXPECT_TRUE(egcThrown([&] { arrL = static_cast<const ebs_Object&>(absL); })
                  .find("cannot convert class 'egc_AbsHomCueArr&' into 'egc_APhHomCueArr&'") !=
              std::string::npos);
  EXPECT_EQ(arrL.size(), 3);
  // Collection comparison: node by node.
  EXPECT_NEAR(arrL.sim(arrL), 1.0f, 1e-5f);
  EXPECT_NEAR(absL.sim(absL), 1.0f, 1e-5f);
}

TEST(EgcHomCueArrTest, StoredFormsAndTheirLengthCheck) {
  egc_init();
  const egc_GaborParam bankL = egcTestBank();
  const egc_APhHomCueArr arrL = homArrTestGraph(bankL, 3);
  egc_AbsHomCueArr absL;
  absL = static_cast<const ebs_Object&>(arrL);
  evcTestRoundTrip(arrL);
  evcTestRoundTrip(absL);
  egc_APhHomCueArr backL;
  // The target starts out as a default object, so its bank, count and data have to come from the
  // stored bytes.
  tarselReadValue(backL, tarselObjectBytes(arrL, esm_IO_BINARY), esm_IO_BINARY);
  ASSERT_EQ(backL.size(), 3);
  EXPECT_EQ(dynamic_cast<const egc_APhCue&>(backL.cue(2)).dataE[4].phaseE,
            dynamic_cast<const egc_APhCue&>(arrL.cue(2)).dataE[4].phaseE);
  // A count that disagrees with the data's length.
  std::string textL = tarselObjectBytes(arrL, esm_IO_ASCII);
  // The 18 characters replaced are the whole phrase with its digit. The data still holds three
  // jets of 12 values, so reading finds 36 values where 2 × 12 = 24 are announced.
  textL.replace(textL.find("number of cues = 3"), 18, "number of cues = 2");
  egc_APhHomCueArr refusedL = arrL;
  EXPECT_EQ(egcThrown([&] { tarselReadValue(refusedL, textL, esm_IO_ASCII); }),
            "esm_InStream& egc_APhHomCueArr::read( esm_InStream& ): data size 36 != 2 cues × 12");
  // The count has to be checked before the target is changed, or a failed read would leave a
  // half-replaced array.
  EXPECT_EQ(refusedL.size(), 3) << "unchanged";
}

// The text form with every labelled version of the Gabor classes written
// bare, as earlier files hold it.
std::string homArrTestEarlierForm(std::string textA) {
  for (const std::string classL : {"egc_GaborParam", "egc_APhHomCueArr", "egc_AbsHomCueArr",
                                   "egc_APhBunchCueArr", "egc_DispCueArrThrRelator"}) {
    // The labelled header ends in a newline and the bare one in a space, so the newline belongs to
    // the text being replaced.
    const std::string labelledL = classL + " " + classL + " version = 1.00\n";
    // An object's text can contain the header of a nested one, such as the bank inside an array,
    // so the search goes on after the first match. It can resume at the same position because the
    // shorter replacement does not contain the labelled text.
    for (size_t atL = textA.find(labelledL); atL != std::string::npos;
         atL = textA.find(labelledL, atL)) {
      textA.replace(atL, labelledL.size(), classL + " 1.00 ");
    }
  }
  return textA;
}

TEST(EgcHomCueArrTest, StoredFormsLabelTheirVersion) {
  egc_init();
  const egc_GaborParam bankL = egcTestBank();
  const egc_APhHomCueArr aphL = homArrTestGraph(bankL, 2);
  egc_AbsHomCueArr absL;
  absL = static_cast<const ebs_Object&>(aphL);
  egc_APhBunchCueArr bunchesL;
  bunchesL.create(1, bankL);
  // One node with two examples: the 24 values copied here must equal bunch size 2 × 12
  // coefficients, or the form could not be read back.
  bunchesL.cueArrE[0] = aphL.cueDataE;
  bunchesL.bunchSizeArrE.dataE[0] = 2;
  egc_DispCueArrThrRelator relatorL;
  relatorL.thresholdE = 0.25f;
  for (const ebs_Object* objectL : std::initializer_list<const ebs_Object*>{
           &bankL, &aphL, &absL, &bunchesL, &relatorL}) {
    const std::string nameL = objectL->classId().nameE;
    const std::string textL = tarselObjectBytes(*objectL, esm_IO_ASCII);
    const std::string headerL = nameL + " " + nameL + " version = 1.00\n";
    EXPECT_EQ(textL.substr(0, headerL.size()), headerL) << textL;
    // Earlier files, with the bare versions, read to the same object.
    const std::string earlierL = homArrTestEarlierForm(textL);
    // Without this check a rewrite that matched nothing would pass, since the labelled form would
    // merely be read twice.
    ASSERT_NE(earlierL, textL);
    ebs_ObjectPtr backL;
    // The object is made from its class record, so the loop needs no knowledge of the concrete
    // type.
    backL.create(objectL->classId());
    tarselReadValue(*backL, earlierL, esm_IO_ASCII);
    // Writing the object again gives the labelled text, so equal texts show that both header forms
    // carry the same content.
    EXPECT_EQ(tarselObjectBytes(*backL, esm_IO_ASCII), textL) << nameL;
  }
}

TEST(EgcBunchCueTest, BunchesCompareByTheirBestExample) {
  egc_init();
  const egc_GaborParam bankL = egcTestBank();
  const egc_APhCue jetL = egcTestJet(bankL);
  egc_APhBunchCue bunchL;
  bunchL.create(0, bankL);
  // A non-zero start value shows that disp() overwrites the displacement even when the bunch is
  // empty and the similarity is 0.
  ets_Float2DVec dispL(3.0f, 3.0f);
  EXPECT_EQ(bunchL.sim(jetL), 0.0f);
  EXPECT_EQ(bunchL.disp(jetL, dispL), 0.0f);
  EXPECT_EQ(dispL.xE, 0.0f);
  // Examples shifted by 0, 0.5 and 1 pixel against a jet shifted by 1.
  static_cast<egc_APhHomCueArr&>(bunchL) = homArrTestGraph(bankL, 3);
  // The probe equals example 2, whose shift is 2 × 0.5 = 1 pixel. The best similarity is therefore
  // 1 and the displacement left over is about 0.
  const egc_APhCue probeL = egcTestShifted(jetL, 1.0f, 0.0f);
  EXPECT_NEAR(bunchL.sim(probeL), 1.0f, 1e-5f);
  EXPECT_NEAR(bunchL.disp(probeL, dispL), 1.0f, 1e-3f);
  EXPECT_NEAR(dispL.yE, 0.0f, 0.01f);
  ebs_FloatArr simsL;
  ebs_IntArr idxL;
  for (const float fractionL : {0.0f, 2.0f}) {
    const float simL = bunchL.dispFast(probeL, fractionL, dispL, simsL, idxL);
    // There is one similarity for each of the three examples, whichever fraction is passed.
    EXPECT_EQ(simsL.sizeE, 3);
    EXPECT_GT(simL, 0.5f) << fractionL;
  }
  // The range 0 to 12 spans the whole jet of this bank, and the matching example again gives a
  // similarity of about 1.
  EXPECT_NEAR(bunchL.dispFast(probeL, 2.0f, 0, 12, dispL, simsL, idxL), 1.0f, 1e-3f);
  const evc_FloatCue floatL = evcTestFloatCue({1.0f});
  EXPECT_EQ(egcThrown([&] { bunchL.sim(floatL); }),
            "float egc_APhBunchCue::sim( const evc_Cue& cueA ) const: cannot compute similarity "
            "to cueA 'evc_FloatCue'");
  evcTestRoundTrip(bunchL);
  // The labelled version after the array; earlier files hold the bare one.
  const std::string textL = tarselObjectBytes(bunchL, esm_IO_ASCII);
  const std::string labelL = "egc_APhBunchCue version = 1.00\n";
  // If the text were shorter than the label, the unsigned subtraction in the next check would wrap
  // round.
  ASSERT_GE(textL.size(), labelL.size());
  EXPECT_EQ(textL.substr(textL.size() - labelL.size()), labelL);
  egc_APhBunchCue earlierL;
  // Just the bunch's own label at the end is swapped for the bare version; the array part before
  // it stays as written.
  tarselReadValue(earlierL, textL.substr(0, textL.size() - labelL.size()) + "1.00 \n",
                  esm_IO_ASCII);
  EXPECT_EQ(tarselObjectBytes(earlierL, esm_IO_ASCII), textL);
  // Assignment takes a bunch or a homogeneous array and names the bunch
  // when it refuses.
  egc_APhBunchCue copyBunchL;
  // A plain array is accepted as a bunch, and its two jets become two examples.
  copyBunchL = static_cast<const ebs_Object&>(homArrTestGraph(bankL, 2));
  EXPECT_EQ(copyBunchL.size(), 2);
  EXPECT_EQ(egcThrown([&] { copyBunchL = static_cast<const ebs_Object&>(floatL); }),
            "ebs_Object& egc_APhBunchCue::operator=( const ebs_Object& objectA ) : cannot convert "
            "class 'evc_FloatCue&' into 'egc_APhBunchCue&'");
  EXPECT_EQ(copyBunchL.size(), 2);

  // Bunch sizes (3, 1).
  egc_APhBunchCueArr arrL;
  arrL.create(2, bankL);
  // Each node holds its examples in one block: 3 × 12 = 36 values here and 12 for the second node.
  // The sizes set below must agree with these lengths.
  arrL.cueArrE[0] = homArrTestGraph(bankL, 3).cueDataE;
  arrL.cueArrE[1] = homArrTestGraph(bankL, 1).cueDataE;
  arrL.bunchSizeArrE.dataE[0] = 3;
  arrL.bunchSizeArrE.dataE[1] = 1;
  EXPECT_EQ(dynamic_cast<const egc_APhBunchCue&>(arrL.cue(0)).size(), 3);
  EXPECT_EQ(dynamic_cast<const egc_APhBunchCue&>(arrL.cue(1)).size(), 1);
  EXPECT_NE(tarselThrownText<ert_RangeError>([&] { arrL.cue(2); }), "(nothing thrown)");
  evcTestRoundTrip(arrL);
  egc_APhBunchCueArr copyL;
  copyL = static_cast<const ebs_Object&>(arrL);
  EXPECT_EQ(dynamic_cast<const egc_APhBunchCue&>(copyL.cue(0)).size(), 3);
  // A node whose data disagrees with its bunch size.
  arrL.bunchSizeArrE.dataE[1] = 2;
  egc_APhBunchCueArr refusedL;
  // Writing does not object to the mismatch; reading does, because node 1 has 12 values where 2 ×
  // 12 are needed.
  EXPECT_EQ(egcThrown([&] {
              tarselReadValue(refusedL, tarselObjectBytes(arrL, esm_IO_BINARY), esm_IO_BINARY);
            }),
            "esm_InStream& egc_APhBunchCueArr::read( esm_InStream& ): data size 12 != 2 cues × "
            "12");
}

TEST(EgcThrRelatorTest, ThresholdedMeanOfNodeSimilarities) {
  egc_init();
  const egc_GaborParam bankL = egcTestBank();
  const egc_APhHomCueArr graphL = homArrTestGraph(bankL, 2);
  egc_DispCueArrThrRelator relatorL;
  EXPECT_NEAR(relatorL.sim(graphL, graphL), 1.0f, 1e-5f);
  // Node similarities 0.95 and 0.5 by scaled magnitudes of the partner.
  egc_APhHomCueArr scaledL = graphL;
  // Values 0 to 11 belong to node 0 and 12 to 23 to node 1. Scaling the magnitudes of one partner
  // scales that node's similarity by the same factor.
  for (int32 i = 0; i < 12; ++i) scaledL.cueDataE.dataE[i].absE *= 0.95f;
  for (int32 i = 12; i < 24; ++i) scaledL.cueDataE.dataE[i].absE *= 0.5f;
  // The default threshold lets both nodes count: (0.95 + 0.5) / 2 = 0.725.
  EXPECT_NEAR(relatorL.sim(graphL, scaledL), (0.95f + 0.5f) / 2, 1e-5f);
  relatorL.thresholdE = 0.9f;
  // With the threshold at 0.9 the node at 0.5 adds nothing but still counts in the divisor: 0.95 /
  // 2 = 0.475, not 0.95.
  EXPECT_NEAR(relatorL.sim(graphL, scaledL), 0.475f, 1e-5f);
  egc_APhHomCueArr emptyL;
  emptyL.create(0, bankL);
  // No nodes give 0 instead of a division by zero.
  EXPECT_EQ(relatorL.sim(emptyL, graphL), 0.0f);
  // Refusals: a magnitude array, a different bank, fewer jets.
  egc_AbsHomCueArr absL;
  absL = static_cast<const ebs_Object&>(graphL);
  EXPECT_EQ(egcThrown([&] { relatorL.sim(graphL, absL); }),
            "float egc_DispCueArrThrRelator::sim( const evc_Cue& cue2A, const evc_Cue& cue2A ) "
            "const:\ncue2A 'egc_AbsHomCueArr' is incompatible with relator.\nPossibly caused by "
            "invalid combination of modules.");
  EXPECT_NE(egcThrown([&] { relatorL.sim(absL, graphL); })
                .find("cue1A 'egc_AbsHomCueArr' is incompatible"),
            std::string::npos);
  // Class and number of jets match graphL, which leaves the bank as the reason for the refusal.
  const egc_APhHomCueArr otherBankL = homArrTestGraph(egcTestBank(3, 4, 1.0), 2);
  EXPECT_EQ(egcThrown([&] { relatorL.sim(graphL, otherBankL); }),
            "float egc_DispCueArrThrRelator::sim( const evc_Cue& cue1A, const evc_Cue& cue2A ) "
            "const:cue1A and cue2A have different gabor parameters");
  const egc_APhHomCueArr shortL = homArrTestGraph(bankL, 1);
  // Node 1 of graphL would have no partner in the shorter graph.
  EXPECT_NE(egcThrown([&] { relatorL.sim(graphL, shortL); })
                .find("cue2A 'egc_APhHomCueArr' is incompatible"),
            std::string::npos);
  // A bunch derives from the homogeneous array, so it is accepted as the first cue.
  EXPECT_TRUE(relatorL.isCue1Class(egc_APhBunchCue::staticClassId()));
  EXPECT_FALSE(relatorL.isCue2Class(egc_AbsHomCueArr::staticClassId()));
  evcTestRoundTrip(relatorL);
  egc_DispCueArrThrRelator backL;
  tarselReadValue(backL, tarselObjectBytes(relatorL, esm_IO_ASCII), esm_IO_ASCII);
  // The default threshold let 0.5 through above, so 0.9 can only have come from the stored text.
  EXPECT_FLOAT_EQ(backL.thresholdE, 0.9f);
}
