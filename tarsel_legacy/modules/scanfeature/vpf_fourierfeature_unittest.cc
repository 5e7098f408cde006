/*
 * Checks the spectrum feature and the template feature on small patches whose results can be
 * worked out by hand. Each test sets the parameters directly, evaluates a flat and a structured
 * patch, sends the feature through both stream forms and then breaks one parameter to see the read
 * refuse it.
 */
#include "tarsel_legacy/modules/scanfeature/vpf_fourierfeature.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/scanfeature/vpf_glpfeature.h"

TEST(VpfFourierFeatureTest, SpectrumOfTheFadedPatch) {
  vpf_FourierFeature featureL;
  featureL.patchWidthE = 8;
  featureL.patchHeightE = 8;
  featureL.tblSizeE = 2;
  // Half of the 8 × 8 spectrum gives 32 values, each with one factor, one threshold and two table
  // entries.
  featureL.facArrE.size(32);
  featureL.facArrE.fill(100.0f);
  featureL.thrArrE.size(32);
  featureL.thrArrE.fill(0.5f);
  featureL.actArrE.size(64);
  for (int32 i = 0; i < 32; ++i) {
    // Bin 0 adds nothing and bin 1 adds the index i, so the activity is the sum of the indices
    // whose value exceeds 0.01 (100 · 0.01 - 0.5 = 0.5 still rounds to 0).
    featureL.actArrE[2 * i] = 0;
    featureL.actArrE[2 * i + 1] = static_cast<float>(i);
  }
  // A flat patch: all spectrum values 0, every bin 0.
  std::vector<uint8> patchL(64, 90);
  std::vector<float> spectrumL;
  featureL.spectrum(patchL.data(), spectrumL);
  ASSERT_EQ(spectrumL.size(), 32u);
  for (float vL : spectrumL) EXPECT_EQ(vL, 0.0f);
  EXPECT_EQ(featureL.activity(patchL.data(), 8), 0.0f);
  // Columns of period 4: the energy sits at horizontal frequency 2 (and 6).
  for (int32 i = 0; i < 64; ++i) patchL[i] = static_cast<uint8>(128 + 100 * std::cos(M_PI * (i % 8) / 2));
  featureL.spectrum(patchL.data(), spectrumL);
  const auto maxL = std::max_element(spectrumL.begin(), spectrumL.end()) - spectrumL.begin();
  // A real signal has equal magnitudes at frequencies 2 and 8 - 2 = 6, so rounding decides which
  // of them is the maximum.
  EXPECT_TRUE(maxL == 2 || maxL == 6) << maxL;
  // The two peaks alone add 2 + 6 = 8. The fade spreads some energy to other frequencies, which
  // must lift the sum above that.
  EXPECT_GT(featureL.activity(patchL.data(), 8), 8.0f);

  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    vpf_FourierFeature readL;
    tarselReadValue(readL, tarselObjectBytes(featureL, typeL), typeL);
    EXPECT_EQ(tarselObjectBytes(readL, typeL), tarselObjectBytes(featureL, typeL));
  }
  vpf_FourierFeature oddL = featureL;
  // 12 is a multiple of 4 but no power of two, so the patch itself is refused.
  oddL.patchWidthE = 12;
  oddL.patchHeightE = 12;
  vpf_FourierFeature readL;
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              tarselReadValue(readL, tarselObjectBytes(oddL, esm_IO_ASCII), esm_IO_ASCII);
            }).find("inconsistent feature data"),
            std::string::npos);
}

TEST(VpfGlpFeatureTest, NormalisedCorrelation) {
  vpf_GlpFeature featureL;
  featureL.patchWidthE = 4;
  featureL.patchHeightE = 3;
  featureL.widthE = 2;
  featureL.heightE = 2;
  featureL.tblSizeE = 3;
  // Two templates, a vertical and a horizontal edge, at offsets 0 and 6.
  featureL.ptcArrE = tarselArrayOf<ebs_ByteArr>({10, 90, 10, 90, 10, 10, 90, 90});
  // Offset 6 in a patch 4 wide is row 1, column 2, where the block 30, 30 / 0, 0 begins.
  featureL.idxArrE = tarselArrayOf<ebs_ShortArr>({0, 6});
  featureL.facArrE = tarselArrayOf<ebs_FloatArr>({1.0f, 1.0f});
  featureL.thrArrE = tarselArrayOf<ebs_FloatArr>({-1.0f, -1.0f});  // c + 1 → bins 0, 1, 2
  featureL.actArrE = tarselArrayOf<ebs_FloatArr>({-1, 0, 1, -10, 0, 10});
  const uint8 patchL[] = {0, 50, 7, 7,   //
                          0, 50, 30, 30,  //
                          7, 7, 0, 0};
  EXPECT_FLOAT_EQ(featureL.correlation(patchL, 0), 1.0f);
  // The block is bright above and dark below, the reverse of the second template.
  EXPECT_FLOAT_EQ(featureL.correlation(patchL, 1), -1.0f);
  // Correlation 1 gives bin 2 of the first table (1), and -1 gives bin 0 of the second (-10).
  EXPECT_FLOAT_EQ(featureL.activity(patchL, 4), 1.0f - 10.0f);
  const uint8 flatL[12] = {};
  EXPECT_FLOAT_EQ(featureL.correlation(flatL, 0), 0.0f);
  // Correlation 0 falls in the middle bin of both tables, whose entries are 0.
  EXPECT_FLOAT_EQ(featureL.activity(flatL, 4), 0.0f);
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    vpf_GlpFeature readL;
    tarselReadValue(readL, tarselObjectBytes(featureL, typeL), typeL);
    EXPECT_EQ(tarselObjectBytes(readL, typeL), tarselObjectBytes(featureL, typeL));
  }
  vpf_GlpFeature outsideL = featureL;
  // Offset 7 is column 3, and 3 + 2 exceeds the width 4.
  outsideL.idxArrE[1] = 7;  // the block would leave the patch
  vpf_GlpFeature readL;
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              tarselReadValue(readL, tarselObjectBytes(outsideL, esm_IO_BINARY), esm_IO_BINARY);
            }).find("template block outside the patch"),
            std::string::npos);
}
