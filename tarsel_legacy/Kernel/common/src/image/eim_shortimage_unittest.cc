/*
 * Runs small images with hand-computed pixels through the 16-bit image and compares every result
 * exactly. Two helpers carry the data: one builds an image from a list, the other flattens an
 * image to 32-bit numbers for comparison. Each test first calls eim_init, which registers the
 * library's classes. Refusals are compared by their text, and several steps go on with the same
 * image after a refusal, so the order of the statements matters.
 */
#include "tarsel_legacy/Kernel/common/src/image/eim_shortimage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/Graphics/egr_recordinggraphics.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_rgbbyteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_segmlcbyteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_startup.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_testimages.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

// Fills row by row. The list must not hold more than widthA * heightA pixels, since nothing bounds
// iL; a shorter list leaves the remaining pixels undefined.
eim_ShortImage shortTestImage(int32 widthA, int32 heightA, std::initializer_list<int16> pixelsA) {
  eim_ShortImage imageL(widthA, heightA);
  int32 iL = 0;
  for (int16 pixelL : pixelsA) imageL.dataE[iL++] = pixelL;
  return imageL;
}

// Widening to int32 lets results be compared with plain integer lists, so a wrapped value shows up
// as the negative number it has become.
std::vector<int32> shortTestPixels(const eim_ShortImage& imageA) {
  return std::vector<int32>(imageA.dataE, imageA.dataE + imageA.sizeE);
}

// Conversions keep the low 16 bits: 65537 = 65536 + 1 gives 1, and -65536 gives 0. Floats lose
// their fraction first, so 65537.5 also ends as 1 and -1.9 as -1, while NaN becomes 0. The complex
// pixel 3 + 4i becomes its magnitude, 5.
TEST(EimShortImageTest, ConversionsAndWrappingArithmetic) {
  eim_init();
  const struct {
    const char* name;
    eim_ShortImage image;
    std::vector<int32> pixels;
  } casesL[] = {
      {"byte", eim_ShortImage(eimTestBytes(2, 1, {0, 255})), {0, 255}},
      // Beyond the 32-bit integers too: 3e9 = 45776 * 65536 + 24064; 1e20f
      // is a multiple of 2^43.
      {"float",
       eim_ShortImage(eimTestFloatImage(6, 1, {-1.9f, 65537.5f, 1e20f, 3e9f, -3e9f, NAN})),
       {-1, 1, 0, 24064, -24064, 0}},
      {"int", eim_ShortImage(eimTestIntImage(2, 1, {65537, -65536})), {1, 0}},
      {"complex", eim_ShortImage(eimTestComplexImage(1, 1, {{3, 4}})), {5}},
      {"rgb", eim_ShortImage(eim_RGBByteImage(eimTestBytes(1, 1, {77}))), {77}},
      {"yuv", eim_ShortImage(eim_SegmLCByteImage(eimTestBytes(1, 1, {200}))), {200}},
  };
  for (const auto& c : casesL) EXPECT_EQ(shortTestPixels(c.image), c.pixels) << c.name;
  eim_ShortImage imageL = shortTestImage(1, 1, {32767});
  // A chroma image has no conversion to 16 bits. The pixel must still be 32767 after this refusal,
  // because the next addition starts from it.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { imageL = eimTestUvImage(1, 1, {0}); }),
            "ert_Error eim_Image& eim_ShortImage::operator=( const eim_Image& imageA ): attempt "
            "to copy an unknown type");

  // 32767 + 1 wraps to the smallest value instead of stopping at the largest.
  imageL += shortTestImage(1, 1, {1});
  EXPECT_EQ(shortTestPixels(imageL), std::vector<int32>{-32768});
  imageL = shortTestImage(1, 1, {3});
  // 3 + 1.9 gives 4, where rounding would give 5.
  imageL += eimTestFloatImage(1, 1, {1.9f});
  EXPECT_EQ(shortTestPixels(imageL), std::vector<int32>{4});
  imageL -= eimTestBytes(1, 1, {1});
  EXPECT_EQ(shortTestPixels(imageL), std::vector<int32>{3});
  // The product 1.5 is truncated to 1. Truncating the factor 0.5 before multiplying would have
  // given 0.
  imageL *= eimTestFloatImage(1, 1, {0.5f});
  EXPECT_EQ(shortTestPixels(imageL), std::vector<int32>{1});
  imageL = shortTestImage(1, 1, {300});
  imageL *= eimTestIntImage(1, 1, {300});
  // 300 * 300 = 90000 = 65536 + 24464, so 24464 remains.
  EXPECT_EQ(shortTestPixels(imageL), std::vector<int32>{static_cast<int16>(90000 & 0xFFFF)});
  // The operand's pixels are undefined, which does not matter here: the sizes alone, 2 x 1 against
  // 1 x 1, cause the refusal.
  EXPECT_EQ(tarselThrownText<ert_RangeError>([&] { imageL -= eim_ShortImage(2, 1); }),
            "ert_RangeError eim_Image& eim_ShortImage::operator-=( const eim_Image& imageA ): "
            "sizes do not fit");
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { imageL *= eimTestUvImage(1, 1, {0}); }),
            "ert_Error eim_Image& eim_ShortImage::operator*=( const eim_Image& imageA ): attempt "
            "to multiply with an unknown type");

  // Imports of a range onto -32767..32767.
  eim_ShortImage importedL;
  // The range 0 to 4 has its middle at 2, which maps to 0, and its upper end at 4, which maps to
  // 32767.
  importedL.import(eimTestAbsPhaseImage(2, 1, {{2, 0}, {4, 0}}), ebs_CMPL_ABS, 0, 4);
  EXPECT_EQ(shortTestPixels(importedL), (std::vector<int32>{0, 32767}));
  // Channel 1 is blue. The colour image is made from grey 255, so its blue part sits at the top of
  // the range.
  importedL.import(eim_RGBByteImage(eimTestBytes(1, 1, {255})), 1, 0, 255);
  EXPECT_EQ(shortTestPixels(importedL), std::vector<int32>{32767});
  EXPECT_NE(tarselThrownText<ert_Error>([&] { importedL.import(eimTestComplexImage(1, 1, {{1, 1}}), static_cast<ebs_CmplConvType>(7), 0, 1); })
                .find("wrong conversion type"),
            std::string::npos);
}

// Expected values are worked out by hand for sources of a few pixels, so each edge, rounding and
// position rule can be read off the numbers.
TEST(EimShortImageTest, CopiesRescaleAndRotation) {
  eim_init();
  // A float source's edges repeated beyond the section.
  eim_ShortImage imageL;
  // The section runs from -1 up to but excluding 3 in x, and from 0 to 2 in y, giving 4 x 2
  // pixels. Columns -1 and 0 both take source column 0, columns 1 and 2 take column 1, and row 1
  // repeats row 0.
  imageL.copy(eimTestFloatImage(2, 1, {1.5f, -7.9f}), ets_IntRect(-1, 0, 3, 2));
  EXPECT_EQ(shortTestPixels(imageL), (std::vector<int32>{1, 1, -7, -7, 1, 1, -7, -7}));
  {
    TarselMessageSink sinkL;
    // One pixel placed at x = -9 lies wholly left of the image, so a single message is expected
    // and no exception.
    imageL.copy(-9, 0, shortTestImage(1, 1, {5}));
    EXPECT_EQ(sinkL.texts().size(), 1u);
  }
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { imageL.copy(0, 0, eimTestIntImage(1, 1, {1})); }),
            "ert_Error void eim_ShortImage::copy( int32 xA, int32 yA, const eim_Image& imageA, "
            "const ets_IntRect& sectionA ): source image type unknown");

  // 9 wide to 2: halved to 4 (one column dropped), then to 2.
  eim_ShortImage scaledL;
  // The covered section ends at 8, so column 8 never contributes. The averages 1.5 and 5.5 of the
  // two groups of four come out as 2 and 6, with halves going up.
  const ets_IntRect coveredL =
      scaledL.rescale(shortTestImage(9, 1, {0, 1, 2, 3, 4, 5, 6, 7, 8}), ets_IntRect(0, 0, 9, 1), 2, 1);
  EXPECT_EQ(coveredL.x2(), 8);
  EXPECT_EQ(shortTestPixels(scaledL), (std::vector<int32>{2, 6}));
  // The average -2.5 becomes -2: halves go up for negative values too, not away from zero.
  scaledL.rescale(shortTestImage(2, 1, {-3, -2}), 1, 1);
  EXPECT_EQ(shortTestPixels(scaledL), std::vector<int32>{-2});
  // 2 × 2 to 3 × 3 samples at 0, 0.5 and 1: the corners kept.
  scaledL.rescale(shortTestImage(2, 2, {0, 100, 200, -300}), 3, 3);
  // The centre is the mean of all four corners, (0 + 100 + 200 - 300) / 4 = 0; the middle of the
  // bottom row is (200 - 300) / 2 = -50.
  EXPECT_EQ(shortTestPixels(scaledL), (std::vector<int32>{0, 50, 100, 100, 0, -100, 200, -50, -300}));
  // This section has equal left and right ends, so it is empty although it is one row high.
  scaledL.rescale(shortTestImage(2, 2, {1, 1, 1, 1}), ets_IntRect(1, 1, 1, 2), 2, 1);
  EXPECT_EQ(shortTestPixels(scaledL), (std::vector<int32>{0, 0}));

  const eim_ShortImage sourceL = shortTestImage(3, 2, {1, 2, 3, 4, 5, 6});
  eim_ShortImage turnedL;
  turnedL.rotate(sourceL, 0, 1, 1);
  EXPECT_TRUE(sameObject(turnedL, sourceL));
  // Column 4 lies outside the 3 pixel wide source, so the centre is refused.
  EXPECT_EQ(tarselThrownText<ert_NotImplementedError>([&] { turnedL.rotate(sourceL, 1, 4, 0); }),
            "ert_NotImplementedError rotate: rotation center not within image : not implemented ");
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { turnedL.rotate(eimTestBytes(1, 1, {1}), 1, 0, 0); }),
            "ert_Error rotate: only eim_ShortImage allowed as first argument");
  // Mirroring in x reverses each row and mirroring in y swaps the rows. The first result also
  // shows that the two refused rotations left the pixels alone.
  turnedL.mirrorX();
  EXPECT_EQ(shortTestPixels(turnedL), (std::vector<int32>{3, 2, 1, 6, 5, 4}));
  turnedL.mirrorY();
  EXPECT_EQ(shortTestPixels(turnedL), (std::vector<int32>{6, 5, 4, 3, 2, 1}));

  egr_RecordingGraphics graphicsL;
  sourceL.paint(graphicsL, 2, 3);
  // The drawing is recorded on a clone of the graphics passed in, at 2, 3 with the full 3 x 2
  // size.
  EXPECT_EQ(graphicsL.calls(), (std::vector<std::string>{"g0 clone -> g1", "g1 drawBitmap 2 3 3 2 0 0 3 2"}));
}

// Pins the exact stored text and bytes, then reads both forms back.
TEST(EimShortImageTest, StoredForms) {
  eim_init();

  using namespace std::string_literals;
  const eim_ShortImage imageL = shortTestImage(2, 1, {-2, 300});
  EXPECT_EQ(tarselValueBytes(imageL, esm_IO_ASCII),
            "eim_ShortImage eim_ShortImage version = 1.00\nwidth = 2\nheight = 1\n-2 300 \n");
  // Numbers are stored low byte first: 0x64 is version 100, FE FF is -2 and 2C 01 is 300 = 256 +
  // 44. The s suffix is needed because a plain literal would end at its first zero byte.
  EXPECT_EQ(tarselValueBytes(imageL, esm_IO_BINARY),
            "\0\x03\x16\x40\0\0\x64\0\0\0\x02\0\0\0\x01\0\0\0\xFE\xFF\x2C\x01"s);
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    eim_ShortImage backL;
    tarselReadValue(backL, tarselValueBytes(imageL, typeL), typeL);
    EXPECT_TRUE(sameObject(backL, imageL)) << typeL;
  }
  const std::string binaryL = tarselValueBytes(imageL, esm_IO_BINARY);
  eim_ShortImage targetL = imageL;
  // With the last byte cut off, the second pixel is incomplete. The target starts as a copy of the
  // image and has to equal it still after the failure.
  EXPECT_NE(tarselThrownText<ert_Error>([&] { tarselReadValue(targetL, binaryL.substr(0, binaryL.size() - 1), esm_IO_BINARY); })
                .find("2 x 1 pixels are more than the stream holds"),
            std::string::npos);
  EXPECT_TRUE(sameObject(targetL, imageL));
}

}  // namespace
