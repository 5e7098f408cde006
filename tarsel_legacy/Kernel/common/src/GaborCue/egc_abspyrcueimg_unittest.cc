/*
 * Tests the magnitude and the phase pyramid cue images on response images filled by hand, so that
 * the expected samples follow from simple formulas. A helper builds a 16 × 16 magnitude pyramid
 * with one image at level 0 and one at level 1. Jets come back normalised, so the tests mostly
 * compare the ratio of two coefficients, in which the norm cancels. The cases cover bilinear and
 * periodic sampling, phase interpolation, refused input, streaming and copying.
 */
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_abspyrcueimg.h"

#include <gtest/gtest.h>

#include <string>

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_abshomcuearr.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphhomcuearr.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphpyrcueimg.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_dispsim.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_gabortestsupport.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_startup.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_cuearr.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_cuetestsupport.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_cluster2d.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {
constexpr int32 pyrImgTestWidth = 16;

// A 16 × 16 magnitude pyramid of a bank with one wave vector per level
// (levels 0 and 1): the level-0 image holds |level0A|(x, y), the level-1
// image |level1A|(x, y).
template <class F0, class F1>
egc_AbsPyrCueImg pyrImgTestAbs(F0 level0A, F1 level1A) {
  egc_AbsPyrCueImg imageL;
  // init creates the two empty images, which are then sized and filled; updateLevels comes last
  // because it reads the levels off the widths 16 and 8.
  imageL.init(pyrImgTestWidth, pyrImgTestWidth, egcTestBank(2, 1));
  std::vector<eim_FloatImage>& arrL = imageL.imageArr();
  arrL[0].size(16, 16);
  arrL[1].size(8, 8);
  for (int32 y = 0; y < 16; ++y) {
    for (int32 x = 0; x < 16; ++x) arrL[0].dataE[x + 16 * y] = level0A(x, y);
  }
  for (int32 y = 0; y < 8; ++y) {
    for (int32 x = 0; x < 8; ++x) arrL[1].dataE[x + 8 * y] = level1A(x, y);
  }
  imageL.updateLevels();
  return imageL;
}

// Coefficient |iA| over coefficient |jA| of the jet.
float pyrImgTestRatio(const evc_Cue& cueA, int32 iA, int32 jA) {
  // Both coefficients were divided by the same norm, so the quotient gives back the stored ratio.
  // The reference cast throws if the jet is of another class.
  const auto& jetL = dynamic_cast<const egc_AbsCue&>(cueA);
  return jetL.dataE[iA] / jetL.dataE[jA];
}

// A constant 1 in one level makes the ratio equal to the sample of the other level.
float pyrImgTestOne(int32, int32) { return 1.0f; }
// The row factor 20 exceeds the width 16, so no two pixels share a value and a wrong row or column
// shows up. Pixel (2, 3) holds 1 + 2 + 60 = 63.
float pyrImgTestRamp(int32 xA, int32 yA) { return 1.0f + static_cast<float>(xA + 20 * yA); }
}  // namespace

TEST(EgcPyrCueImgTest, MagnitudeSamplingIsPeriodicAndBilinear) {
  egc_init();
  egc_AbsPyrCueImg imageL = pyrImgTestAbs(pyrImgTestOne, pyrImgTestRamp);
  ASSERT_EQ(imageL.levelCountArr().sizeE, 2);
  EXPECT_EQ(imageL.levelCountArr().dataE[1], 1);
  // Level 1 against level 0 (all 1): the bilinear value of the ramp.
  const struct {
    int32 x;
    int32 y;
    // The expected ratio. Position (5, 6) is (2.5, 3) on level 1 and gives (63 + 64) / 2 = 63.5;
    // (5, 7) averages 63, 64, 83 and 84 to 73.5; (15, 0) averages 8 and 1 across the seam to 4.5.
    float value;
  } casesL[] = {
      {4, 6, pyrImgTestRamp(2, 3)},
      {5, 6, 0.5f * (pyrImgTestRamp(2, 3) + pyrImgTestRamp(3, 3))},
      {5, 7, 0.25f * (pyrImgTestRamp(2, 3) + pyrImgTestRamp(3, 3) + pyrImgTestRamp(2, 4) +
                      pyrImgTestRamp(3, 4))},
      // The last column's right neighbour is column 0.
      {15, 0, 0.5f * (pyrImgTestRamp(7, 0) + pyrImgTestRamp(0, 0))},
      {-1, 0, 0.5f * (pyrImgTestRamp(7, 0) + pyrImgTestRamp(0, 0))},
      {0, 15, 0.5f * (pyrImgTestRamp(0, 7) + pyrImgTestRamp(0, 0))},
      {16 + 4, -16 + 6, pyrImgTestRamp(2, 3)},
  };
  for (const auto& c : casesL) {
    EXPECT_NEAR(pyrImgTestRatio(imageL.cue(c.x, c.y), 1, 0), c.value, 1e-4f) << c.x << "," << c.y;
    // With sub-pixel reading off, whole-number float positions must give the same jet as the
    // integer overload.
    EXPECT_NEAR(pyrImgTestRatio(imageL.cue(static_cast<float>(c.x), static_cast<float>(c.y)), 1, 0),
                c.value, 1e-4f)
        << c.x << "," << c.y;
  }
  // A unit jet.
  const auto& jetL = dynamic_cast<const egc_AbsCue&>(imageL.cue(3, 3));
  EXPECT_NEAR(jetL.dataE[0] * jetL.dataE[0] + jetL.dataE[1] * jetL.dataE[1], 1.0f, 1e-5f);

  // Level 0 against level 1 (all 1), whole pixels and 1/256 pixel.
  egc_AbsPyrCueImg fineL = pyrImgTestAbs(pyrImgTestRamp, pyrImgTestOne);
  const struct {
    float x;
    float y;
    bool subPixel;
    // The first two cases pin the rounding of halves to the even pixel: 10.5 goes to 10 and 11.5
    // to 12. With sub-pixel reading, 15.5 averages 156 and 141 across the seam to 148.5, and y =
    // 7.25 weights 151 and 171 to 156.
    float value;
  } subCasesL[] = {
      {10.5f, 7, false, pyrImgTestRamp(10, 7)},
      {11.5f, 7, false, pyrImgTestRamp(12, 7)},
      {10.51f, 7, false, pyrImgTestRamp(11, 7)},
      {10.5f, 7, true, 0.5f * (pyrImgTestRamp(10, 7) + pyrImgTestRamp(11, 7))},
      {15.5f, 7, true, 0.5f * (pyrImgTestRamp(15, 7) + pyrImgTestRamp(0, 7))},
      {-0.5f, 7, true, 0.5f * (pyrImgTestRamp(15, 7) + pyrImgTestRamp(0, 7))},
      {10, 7.25f, true, 0.75f * pyrImgTestRamp(10, 7) + 0.25f * pyrImgTestRamp(10, 8)},
  };
  for (const auto& c : subCasesL) {
    // The switch changes only how positions are read, so it can be flipped between calls without
    // another updateLevels.
    fineL.subPixelPrecision(c.subPixel);
    EXPECT_EQ(fineL.subPixelPrecision(), c.subPixel);
    EXPECT_NEAR(pyrImgTestRatio(fineL.cue(c.x, c.y), 0, 1), c.value, 1e-3f)
        << c.x << "," << c.y << " " << c.subPixel;
  }

  // A jet of zero magnitudes stays 0.
  egc_AbsPyrCueImg zeroL = pyrImgTestAbs([](int32, int32) { return 0.0f; },
                                         [](int32, int32) { return 0.0f; });
  const auto& zeroJetL = dynamic_cast<const egc_AbsCue&>(zeroL.cue(5, 5));
  // Dividing by a zero norm would give NaN, which fails this comparison.
  EXPECT_EQ(zeroJetL.dataE[0], 0.0f);
  EXPECT_EQ(zeroJetL.dataE[1], 0.0f);
}

// Level 1 stores phases for even positions only, so odd positions must be rebuilt from neighbours
// with the help of the per-pixel phase offsets. For a linear ramp the result must match to the
// last phase unit.
TEST(EgcPyrCueImgTest, LevelOnePhaseRampIsExactAtOddPositions) {
  egc_init();
  const float bRadL = 0.9f;
  const float cRadL = -0.4f;
  ets_Float2DVecArr offsetL;
  offsetL.size(2);
  offsetL.dataE[0] = ets_Float2DVec(bRadL, cRadL);
  offsetL.dataE[1] = ets_Float2DVec(bRadL, cRadL);
  egc_APhPyrCueImg imageL;
  imageL.init(16, 16, egcTestBank(2, 1), offsetL);
  std::vector<eim_AbsPhaseImage>& arrL = imageL.imageArr();
  arrL[0].size(16, 16);
  arrL[1].size(8, 8);
  const int32 bL = egc_phaseCode(bRadL);
  const int32 cL = egc_phaseCode(cRadL);
  // The conversion to int16 lets the ramp wrap round like an angle. The y term enters with a minus
  // sign.
  auto rampL = [&](int32 xA, int32 yA) { return static_cast<int16>(bL * xA - cL * yA); };
  // Magnitude 1 at level 0 is the reference against which the level-1 magnitude 2 is measured.
  for (int32 p = 0; p < 256; ++p) arrL[0].dataE[p] = ebs_AbsPhase{1.0f, 0};
  for (int32 y = 0; y < 8; ++y) {
    // Reduced pixel (x, y) stands for full-resolution position (2x, 2y), so pixel (3, 1) holds the
    // ramp at (6, 2).
    for (int32 x = 0; x < 8; ++x) arrL[1].dataE[x + 8 * y] = ebs_AbsPhase{2.0f, rampL(2 * x, 2 * y)};
  }
  imageL.updateLevels();
  // Stopping at 12 stays clear of the seam: position 15 would mix column 7 with column 0, where
  // the ramp does not continue.
  for (int32 y = 0; y < 13; ++y) {
    for (int32 x = 0; x < 13; ++x) {
      const auto& jetL = dynamic_cast<const egc_APhCue&>(imageL.cue(x, y));
      EXPECT_EQ(jetL.dataE[1].phaseE, rampL(x, y)) << x << "," << y;
      EXPECT_NEAR(jetL.dataE[1].absE / jetL.dataE[0].absE, 2.0f, 1e-5f);
    }
  }
  // Positions round to the nearest pixel and wrap.
  const auto& wrappedL = dynamic_cast<const egc_APhCue&>(imageL.cue(-15.4f, 3.0f));
  // -15.4 rounds to -15, which wraps to 1 in a width of 16.
  EXPECT_EQ(wrappedL.dataE[1].phaseE, rampL(1, 3));
  EXPECT_FALSE(imageL.subPixelPrecision());
  ege_Cluster2D clusterL;
  egc_APhHomCueArr outL;
  // The phase pyramid does not implement extraction, not even into an array of its own jet class.
  EXPECT_NE(tarselThrownText<ert_NotImplementedError>([&] { imageL.extractCues(clusterL, outL); }),
            "(nothing thrown)");
  evcTestRoundTrip(imageL);
  egc_APhPyrCueImg backL;
  tarselReadValue(backL, tarselObjectBytes(imageL, esm_IO_BINARY), esm_IO_BINARY);
  // Both coordinates are odd, so the match depends on interpolation after reading and not just on
  // the stored phases.
  EXPECT_EQ(dynamic_cast<const egc_APhCue&>(backL.cue(5, 7)).dataE[1].phaseE, rampL(5, 7));
}

TEST(EgcPyrCueImgTest, RefusedBanksSizesAndCollections) {
  egc_init();
  egc_GaborParam risingL;
  // The factor 1.5 makes the second wave vector longer than the first, so the bank is not sorted.
  risingL.init(2, 1, 1.0, 1.5, 1.0, 1.0);
  egc_AbsPyrCueImg imageL = pyrImgTestAbs(pyrImgTestOne, pyrImgTestRamp);
  EXPECT_EQ(egcThrown([&] { imageL.init(16, 16, risingL); }),
            "void egc_AbsPyrCueImg::init( int32 widthA, int32 heightA, const egc_GaborParam& "
            "gaborParamA ): gabor parameters must be sorted for this cue image");
  ets_Float2DVecArr offsetL;
  offsetL.size(2);
  egc_APhPyrCueImg aphL;
  EXPECT_EQ(egcThrown([&] { aphL.init(16, 16, risingL, offsetL); }),
            "void egc_APhPyrCueImg::init( int32 widthA, int32 heightA, const egc_GaborParam& "
            "gaborParamA ): gabor parameters must be sorted for this cue image");
  // The bank's sorted flag decides, not a fresh look at its lengths: a
  // factor of -2 is marked sorted (factor <= 1) though the lengths grow, and
  // a bank read with its flag cleared stays refused although ordered.
  egc_GaborParam markedL;
  markedL.init(2, 1, 1.0, -2.0, 1.0, 1.0);
  ASSERT_TRUE(markedL.sortedE && !markedL.isSorted());
  egc_AbsPyrCueImg markedImgL;
  EXPECT_EQ(egcThrown([&] { markedImgL.init(16, 16, markedL); }), "(nothing thrown)");
  EXPECT_EQ(egcThrown([&] { aphL.init(16, 16, markedL, offsetL); }), "(nothing thrown)");
  egc_GaborParam unmarkedL = egcTestBank(2, 1);
  unmarkedL.sortedE = false;
  ASSERT_TRUE(unmarkedL.isSorted());
  EXPECT_NE(egcThrown([&] { markedImgL.init(16, 16, unmarkedL); }).find("must be sorted"),
            std::string::npos);
  // 12 × 12 is square but no power of two; 16 × 8 has a valid width but is not square.
  for (const auto& sizeL : {std::pair{12, 12}, std::pair{16, 8}}) {
    EXPECT_NE(egcThrown([&] { imageL.init(sizeL.first, sizeL.second, egcTestBank(2, 1)); })
                  .find("square with a power-of-two width"),
              std::string::npos);
  }
  EXPECT_EQ(imageL.width(), 16) << "unchanged";
  // Response images whose width is not width >> L.
  egc_AbsPyrCueImg badL;
  badL.init(16, 16, egcTestBank(2, 1));
  badL.imageArr()[0].size(16, 16);
  // 6 is none of the widths 16, 8, 4, 2, 1 that halving 16 can give.
  badL.imageArr()[1].size(6, 6);
  EXPECT_NE(tarselThrownText<ert_RangeError>([&] { badL.updateLevels(); }), "(nothing thrown)");
  // The width now fits level 1, but the height does not match it.
  badL.imageArr()[1].size(8, 4);
  EXPECT_THROW(badL.updateLevels(), ert_Error);
  // Each width is valid by itself, but the levels would run from 1 back to 0 along the bank.
  badL.imageArr()[0].size(8, 8);
  badL.imageArr()[1].size(16, 16);
  EXPECT_THROW(badL.updateLevels(), ert_Error);
  EXPECT_THROW(badL.cue(0, 0), ert_Error) << "levels never updated";

  ege_Cluster2D clusterL;
  clusterL.size(2);
  clusterL.dataE[0] = ets_Float2DVec(5, 6);
  // A position outside the image wraps during extraction too; the expected ratio is (8 + 1) / 2 =
  // 4.5.
  clusterL.dataE[1] = ets_Float2DVec(-1, 0);
  egc_AbsHomCueArr outL;
  imageL.extractCues(clusterL, outL);
  ASSERT_EQ(outL.size(), 2);
  EXPECT_NEAR(pyrImgTestRatio(outL.cue(1), 1, 0),
              0.5f * (pyrImgTestRamp(7, 0) + pyrImgTestRamp(0, 0)), 1e-4f);
  evc_CueArr wrongL;
  EXPECT_EQ(egcThrown([&] { imageL.extractCues(clusterL, wrongL); }),
            "evc_CueCollection& extractCues( const ege_Cluster2D& clusterA, evc_CueCollection& "
            "outCueCollectionA ) const: cannot store cues in 'evc_CueArr'");

  // Setting the flag to its non-default value lets the round trip and the copy show that it is
  // carried along.
  imageL.subPixelPrecision(true);
  evcTestRoundTrip(imageL);
  egc_AbsPyrCueImg copyL;
  // The cast sends the assignment through the checked ebs_Object overload.
  static_cast<ebs_Object&>(copyL) = imageL;
  EXPECT_TRUE(copyL.subPixelPrecision());
  EXPECT_NEAR(pyrImgTestRatio(copyL.cue(5, 7), 1, 0), pyrImgTestRatio(imageL.cue(5, 7), 1, 0),
              1e-6f);
  EXPECT_NE(egcThrown([&] { static_cast<ebs_Object&>(copyL) = aphL; })
                .find("cannot convert class 'egc_APhPyrCueImg&' into 'egc_AbsPyrCueImg&'"),
            std::string::npos);
  // A stored image whose response image has the wrong size is refused.
  std::string textL = tarselObjectBytes(imageL, esm_IO_ASCII);
  // The full image is 16 wide, so this text belongs to the level-1 response image. The replacement
  // has the same nine characters, and only the width becomes wrong.
  const size_t atL = textL.find("width = 8");
  ASSERT_NE(atL, std::string::npos) << textL.substr(0, 400);
  textL.replace(atL, 9, "width = 4");
  egc_AbsPyrCueImg keptL = imageL;
  EXPECT_THROW(tarselReadValue(keptL, textL, esm_IO_ASCII), ert_Error);
  EXPECT_EQ(keptL.imageArr()[1].width(), 8) << "unchanged";
  // A bank of more wave vectors than the stream has bytes left is refused
  // before it sizes the response images.
  egc_GaborParam wideL;
  // 64 times 64 gives the 4096 wave vectors named in the expected message.
  wideL.init(64, 64, 1.0, 0.5, 1.0, 1.0);
  egc_AbsPyrCueImg wideImageL;
  // Size 0 × 0 lets the image be written without filling 4096 response images.
  wideImageL.init(0, 0, wideL);
  const std::string wideTextL = tarselObjectBytes(wideImageL, esm_IO_ASCII);
  // Cutting before the image data leaves a header that promises 4096 images with only a few bytes
  // behind it.
  const std::string cutL = wideTextL.substr(0, wideTextL.find("float image arr:"));
  EXPECT_NE(egcThrown([&] { tarselReadValue(keptL, cutL, esm_IO_ASCII); })
                .find("stored count 4096 is out of range"),
            std::string::npos);
  EXPECT_EQ(keptL.imageArr().size(), 2u) << "unchanged";
}
