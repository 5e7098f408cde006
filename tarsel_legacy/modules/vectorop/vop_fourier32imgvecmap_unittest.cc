/*
 * Checks the 32-point transform against a directly summed DFT, then takes the 32x32 image map
 * through band limits, call forms, normalization, errors and stored forms. The second test keeps
 * changing one map object, so the order of its steps matters: the wide band set first gives the
 * reference size, and the narrower limit assigned later is what the stored forms must return.
 */
#include "tarsel_legacy/modules/vectorop/vop_fourier32imgvecmap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>

#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_floatimage.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

// A negative seed gives a flat image of grey -seedA, so -128 fills it with 128. Other seeds give a
// repeatable pattern below 251: with seed 1 the first two pixels are 31 and 169.
eim_ByteImage fourierImage(int32 widthA, int32 heightA, int32 seedA) {
  eim_ByteImage imageL(widthA, heightA);
  for (int32 i = 0; i < widthA * heightA; ++i) {
    imageL.dataE[i] = seedA < 0 ? static_cast<uint8>(-seedA) : static_cast<uint8>((i * 7919 + seedA * 31) % 251);
  }
  return imageL;
}

}  // namespace

TEST(VopFourier32ImgVecMapTest, TransformOfOnePointAgainstTheDft) {
  // 32 values: the transform is X[k] / 32 within a few units of Q0.
  int16 dataL[64];
  std::complex<double> xL[32];
  for (int32 j = 0; j < 32; ++j) {
    // Both parts are whole numbers, within -1000..1000 and -400..400, so the casts to int16 lose
    // nothing and both transforms start from the same input.
    xL[j] = std::complex<double>((j * 977) % 2001 - 1000, (j * 331) % 801 - 400);
    dataL[2 * j] = static_cast<int16>(xL[j].real());
    dataL[2 * j + 1] = static_cast<int16>(xL[j].imag());
  }
  vop_fourier32(dataL);
  for (int32 k = 0; k < 32; ++k) {
    std::complex<double> sumL;
    for (int32 j = 0; j < 32; ++j) sumL += xL[j] * std::polar(1.0, -2.0 * M_PI * j * k / 32.0);
    sumL /= 32.0;
    EXPECT_NEAR(dataL[2 * k], sumL.real(), 3.0) << k;
    EXPECT_NEAR(dataL[2 * k + 1], sumL.imag(), 3.0) << k;
  }
}

TEST(VopFourier32ImgVecMapTest, BandsImagesAndTables) {
  vop_Fourier32ImgVecMap mapL;
  // Defaults: both limits 0, an empty band.
  EXPECT_EQ(mapL.map(fourierImage(32, 32, 1)).sizeE, 0);
  mapL.fMaxE = 3.1415927f;
  int32 expectedL = 0;
  // Counts the frequency points of a half plane strictly inside radius 16, the size expected for
  // the limit just set. Row 16 and column 16 add nothing, since 256 is not below 256.
  for (int32 vy = 16; vy >= 1; --vy) {
    for (int32 vx = 16; vx > -16; --vx) expectedL += vx * vx + vy * vy < 256 ? 1 : 0;
  }
  const ets_FloatVec outL = mapL.map(fourierImage(32, 32, 1));
  ASSERT_EQ(outL.sizeE, expectedL);
  double normL = 0.0;
  for (int32 i = 0; i < outL.sizeE; ++i) normL += static_cast<double>(outL[i]) * outL[i];
  EXPECT_NEAR(normL, 1.0, 1e-5);
  // Both by-value forms, through the interface.
  const eim_ImageVecMap& asInterfaceL = mapL;
  for (const ets_FloatVec& byValueL :
       {asInterfaceL * fourierImage(32, 32, 1), asInterfaceL.map(fourierImage(32, 32, 1))}) {
    ASSERT_EQ(byValueL.sizeE, outL.sizeE);
    for (int32 i = 0; i < outL.sizeE; ++i) EXPECT_EQ(byValueL[i], outL[i]) << i;
  }
  // Grey 128 is 0 after the window: a zero vector, not scaled.
  const ets_FloatVec greyL = mapL.map(fourierImage(32, 32, -128));
  ASSERT_EQ(greyL.sizeE, expectedL);
  for (int32 i = 0; i < greyL.sizeE; ++i) EXPECT_EQ(greyL[i], 0.0f);
  // Assigned limits take effect on the next map.
  vop_Fourier32ImgVecMap narrowL;
  narrowL.fMaxE = 1.0f;
  mapL = narrowL;
  EXPECT_LT(mapL.map(fourierImage(32, 32, 1)).sizeE, expectedL);
  const std::string signatureL =
      "ert_Error void vop_Fourier32ImgVecMap::map( const eim_Image& imageA, ets_FloatVec& vecA ) const:\n";
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { mapL.map(fourierImage(31, 32, 1)); }),
            signatureL + "size of imageA must be 32x32");
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { mapL.map(eim_FloatImage(32, 32)); }),
            signatureL + "imageA (eim_FloatImage) must be eim_ByteImage");
  // Differs from the value expected for text without this field, so a read that dropped it would
  // show.
  mapL.normalizeE = false;
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const auto readL = tarselValueRead<vop_Fourier32ImgVecMap>(tarselObjectBytes(mapL, typeL), typeL);
    EXPECT_FALSE(readL.normalizeE);
    EXPECT_FLOAT_EQ(readL.fMaxE, 1.0f);
  }
  // This text ends after the two limits; the flag missing from it must come out true.
  EXPECT_TRUE(tarselValueRead<vop_Fourier32ImgVecMap>("vop_Fourier32ImgVecMap 1.00\nf min = 0\nf max = 2\n",
                                                      esm_IO_ASCII)
                  .normalizeE);
  // The two maps differ in upper limit and flag, yet must count as the same object.
  EXPECT_TRUE(sameObject(mapL, vop_Fourier32ImgVecMap()));
}
