/*
 * Exercises the base feature, the branch and the tree with fixed features, whose set activity and
 * status let every sum and decision be worked out by hand. The first test provokes the refusals of
 * the base class, the second drives a single branch around its threshold, and the third follows an
 * evaluation through two levels before it turns, stores and reloads trees. The random images only
 * supply a patch, which the fixed features ignore.
 */
#include "tarsel_legacy/modules/facefinder/vlf_tree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/facefinder/vlf_branch.h"
#include "tarsel_legacy/modules/facefinder/vlf_testsupport.h"

namespace {

// Gives a branch with a fixed evaluation feature and no successors, so that evaluating it ends in
// its own decision: 0 at or above the threshold, -1 below it.
vlf_Branch vlfTreeBranch(float activityA, float thrA) {
  vlf_Branch branchL;
  branchL.evalE.assign(VlfFixedFeature(activityA));
  branchL.thrE = thrA;
  return branchL;
}

}  // namespace

TEST(VlfFeatureTest, NotAvailableTextsAndTransRange) {
  const VlfFixedFeature featureL;
  // The cast lets the non-const setter of the specs be called on the same object as the const
  // getters.
  vlf_Feature& f = const_cast<VlfFixedFeature&>(featureL);
  struct Case {
    std::function<void()> call;
    const char* text;
  };
  // The fixed feature overrides none of the functions called here, so each call ends in the base
  // class.
  const Case casesL[] = {
      {[&] { f.atoms(); }, "int32 vlf_Feature::atoms() const:\nfunction is not available in vlf_Feature"},
      {[&] { f.fpr(1); }, "float vlf_Feature::fpr( int32 stagesA ) const:\nfunction is not available in vlf_Feature"},
      {[&] { f.specs(); }, "const vlf_Specs& vlf_Feature::specs() const:\nfunction is not available in vlf_Feature"},
      {[&] { f.specs(vlf_Specs()); }, "void vlf_Feature::specs( const vlf_Specs& specsA ) const:\ncannot set specs in vlf_Feature"},
      {[&] { f.patchWidth(); }, "virtual int32 vlf_Feature::patchWidth() const:\nFunction is not available in vlf_Feature"},
      {[&] { f.patchHeight(); }, "virtual int32 vlf_Feature::patchHeight() const:\nFunction is not available in vlf_Feature"},
      {[&] { f.checkIntegrity(); }, "void vlf_Feature::checkIntegrity() const:\nFunction is not available in vlf_Feature"},
      {[&] { f.transRange(); }, "function is not available in vlf_Feature"},
  };
  for (const Case& c : casesL) {
    EXPECT_NE(tarselThrownText<ert_Error>(c.call).find(c.text), std::string::npos) << c.text;
  }
  // The class at the end of the text follows the object: a branch is named vlf_Branch, while the
  // fixed feature, which has no class id of its own, was reported as vlf_Feature.
  vlf_Branch branchL;
  EXPECT_NE(tarselThrownText<ert_Error>([&] { branchL.activeStages(); })
                .find("int32 vlf_Feature::activeStages() const:\nfunction is not available in vlf_Branch"),
            std::string::npos);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { branchL.activeStages(3); })
                .find("Function is not available in vlf_Branch"),
            std::string::npos);
  vlf_Tree treeL;
  treeL.specsE.transDevE = 2.7f;
  EXPECT_EQ(treeL.transRange(), 5);
  treeL.specsE.transDevE = NAN;  // stored values may be anything
  EXPECT_EQ(treeL.transRange(), 0);
  // Far beyond int32, so the range is held at 2^31 - 1 = 2147483647.
  treeL.specsE.transDevE = 1e30f;
  EXPECT_EQ(treeL.transRange(), 2147483647);
  EXPECT_EQ(treeL.activeStages(), -1);
  // Any feature equals any other feature.
  EXPECT_TRUE(treeL == branchL);
  EXPECT_FALSE(treeL == vlf_Specs());
}

TEST(VlfTreeTest, BranchDecisions) {
  VlfTestImage imageL(24, 24, 1);
  struct Case {
    // |incoming| is the activity already in the opinion; the branch adds its evaluation and
    // compares the sum with |thr|. In the third case 0.25 + 0.25 = 0.5, exact in binary, is not
    // below 0.5 and gives 0, whereas the evaluation alone would have gone the negative way.
    float evalActivity, thr, incoming;
    int32 want;
    float wantActivity;
  };
  // Exactly at the threshold goes the positive way; a NaN sum counts as
  // not below.
  for (const Case& c : {Case{0.0f, 0.0f, 0.0f, 0, 0.0f}, Case{0.3f, 0.5f, 0.0f, -1, 0.3f},
                        Case{0.25f, 0.5f, 0.25f, 0, 0.5f},
                        Case{std::numeric_limits<float>::quiet_NaN(), 0.5f, 0.0f, 0, NAN}}) {
    const vlf_Branch branchL = vlfTreeBranch(c.evalActivity, c.thr);
    vlf_Opinion opinionL;
    opinionL.activityE = c.incoming;
    // None of the cases expects 1, so a status left over from the caller would show.
    opinionL.statusE = 1;
    EXPECT_EQ(branchL.evaluate(imageL.patch, opinionL), c.want) << c.evalActivity;
    EXPECT_EQ(opinionL.statusE, c.want);
    // NaN is unequal even to itself, so it needs its own check.
    if (std::isnan(c.wantActivity)) {
      EXPECT_TRUE(std::isnan(opinionL.activityE));
    } else {
      EXPECT_FLOAT_EQ(opinionL.activityE, c.wantActivity);
      EXPECT_FLOAT_EQ(opinionL.confidenceE, c.wantActivity);
    }
  }
  // Without an evaluation feature: the incoming status, nothing changed.
  vlf_Branch emptyL;
  vlf_Opinion opinionL;
  // Three distinct values other than zero, so that a reset or a swapped field would be noticed.
  opinionL.statusE = -1;
  opinionL.activityE = 0.7f;
  opinionL.confidenceE = 0.2f;
  EXPECT_EQ(emptyL.evaluate(imageL.patch, opinionL), -1);
  EXPECT_FLOAT_EQ(opinionL.activityE, 0.7f);
  EXPECT_FLOAT_EQ(opinionL.confidenceE, 0.2f);
}

TEST(VlfTreeTest, TwoLevelsRollAndStoredForms) {
  VlfTestImage imageL(24, 24, 2);
  // Root 0.3 < 0.5: negative branch; its 0.4 makes 0.7, against its own 0.6.
  vlf_Branch rootL = vlfTreeBranch(0.3f, 0.5f);
  vlf_Branch negL = vlfTreeBranch(0.4f, 0.6f);
  // The sum 0.7 is not below 0.6, so this leaf is reached; it adds 0.05 for 0.75 and sets the
  // status to 1.
  negL.posE.assign(VlfFixedFeature(0.05f, 1));
  rootL.negE.assign(negL);
  // The side not taken: going this way would give 0.3 - 5 = -4.7.
  rootL.posE.assign(vlfTreeBranch(-5.0f, 0.0f));
  vlf_Tree treeL;
  treeL.rootE.assign(rootL);
  treeL.specsE.rollE = 170;
  vlf_Opinion opinionL;
  EXPECT_EQ(treeL.evaluate(imageL.patch, opinionL), 1);
  EXPECT_FLOAT_EQ(opinionL.activityE, 0.75f);
  // Stays at the sum on which the inner branch decided, because the fixed leaf adds to the
  // activity but leaves the confidence alone.
  EXPECT_FLOAT_EQ(opinionL.confidenceE, 0.7f);
  EXPECT_EQ(opinionL.stageE, 0u);
  // Still 0.75 and not 1.5: the tree evaluates on its own opinion, reset for each call.
  EXPECT_FLOAT_EQ(treeL.activity(imageL.patch), 0.75f);
  EXPECT_EQ(treeL.test(imageL.patch), 1);
  EXPECT_EQ(vlf_Tree().test(imageL.patch), 0);
  EXPECT_EQ(vlf_Tree().activity(imageL.patch), 0.0f);

  // roll(90) reaches every feature and wraps the specs.
  treeL.roll(90);
  // 170 + 90 = 260, which wraps to 260 - 360 = -100.
  EXPECT_FLOAT_EQ(treeL.specsE.rollE, -100.0f);
  const auto* rolledL = dynamic_cast<const vlf_Branch*>(treeL.root());
  ASSERT_NE(rolledL, nullptr);
  // The fixed feature sums the angles it is given, so exactly 90 also shows that it was turned
  // only once.
  EXPECT_EQ(dynamic_cast<const VlfFixedFeature*>(rolledL->evalFeature())->rolledE, 90.0f);
  const auto* negRolledL = dynamic_cast<const vlf_Branch*>(rolledL->negFeature());
  EXPECT_EQ(dynamic_cast<const VlfFixedFeature*>(negRolledL->posFeature())->rolledE, 90.0f);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { treeL.mirror(45); })
                .find("only angle values 0, 90 are allowed"),
            std::string::npos);

  // Stored forms of trees of real features: text with the padded labels,
  // binary, and an assignment from a wrong class refused.
  vlf_Tree plainL;
  // Only branches are stored here, as the fixed feature has no stored form of its own.
  vlf_Branch plainRootL;
  plainRootL.thrE = 0.25f;
  plainRootL.posE.assign(vlf_Branch());
  plainL.rootE.assign(plainRootL);
  plainL.specsE.panE = 12;
  const std::string textL = tarselObjectBytes(plainL, esm_IO_ASCII);
  EXPECT_NE(textL.find("root =  "), std::string::npos);
  EXPECT_NE(textL.find("specs = "), std::string::npos);
  EXPECT_NE(textL.find("thr =  0.25"), std::string::npos);
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytesL = tarselObjectBytes(plainL, typeL);
    vlf_Tree backL;
    tarselReadValue(backL, bytesL, typeL);
    EXPECT_EQ(tarselObjectBytes(backL, typeL), bytesL);
    // Equal bytes would not reveal a field that is lost in writing, so one value is compared
    // directly.
    EXPECT_EQ(backL.specsE.panE, 12.0f);
  }
  EXPECT_NE(tarselThrownText<ert_Error>([&] { plainL = vlf_Specs(); }).find("cannot convert class"),
            std::string::npos);
  // A root that is no feature is refused and the tree kept.
  const std::string specsTextL = tarselObjectBytes(vlf_Specs(), esm_IO_ASCII);
  // The specs are a readable object, so both fields can be read and the refusal comes from the
  // check of the root's class.
  const std::string badL =
      "vlf_Tree 1.00 root = ebs_ObjectRef to " + specsTextL + "specs = " + specsTextL;
  vlf_Tree keptL = plainL;
  EXPECT_NE(tarselThrownText<ert_Error>([&] { tarselReadValue(keptL, badL, esm_IO_ASCII); })
                .find("root is no vlf_Feature (vlf_Specs)"),
            std::string::npos);
  EXPECT_EQ(tarselObjectBytes(keptL, esm_IO_ASCII), textL);
  // A newer version is refused.
  std::string newerL = textL;
  // The first "1.00" belongs to the tree's own header, which stands ahead of those of the nested
  // objects.
  newerL.replace(newerL.find("1.00"), 4, "1.01");
  EXPECT_NE(tarselThrownText<ert_Error>([&] { tarselReadValue(keptL, newerL, esm_IO_ASCII); })
                .find("version number '101' of stream data is newer than version number '100' of class"),
            std::string::npos);
}
