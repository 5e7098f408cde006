/*
 * Pins down how float images convert, combine, copy, scale, rotate, warp, paint and store
 * themselves. Small sources are built inline, put through one operation and read back as a plain
 * vector, so pixels are compared exactly, without a tolerance. Error cases compare the text caught
 * by tarselThrownText, which makes the wording of the messages part of what is tested. Each test
 * calls eim_init before it builds an image, and many steps work on the image the step before left
 * behind, so their order matters.
 */
#include "tarsel_legacy/Kernel/common/src/image/eim_floatimage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/Graphics/egr_recordinggraphics.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dalt.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_intimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_startup.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_testimages.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

// Fills the pixels row by row in list order. Nothing checks the length of the list: more than
// widthA × heightA values would write past the pixel buffer.
eim_FloatImage floatTestImage(int32 widthA, int32 heightA, std::initializer_list<float> pixelsA) {
  eim_FloatImage imageL(widthA, heightA);
  int32 iL = 0;
  for (float pixelL : pixelsA) imageL.dataE[iL++] = pixelL;
  return imageL;
}

// Copies the pixels out, so that EXPECT_EQ can compare them and print both sides when they differ.
// The size of the image is not part of the result.
std::vector<float> floatTestPixels(const eim_FloatImage& imageA) {
  return std::vector<float>(imageA.dataE, imageA.dataE + imageA.sizeE);
}

TEST(EimFloatImageTest, ConversionsAndArithmetic) {
  eim_init();
  // 16777217 is 2^24 + 1, which a float cannot hold, so it rounds to 16777216. The complex pixel
  // (3, 4) becomes its magnitude 5, and of the magnitude/phase pair only the magnitude 2.5 is
  // kept.
  const struct {
    const char* name;
    eim_FloatImage image;
    std::vector<float> pixels;
  } casesL[] = {
      {"byte", eim_FloatImage(eimTestBytes(2, 1, {0, 255})), {0, 255}},
      {"int", eim_FloatImage(eimTestIntImage(1, 1, {16777217})), {16777216}},
      {"complex", eim_FloatImage(eimTestComplexImage(1, 1, {{3, 4}})), {5}},
      {"magnitude/phase", eim_FloatImage(eimTestAbsPhaseImage(1, 1, {{2.5f, 100}})), {2.5f}},
  };
  for (const auto& c : casesL) EXPECT_EQ(floatTestPixels(c.image), c.pixels) << c.name;
  eim_FloatImage imageL = floatTestImage(2, 1, {1.5f, -2});
  // The refused assignment must leave imageL at {1.5, -2}; the sums below start from these values.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { imageL = eimTestUvImage(1, 1, {0}); }),
            "ert_Error eim_FloatImage::operator=( const eim_Image& ): attempt to copy an unknown "
            "type");
  // Traced per pixel: {1.5, -2} + {1, 2} = {2.5, 0}; times the magnitudes {5, 1} = {12.5, 0};
  // minus {2, 1} = {10.5, -1}.
  imageL += eimTestIntImage(2, 1, {1, 2});
  imageL *= eimTestComplexImage(2, 1, {{3, 4}, {0, 1}});
  imageL -= eimTestBytes(2, 1, {2, 1});
  EXPECT_EQ(floatTestPixels(imageL), (std::vector<float>{10.5f, -1}));
  // This operand is wrong in both size and type, and the size is what gets reported. The next case
  // has the right size and so reaches the type error.
  EXPECT_EQ(tarselThrownText<ert_RangeError>([&] { imageL *= eimTestUvImage(1, 1, {0}); }),
            "ert_RangeError eim_Image& eim_FloatImage::operator*=( const eim_Image& imageA ): "
            "sizes do not fit");
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { imageL += eimTestUvImage(2, 1, {0, 0}); }),
            "ert_Error eim_Image& eim_FloatImage::operator+=( const eim_Image& imageA ): attempt "
            "to add an unknown type");
  // NaN pixels are never equal.
  const eim_FloatImage nanL = floatTestImage(1, 1, {NAN});
  // The image is compared with itself, so equality may not take a shortcut for identical objects.
  EXPECT_FALSE(sameObject(nanL, nanL));

  // The extremes still fit {10.5, -1}, after the two operators that threw.
  EXPECT_EQ(imageL.max(), 10.5f);
  EXPECT_EQ(imageL.min(), -1);
  TarselMessageSink sinkL;
  // An empty image has no maximum: the result is 0 and a message goes to the sink, with no
  // exception.
  EXPECT_EQ(eim_FloatImage().max(), 0);
  EXPECT_EQ(sinkL.texts(), std::vector<std::string>{"max: image is empty"});
}

TEST(EimFloatImageTest, CopiesAndRescale) {
  eim_init();
  eim_FloatImage imageL;
  // The section is 2 × 1 but the source only 1 × 1. The result takes the section's size, and the
  // column beyond the source repeats its edge pixel, the magnitude 5.
  imageL.copy(eimTestComplexImage(1, 1, {{3, 4}}), ets_IntRect(0, 0, 2, 1));
  EXPECT_EQ(floatTestPixels(imageL), (std::vector<float>{5, 5}));
  // Assignment takes integer images, the placed copy does not.
  imageL = eimTestIntImage(2, 1, {1, 2});
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { imageL.copy(0, 0, eimTestIntImage(1, 1, {1})); }),
            "ert_Error eim_FloatImage::copy( const eim_Image&, const ets_IntRect& ): source image "
            "type unknown");
  // Row 1 lies just below the single row of imageL and is accepted without an error, while row -1
  // in the next case throws.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { imageL.copy(0, 1, eimTestBytes(1, 1, {1})); }),
            "(nothing thrown)");
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { imageL.copy(0, -1, eimTestBytes(1, 1, {1})); }),
            "ert_Error eim_FloatImage::copy( int32, int32, const eim_Image& ): no section shared "
            "by destination and source rectangle");

  // 4 × 4 to 2 × 2: the means of the blocks, not truncated.
  eim_FloatImage scaledL;
  // The first block is (0 + 1 + 4 + 5) / 4 = 2.5, the last (10 + 11 + 14 + 15) / 4 = 12.5.
  scaledL.rescale(floatTestImage(4, 4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}), 2,
                  2);
  EXPECT_EQ(floatTestPixels(scaledL), (std::vector<float>{2.5f, 4.5f, 10.5f, 12.5f}));
  // A section of width 0 has nothing to sample, yet the target still gets the requested 2 × 1
  // pixels, set to 0.
  scaledL.rescale(floatTestImage(2, 1, {3, 4}), ets_IntRect(0, 0, 0, 1), 2, 1);
  EXPECT_EQ(floatTestPixels(scaledL), (std::vector<float>{0, 0}));
  scaledL.rescale(floatTestImage(1, 1, {7}), 2, 2);
  EXPECT_EQ(floatTestPixels(scaledL), (std::vector<float>{7, 7, 7, 7}));
  // Column positions in double precision (summed in floats: 500500.1875 and
  // 999999.5).
  scaledL.rescale(floatTestImage(2, 1, {0, 1000000}), 1000, 1);
  // The expected values fit a step of 1 / 999 per column between the two pixels: column 500 gives
  // 500 / 999 × 1000000, about 500500.5005, and column 999 lands exactly on the second pixel.
  EXPECT_EQ(scaledL.dataE[500], 500500.5f);
  EXPECT_EQ(scaledL.dataE[999], 1000000.0f);
}

TEST(EimFloatImageTest, RotationAndWarp) {
  eim_init();
  eim_FloatImage sourceL(10, 10);
  // Each pixel holds its own index, so a pixel taken from the wrong place shows up as a wrong
  // value.
  for (int32 i = 0; i < sourceL.sizeE; ++i) sourceL.dataE[i] = static_cast<float>(i);
  // The centre (-5, 100) is clamped to (0, 9).
  eim_FloatImage clampedL, expectedL;
  clampedL.rotate(sourceL, 0.5f, -5, 100);
  expectedL.rotate(sourceL, 0.5f, 0, 9);
  EXPECT_TRUE(sameObject(clampedL, expectedL));
  // Index 90 is column 0 of row 9, the clamped centre, which a rotation by any angle leaves in
  // place.
  EXPECT_EQ(clampedL.dataE[9 * 10], sourceL.dataE[9 * 10]);
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { clampedL.rotate(eimTestIntImage(1, 1, {1}), 1, 0, 0); }),
            "ert_Error rotate: only eim_FloatImage allowed as first argument");

  ets_Float2DAlt identityL;
  identityL.setIdentity();
  eim_FloatImage warpedL;
  // The target is larger than the source, and positions outside the source repeat its last column
  // and row.
  warpedL.warp(floatTestImage(2, 2, {1, 2, 3, 4}), identityL, 3, 3);
  EXPECT_EQ(floatTestPixels(warpedL), (std::vector<float>{1, 2, 2, 3, 4, 4, 3, 4, 4}));
  // Source and target are the same object and the target is smaller, so the old pixels have to
  // stay readable until the new ones are computed.
  warpedL.warp(warpedL, identityL, 2, 1);
  EXPECT_EQ(floatTestPixels(warpedL), (std::vector<float>{1, 2}));
  // Positions beyond the 16-bit indices keep taking the border.
  ets_Float2DAlt farL = identityL;
  // The expected 2 is the right-hand pixel, so the shift of -40000 samples at column +40000.
  // Wrapped to 16 bits that would be -25536, which takes the left border and gives 1.
  farL.vecE.xE = -40000;
  warpedL.warp(floatTestImage(2, 1, {1, 2}), farL, 1, 1);
  EXPECT_EQ(floatTestPixels(warpedL), std::vector<float>{2});
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { warpedL.warp(eimTestBytes(1, 1, {1}), identityL, 1, 1); }),
            "ert_Error warp: only eim_FloatImage allowed as first argument");
  // The source is checked first; a negative size is the sizing's to refuse,
  // before any pixel changes.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { warpedL.warp(eimTestBytes(1, 1, {1}), identityL, -1, 1); }),
            "ert_Error warp: only eim_FloatImage allowed as first argument");
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { warpedL.warp(warpedL, identityL, 2, -1); }),
            "ert_RangeError virtual void eim_FloatImage::size( int32 widthA, int32 heightA ): size "
            "2 x -1 is negative");
  EXPECT_EQ(floatTestPixels(warpedL), std::vector<float>{2});

  // All 7: the range is taken as 1 and every byte is 0.
  egr_RecordingGraphics graphicsL;
  floatTestImage(2, 1, {7, 7}).paint(graphicsL, 1, 2);
  // The bitmap is drawn on the clone g1, never on g0: at (1, 2), 2 × 1 pixels, from the bitmap's
  // section (0, 0, 2, 1).
  EXPECT_EQ(graphicsL.calls(),
            (std::vector<std::string>{"g0 clone -> g1", "g1 drawBitmap 1 2 2 1 0 0 2 1"}));
  // An empty image reports its empty range and draws nothing.
  {
    TarselMessageSink sinkL;
    egr_RecordingGraphics emptyGraphicsL;
    eim_FloatImage().paint(emptyGraphicsL, 1, 2);
    EXPECT_EQ(sinkL.texts(), (std::vector<std::string>{"min: image is empty", "max: image is empty"}));
    EXPECT_EQ(emptyGraphicsL.calls(), std::vector<std::string>{});
  }
  EXPECT_EQ(tarselThrownText<ert_NotImplementedError>([&] { warpedL.paint(graphicsL, 0, 0, 1, 1); }),
            "ert_NotImplementedError eim_FloatImage::paint( egr_Graphics& graphicsA, int32, "
            "int32,int32, int32 ) not implemented");
}

TEST(EimFloatImageTest, StoredForms) {
  eim_init();
  const eim_FloatImage imageL = floatTestImage(2, 2, {1.5f, -2, 0, 1e-3f});
  // The text form puts each row on a line of its own, with the pixels separated by commas.
  EXPECT_EQ(tarselValueBytes(imageL, esm_IO_ASCII),
            "eim_FloatImage 1.00 width = 2\nheight = 2\n1.5, -2\n0, 0.001\n");
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    eim_FloatImage backL;
    tarselReadValue(backL, tarselValueBytes(imageL, typeL), typeL);
    EXPECT_TRUE(sameObject(backL, imageL)) << typeL;
  }
  eim_FloatImage emptyL;
  // The height of 3 survives the round trip although a width of 0 leaves no pixels to store.
  tarselReadValue(emptyL, tarselValueBytes(eim_FloatImage(0, 3), esm_IO_ASCII), esm_IO_ASCII);
  EXPECT_EQ(emptyL.height(), 3);
  // Rows without pixels, however many, hold nothing to read.
  using namespace std::string_literals;
  // The s suffix keeps the whole literal. Passed as a plain C string, it would end at its first
  // byte, which is zero.
  tarselReadValue(emptyL,
                  "\0\x03\x09\x40\0\0\x64\0\0\0\0\0\0\0\xFF\xFF\xFF\x7F"s,
                  esm_IO_BINARY);
  EXPECT_EQ(emptyL.height(), INT32_MAX);
  EXPECT_EQ(emptyL.size(), 0);
  // Compares just a fragment of the message. Were nothing thrown, the text would be "(nothing
  // thrown)" and the search would fail as well.
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              tarselReadValue(emptyL,
                              "eim_FloatImage eim_FloatImage version = 1.00\nwidth = 2\nheight = "
                              "1\n1 2\n",
                              esm_IO_ASCII);
            }).find("does not match"),
            std::string::npos);
}

}  // namespace
