/*
 * Exercises the complex image on tiny images whose results can be worked out by hand. The first
 * test follows conversions and a chain of arithmetic on one pixel, the second covers the
 * comparison tolerance, copies from sections beyond the source, and both stored forms. Error texts
 * are compared in full, so rewording a message or a signature in the implementation breaks these
 * tests.
 */
#include "tarsel_legacy/Kernel/common/src/image/eim_compleximage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/image/eim_absphaseimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_floatimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_startup.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_testimages.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

// The list must hold widthA * heightA values: the constructor leaves pixels undefined, and the
// loop follows the length of the list, not the size of the image.
eim_ComplexImage complexTestImage(int32 widthA, int32 heightA,
                                  std::initializer_list<ebs_Complex> pixelsA) {
  eim_ComplexImage imageL(widthA, heightA);
  int32 iL = 0;
  for (const ebs_Complex& pixelL : pixelsA) imageL.dataE[iL++] = pixelL;
  return imageL;
}

// Pairs of floats compare exactly, whereas the image's own operator== would let small errors pass.
std::vector<std::pair<float, float>> complexTestPixels(const eim_ComplexImage& imageA) {
  std::vector<std::pair<float, float>> pixelsL;
  for (int32 i = 0; i < imageA.sizeE; ++i) pixelsL.emplace_back(imageA.dataE[i].reE, imageA.dataE[i].imE);
  return pixelsL;
}

using complexTestPairs = std::vector<std::pair<float, float>>;

TEST(EimComplexImageTest, ConversionsAndArithmetic) {
  eim_init();
  EXPECT_EQ(complexTestPixels(eim_ComplexImage(eimTestFloatImage(1, 1, {2.5f}))),
            (complexTestPairs{{2.5f, 0}}));
  EXPECT_EQ(complexTestPixels(eim_ComplexImage(eimTestBytes(1, 1, {7}))), (complexTestPairs{{7, 0}}));
  // Magnitude 2 at phase 16384 lands on (0, 2), a quarter turn. The tolerance absorbs the rounding
  // of the conversion.
  const eim_ComplexImage turnedL(eimTestAbsPhaseImage(1, 1, {{2, 16384}}));
  EXPECT_NEAR(turnedL.dataE[0].reE, 0, 1e-3);
  EXPECT_NEAR(turnedL.dataE[0].imE, 2, 1e-3);
  eim_ComplexImage imageL = complexTestImage(1, 1, {{1, 2}});
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { imageL = eimTestIntImage(1, 1, {1}); }),
            "ert_Error eim_Image& eim_ComplexImage::operator=( const eim_Image& imageA ): attempt "
            "to copy an unknown type");

  imageL *= complexTestImage(1, 1, {{3, 4}});
  EXPECT_EQ(complexTestPixels(imageL), (complexTestPairs{{-5, 10}}));
  imageL = complexTestImage(1, 1, {{1, 2}});
  imageL *= eimTestBytes(1, 1, {3});
  EXPECT_EQ(complexTestPixels(imageL), (complexTestPairs{{3, 6}}));
  // From (3, 6) the steps give (1.5, 3), then (0.5, 3), then (2.5, 3): real operands scale both
  // parts in a product but shift only the real part in a sum or difference.
  imageL *= eimTestFloatImage(1, 1, {0.5f});
  imageL -= eimTestFloatImage(1, 1, {1});
  imageL += eimTestBytes(1, 1, {2});
  EXPECT_EQ(complexTestPixels(imageL), (complexTestPairs{{2.5f, 3}}));
  // Addition rejects the float type that the two lines before the byte addition accepted.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { imageL += eimTestFloatImage(1, 1, {1}); }),
            "ert_Error eim_Image& eim_ComplexImage::operator+=( const eim_Image& imageA ): "
            "attempt to add an unknown type");
  // Float is an accepted type for subtraction, so it is the 2 × 1 operand against a 1 × 1 image
  // that fails here.
  EXPECT_EQ(tarselThrownText<ert_RangeError>([&] { imageL -= eimTestFloatImage(2, 1, {1, 1}); }),
            "ert_RangeError eim_Image& eim_ComplexImage::operator-=( const eim_Image& imageA ): "
            "sizes do not fit");
  EXPECT_EQ(tarselThrownText<ert_NotImplementedError>([&] { imageL.mirrorX(); }),
            "ert_NotImplementedError mirrorX() not implemented for 'eim_ComplexImage'");

  // Minus the means leaves parts of mean 0.
  eim_ComplexImage shiftedL = complexTestImage(2, 1, {{1, 10}, {3, 20}});
  // The real parts 1 and 3 have mean 2, the imaginary parts 10 and 20 have mean 15.
  shiftedL.add(-2, -15);
  EXPECT_EQ(complexTestPixels(shiftedL), (complexTestPairs{{-1, -5}, {1, 5}}));
}

TEST(EimComplexImageTest, NearEqualityCopiesAndStoredForms) {
  eim_init();
  // The differences of 0.00005 and 0.001 lie on either side of the bound of about 0.0001. The last
  // case shows that a zero part tolerates no deviation, however small, and that the imaginary part
  // counts too.
  const struct {
    ebs_Complex a, b;
    bool equal;
  } casesL[] = {{{1, 0}, {1.00005f, 0}, true},
                {{1, 0}, {1.001f, 0}, false},
                {{0, 0}, {0, 0}, true},
                {{0, 0}, {0, 1e-30f}, false}};
  for (const auto& c : casesL) {
    EXPECT_EQ(sameObject(complexTestImage(1, 1, {c.a}), complexTestImage(1, 1, {c.b})), c.equal)
        << c.b.reE << " " << c.b.imE;
  }

  eim_ComplexImage imageL;
  // The section runs from x = -1 up to but not including 1, so the empty image becomes 2 × 1 and
  // the column outside the source repeats its only pixel.
  imageL.copy(complexTestImage(1, 1, {{3, 4}}), ets_IntRect(-1, 0, 1, 1));
  EXPECT_EQ(complexTestPixels(imageL), (complexTestPairs{{3, 4}, {3, 4}}));
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { imageL.copy(imageL, imageL.rect()); }),
            "ert_Error void eim_ComplexImage::copy( const eim_Image&, const ets_IntRect& ): "
            "destination and source is the same image");
  // The message names the signature with a section, although the call passes a position and no
  // section.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { imageL.copy(0, 0, eimTestIntImage(1, 1, {1})); }),
            "ert_Error void eim_ComplexImage::copy( const eim_Image&, const ets_IntRect& ): "
            "source image type unknown");

  const eim_ComplexImage storedL = complexTestImage(2, 1, {{1.5f, -2}, {0, 3}});
  // The sign of the imaginary part follows the i, so -2 is written as "+ i-2".
  EXPECT_EQ(tarselValueBytes(storedL, esm_IO_ASCII),
            "eim_ComplexImage 1.00 width = 2\nheight = 1\n( 1.5 + i-2 ), ( 0 + i3 )\n");
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    eim_ComplexImage backL;
    tarselReadValue(backL, tarselValueBytes(storedL, typeL), typeL);
    EXPECT_TRUE(sameObject(backL, storedL)) << typeL;
  }
  // After the 6 bytes of the header come 4 for the version, 8 for the two int32 sizes and 16 for
  // two pixels of two floats.
  EXPECT_EQ(tarselValueBytes(storedL, esm_IO_BINARY).size(), 6u + 4 + 8 + 16);
}

}  // namespace
