/*
 * These tests cover the magnitude/phase jet together with the magnitude jet made from it:
 * similarity, displacement estimates, refused partners and stored forms. Synthetic jets with known
 * shifts supply the expected displacements, and small hand-filled jets supply the edge cases. The
 * throw helpers return the message, or "(nothing thrown)", so errors are checked as text. Each
 * test calls egc_init() first.
 */
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphcue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_gabortestsupport.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_startup.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_cuetestsupport.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

TEST(EgcJetTest, IdenticalAndShiftedJets) {
  egc_init();
  const egc_GaborParam bankL = egcTestBank();
  const egc_APhCue jetL = egcTestJet(bankL);
  EXPECT_NEAR(jetL.sim(jetL), 1.0f, 1e-6f);
  // The non-zero start shows that disp() writes the zero displacement rather than leaving the
  // vector alone.
  ets_Float2DVec dispL(5.0f, 5.0f);
  EXPECT_NEAR(jetL.disp(jetL, dispL), 1.0f, 1e-6f);
  EXPECT_EQ(dispL.xE, 0.0f);
  EXPECT_EQ(dispL.yE, 0.0f);
  // A shift changes only the phases, so the magnitude similarity stays 1 while disp() has to
  // recover the shift within 0.01 per axis.
  for (const auto& [dxL, dyL] : {std::pair{1.3f, -0.7f}, std::pair{-2.5f, 1.75f},
                                 std::pair{0.25f, 0.0f}}) {
    const egc_APhCue shiftedL = egcTestShifted(jetL, dxL, dyL);
    EXPECT_NEAR(jetL.sim(shiftedL), 1.0f, 1e-6f) << "magnitudes unchanged";
    const float simL = jetL.disp(shiftedL, dispL);
    EXPECT_NEAR(dispL.xE, dxL, 0.01f);
    EXPECT_NEAR(dispL.yE, dyL, 0.01f);
    EXPECT_NEAR(simL, 1.0f, 1e-3f);
  }
  // The magnitude jet of the same values compares the same.
  egc_AbsCue absL;
  absL = static_cast<const ebs_Object&>(jetL);
  ASSERT_EQ(absL.sizeE, jetL.sizeE);
  EXPECT_FLOAT_EQ(absL.dataE[2], jetL.dataE[2].absE);
  EXPECT_NEAR(absL.sim(jetL), 1.0f, 1e-6f);
  EXPECT_NEAR(jetL.sim(absL), 1.0f, 1e-6f);
  EXPECT_NEAR(absL.sim(absL), 1.0f, 1e-6f);
}

TEST(EgcJetTest, DisplacementSimilarityEdges) {
  egc_init();
  // One direction along x: det is 0 on every level, so the displacement
  // stays (0, 0); phases 32000 and -32000 are 1536 codes apart.
  egc_GaborParam alongXL = egcTestBank(2, 1);
  egc_APhCue aL;
  aL.gaborParamE = alongXL;
  aL.size(2);
  egc_APhCue bL = aL;
  // The codes differ by 64000, which wraps in 16 bits to -1536.
  aL.dataE[0] = {1.0f, 32000};
  bL.dataE[0] = {1.0f, -32000};
  aL.dataE[1] = {1.0f, 100};
  bL.dataE[1] = {1.0f, 100};
  ets_Float2DVec dispL(1.0f, 1.0f);
  // A code of 32768 stands for pi, so -1536 is about -0.147 radians. With no displacement to
  // compensate it, coefficient 0 contributes 1 - 0.147² / 2, about 0.989, and coefficient 1
  // contributes 1, so the expected sum is about 1.989. The result exceeds 1 because disp() does
  // not normalise.
  const float epsL = -1536.0f * 3.14159265f / 32768.0f;
  EXPECT_NEAR(aL.disp(bL, dispL), 2.0f - epsL * epsL / 2, 1e-5f);
  EXPECT_EQ(dispL.xE, 0.0f);
  EXPECT_EQ(dispL.yE, 0.0f);
  // One coefficient: 0 and (0, 0).
  dispL = ets_Float2DVec(1.0f, 1.0f);
  EXPECT_EQ(egc_dispSim(aL.dataE, bL.dataE, alongXL.kArrE.dataE, alongXL.kAbsArrE.dataE, 1, dispL),
            0.0f);
  EXPECT_EQ(dispL.xE, 0.0f);
  // A range of zero magnitudes: 0.
  egc_APhCue zeroL = aL;
  zeroL.dataE[0].absE = 0.0f;
  zeroL.dataE[1].absE = 0.0f;
  // Both normalised forms would divide by a zero norm here and must return 0 instead of NaN.
  EXPECT_EQ(zeroL.dispNormed(bL, 0, 2, dispL), 0.0f);
  EXPECT_EQ(zeroL.simAbsNormed(bL, 0, 2), 0.0f);
  zeroL.normalize();
  EXPECT_EQ(zeroL.dataE[0].absE, 0.0f);
  // The phases of coefficient 0 differ, but this comparison reads magnitudes only.
  EXPECT_NEAR(aL.simAbsNormed(bL, 0, 2), 1.0f, 1e-6f);
  // Start 1 plus count 2 ends at 3, past the two coefficients.
  EXPECT_NE(tarselThrownText<ert_RangeError>([&] { aL.dispNormed(bL, 1, 2, dispL); }),
            "(nothing thrown)");
}

// Two magnitude jets meet in the blocked dot product of the vectors: a
// plain running float sum would lose the three small products to 1e8.
TEST(EgcJetTest, MagnitudeJetsUseTheVectorDotProduct) {
  egc_init();
  egc_AbsCue aL, bL;
  aL.size(8);
  bL.size(8);
  const float aValuesL[8] = {1e4f, 1, 1, 1, -1e4f, 0, 0, 0};
  const float bValuesL[8] = {1e4f, 1, 1, 1, 1e4f, 0, 0, 0};
  std::copy(aValuesL, aValuesL + 8, aL.dataE);
  std::copy(bValuesL, bValuesL + 8, bL.dataE);
  // Floats near 1e8 lie 8 apart, so a running sum absorbs each added 1 and ends at 0 after the
  // last large product. Exactly 3 comes out when elements 0 and 4 cancel apart from the ones.
  EXPECT_EQ(aL.sim(bL), 3.0f);
}

TEST(EgcJetTest, RefusedPartners) {
  egc_init();
  const egc_GaborParam bankL = egcTestBank();
  const egc_APhCue jetL = egcTestJet(bankL);
  egc_AbsCue absL;
  absL = static_cast<const ebs_Object&>(jetL);
  const evc_FloatCue floatL = evcTestFloatCue({1.0f});
  EXPECT_EQ(egcThrown([&] { absL.sim(floatL); }),
            "float egc_AbsCue::sim( const evc_Cue& cueA ) const: cannot compare egc_AbsCue to "
            "egc_AbsCue");
  EXPECT_EQ(egcThrown([&] { jetL.sim(floatL); }),
            "float egc_APhCue::sim( const evc_Cue& cueA ) const: cannot compare egc_APhCue to "
            "egc_APhCue");
  ets_Float2DVec dispL;
  EXPECT_NE(egcThrown([&] { jetL.disp(floatL, dispL); }), "(nothing thrown)");
  // A shorter partner is refused instead of read past its end.
  egc_APhCue shortL = egcTestJet(egcTestBank(2, 4));
  egc_AbsCue shortAbsL;
  shortAbsL = static_cast<const ebs_Object&>(shortL);
  EXPECT_EQ(egcThrown([&] { absL.sim(shortL); }),
            "float egc_AbsCue::sim( const evc_APhCue& cueA ) const: *this (12) and cueA (8) "
            "differ in size");
  EXPECT_EQ(egcThrown([&] { absL.sim(shortAbsL); }),
            "float egc_AbsCue::sim( const evc_Cue& cueA ) const: *this (12) and cueA (8) differ "
            "in size");
  EXPECT_EQ(egcThrown([&] { jetL.simAbs(shortL); }),
            "float egc_APhCue::simAbs( const egc_APhCue& cueA ) const: *this (12) and cueA (8) "
            "differ in size");
  EXPECT_EQ(egcThrown([&] { jetL.disp(shortL, dispL); }),
            "float egc_APhCue::disp( const evc_Cue& cueA, ets_Float2DVec& vecA ) const: *this "
            "(12) and cueA (8) differ in size");
  egc_APhCue copyL = jetL;
  EXPECT_TRUE(egcThrown([&] { copyL = static_cast<const ebs_Object&>(absL); })
                  .find("cannot convert class 'egc_AbsCue&' into 'egc_APhCue&'") !=
              std::string::npos);
  // The class check comes before any change, so the refused assignment leaves the target's size
  // alone.
  EXPECT_EQ(copyL.sizeE, jetL.sizeE);
}

TEST(EgcJetTest, StoredForms) {
  egc_init();
  const egc_APhCue jetL = egcTestJet(egcTestBank());
  egc_AbsCue absL;
  absL = static_cast<const ebs_Object&>(jetL);
  evcTestRoundTrip(jetL);
  evcTestRoundTrip(absL);
  egc_APhCue backL;
  // The binary form is read back here to compare single values, both the magnitude and the phase
  // code of one coefficient, and the bank.
  tarselReadValue(backL, tarselObjectBytes(jetL, esm_IO_BINARY), esm_IO_BINARY);
  ASSERT_EQ(backL.sizeE, 12);
  EXPECT_EQ(backL.dataE[5].phaseE, jetL.dataE[5].phaseE);
  EXPECT_EQ(backL.dataE[5].absE, jetL.dataE[5].absE);
  EXPECT_TRUE(sameObject(backL.gaborParamE, jetL.gaborParamE));
  const std::string textL = tarselObjectBytes(absL, esm_IO_ASCII);
  EXPECT_NE(textL.find("size = 12\n"), std::string::npos) << textL;
  // A stored size beyond the stream's bytes is refused before it sizes.
  std::string badL = tarselObjectBytes(absL, esm_IO_ASCII);
  // Only the size is altered in an otherwise valid text, so the refusal has to come from the size
  // check.
  badL.replace(badL.find("size = 12"), 9, "size = 99999999");
  egc_AbsCue refusedL;
  EXPECT_NE(egcThrown([&] { tarselReadValue(refusedL, badL, esm_IO_ASCII); })
                .find("out of range"),
            std::string::npos);
}
