#include "tarsel_legacy/modules/facefinder/vfr_imagehelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>


namespace {

eim_FloatImage imageHelpersRamp(int32 widthA, int32 heightA) {
  eim_FloatImage imageL;
  imageL.size(widthA, heightA);
  for (int32 i = 0; i < imageL.sizeE; ++i) imageL.dataE[i] = static_cast<float>((i * 37) % 101) * 0.5f;
  return imageL;
}

}  // namespace

TEST(VfrImageHelpersTest, StandardizeAndMask) {
  eim_FloatImage constantL;
  constantL.size(7, 5);
  for (int32 i = 0; i < constantL.sizeE; ++i) constantL.dataE[i] = 0.1f;
  standardizeImage(constantL);
  for (int32 i = 0; i < constantL.sizeE; ++i) ASSERT_EQ(constantL.dataE[i], 0.0f) << i;

  eim_FloatImage rampL = imageHelpersRamp(16, 12);
  standardizeImage(rampL);
  double sumL = 0, squaresL = 0;
  for (int32 i = 0; i < rampL.sizeE; ++i) {
    sumL += rampL.dataE[i];
    squaresL += rampL.dataE[i] * rampL.dataE[i];
  }
  EXPECT_NEAR(sumL / rampL.sizeE, 0, 1e-6);
  EXPECT_NEAR(squaresL / rampL.sizeE, 1, 1e-5);

  // The deviation is the root of the mean of the squares less the squared
  // mean, which a large mean over a small spread shows.
  eim_FloatImage highL;
  highL.size(3, 3);
  const int32 stepsL[9] = {4, 2, 8, 3, 15, 14, 15, 12, 6};
  float highPixelsL[9];
  for (int32 i = 0; i < 9; ++i) highPixelsL[i] = 1e6f + 0.0625f * stepsL[i];
  double highSumL = 0, highSquaresL = 0;
  for (int32 i = 0; i < 9; ++i) {
    highL.dataE[i] = highPixelsL[i];
    highSumL += highPixelsL[i];
    highSquaresL += static_cast<double>(highPixelsL[i]) * highPixelsL[i];
  }
  const double highMeanL = highSumL / 9;
  const double highDeviationL = std::sqrt(highSquaresL / 9 - highMeanL * highMeanL);
  standardizeImage(highL);
  for (int32 i = 0; i < 9; ++i) {
    ASSERT_EQ(highL.dataE[i], static_cast<float>((highPixelsL[i] - highMeanL) / highDeviationL))
        << i;
  }

  // Centre (16, 16), radius 12, slope 0.5: the centre keeps its value up to
  // e^-6, a corner (5.3 past the circle) nearly takes the mean, a pixel on
  // the circle is halfway.
  eim_FloatImage maskedL = imageHelpersRamp(32, 32);
  const eim_FloatImage& beforeL = imageHelpersRamp(32, 32);
  double meanL = 0;
  for (int32 i = 0; i < beforeL.sizeE; ++i) meanL += beforeL.dataE[i];
  meanL /= beforeL.sizeE;
  softCircleMask(maskedL);
  const auto atL = [](const eim_FloatImage& imageA, int32 xA, int32 yA) {
    return static_cast<double>(imageA.dataE[yA * imageA.widthE + xA]);
  };
  const double wCentreL = 1 / (1 + std::exp(-6.0));
  EXPECT_NEAR(atL(maskedL, 16, 16), wCentreL * atL(beforeL, 16, 16) + (1 - wCentreL) * meanL, 1e-4);
  const double wCornerL = 1 / (1 + std::exp(0.5 * (std::hypot(16.0, 16.0) - 12)));
  EXPECT_NEAR(atL(maskedL, 0, 0), wCornerL * atL(beforeL, 0, 0) + (1 - wCornerL) * meanL, 1e-4);
  EXPECT_NEAR(atL(maskedL, 28, 16), 0.5 * atL(beforeL, 28, 16) + 0.5 * meanL, 1e-4);

  // One pixel wide (f = 0) and empty images stay finite.
  eim_FloatImage thinL = imageHelpersRamp(1, 3);
  softCircleMask(thinL);
  for (int32 i = 0; i < thinL.sizeE; ++i) EXPECT_TRUE(std::isfinite(thinL.dataE[i]));
  eim_FloatImage emptyL;
  softCircleMask(emptyL);
  standardizeImage(emptyL);
}

TEST(VfrImageHelpersTest, FourierPatchKeepsTheFirstHalfOfTheSpectrum) {
  std::vector<uint8> bytesL(16 * 16);
  for (size_t i = 0; i < bytesL.size(); ++i) bytesL[i] = static_cast<uint8>((i * 29) % 256);
  egc_FFT2D fftL;
  eim_FloatImage workL;
  eim_ComplexImage outL, fullL;
  prepareFourierPatch(bytesL.data(), 16, 16, fftL, workL, outL);
  EXPECT_EQ(outL.widthE, 16);
  EXPECT_EQ(outL.heightE, 8);
  EXPECT_TRUE(outL.ownData());
  // The same steps by hand.
  eim_FloatImage byHandL;
  byHandL.size(16, 16);
  for (int32 i = 0; i < 256; ++i) byHandL.dataE[i] = bytesL[i];
  softCircleMask(byHandL);
  standardizeImage(byHandL);
  for (int32 i = 0; i < 256; ++i) ASSERT_EQ(workL.dataE[i], byHandL.dataE[i]);
  fftL.forwardTrafo(byHandL, fullL);
  for (int32 i = 0; i < 16 * 8; ++i) {
    ASSERT_EQ(outL.dataE[i].reE, fullL.dataE[i].reE) << i;
    ASSERT_EQ(outL.dataE[i].imE, fullL.dataE[i].imE) << i;
  }
  // Again into the same images: the block is reused, not lost.
  prepareFourierPatch(bytesL.data(), 16, 16, fftL, workL, outL);
  EXPECT_EQ(outL.heightE, 8);
}

TEST(VfrImageHelpersTest, RotationIntoTheBoundingBox) {
  eim_ByteImage srcL;
  srcL.size(40, 20);
  for (int32 i = 0; i < srcL.sizeE; ++i) srcL.dataE[i] = static_cast<uint8>(i % 251);
  eim_ByteImage dstL;
  ets_Float2DAlt mapL;
  rotateWithExtent(dstL, srcL, mapL, 0);
  EXPECT_EQ(dstL.widthE, 40);
  EXPECT_EQ(dstL.heightE, 20);
  EXPECT_EQ(mapL.vecE.xE, 0.0f);
  EXPECT_EQ(mapL.vecE.yE, 0.0f);
  EXPECT_EQ(dstL.row(7)[13], srcL.row(7)[13]);

  rotateWithExtent(dstL, srcL, mapL, static_cast<float>(std::numbers::pi / 2));
  EXPECT_EQ(dstL.widthE, 20);
  EXPECT_EQ(dstL.heightE, 40);
  // The source's corners land inside the new box, one of them at its origin.
  for (const ets_Float2DVec& cornerL : {ets_Float2DVec(0, 0), ets_Float2DVec(40, 0),
                                        ets_Float2DVec(0, 20), ets_Float2DVec(40, 20)}) {
    const ets_Float2DVec atL = mapL * cornerL;
    EXPECT_GT(atL.xE, -1e-3f);
    EXPECT_LT(atL.xE, 20 + 1e-3f);
    EXPECT_GT(atL.yE, -1e-3f);
    EXPECT_LT(atL.yE, 40 + 1e-3f);
  }
  // Turned counter-clockwise about (20, 10): the lower-left corner goes to
  // the origin, the upper-right one to the far corner.
  EXPECT_NEAR((mapL * ets_Float2DVec(0, 20)).xE, 0, 1e-3);
  EXPECT_NEAR((mapL * ets_Float2DVec(0, 20)).yE, 0, 1e-3);
  EXPECT_NEAR((mapL * ets_Float2DVec(40, 0)).xE, 20, 1e-3);
  EXPECT_NEAR((mapL * ets_Float2DVec(40, 0)).yE, 40, 1e-3);
  // A pixel's value travels with the map.
  const ets_Float2DVec pixelL = mapL * ets_Float2DVec(3, 5);
  EXPECT_NEAR(pixelL.xE, 15, 1e-3);
  EXPECT_NEAR(pixelL.yE, 3, 1e-3);
  EXPECT_NEAR(dstL.row(3)[15], srcL.row(5)[3], 1);
}

TEST(VfrImageHelpersTest, SignatureAndComposition) {
  // 10 × 6 with n = 4: steps 5 and 3; A sums rows 0 (columns 0, 5), B row 3
  // (columns 2, 7).
  eim_ByteImage imageL;
  imageL.size(10, 6);
  for (int32 i = 0; i < imageL.sizeE; ++i) imageL.dataE[i] = static_cast<uint8>(i);
  const uint32 aL = 10 + 0 + 5;
  const uint32 bL = 6 + 32 + 37;
  EXPECT_EQ(imageSignature(imageL, 4), (aL << 16) | bL);
  // n below 1 counts as 1: one step over the whole image.
  EXPECT_EQ(imageSignature(imageL, 0), ((10u + 0) << 16) | (6u + 0));
  EXPECT_EQ(imageSignature(imageL, -5), imageSignature(imageL, 1));

  eim_ByteImage blackL;
  blackL.size(70000, 1);
  for (int32 i = 0; i < blackL.sizeE; ++i) blackL.dataE[i] = 0;
  EXPECT_EQ(imageSignature(blackL, 16), ((70000u & 0xFFFF) << 16) | 1u);
  blackL.size(65536, 0);
  EXPECT_EQ(imageSignature(blackL, 16), 1u);

  ets_Float2DAlt aAltL, bAltL;
  aAltL.setRotation(0.3f, ets_Float2DVec(2, -1));
  bAltL.setScale(1.5f, ets_Float2DVec(4, 7));
  const ets_Float2DAlt bothL = compose(aAltL, bAltL);
  const ets_Float2DVec pL(3.5f, -2);
  const ets_Float2DVec wantL = aAltL * (bAltL * pL);
  EXPECT_NEAR((bothL * pL).xE, wantL.xE, 1e-5);
  EXPECT_NEAR((bothL * pL).yE, wantL.yE, 1e-5);
}
