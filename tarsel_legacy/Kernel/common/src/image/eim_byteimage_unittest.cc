/*
 * Checks the 8-bit grey image against short literal pixel lists: conversions, arithmetic modulo
 * 256, edge-repeating copies, bitmaps, the packed block code, stored forms, rescaling, rotation,
 * warps and the normalised vector. Small images come from the eimTest helpers, one operation runs,
 * and eimTestPixels turns the result back into a list of integers to compare. Errors are compared
 * as text through tarselThrownText, which gives "(nothing thrown)" for a call that succeeds, and
 * many refusals are followed by a look at the target's pixels. Several tests carry one image
 * through successive steps, so inserting or reordering a step changes the expected values after
 * it. The tests call eim_init() first, except those of the block code and of the vector.
 */
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/Graphics/egr_bitmap.h"
#include "tarsel_legacy/Kernel/common/src/Graphics/egr_recordinggraphics.h"
#include "tarsel_legacy/Kernel/common/src/Graphics/egr_testbitmaps.h"
#include "tarsel_legacy/Kernel/common/src/esm_inmemstream.h"
#include "tarsel_legacy/Kernel/common/src/esm_outmemstream.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dalt.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_patchcodec.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_testimages.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_startup.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

std::string byteImageTestBytes(const eim_ByteImage& imageA, esm_IOType typeA) {
  return tarselValueBytes(imageA, typeA);
}

TEST(EimByteImageTest, ConversionsAndArithmetic) {
  eim_init();
  // Worked values of the numeric cases: 300.7 truncates to 300 and keeps 300 - 256 = 44, -1.5
  // truncates to -1 and wraps to 255, and 1e10 is a multiple of 256 and gives 0. The complex
  // pixels have the magnitudes 5 and 10. The luminances agree with the weights 0.299, 0.587 and
  // 0.114 rounded to nearest: 76.245 gives 76 and 123.81 gives 124.
  const struct {
    const char* name;
    // A function rather than a finished image, so that each conversion runs inside the loop below,
    // where a mismatch is reported with the case's name.
    std::function<eim_ByteImage()> convert;
    std::vector<int32> pixels;
  } casesL[] = {
      {"float", [] { return eim_ByteImage(eimTestFloatImage(4, 1, {300.7f, -1.5f, 1e10f, 0.99f})); },
       {44, 255, 0, 0}},
      {"int", [] { return eim_ByteImage(eimTestIntImage(2, 1, {257, -1})); }, {1, 255}},
      {"short", [] { return eim_ByteImage(eimTestShortImage(2, 1, {-2, 300})); }, {254, 44}},
      {"complex magnitude",
       [] { return eim_ByteImage(eimTestComplexImage(2, 1, {{3, 4}, {-6, 8}})); }, {5, 10}},
      {"rgb luminance",
       [] { return eim_ByteImage(eimTestRgbImage(2, 1, {{255, 0, 0}, {10, 200, 30}})); },
       {76, 124}},
      {"rgb channels",
       [] {
         eim_ByteImage imageL;
         // The selector counts from blue, so 3 picks the first component of {1, 2, 3}, the red 1.
         imageL.import(eimTestRgbImage(1, 1, {{1, 2, 3}}), 3);
         return imageL;
       },
       {1}},
      {"short range",
       [] {
         eim_ByteImage imageL;
         // The factor is 255 / 200, so the middle value 0 lands on 127.5 and is truncated to 127,
         // not rounded up.
         imageL.import(eimTestShortImage(3, 1, {-100, 0, 100}), -100.0f, 100.0f);
         return imageL;
       },
       {0, 127, 255}},
      // Real and imaginary parts of magnitude/phase pixels through the phase
      // tables: the corrected sine of a quarter turn is 1.00002.
      {"abs phase",
       [] {
         eim_ByteImage imageL;
         // The range 0 to 255 makes the factor 1, so the pixel is the truncated imaginary part:
         // 100 × 1.00002 = 100.002 gives 100. A table sine just below 1 would give 99 here.
         imageL.import(eimTestAbsPhaseImage(2, 1, {{100, 16384}, {100, 0}}), ebs_CMPL_IMAG, 0, 255);
         return imageL;
       },
       {100, 0}},
      {"complex real part",
       [] {
         eim_ByteImage imageL;
         // The range again spans 255, so only the offset acts: -3 + 10 = 7 and 10 + 10 = 20.
         imageL.import(eimTestComplexImage(2, 1, {{-3, 4}, {10, 4}}), ebs_CMPL_REAL, -10, 245);
         return imageL;
       },
       {7, 20}},
  };
  for (const auto& c : casesL) EXPECT_EQ(eimTestPixels(c.convert()), c.pixels) << c.name;

  eim_ByteImage imageL = eimTestBytes(2, 1, {200, 7});
  // Set away from the default eim_4x4_PATCH, so that the copy below can only have this type by
  // taking it over from its source.
  imageL.compressionTypeE = eim_UNCOMPRESSED;
  eim_ByteImage copyL(imageL);
  EXPECT_EQ(copyL.compressionTypeE, eim_UNCOMPRESSED);
  EXPECT_TRUE(sameObject(copyL, imageL));
  copyL.dataE[1] = 8;
  EXPECT_FALSE(sameObject(copyL, imageL));
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { imageL = eimTestUvImage(1, 1, {0}); }),
            "ert_Error eim_Image& eim_ByteImage::operator=( const eim_Image& imageA ): attempt to "
            "copy an unknown type");
  EXPECT_EQ(tarselThrownText<ert_Error>([&] {
              imageL.import(eimTestFloatImage(1, 1, {1}), ebs_CMPL_ABS, 0, 1);
            }),
            "ert_Error eim_ByteImage& eim_ByteImage::import( const eim_Image& imageA, "
            "ebs_CmplConvType typeA, float minA, float maxA ): only complex valued images allowed");
  // Both refused sources are 1 × 1, so two unchanged pixels show that the source's type is checked
  // before the image is sized.
  EXPECT_EQ(eimTestPixels(imageL), (std::vector<int32>{200, 7}));
  // A refused conversion type comes after the image took the source's size.
  eim_ByteImage refusedL = eimTestBytes(2, 1, {200, 7});
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              refusedL.import(eimTestComplexImage(3, 1, {{1, 1}, {1, 1}, {1, 1}}),
                              static_cast<ebs_CmplConvType>(4), 0, 1);
            }).find("): wrong conversion type"),
            std::string::npos);
  // The width has gone from 2 to 3 although the call threw: after this failure the former pixels
  // can't be relied on.
  EXPECT_EQ(refusedL.width(), 3);

  // Arithmetic modulo 256 with byte, float and integer operands.
  imageL += eimTestBytes(2, 1, {100, 250});
  // 200 + 100 = 300 wraps to 44 and 7 + 250 = 257 wraps to 1.
  EXPECT_EQ(eimTestPixels(imageL), (std::vector<int32>{44, 1}));
  // 44 - 45 = -1 wraps to 255 and 1 + 2 = 3. Truncating the differences -1.9 and 3.5 instead of
  // the operands leads to the same bytes.
  imageL -= eimTestFloatImage(2, 1, {45.9f, -2.5f});
  EXPECT_EQ(eimTestPixels(imageL), (std::vector<int32>{255, 3}));
  // The low byte of 258 is 2, so 255 × 2 = 510 wraps to 254; the second pixel is 3 × 2 = 6.
  imageL *= eimTestIntImage(2, 1, {258, 2});
  EXPECT_EQ(eimTestPixels(imageL), (std::vector<int32>{254, 6}));
  // Here the product is truncated, not the operand: 254 × 0.5 = 127, where a factor cut to 0 first
  // would give 0. 6 × 100 = 600 leaves 600 - 512 = 88.
  imageL *= eimTestFloatImage(2, 1, {0.5f, 100.0f});
  EXPECT_EQ(eimTestPixels(imageL), (std::vector<int32>{127, 88}));
  // 1 × 2 against 2 × 1: the number of pixels agrees, yet the operand is refused, because width
  // and height must each match.
  EXPECT_EQ(tarselThrownText<ert_RangeError>([&] { imageL += eimTestBytes(1, 2, {1, 2}); }),
            "ert_RangeError eim_Image& eim_ByteImage::operator+=( const eim_Image& imageA ): "
            "sizes do not fit");
  // A 16-bit image can be converted and imported but isn't accepted as an operand of the
  // multiplication.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { imageL *= eimTestShortImage(2, 1, {1, 2}); }),
            "ert_Error eim_Image& eim_ByteImage::operator*=( const eim_Image& imageA ): attempt to "
            "multiply with an unknown type");
  imageL.mirrorX();
  // The mirrored order of 127 and 88, which also shows that the two refused operands above changed
  // no pixel.
  EXPECT_EQ(eimTestPixels(imageL), (std::vector<int32>{88, 127}));
  eim_ByteImage tallL = eimTestBytes(1, 3, {1, 2, 3});
  tallL.mirrorY();
  EXPECT_EQ(eimTestPixels(tallL), (std::vector<int32>{3, 2, 1}));
  imageL.free();
  EXPECT_EQ(imageL.width(), 0);
  EXPECT_EQ(imageL.allocatedSize(), 0);
  EXPECT_FALSE(imageL.ownData());
}

TEST(EimByteImageTest, PlacedCopiesRepeatTheEdges) {
  eim_init();
  const eim_ByteImage sourceL = eimTestBytes(3, 2, {1, 2, 3, 4, 5, 6});
  const struct {
    const char* name;
    int32 x, y;
    // Left, top, right and bottom in the source's coordinates, right and bottom exclusive: {0, 0,
    // 2, 1} is the pixels 1 and 2. {-9, 0, -5, 2} is four columns wide and entirely left of the
    // source, so each of its rows repeats that row's first pixel, 1 or 4.
    ets_IntRect section;
    std::vector<int32> pixels;
  } casesL[] = {
      {"inside", 1, 1, {0, 0, 2, 1}, {0, 0, 0, 0, 0, 1, 2, 0, 0, 0, 0, 0}},
      {"wholly left of the source", 0, 0, {-9, 0, -5, 2}, {1, 1, 1, 1, 4, 4, 4, 4, 0, 0, 0, 0}},
      {"wholly below the source", 0, 0, {0, 5, 4, 8}, {4, 5, 6, 6, 4, 5, 6, 6, 4, 5, 6, 6}},
      {"around the source", 0, 0, {-1, -1, 3, 2}, {1, 1, 2, 3, 1, 1, 2, 3, 4, 4, 5, 6}},
      {"partly outside this image", 2, 2, {0, 0, 3, 2}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2}},
      {"outside this image", 9, 0, {0, 0, 3, 2}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : casesL) {
    eim_ByteImage imageL(4, 3);
    // The sized constructor leaves the pixels undefined. The zeros in the expected lists are
    // pixels the copy must not touch, so they need a known value first.
    imageL.fill(0);
    imageL.copy(c.x, c.y, sourceL, c.section);
    EXPECT_EQ(eimTestPixels(imageL), c.pixels) << c.name;
  }
  // From float images, and from an image without pixels (zeros).
  eim_ByteImage imageL(2, 1);
  // 258.9 truncates to 258 and keeps the low byte 2. The second column lies outside the one-pixel
  // source and repeats it.
  imageL.copy(0, 0, eimTestFloatImage(1, 1, {258.9f}), ets_IntRect(0, 0, 2, 1));
  EXPECT_EQ(eimTestPixels(imageL), (std::vector<int32>{2, 2}));
  // The image still holds 2, 2 from the step before, so the zeros below were written and not
  // merely left over.
  imageL.copy(0, 0, eim_ByteImage(), ets_IntRect(0, 0, 2, 1));
  EXPECT_EQ(eimTestPixels(imageL), (std::vector<int32>{0, 0}));
  // Onto itself through a copy; the section form refuses it.
  eim_ByteImage selfL = sourceL;
  // The section overlaps its destination by one column. Copied in place from left to right, the
  // first row would read the pixel just written and become 1 1 1 instead of 1 1 2.
  selfL.copy(1, 0, selfL, ets_IntRect(0, 0, 2, 2));
  EXPECT_EQ(eimTestPixels(selfL), (std::vector<int32>{1, 1, 2, 4, 4, 5}));
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { selfL.copy(selfL, ets_IntRect(0, 0, 1, 1)); }),
            "ert_Error void eim_ByteImage::copy( const eim_Image& imageA, const ets_IntRect& "
            "sectionA ): destination and source is the same image");
  eim_ByteImage sectionL;
  // The section begins on the source's last pixel, 6; its other column and row lie outside the
  // source and repeat that pixel. The image takes the section's size, 2 × 2.
  sectionL.copy(sourceL, ets_IntRect(2, 1, 4, 3));
  EXPECT_EQ(sectionL.width(), 2);
  EXPECT_EQ(eimTestPixels(sectionL), (std::vector<int32>{6, 6, 6, 6}));
  // Refusals leave the image as it was.
  const std::string placedL =
      "void eim_ByteImage::copy( int32 xA, int32 yA, const eim_Image& imageA, const ets_IntRect& "
      "sectionA )";
  EXPECT_EQ(tarselThrownText<ert_RangeError>([&] { selfL.copy(0, 0, sourceL, ets_IntRect(2, 0, 1, 1)); }),
            "ert_RangeError " + placedL + ": section (2, 0, 1, 1) is inverted");
  EXPECT_EQ(tarselThrownText<ert_RangeError>([&] { selfL.copy(sourceL, ets_IntRect(0, 3, 1, 1)); }),
            "ert_RangeError void eim_ByteImage::copy( const eim_Image& imageA, const ets_IntRect& "
            "sectionA ): section (0, 3, 1, 1) is inverted");
  // The section form is called, but the refusal carries the signature of the placed form. It has
  // to come before the image is sized to the 1 × 1 section, since the six pixels are still there
  // below.
  EXPECT_EQ(tarselThrownText<ert_NotImplementedError>([&] {
              selfL.copy(eimTestIntImage(1, 1, {1}), ets_IntRect(0, 0, 1, 1));
            }),
            "ert_NotImplementedError " + placedL + ": cannot copy from 'eim_IntImage'");
  EXPECT_EQ(eimTestPixels(selfL), (std::vector<int32>{1, 1, 2, 4, 4, 5}));
  // A placement that covers nothing copies nothing and refuses no source.
  const eimTestIntImage intsL(1, 1, {1});
  // Column 9 lies beyond the 3-pixel-wide image, and the second section has no width. The integer
  // source is one that a covering copy refuses, so silence here shows that the empty placement is
  // recognised before the kind of source matters.
  for (const auto& placementL : {std::pair{9, ets_IntRect(0, 0, 1, 1)},
                                  std::pair{0, ets_IntRect(0, 0, 0, 1)}}) {
    EXPECT_EQ(tarselThrownText<ert_Error>(
                  [&] { selfL.copy(placementL.first, 0, intsL, placementL.second); }),
              "(nothing thrown)");
  }
  EXPECT_EQ(eimTestPixels(selfL), (std::vector<int32>{1, 1, 2, 4, 4, 5}));
  // An empty section still sets the size, here 0 × 2, and the integer source is again not refused.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { selfL.copy(intsL, ets_IntRect(0, 0, 0, 2)); }),
            "(nothing thrown)");
  EXPECT_EQ(selfL.width(), 0);
  EXPECT_EQ(selfL.height(), 2);
}

TEST(EimByteImageTest, BitmapsExportAndPainting) {
  eim_init();
  // 8 is the smallest grey level that survives a 5-bit channel, where it becomes 1. In 555 that
  // gives 1024 + 32 + 1 = 1057; in 565 the 6-bit green holds 8 / 4 = 2.
  const eim_ByteImage imageL = eimTestBytes(3, 1, {0, 8, 255});
  const struct {
    egr_PixelType type;
    std::vector<uint32> pixels;
  } exportsL[] = {
      {egr_BIT_MASK, {0, 1, 1}},
      {egr_BYTE_GRAY, {0, 8, 255}},
      {egr_SHORT_555_RGB, {0, 1057, 0x7FFF}},
      {egr_SHORT_565_RGB, {0, 1 << 11 | 2 << 5 | 1, 0xFFFFFFFF}},
      {egr_LONG_RGB, {0, 0x080808, 0xFFFFFF}},
      {egr_LONG_ARGB, {0xFF000000, 0xFF080808, 0xFFFFFFFF}},
  };
  for (const auto& e : exportsL) {
    // The bitmap starts as a single pixel of the wanted type, so the export has to keep the type
    // and replace the size.
    egr_Bitmap bitmapL = egrTestBitmap(e.type, 1, 1, {0}, 0);
    imageL.exportBitmap(bitmapL);
    EXPECT_EQ(bitmapL.widthE, 3);
    EXPECT_EQ(bitmapL.alignExpE, 0);
    EXPECT_EQ(egrTestPixels(bitmapL), e.pixels) << e.type;
    // And back: grey values of the pixels, colour by its luminance.
    eim_ByteImage backL;
    backL = bitmapL;
    // What comes back depends on the bits each type keeps. A set mask bit becomes 255. A full
    // 5-bit channel returns as 31 × 8 = 248, its low bits staying zero. In 565 a full green
    // returns as 63 × 4 = 252, and the luminance of (248, 252, 248) is about 250.3, hence 250.
    if (e.type == egr_BIT_MASK) {
      EXPECT_EQ(eimTestPixels(backL), (std::vector<int32>{0, 255, 255}));
    } else if (e.type == egr_SHORT_555_RGB) {
      EXPECT_EQ(eimTestPixels(backL), (std::vector<int32>{0, 8, 248}));
    } else if (e.type == egr_SHORT_565_RGB) {
      // Green keeps 6 bits.
      EXPECT_EQ(eimTestPixels(backL), (std::vector<int32>{0, 8, 250}));
    } else {
      EXPECT_EQ(eimTestPixels(backL), (std::vector<int32>{0, 8, 255})) << e.type;
    }
  }
  eim_ByteImage backL;
  backL = egrTestBitmap(egr_LONG_RGB, 1, 1, {0xFF0000});
  EXPECT_EQ(eimTestPixels(backL), (std::vector<int32>{76}));
  // A pixel type beyond the six is named, which refuses it; the assignment
  // has taken the bitmap's size first.
  egr_Bitmap undefinedL = egrTestBitmap(egr_BYTE_GRAY, 2, 1, {1, 2});
  undefinedL.pixelTypeE = static_cast<egr_PixelType>(7);
  const std::string invalidL =
      "ert_Error ebs_String egr_string( egr_PixelType pixelTypeA ): invalid type number '7'";
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { imageL.exportBitmap(undefinedL); }), invalidL);
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { backL = undefinedL; }), invalidL);
  EXPECT_EQ(backL.width(), 2);

  // Painting: the pixels as a bitmap view on a copy of the target; the
  // rectangle form scales first.
  egr_RecordingGraphics graphicsL;
  imageL.paint(graphicsL, 5, 6);
  // The rectangle is 4 wide and 5 high, and the recorded call draws a 4 × 5 source section: the
  // pixels are scaled before the target sees them, and the target itself doesn't stretch.
  imageL.paint(graphicsL, ets_IntRect(10, 20, 14, 25));
  // An image without pixels leaves no trace in the calls below, not even a clone of the target.
  eim_ByteImage().paint(graphicsL, 1, 1);
  EXPECT_EQ(graphicsL.calls(), (std::vector<std::string>{"g0 clone -> g1", "g1 drawBitmap 5 6 3 1 0 0 3 1",
                                                         "g0 clone -> g2",
                                                         "g2 drawBitmap 10 20 4 5 0 0 4 5"}));
  // Each clone made for a drawing has been released again.
  EXPECT_EQ(graphicsL.liveCopies(), 0);
}

TEST(EimByteImageTest, PatchBlocks) {
  ert_TmplArr<uint8> codeL;
  const eim_ByteImage flatL = [] {
    eim_ByteImage imageL(4, 4);
    imageL.fill(77);
    return imageL;
  }();
  // The code of a block is its bits per pixel, its smallest value and then the packed differences
  // from that value. A flat block needs 0 bits, so the two bytes 0 and 77 (0x4D) are the whole of
  // it.
  eim_encode4x4Patches(flatL.dataE, 4, 4, codeL);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(codeL.dataE), codeL.sizeE), std::string("\0\x4D", 2));
  // The smallest value is 10 and the largest difference 3, so 2 bits a pixel. The first row has
  // the differences 0 3 3 0, which pack to 0x3C. The last row, 0 0 0 3, packs to 0x03, which shows
  // that the first pixel takes the highest bits of the byte.
  eim_ByteImage twoL = eimTestBytes(4, 4, {10, 13, 13, 10, 10, 10, 10, 10, 13, 13, 13, 13, 10, 10, 10, 13});
  eim_encode4x4Patches(twoL.dataE, 4, 4, codeL);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(codeL.dataE), codeL.sizeE),
            std::string("\x02\x0A\x3C\x00\xFF\x03", 6));
  // Edge blocks of a 5 × 6 image, and every value from 0 to 255.
  eim_ByteImage mixedL(5, 6);
  // 5 × 6 pixels make four blocks, numbered from 0: the right-hand ones are one column wide and
  // the lower ones two rows high.
  for (int32 i = 0; i < mixedL.sizeE; ++i) mixedL.dataE[i] = static_cast<uint8>(i * 37 % 256);
  // Pixel 0 is 0 and lies in the same block, so block 0 spans 0 to 255 and needs the full 8 bits.
  mixedL.dataE[3] = 255;
  eim_encode4x4Patches(mixedL.dataE, 5, 6, codeL);
  // The decoder writes into a plain pixel array, so the image needs its size before the call.
  eim_ByteImage decodedL(5, 6);
  eim_decode4x4Patches(codeL.dataE, codeL.sizeE, 5, 6, decodedL.dataE, "test");
  EXPECT_EQ(eimTestPixels(decodedL), eimTestPixels(mixedL));
  EXPECT_EQ(tarselThrownText<ert_Error>([&] {
              eim_decode4x4Patches(reinterpret_cast<const uint8*>("\x09\x00"), 2, 4, 4,
                                   decodedL.dataE, "test");
            }),
            "ert_Error test: block 0 has 9 bits a pixel (at most 8)");
  // Without its last byte the data runs out in the last of the four blocks, number 3.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] {
              eim_decode4x4Patches(codeL.dataE, codeL.sizeE - 1, 5, 6, decodedL.dataE, "test");
            }),
            "ert_Error test: the block data ends within block 3");
}

TEST(EimByteImageTest, StoredForms) {
  eim_init();
  using namespace std::string_literals;
  const eim_ByteImage imageL = eimTestBytes(3, 2, {1, 20, 255, 4, 5, 6});
  EXPECT_EQ(byteImageTestBytes(imageL, esm_IO_ASCII),
            "eim_ByteImage eim_ByteImage version = 1.01\ncompression type = eim_4x4_PATCH\n"
            "width = 3\nheight = 2\n1 20 255 \n4 5 6 \n");
  // One block of 8-bit differences from the smallest pixel.
  EXPECT_EQ(byteImageTestBytes(imageL, esm_IO_BINARY),
            "\0\x03\x05\x40\0\0\x65\0\0\0\x02\x03\0\x02\0\x08\0\0\0\x08\x01\0\x13\xFE\x03\x04\x05"s);
  eim_ByteImage plainL = imageL;
  // With this type the sizes are stored as int32 and the six pixels follow as plain bytes; neither
  // a block length nor a smallest value is written.
  plainL.compressionTypeE = eim_UNCOMPRESSED;
  EXPECT_EQ(byteImageTestBytes(plainL, esm_IO_BINARY),
            "\0\x03\x05\x40\0\0\x65\0\0\0\x01\x03\0\0\0\x02\0\0\0\x01\x14\xFF\x04\x05\x06"s);
  // 40000 is more than an int16 width can hold. The binary form of this image is therefore written
  // uncompressed although its type is eim_4x4_PATCH, and reads back with the type changed; the
  // text form keeps the type.
  eim_ByteImage bigL(40000, 1);
  bigL.fill(3);
  for (const eim_ByteImage* sourceL : std::initializer_list<const eim_ByteImage*>{&imageL, &plainL, &bigL}) {
    for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
      eim_ByteImage backL;
      tarselReadValue(backL, byteImageTestBytes(*sourceL, typeL), typeL);
      EXPECT_TRUE(sameObject(backL, *sourceL));
      EXPECT_EQ(backL.compressionTypeE,
                sourceL == &bigL && typeL == esm_IO_BINARY ? eim_UNCOMPRESSED : sourceL->compressionTypeE);
    }
  }
  // Version 1.00: no compression type; binary pixels plain, except on the
  // older binary streams.
  const struct {
    std::string bytes;
    esm_IOType type;
  } oldL[] = {
      {"eim_ByteImage eim_ByteImage version = 1.00\nwidth = 3\nheight = 2\n1 20 255 \n4 5 6 \n",
       esm_IO_ASCII},
      {"\0\x03\x05\x40\0\0\x64\0\0\0\x03\0\0\0\x02\0\0\0\x01\x14\xFF\x04\x05\x06"s, esm_IO_BINARY},
      // The older class id form, the version as int16 and a compression type.
      {"\x02\0\0\0\0\x04\0\x05\0\x64\0\x01\x03\0\0\0\x02\0\0\0\x01\x14\xFF\x04\x05\x06"s, esm_IO_AUTO},
      // A text pixel keeps the low byte of its 16-bit value.
      {"eim_ByteImage eim_ByteImage version = 1.00\nwidth = 3\nheight = 2\n257 20 255 4 5 6\n",
       esm_IO_ASCII},
  };
  for (const auto& o : oldL) {
    eim_ByteImage backL;
    tarselReadValue(backL, o.bytes, o.type);
    EXPECT_EQ(eimTestPixels(backL), (std::vector<int32>{1, 20, 255, 4, 5, 6})) << o.bytes;
  }

  // Image-file streams: a grey bitmap of the image, a colour one in PPM.
  std::string pgmL = byteImageTestBytes(imageL, esm_IO_PGM);
  EXPECT_EQ(pgmL, "P5\n#\n3 2\n255\n\x01\x14\xFF\x04\x05\x06");
  // Three bytes a pixel. The 13 bytes of text header come first, so byte 14 is the red of the
  // first pixel, 1, and the total is 13 + 6 × 3.
  std::string ppmL = byteImageTestBytes(imageL, esm_IO_PPM);
  EXPECT_EQ(ppmL.substr(0, 14), "P6\n#\n3 2\n255\n\x01");
  EXPECT_EQ(ppmL.size(), 13u + 18);
  for (const auto& [bytes, type] : {std::pair{pgmL, esm_IO_PGM}, std::pair{ppmL, esm_IO_PPM},
                                    std::pair{byteImageTestBytes(imageL, esm_IO_BMP), esm_IO_BMP},
                                    std::pair{byteImageTestBytes(imageL, esm_IO_TIFF), esm_IO_TIFF}}) {
    eim_ByteImage backL;
    tarselReadValue(backL, bytes, type);
    // The colour form loses nothing, because the luminance of three equal channels is their common
    // value.
    EXPECT_EQ(eimTestPixels(backL), eimTestPixels(imageL)) << type;
  }

  // Refused content leaves the image as it was.
  const std::string patchL = byteImageTestBytes(imageL, esm_IO_BINARY);
  std::string nineBitsL = patchL;
  nineBitsL[19] = 9;
  std::string negativeL = patchL;
  // The high byte of the width: 0xFF03 read as an int16 is -253.
  negativeL[12] = '\xFF';
  std::string newerL = patchL;
  newerL[6] = 102;
  std::string undefinedL = patchL;
  undefinedL[10] = 3;
  const struct {
    std::string bytes;
    esm_IOType type;
    // Only a part of the message, looked up with find(), since the full text has more around it.
    std::string text;
  } badL[] = {
      {nineBitsL, esm_IO_BINARY, "block 0 has 9 bits a pixel (at most 8)"},
      {patchL.substr(0, patchL.size() - 1), esm_IO_BINARY, "block data length 8 does not fit 1 blocks and the stream"},
      {negativeL, esm_IO_BINARY, "stored size -253 x 2 is negative"},
      {newerL, esm_IO_BINARY, "version number '102' of stream data is newer than version number '101'"},
      {undefinedL, esm_IO_BINARY, "compression type 3 is undefined"},
      {"eim_ByteImage eim_ByteImage version = 1.01\ncompression type = eim_4x4_PATCH\n"
       "width = 30000\nheight = 30000\n1 2 3",
       esm_IO_ASCII, "30000 x 30000 pixels are more than the stream holds"},
      {"eim_ByteImage eim_ByteImage version = 1.01\ncompression type = patch\n", esm_IO_ASCII,
       "could not parse 'patch'"},
      {"eim_ByteImage eim_ByteImage version = 1.01\ncompression type = eim_UNCOMPRESSED\n"
       "width = -3\nheight = 2\n",
       esm_IO_ASCII, "stored size -3 x 2 is negative"},
  };
  for (const auto& b : badL) {
    // A fresh copy for every case, so that a target damaged by one failed read can't hide or cause
    // a mismatch in the next.
    eim_ByteImage targetL = imageL;
    EXPECT_NE(tarselThrownText<ert_Error>([&] { tarselReadValue(targetL, b.bytes, b.type); })
                  .find(b.text),
              std::string::npos)
        << b.text;
    EXPECT_EQ(eimTestPixels(targetL), eimTestPixels(imageL));
  }
  esm_OutMemStream outL(esm_IO_BINARY);
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { imageL.writeCompressed(outL, eim_UNCOMPRESSED); }),
            "ert_Error esm_OutStream& eim_ByteImage::writeCompressed( esm_OutStream& outA, "
            "eim_CompressionType compressionTypeA ) const : unsupported compression type "
            "'eim_UNCOMPRESSED'");
  // The two int16 sizes are already in the stream when the type is refused, so a failed call
  // leaves 4 bytes behind.
  EXPECT_EQ(outL.size(), 4);
  eim_ByteImage plainReaderL = plainL;
  // The sizes 1 and 1. The stored form doesn't name its compression type; the reader takes it from
  // the image, here eim_UNCOMPRESSED copied from plainL.
  esm_InMemStream inL("\x01\0\x01\0", 4, esm_IO_BINARY);
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { plainReaderL.readCompressed(inL); }),
            "ert_Error esm_InStream& eim_ByteImage::readCompressed( esm_InStream& inA ): "
            "unsupported compression type 'eim_UNCOMPRESSED'");
  EXPECT_NE(tarselThrownText<ert_RangeError>([&] { bigL.writeCompressed(outL, eim_4x4_PATCH); })
                .find("size 40000 x 1 does not fit the 16-bit sizes of the packed form"),
            std::string::npos);
}

TEST(EimByteImageTest, RescaleHalvesThenInterpolates) {
  eim_init();
  eim_ByteImage sourceL = eimTestBytes(5, 3, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120,
                                              130, 140, 150});
  eim_ByteImage imageL;
  // 5 → 2 columns and 3 → 1 rows by halving alone, each dropping one.
  ets_IntRect coveredL = imageL.rescale(sourceL, 2, 1);
  // The returned section is the part of the source that was used. Column 4 and row 2 are odd
  // leftovers of the halving and are left out, so 40 is the mean of 10, 20, 60 and 70, and 60 that
  // of 30, 40, 80 and 90.
  EXPECT_EQ(coveredL.x2(), 4);
  EXPECT_EQ(coveredL.y2(), 2);
  EXPECT_EQ(eimTestPixels(imageL), (std::vector<int32>{40, 60}));
  // The 0 is the number of columns lost by the halving, not a resulting width.
  EXPECT_EQ(imageL.halveWidth(1), 0);
  // An empty section gives zeros; a zero target nothing.
  imageL.rescale(sourceL, ets_IntRect(2, 2, 2, 3), 2, 2);
  EXPECT_EQ(eimTestPixels(imageL), (std::vector<int32>{0, 0, 0, 0}));
  imageL.rescale(sourceL, 0, 5);
  EXPECT_EQ(imageL.width(), 0);
  // Interpolation keeps the corners when enlarging; a single column is its
  // own neighbour.
  imageL.rescale(eimTestBytes(2, 2, {0, 100, 200, 40}), 3, 3);
  EXPECT_EQ(eimTestPixels(imageL), (std::vector<int32>{0, 50, 100, 100, 85, 70, 200, 120, 40}));
  imageL.rescale(eimTestBytes(1, 2, {10, 20}), 3, 2);
  EXPECT_EQ(eimTestPixels(imageL), (std::vector<int32>{10, 10, 10, 20, 20, 20}));
  imageL.rescale(eimTestBytes(1, 1, {9}), 2, 3);
  EXPECT_EQ(eimTestPixels(imageL), (std::vector<int32>{9, 9, 9, 9, 9, 9}));
  // Sections beyond the source repeat its edges; shrinking by less than 2.
  imageL.rescale(sourceL, ets_IntRect(3, 0, 6, 3), 2, 3);
  EXPECT_EQ(eimTestPixels(imageL), (std::vector<int32>{40, 50, 90, 100, 140, 150}));
  // The image is its own source. When shrinking, the step is the ratio of the sizes, 3 / 2 = 1.5,
  // so the second row lies halfway between the rows 90 100 and 140 150. Enlarging instead steps
  // from corner to corner, which would end on 140 150.
  imageL.rescale(imageL, 2, 2);
  EXPECT_EQ(eimTestPixels(imageL), (std::vector<int32>{40, 50, 115, 125}));

  const std::string signatureL =
      "ets_IntRect eim_ByteImage::rescale( const eim_Image& imageA, const ets_IntRect& rectA, "
      "int32 widthA, int32 heightA )";
  EXPECT_EQ(tarselThrownText<ert_RangeError>([&] { imageL.rescale(sourceL, ets_IntRect(4, 0, 1, 2), 2, 2); }),
            "ert_RangeError " + signatureL + ": section (4, 0, 1, 2) is inverted");
  EXPECT_EQ(tarselThrownText<ert_RangeError>([&] { imageL.rescale(sourceL, 2, -1); }),
            "ert_RangeError " + signatureL + ": target size 2 x -1 is negative");
  EXPECT_EQ(eimTestPixels(imageL), (std::vector<int32>{40, 50, 115, 125}));
}

TEST(EimByteImageTest, RotationAndWarps) {
  eim_init();
  eim_ByteImage sourceL(7, 5);
  for (int32 i = 0; i < sourceL.sizeE; ++i) sourceL.dataE[i] = static_cast<uint8>(i * 11);
  eim_ByteImage imageL;
  // At angle 0 the centre must not matter, not even (-40, 99), which lies outside the 7 × 5 image
  // and is clamped into it.
  for (const ets_Int2DVec& centerL : {ets_Int2DVec(0, 0), ets_Int2DVec(3, 2), ets_Int2DVec(-40, 99)}) {
    imageL.rotate(sourceL, 0, centerL);
    EXPECT_EQ(eimTestPixels(imageL), eimTestPixels(sourceL));
  }
  // A half turn about the centre swaps opposite pixels (the float sine of
  // pi is not 0: within one grey level).
  imageL.rotate(sourceL, static_cast<float>(std::numbers::pi), 3, 2);
  for (int32 i = 0; i < sourceL.sizeE; ++i) {
    // (3, 2) is the middle pixel of 7 × 5, so a half turn takes pixel i to pixel 34 - i in storage
    // order.
    EXPECT_NEAR(imageL.dataE[i], sourceL.dataE[sourceL.sizeE - 1 - i], 1) << i;
  }
  // Positions far outside a tall image wrap all the way round.
  eim_ByteImage columnL(1, 40);
  columnL.fill(200);
  columnL.dataE[0] = 7;
  // The quarter turn lays the 40 target rows along row 0 of a source one pixel wide. The positions
  // run up to 39 widths away, so wrapping by a single width wouldn't be enough; each one has to
  // end on the pixel 7.
  imageL.rotate(columnL, static_cast<float>(std::numbers::pi / 2), 0, 0);
  EXPECT_EQ(eimTestPixels(imageL), std::vector<int32>(40, 7));
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { imageL.rotate(eimTestFloatImage(1, 1, {1}), 0, 0, 0); }),
            "ert_Error rotate: only eim_ByteImage allowed as first argument");

  // The identity reproduces the image; an RGB source gives its luminance.
  ets_Float2DAlt identityL;
  identityL.setIdentity();
  imageL.warp(sourceL, identityL, 7, 5);
  EXPECT_EQ(eimTestPixels(imageL), eimTestPixels(sourceL));
  // The target is smaller than the source, and the identity then cuts out the top left corner
  // without scaling; the second row starts with pixel 7 × 11 = 77. The image is also its own
  // source here.
  imageL.warp(imageL, identityL, 3, 2);
  EXPECT_EQ(eimTestPixels(imageL), (std::vector<int32>{0, 11, 22, 77, 88, 99}));
  imageL.warp(eimTestRgbImage(1, 1, {{255, 0, 0}}), identityL, 1, 1);
  EXPECT_EQ(eimTestPixels(imageL), (std::vector<int32>{76}));
  // Half a pixel to the right: the means of neighbours, the border repeated.
  ets_Float2DAlt shiftL = identityL;
  // The map leads from the source to the target, so a shift of -0.5 makes target x read the source
  // at x + 0.5: 50, 150, and at the border 200.
  shiftL.vecE = ets_Float2DVec(-0.5f, 0);
  imageL.warp(eimTestBytes(3, 1, {0, 100, 200}), shiftL, 3, 1);
  EXPECT_EQ(eimTestPixels(imageL), (std::vector<int32>{50, 150, 200}));
  // This map leads from the target to the source, so the inverse of the same shift must give the
  // same pixels.
  imageL.warpInverse(eimTestBytes(3, 1, {0, 100, 200}), shiftL.inverted(), 3, 1);
  EXPECT_EQ(eimTestPixels(imageL), (std::vector<int32>{50, 150, 200}));
  // Far away positions take the border pixels.
  ets_Float2DAlt farL = identityL;
  farL.vecE = ets_Float2DVec(-1e6f, -40000);
  // The samples fall far beyond the right and lower borders and take the last pixel, number 34,
  // whose value 374 is stored as 118.
  imageL.warp(sourceL, farL, 2, 1);
  EXPECT_EQ(eimTestPixels(imageL), (std::vector<int32>{static_cast<uint8>(34 * 11), static_cast<uint8>(34 * 11)}));
  imageL.warp(eim_ByteImage(), identityL, 2, 1);
  EXPECT_EQ(eimTestPixels(imageL), (std::vector<int32>{0, 0}));
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { imageL.warp(eimTestFloatImage(1, 1, {1}), identityL, 1, 1); }),
            "ert_Error warp: only eim_RGBByteImage or eim_ByteImage allowed as first argument");
  // Unlike warp, this form takes no RGB source.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] {
              imageL.warpInverse(eimTestRgbImage(1, 1, {{1, 2, 3}}), identityL, 1, 1);
            }),
            "ert_Error warpInverse: only eim_ByteImage allowed as first argument");
  EXPECT_EQ(tarselThrownText<ert_RangeError>([&] { imageL.warp(sourceL, identityL, -1, 1); }),
            "ert_RangeError virtual void eim_ByteImage::size( int32 widthA, int32 heightA ): size "
            "-1 x 1 is negative");
  EXPECT_EQ(eimTestPixels(imageL), (std::vector<int32>{0, 0}));
}

// The warps check their source first and leave a negative size to the sizing,
// which refuses it before any pixel changes.
TEST(EimByteImageTest, WarpsCheckTheSourceBeforeTheSize) {
  eim_init();
  ets_Float2DAlt identityL;
  identityL.setIdentity();
  eim_ByteImage imageL = eimTestBytes(2, 1, {5, 6});
  const eimTestFloatImage floatL(1, 1, {1});
  const eimTestRgbImage rgbL(1, 1, {{1, 2, 3}});
  const std::string negativeL =
      "ert_RangeError virtual void eim_ByteImage::size( int32 widthA, int32 heightA ): size ";
  struct Case {
    const char* name;
    std::function<void()> warp;
    std::string thrown;
  };
  // The first and third cases are wrong in both source and size, and the message about the source
  // must win. In the last case the image is its own source.
  for (const Case& c : std::initializer_list<Case>{
           {"warp, wrong source", [&] { imageL.warp(floatL, identityL, -1, 1); },
            "ert_Error warp: only eim_RGBByteImage or eim_ByteImage allowed as first argument"},
           {"warp", [&] { imageL.warp(rgbL, identityL, -1, 1); }, negativeL + "-1 x 1 is negative"},
           {"warpInverse, wrong source", [&] { imageL.warpInverse(rgbL, identityL, 1, -1); },
            "ert_Error warpInverse: only eim_ByteImage allowed as first argument"},
           {"warpInverse", [&] { imageL.warpInverse(imageL, identityL, 1, -1); },
            negativeL + "1 x -1 is negative"},
       }) {
    // Errors are caught as ert_Error, but the text begins with the type actually thrown, so the
    // two kinds of refusal can still be told apart.
    EXPECT_EQ(tarselThrownText<ert_Error>(c.warp), c.thrown) << c.name;
  }
  EXPECT_EQ(eimTestPixels(imageL), (std::vector<int32>{5, 6}));
}

TEST(EimByteImageTest, NormVecIsZeroMeanAndUnitLength) {
  // Storage order, the mean taken off, divided by the norm; a flat image
  // stays at zeros.
  const ets_FloatVec rampL = eim_normVec(eimTestBytes(2, 2, {0, 2, 4, 6}));
  // The mean of 0, 2, 4, 6 is 3, leaving -3, -1, 1, 3, whose squares add up to 20.
  const float unitL = static_cast<float>(1.0 / std::sqrt(20.0));
  ASSERT_EQ(rampL.sizeE, 4);
  EXPECT_FLOAT_EQ(rampL.dataE[0], -3 * unitL);
  EXPECT_FLOAT_EQ(rampL.dataE[1], -unitL);
  EXPECT_FLOAT_EQ(rampL.dataE[2], unitL);
  EXPECT_FLOAT_EQ(rampL.dataE[3], 3 * unitL);
  const ets_FloatVec flatL = eim_normVec(eimTestBytes(3, 1, {9, 9, 9}));
  ASSERT_EQ(flatL.sizeE, 3);
  // The norm is 0 here; dividing by it would give NaN, which fails this comparison.
  for (int32 i = 0; i < 3; ++i) EXPECT_EQ(flatL.dataE[i], 0.0f);
  EXPECT_EQ(eim_normVec(eim_ByteImage()).sizeE, 0);
}

}  // namespace
