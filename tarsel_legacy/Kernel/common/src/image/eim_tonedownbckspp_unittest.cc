/*
 * Checks the tone-down suppressor by recomputing expected pixels from a known source image, a
 * distance weight and a background average. The weight is the factor raised to the pixel's
 * distance from the kept region, and a toned pixel is weight times source plus the remainder times
 * the average. The border band, rectangle and polygon forms are driven on grey and float images,
 * followed by refused settings, degenerate geometry and the stored form. Every test calls
 * eim_init() before it builds a suppressor or an image.
 */
#include "tarsel_legacy/Kernel/common/src/image/eim_tonedownbckspp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_floatimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_intimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_startup.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_testimages.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

// A grey image whose pixel (x, y) is 10 + 20 x + y.
eim_ByteImage toneDownTestImage(int32 widthA, int32 heightA) {
  eim_ByteImage imageL(widthA, heightA);
  for (int32 y = 0; y < heightA; ++y) {
    // The cast keeps the low byte. A 10 by 10 image peaks at 10 + 180 + 9 = 199 and stays
    // monotonic, while a 16 by 16 one wraps: pixel (12, 6) would be 256 and is stored as 0.
    for (int32 x = 0; x < widthA; ++x) imageL.row(y)[x] = static_cast<uint8>(10 + 20 * x + y);
  }
  return imageL;
}

// Lists the corners of one square in either direction of travel. Reversed, entry 0 is (4, 11) and
// entry 3 is (4, 4), so the outline is the same and only the orientation changes.
ets_IntPolygon toneDownSquare(bool reversedA) {
  ets_IntPolygon polygonL;
  polygonL.size(4);
  const ets_Int2DVec cornersL[4] = {{4, 4}, {11, 4}, {11, 11}, {4, 11}};
  for (int32 i = 0; i < 4; ++i) polygonL[i] = cornersL[reversedA ? 3 - i : i];
  return polygonL;
}

// With factor 0.5 the scale is ln(0.1) / ln(0.5), about 3.32. The band is 2 wide, so ring 1 lies
// one step outside the kept region and weighs 0.5, ring 0 two steps and weighs 0.25.
TEST(EimToneDownBckSppTest, BorderWeights) {
  eim_init();
  eim_ToneDownBckSpp suppressorL;
  suppressorL.toneDecFactor(0.5);
  const eim_ByteImage sourceL = toneDownTestImage(10, 10);
  eim_ByteImage resultL;
  suppressorL.suppress(sourceL, 2, resultL);
  // D / sqrt(2) = 2.35 clamps to 2: ring 2 (rows 2 and 7 over columns 2 to
  // 6, columns 2 and 7 over rows 3 to 5).
  double sumL = 0;
  int32 countL = 0;
  // The corners and ends are not sampled evenly: 10 pixels come from the two rows and 6 from the
  // two columns, 16 of the ring's 20. The expected average depends on exactly this choice, here
  // 1569 / 16 = 98.0625.
  for (int32 x = 2; x <= 6; ++x, countL += 2) sumL += sourceL.row(2)[x] + sourceL.row(7)[x];
  for (int32 y = 3; y <= 5; ++y, countL += 2) sumL += sourceL.row(y)[2] + sourceL.row(y)[7];
  const double avgL = sumL / countL;
  for (int32 y = 0; y < 10; ++y) {
    for (int32 x = 0; x < 10; ++x) {
      const int32 ringL = std::min({x, y, 9 - x, 9 - y});
      const double weightL = ringL == 0 ? 0.25 : ringL == 1 ? 0.5 : 1.0;
      // The cast truncates and does not round, and the result must match exactly. The corner pixel
      // 10 gives 0.25 * 10 + 0.75 * 98.0625 = 76.05, stored as 76.
      const uint8 expectedL =
          static_cast<uint8>(weightL * sourceL.row(y)[x] + (1 - weightL) * avgL);
      EXPECT_EQ(resultL.row(y)[x], expectedL) << x << "," << y;
    }
  }
  // A width above half the image uses half the smaller side; factor 1
  // keeps every pixel.
  eim_ByteImage wideL;
  // For 10 by 7 pixels the width 50 becomes 7 / 2 = 3. Row 3 is then the first kept row, while row
  // 2 is one step outside it and still toned.
  suppressorL.suppress(toneDownTestImage(10, 7), 50, wideL);
  EXPECT_NE(wideL.row(2)[5], toneDownTestImage(10, 7).row(2)[5]);
  EXPECT_EQ(wideL.row(3)[5], toneDownTestImage(10, 7).row(3)[5]);
  suppressorL.toneDecFactor(1.0);
  // A factor of 1 gives the weight 1 at any distance, so the average drops out. Form 0 is the
  // border band, form 1 the rectangle.
  for (int32 formL = 0; formL < 2; ++formL) {
    eim_ByteImage sameL = sourceL;
    if (formL == 0) suppressorL.suppress(sameL, 3);
    if (formL == 1) suppressorL.suppress(sameL, ets_IntRect(2, 2, 8, 8), 2);
    EXPECT_EQ(eimTestPixels(sameL), eimTestPixels(sourceL)) << formL;
  }
}

// Works without knowing which pixels enter the average: it is recovered from one toned pixel and
// then has to explain all the others.
TEST(EimToneDownBckSppTest, RectangleWeightsAndFloatImages) {
  eim_init();
  eim_ToneDownBckSpp suppressorL;
  suppressorL.toneDecFactor(0.5);
  eim_FloatImage sourceL(16, 16);
  for (int32 i = 0; i < 256; ++i) sourceL.pixels()[i] = 100.0f + static_cast<float>(i % 7);
  sourceL.row(3)[6] = 200.0f;
  eim_FloatImage resultL;
  // n = 2: the kept region lies strictly between X0 = 6, X1 = 10, Y0 = 6,
  // Y1 = 12.
  suppressorL.suppress(sourceL, ets_IntRect(4, 4, 12, 14), 2, resultL);
  const eim_FloatImage& srcL = sourceL;
  // Solve the average from a pixel of weight 1/2.
  const double avgL = 2.0 * resultL.row(6)[6] - srcL.row(6)[6];
  auto expectL = [&](int32 xA, int32 yA, double weightA) {
    const float wantL = static_cast<float>(weightA * srcL.row(yA)[xA] + (1 - weightA) * avgL);
    EXPECT_NEAR(resultL.row(yA)[xA], wantL, 1e-4) << xA << "," << yA;
  };
  // The distance is the larger of the two axis distances, counting the border lines X0, X1, Y0 and
  // Y1 as 1. Pixel (6, 5) is 1 away in x and 2 in y, so it weighs 0.5 squared; (6, 3) is 4 away in
  // y and (0, 0) 7 on both axes.
  expectL(6, 5, 0.25);
  expectL(6, 6, 0.5);
  expectL(7, 7, 1.0);
  expectL(10, 12, 0.5);
  expectL(6, 3, 0.0625);
  expectL(0, 0, std::pow(0.5, 7));
  // A float result keeps its fraction; truncation as for grey pixels would make both sides equal.
  EXPECT_NE(resultL.row(3)[6], static_cast<float>(static_cast<int32>(resultL.row(3)[6])));
}

// Runs both average types, since each has to give the same average whichever way the corners are
// listed.
TEST(EimToneDownBckSppTest, PolygonOrientationDoesNotMatter) {
  eim_init();
  eim_ToneDownBckSpp suppressorL;
  const eim_ByteImage sourceL = toneDownTestImage(16, 16);
  for (eim_PixelAvgType typeL : {eim_PixelAvgBackground, eim_PixelAvgNodes}) {
    suppressorL.pixelAvgTypeE = typeL;
    eim_ByteImage forwardL;
    eim_ByteImage backwardL;
    suppressorL.suppress(sourceL, toneDownSquare(false), forwardL);
    suppressorL.suppress(sourceL, toneDownSquare(true), backwardL);
    EXPECT_EQ(eimTestPixels(forwardL), eimTestPixels(backwardL)) << typeL;
    // Inside kept, outside toned.
    EXPECT_EQ(forwardL.row(7)[7], sourceL.row(7)[7]);
    EXPECT_NE(forwardL.row(0)[7], sourceL.row(0)[7]);
    // The in-place form must match the two-image form, which would break if pixels already toned
    // fed back into the average. It also uses the reversed corners, so both properties are
    // compared at once.
    eim_ByteImage inPlaceL = sourceL;
    suppressorL.suppress(inPlaceL, toneDownSquare(true));
    EXPECT_EQ(eimTestPixels(inPlaceL), eimTestPixels(forwardL));
  }
}

TEST(EimToneDownBckSppTest, RefusedSettingsAndImages) {
  eim_init();
  eim_ToneDownBckSpp suppressorL;
  // Zero is the excluded lower end. NaN needs its own case because each comparison with it is
  // false, so a check written as "too small or too large" would let it through.
  for (double factorL : {0.0, -0.5, 1.5, std::nan("")}) {
    const std::string errorL =
        tarselThrownText<ert_RangeError>([&] { suppressorL.toneDecFactor(factorL); });
    EXPECT_NE(errorL.find("out of range (0, 1]"), std::string::npos) << errorL;
  }
  EXPECT_EQ(suppressorL.toneDecFactorE, 0.8);
  // The class overrides only the setter; the getter is made visible by the using declaration and
  // ends in the interface's own version, which throws.
  EXPECT_EQ(tarselThrownText<ert_NotImplementedError>([&] { suppressorL.toneDecFactor(); }),
            "ert_NotImplementedError double eim_BackgrSuppr::toneDecFactor(): not implemented");
  // An int image is neither grey nor float. The band form is refused while the average is
  // computed, which is why that method's signature appears in the text.
  eim_IntImage intL(8, 8);
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { suppressorL.suppress(intL, 2); }),
            "ert_Error void eim_ToneDownBckSpp::computeAvgBackgroundGrayValue( const eim_Image& "
            "imageA, int32 borderDistanceA ) const: unsupported image type \"IntImage\"");
  EXPECT_NE(tarselThrownText<ert_Error>(
                [&] { suppressorL.suppress(intL, ets_IntRect(1, 1, 7, 7), 2); })
                .find("unsupported image type \"IntImage\""),
            std::string::npos);
  // The destination is an int image too, so its assignment from the source succeeds and the
  // refusal comes from the toning itself.
  eim_IntImage otherL;
  EXPECT_NE(tarselThrownText<ert_Error>(
                [&] { suppressorL.suppress(intL, toneDownSquare(false), otherL); })
                .find("image type \"IntImage\" not supported"),
            std::string::npos);
  // The average is taken, and refuses the type, also for a polygon without corners.
  EXPECT_NE(tarselThrownText<ert_Error>([&] { suppressorL.suppress(intL, ets_IntPolygon(), otherL); })
                .find("image type \"IntImage\" not supported"),
            std::string::npos);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { suppressorL.suppress(intL, toneDownSquare(false)); })
                .find("not supported"),
            std::string::npos);
  // A grey image is used here so that the image type cannot be the reason for the error.
  eim_ByteImage greyL = toneDownTestImage(8, 8);
  EXPECT_NE(tarselThrownText<ert_RangeError>([&] { suppressorL.suppress(greyL, -1); })
                .find("band width -1 is negative"),
            std::string::npos);
  // Small images and a ring without pixels average the outer border.
  for (int32 sizeL : {1, 2, 3}) {
    // These calls pass if nothing throws. For size 1 half the side is 0, and the square starts at
    // 4, so it lies beyond even the 3 by 3 image.
    eim_ByteImage smallL = toneDownTestImage(sizeL, sizeL);
    suppressorL.suppress(smallL, 1);
    suppressorL.suppress(smallL, ets_IntRect(-5, -5, 0, 0), 1);
    suppressorL.suppress(smallL, toneDownSquare(false));
  }
  // A rectangle far outside the image.
  eim_ByteImage farL = toneDownTestImage(8, 8);
  // The coordinates are near the int32 limit 2147483647, so the sum of two such distances would no
  // longer fit in 32 bits.
  suppressorL.suppress(farL, ets_IntRect(2000000000, -2000000000, 2100000000, -1900000000), 3);
}

TEST(EimToneDownBckSppTest, StoredFormsAndOldFormat) {
  eim_init();
  eim_ToneDownBckSpp suppressorL;
  // 0.625 is 5/8, exact in binary and short in %g, so the text and binary round trips can both be
  // compared with ==.
  suppressorL.toneDecFactor(0.625);
  suppressorL.pixelAvgTypeE = eim_PixelAvgNodes;
  const std::string textL = tarselObjectBytes(suppressorL, esm_IO_ASCII);
  EXPECT_EQ(textL,
            "eim_ToneDownBckSpp eim_ToneDownBckSpp version = 1.00\ntone decrease factor per pixel "
            "= 0.625\npixel average type = PixelAvgNodes\n");
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    eim_ToneDownBckSpp readL;
    tarselReadValue(readL, tarselObjectBytes(suppressorL, typeL), typeL);
    EXPECT_EQ(readL.toneDecFactorE, 0.625) << typeL;
    EXPECT_EQ(readL.pixelAvgTypeE, eim_PixelAvgNodes);
  }
  TarselMessageSink sinkL;
  eim_ToneDownBckSpp oldL;
  // The stream holds an image instead of a suppressor. That is reported as a message, not thrown,
  // and the default factor 0.8 survives.
  tarselReadValue(oldL, tarselObjectBytes(eim_ByteImage(2, 2), esm_IO_ASCII), esm_IO_ASCII);
  ASSERT_EQ(sinkL.texts().size(), 1u);
  EXPECT_EQ(sinkL.texts()[0],
            "esm_InStream& eim_ToneDownBckSpp::read( esm_InStream& inA ): old format detected");
  EXPECT_EQ(oldL.toneDecFactorE, 0.8);

  // Only the factor in the valid text is replaced, so the range check on reading is what fails,
  // before the new value is stored.
  std::string zeroL = textL;
  zeroL.replace(zeroL.find("0.625"), 5, "0");
  EXPECT_NE(tarselThrownText<ert_RangeError>([&] { tarselReadValue(oldL, zeroL, esm_IO_ASCII); })
                .find("factor 0 out of range"),
            std::string::npos);
  EXPECT_EQ(oldL.toneDecFactorE, 0.8);

  eim_ToneDownBckSpp copyL;
  // Assigning through the base reference goes through the virtual operator, which has to find the
  // suppressor behind it and take over its settings.
  static_cast<ebs_Object&>(copyL) = static_cast<const ebs_Object&>(suppressorL);
  EXPECT_EQ(copyL.toneDecFactorE, 0.625);
  EXPECT_EQ(copyL.suppressorType(), 1);
  // The qualified call bypasses the virtual override and runs the interface's assignment, which
  // accepts an image and leaves the factor alone. The same assignment through the override throws
  // below.
  copyL.eim_BackgrSuppr::operator=(static_cast<const ebs_Object&>(eim_ByteImage()));
  EXPECT_EQ(copyL.toneDecFactorE, 0.625);
  EXPECT_EQ(tarselThrownText<ert_Error>(
                [&] { static_cast<ebs_Object&>(copyL) = eim_ByteImage(); }),
            "ert_Error ebs_Object& eim_ToneDownBckSpp::operator=( const ebs_Object& objectA ) : "
            "cannot convert class 'eim_ByteImage&' into 'eim_ToneDownBckSpp&'");
  // The interface's own form is the class id alone.
  EXPECT_EQ(tarselObjectBytes(copyL, esm_IO_ASCII).find("eim_ToneDownBckSpp "), 0u);
  EXPECT_EQ(eim_BackgrSuppr::staticClassId().idE, 0x4003u);
  EXPECT_TRUE(copyL.isA(eim_BackgrSuppr::staticClassId()));
}

}  // namespace
