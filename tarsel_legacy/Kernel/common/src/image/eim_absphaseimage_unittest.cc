/*
 * Checks the polar image through small hand-made images whose results can be worked out on paper.
 * The first test follows one pixel through conversion, refused operations and products, then tries
 * the limits of equality; the second covers section copies, both stored forms and a mirror. Steps
 * within a test build on the image left by earlier ones, so their order matters.
 */
#include "tarsel_legacy/Kernel/common/src/image/eim_absphaseimage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/image/eim_compleximage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_startup.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_testimages.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

// Fills the pixels in storage order. The list should hold exactly width × height values: more
// would run past the array, fewer would leave pixels undefined.
eim_AbsPhaseImage absPhaseTestImage(int32 widthA, int32 heightA,
                                    std::initializer_list<ebs_AbsPhase> pixelsA) {
  eim_AbsPhaseImage imageL(widthA, heightA);
  int32 iL = 0;
  for (const ebs_AbsPhase& pixelL : pixelsA) imageL.dataE[iL++] = pixelL;
  return imageL;
}

// Gives the pixels as plain pairs for exact comparison, where the image's own operator== would let
// small differences through.
std::vector<std::pair<float, int32>> absPhaseTestPixels(const eim_AbsPhaseImage& imageA) {
  std::vector<std::pair<float, int32>> pixelsL;
  for (int32 i = 0; i < imageA.sizeE; ++i) pixelsL.emplace_back(imageA.dataE[i].absE, imageA.dataE[i].phaseE);
  return pixelsL;
}

using absPhaseTestPairs = std::vector<std::pair<float, int32>>;

TEST(EimAbsPhaseImageTest, ConversionsMultiplicationAndEquality) {
  eim_init();
  EXPECT_EQ(absPhaseTestPixels(eim_AbsPhaseImage(eimTestFloatImage(1, 1, {-3}))),
            (absPhaseTestPairs{{3, 0}}));
  const eim_AbsPhaseImage fromComplexL(eimTestComplexImage(1, 1, {{0, 2}}));
  EXPECT_EQ(fromComplexL.dataE[0].absE, 2);
  // 2i lies a quarter turn round, 65536 / 4 = 16384 units; the margin of 2 allows for rounding in
  // the conversion.
  EXPECT_NEAR(fromComplexL.dataE[0].phaseE, 16384, 2);
  eim_AbsPhaseImage imageL = absPhaseTestImage(1, 1, {{2, 30000}});
  // The refused assignment must leave (2, 30000) in place, because the next product starts from
  // it.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { imageL = eimTestIntImage(1, 1, {1}); }),
            "ert_Error eim_Image& eim_AbsPhaseImage::operator=( const eim_Image& imageA ): "
            "attempt to copy an unknown type");
  imageL *= absPhaseTestImage(1, 1, {{3, 10000}});
  // 2 · 3 = 6, and 30000 + 10000 = 40000 wraps to 40000 - 65536 = -25536.
  EXPECT_EQ(absPhaseTestPixels(imageL), (absPhaseTestPairs{{6, -25536}}));
  imageL *= eimTestFloatImage(1, 1, {-0.5f});
  // The factor enters as its absolute value: 6 · 0.5 = 3, with the phase unchanged.
  EXPECT_EQ(absPhaseTestPixels(imageL), (absPhaseTestPairs{{3, -25536}}));
  // A byte image is an accepted type, so only its width can cause this error; the integer image
  // below has the right size and fails by type.
  EXPECT_EQ(tarselThrownText<ert_RangeError>([&] { imageL *= eimTestBytes(2, 1, {1, 1}); }),
            "ert_RangeError eim_Image& eim_AbsPhaseImage::operator*=( const eim_Image& imageA ): "
            "sizes do not fit");
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { imageL *= eimTestIntImage(1, 1, {1}); }),
            "ert_Error eim_Image& eim_AbsPhaseImage::operator*=( const eim_Image& imageA ): "
            "attempt to multiply with an unknown type");
  EXPECT_EQ(tarselThrownText<ert_NotImplementedError>([&] { imageL += imageL; }),
            "ert_NotImplementedError operator+=( const eim_Image& ) not implemented for "
            "'eim_AbsPhaseImage'");

  // The cases sit close to the limits: 9 units apart is equal and 10 is not, the third pair is 1
  // unit apart across the wrap, and a magnitude difference of 0.001 exceeds the tolerance of about
  // 0.0001.
  const struct {
    ebs_AbsPhase a, b;
    bool equal;
  } casesL[] = {{{1, 5}, {1, -4}, true},
                {{1, 0}, {1, 10}, false},
                {{1, 32767}, {1, -32768}, true},
                {{1, 0}, {1.001f, 0}, false}};
  for (const auto& c : casesL) {
    EXPECT_EQ(sameObject(absPhaseTestImage(1, 1, {c.a}), absPhaseTestImage(1, 1, {c.b})), c.equal)
        << c.b.absE << " " << c.b.phaseE;
  }
}

TEST(EimAbsPhaseImageTest, CopiesMirrorsAndStoredForms) {
  eim_init();
  eim_AbsPhaseImage imageL;
  // The section is one pixel wider than the source, so the second pixel has to repeat the first.
  imageL.copy(eimTestComplexImage(1, 1, {{0, 2}}), ets_IntRect(0, 0, 2, 1));
  EXPECT_EQ(imageL.dataE[1].absE, 2);
  EXPECT_EQ(imageL.dataE[1].phaseE, imageL.dataE[0].phaseE);
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { imageL.copy(imageL, imageL.rect()); }),
            "ert_Error copy( const eim_Image&, const ets_IntRect& ): destination and source is "
            "the same image");
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { imageL.copy(0, 0, eimTestUvImage(1, 1, {1})); }),
            "ert_Error eim_AbsPhaseImage::copy( const eim_Image&, const ets_IntRect& ): source "
            "image type unknown");
  // Two pixels placed at x = -3 cover columns -3 and -2, entirely left of the image.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { imageL.copy(-3, 0, eimTestBytes(2, 1, {1, 1})); }),
            "ert_Error eim_AbsPhaseImage::copy( int32, int32, const eim_Image& ): no section "
            "shared by destination and source rectangle");

  eim_AbsPhaseImage storedL = absPhaseTestImage(2, 1, {{1.5f, 16384}, {2, -8192}});
  // Phases are written in units of PI: 16384 / 32768 = 0.5 and -8192 / 32768 = -0.25.
  EXPECT_EQ(tarselValueBytes(storedL, esm_IO_ASCII),
            "eim_AbsPhaseImage 1.00 width = 2\nheight = 1\n1.5 exp( 0.5PI i ) , 2 exp( -0.25PI "
            "i ) \n");
  // The last two terms are the two int32 sizes, 8 bytes, and two pixels of a 4-byte float and a
  // 2-byte phase, 12 bytes; the header and version come before them.
  EXPECT_EQ(tarselValueBytes(storedL, esm_IO_BINARY).size(), 6u + 4 + 8 + 12);
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    eim_AbsPhaseImage backL;
    tarselReadValue(backL, tarselValueBytes(storedL, typeL), typeL);
    EXPECT_EQ(absPhaseTestPixels(backL), absPhaseTestPixels(storedL)) << typeL;
  }
  // With a single row, only a reversal within the row can change the order of the pixels.
  storedL.mirrorX();
  EXPECT_EQ(absPhaseTestPixels(storedL), (absPhaseTestPairs{{2, -8192}, {1.5f, 16384}}));
}

}  // namespace
