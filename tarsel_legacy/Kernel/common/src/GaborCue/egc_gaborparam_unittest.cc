/*
 * Checks the bank's layout, level searches, comparison, assignment and both stored forms.
 * Generated banks come from init, while explicit ones are put together by hand from arrays,
 * updateKAbsArr and sortedE. Error texts are compared through egcThrown, which strips the error's
 * class name.
 */
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_gaborparam.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_gabortestsupport.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_startup.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_cuetestsupport.h"
#include "tarsel_legacy/Kernel/common/src/ebs_floatobj.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

TEST(EgcGaborParamTest, ParametricBankIsLevelMajorAndSorted) {
  egc_init();
  egc_GaborParam bankL;
  bankL.init(5, 8, 1.5708, 0.7071, 6.2832, 10);
  ASSERT_EQ(bankL.size(), 40);
  EXPECT_EQ(bankL.kAbsArrE.sizeE, 40);
  EXPECT_TRUE(bankL.sortedE);
  EXPECT_TRUE(bankL.parametricE);
  // Entry 8 is level 1, direction 0: 1.5708 times 0.7071 is 1.1107, along the x axis.
  EXPECT_NEAR(bankL.kArrE.dataE[8].xE, 1.1107f, 1e-4f);
  EXPECT_NEAR(bankL.kArrE.dataE[8].yE, 0.0f, 1e-6f);
  // Entry 12 is level 1, direction 4 of 8, hence a quarter turn.
  EXPECT_NEAR(std::atan2(bankL.kArrE.dataE[12].yE, bankL.kArrE.dataE[12].xE), M_PI / 2, 1e-6);
  EXPECT_FLOAT_EQ(bankL.sigmaArrE.dataE[39], 6.2832f);
  EXPECT_FLOAT_EQ(bankL.precisionArrE.dataE[39], 10.0f);
  // Every entry against the definition.
  for (int32 t = 0; t < 40; ++t) {
    // Integer division gives the level and the remainder below gives the direction, the inverse of
    // i * 8 + j.
    const double lengthL = 1.5708 * std::pow(0.7071, t / 8);
    const double angleL = (t % 8) * M_PI / 8;
    EXPECT_NEAR(bankL.kArrE.dataE[t].xE, lengthL * std::cos(angleL), 1e-6) << t;
    EXPECT_NEAR(bankL.kArrE.dataE[t].yE, lengthL * std::sin(angleL), 1e-6) << t;
  }
  egc_GaborParam emptyL;
  emptyL.init(0, 8, 1.0, 0.5, 1.0, 1.0);
  EXPECT_EQ(emptyL.size(), 0);
  EXPECT_EQ(emptyL.lowLevelEndIndex(1), -1);
}

TEST(EgcGaborParamTest, LevelRangesAndTheirErrors) {
  egc_GaborParam bankL;
  bankL.init(3, 4, 1.0, 0.5, 1.0, 1.0);
  struct Case {
    int32 skip;
    int32 begin;
    int32 end;
  };
  // The lengths are 1, 0.5 and 0.25 in blocks of four. Skipping all three levels, or more than
  // exist, leaves an empty range at either end.
  for (const Case& c : {Case{0, 0, 12}, Case{1, 4, 8}, Case{2, 8, 4}, Case{3, 12, 0},
                        Case{5, 12, 0}}) {
    EXPECT_EQ(bankL.highLevelBeginIndex(c.skip), c.begin) << c.skip;
    EXPECT_EQ(bankL.lowLevelEndIndex(c.skip), c.end) << c.skip;
  }
  egc_GaborParam risingL;
  // A factor of 1.5 gives rising lengths; the first rise has the ratio 1 / 1.5, about 0.67, well
  // under the limit in isSorted.
  risingL.init(3, 4, 1.0, 1.5, 1.0, 1.0);
  EXPECT_FALSE(risingL.sortedE);
  EXPECT_FALSE(risingL.isSorted());
  EXPECT_EQ(egcThrown([&] { risingL.highLevelBeginIndex(1); }),
            "int32 egc_GaborParam::highLevelBeginIndex( int32 skipHighLevelsA ) const: "
            "parameters are not sorted");
  EXPECT_EQ(egcThrown([&] { risingL.lowLevelEndIndex(1); }),
            "int32 egc_GaborParam::lowLevelEndIndex( int32 skipHighLevelsA ) const: parameter "
            "are not sorted");
}

TEST(EgcGaborParamTest, ComparisonAndAssignment) {
  egc_init();
  egc_GaborParam aL;
  aL.init(3, 4, 1.0, 0.5, 2.0, 1.0);
  egc_GaborParam bL;
  // Off by 0.00005 %, inside the tolerance of the comparison; the 1 % of the next bank is outside
  // it.
  bL.init(3, 4, 1.0000005, 0.5, 2.0, 1.0);
  EXPECT_TRUE(sameObject(aL, bL));
  egc_GaborParam cL;
  cL.init(3, 4, 1.01, 0.5, 2.0, 1.0);
  EXPECT_FALSE(sameObject(aL, cL));
  egc_GaborParam precisionL;
  precisionL.init(3, 4, 1.0, 0.5, 2.0, 3.0);
  EXPECT_FALSE(sameObject(aL, precisionL));
  EXPECT_TRUE(aL.equalsExceptPrecision(precisionL));
  // The same arrays given explicitly never equal the parametric bank.
  egc_GaborParam explicitL;
  explicitL.kArrE = aL.kArrE;
  explicitL.sigmaArrE = aL.sigmaArrE;
  explicitL.precisionArrE = aL.precisionArrE;
  explicitL.updateKAbsArr();
  // Set by hand because updateKAbsArr does not touch the flag.
  explicitL.sortedE = true;
  EXPECT_FALSE(sameObject(aL, explicitL));
  egc_GaborParam explicit2L(explicitL);
  EXPECT_TRUE(sameObject(explicit2L, explicitL));
  // Changing the copy must not reach the source: if the two shared their arrays, they would still
  // compare equal.
  explicit2L.sigmaArrE.dataE[3] = 9.0f;
  EXPECT_FALSE(sameObject(explicit2L, explicitL));
  // The cast picks the assignment that takes any ebs_Object and checks its class at run time. The
  // comparison after it shows that the refused assignment left aL unchanged.
  EXPECT_TRUE(
      egcThrown([&] { aL = static_cast<const ebs_Object&>(ebs_FloatObj()); })
          .find("cannot convert class") != std::string::npos);
  EXPECT_TRUE(sameObject(aL, bL));
}

TEST(EgcGaborParamTest, StoredForms) {
  egc_init();
  egc_GaborParam parametricL;
  parametricL.init(5, 8, 1.5708, 0.7071, 6.2832, 10);
  evcTestRoundTrip(parametricL);
  const std::string textL = tarselObjectBytes(parametricL, esm_IO_ASCII);
  EXPECT_NE(textL.find("levels =     5\n"), std::string::npos) << textL;
  egc_GaborParam backL;
  tarselReadValue(backL, textL, esm_IO_ASCII);
  EXPECT_TRUE(sameObject(backL, parametricL));
  EXPECT_TRUE(backL.sortedE);

  // An explicit bank in rising order: text recomputes sorted, binary keeps
  // the stored flag.
  egc_GaborParam explicitL;
  explicitL.kArrE.size(2);
  explicitL.kArrE.dataE[0] = ets_Float2DVec(0.5f, 0.0f);
  explicitL.kArrE.dataE[1] = ets_Float2DVec(1.0f, 0.0f);
  explicitL.sigmaArrE.size(2);
  explicitL.precisionArrE.size(2);
  explicitL.updateKAbsArr();
  // Deliberately contradicts the lengths 0.5 and 1.0, so the two forms give different results:
  // text yields false from isSorted, binary returns this stored true.
  explicitL.sortedE = true;
  evcTestRoundTrip(explicitL);
  egc_GaborParam textBackL;
  tarselReadValue(textBackL, tarselObjectBytes(explicitL, esm_IO_ASCII), esm_IO_ASCII);
  EXPECT_FALSE(textBackL.sortedE);
  EXPECT_FALSE(textBackL.parametricE);
  // The lengths are not in the stream, so a size of 2 shows that read recomputed them.
  EXPECT_EQ(textBackL.kAbsArrE.sizeE, 2);
  egc_GaborParam binaryBackL;
  tarselReadValue(binaryBackL, tarselObjectBytes(explicitL, esm_IO_BINARY), esm_IO_BINARY);
  EXPECT_TRUE(binaryBackL.sortedE);
  EXPECT_FLOAT_EQ(binaryBackL.kAbsArrE.dataE[1], 1.0f);

  // Arrays of different lengths are refused.
  egc_GaborParam unevenL = explicitL;
  // One sigma against two wave vectors. write does not compare the sizes, so the stream can be
  // produced and the refusal comes from read.
  unevenL.sigmaArrE.size(1);
  egc_GaborParam refusedL;
  EXPECT_TRUE(egcThrown([&] {
                tarselReadValue(refusedL, tarselObjectBytes(unevenL, esm_IO_BINARY),
                                esm_IO_BINARY);
              }).find("differ") != std::string::npos);
}
