/*
 * Exercises the colour byte image through its public operations: conversion and saturating
 * arithmetic, section copies, rescaling and warping, exchange with bitmaps, painting, and the
 * stored forms. The tests build images of a few pixels from literals, run an operation and compare
 * the flattened pixels with literal results. Refused calls are compared by exception type and
 * message text, and the target is often read again afterwards to show that the failure changed
 * nothing. Roundings and message texts are therefore part of the tested behaviour, and changing
 * either in the image class makes a test fail.
 */
#include "tarsel_legacy/Kernel/common/src/image/eim_rgbbyteimage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/Graphics/egr_bitmap.h"
#include "tarsel_legacy/Kernel/common/src/Graphics/egr_recordinggraphics.h"
#include "tarsel_legacy/Kernel/common/src/Graphics/egr_testbitmaps.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dalt.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_testimages.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_startup.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

// The list is in row order and is written through dataE without a bounds check, so it must not
// hold more than widthA * heightA pixels.
eim_RGBByteImage rgbTestImage(int32 widthA, int32 heightA, std::initializer_list<ebs_RGBByte> pixelsA) {
  eim_RGBByteImage imageL(widthA, heightA);
  int32 iL = 0;
  for (const ebs_RGBByte& pixelL : pixelsA) imageL.dataE[iL++] = pixelL;
  return imageL;
}

// Widens the channels to int32 so that a failed comparison prints numbers. The result is one flat
// list without the image's shape: a 2 x 1 and a 1 x 2 image with the same pixels compare equal, so
// sizes need a check of their own.
std::vector<std::vector<int32>> rgbTestPixels(const eim_RGBByteImage& imageA) {
  std::vector<std::vector<int32>> pixelsL;
  for (int32 i = 0; i < imageA.sizeE; ++i) {
    pixelsL.push_back({imageA.dataE[i].rE, imageA.dataE[i].gE, imageA.dataE[i].bE});
  }
  return pixelsL;
}

TEST(EimRGBByteImageTest, ConversionsAndSaturatingArithmetic) {
  eim_init();
  eim_RGBByteImage imageL = rgbTestImage(1, 1, {{200, 10, 255}});
  const eim_RGBByteImage otherL = rgbTestImage(1, 1, {{100, 10, 1}});
  imageL += otherL;
  // Red would be 200 + 100 = 300 and stops at 255, green is 10 + 10 = 20, and blue stays at 255
  // instead of wrapping to 0.
  EXPECT_EQ(rgbTestPixels(imageL), (std::vector<std::vector<int32>>{{255, 20, 255}}));
  imageL = rgbTestImage(1, 1, {{200, 10, 255}});
  imageL -= otherL;
  EXPECT_EQ(rgbTestPixels(imageL), (std::vector<std::vector<int32>>{{100, 0, 254}}));
  // The pixel operations of the interpolations.
  EXPECT_EQ(ebs_RGBByte({100, 200, 3}) * 1.5f, ebs_RGBByte({150, 255, 4}));
  // Products are cut off, not rounded: 3 * 1.5 = 4.5 became 4 above, while 200 * 1.5 = 300 stopped
  // at 255. A negative product ends at 0.
  EXPECT_EQ(ebs_RGBByte({100, 200, 3}) * -1.0f, ebs_RGBByte({0, 0, 0}));
  EXPECT_EQ(ebs_RGBFloat(-0.5f, 255.9f, 7.99f).toByte(), ebs_RGBByte({0, 255, 7}));

  const std::string addL = "eim_Image& eim_RGBByteImage::operator+=( const eim_Image& imageA ): ";
  // The addend is 2 x 1 and the target 1 x 1. A wrong size gives a range error, a wrong image type
  // a plain ert_Error.
  EXPECT_EQ(tarselThrownText<ert_RangeError>([&] { imageL += eim_RGBByteImage(2, 1); }),
            "ert_RangeError " + addL + "sizes do not fit");
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { imageL += eimTestBytes(1, 1, {3}); }),
            "ert_Error " + addL + "attempt to add an unhandled type");
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { imageL -= eimTestBytes(1, 1, {3}); }),
            "ert_Error eim_Image& eim_RGBByteImage::operator-=( const eim_Image& imageA ): attempt "
            "to subtract an unhandled type");
  // Still the result of the subtraction further up, so the three refused operations wrote nothing.
  EXPECT_EQ(rgbTestPixels(imageL), (std::vector<std::vector<int32>>{{100, 0, 254}}));

  // Byte images give grey pixels; a grey image of RGB pixels their luminance.
  eim_RGBByteImage greyL;
  greyL = eimTestBytes(2, 1, {7, 250});
  EXPECT_EQ(rgbTestPixels(greyL), (std::vector<std::vector<int32>>{{7, 7, 7}, {250, 250, 250}}));
  // Full red contributes about 0.299 of its value to the luminance: 255 * 0.299 = 76.2, stored as
  // 76.
  EXPECT_EQ(eimTestPixels(eim_ByteImage(rgbTestImage(1, 1, {{255, 0, 0}}))), std::vector<int32>{76});
  // The temporary lives at another address, so equality here comes from the content and not from
  // the identity of the object.
  EXPECT_TRUE(sameObject(eim_RGBByteImage(imageL), imageL));
  EXPECT_FALSE(sameObject(greyL, imageL));
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { greyL = eimTestFloatImage(1, 1, {1}); }),
            "ert_Error eim_Image& eim_RGBByteImage::operator=( const eim_Image& imageA ): attempt "
            "to copy an unhandled type");
  // The refused assignment must not have resized the target to the 1 x 1 of the float image.
  EXPECT_EQ(greyL.widthE, 2);

  greyL.mirrorX();
  EXPECT_EQ(rgbTestPixels(greyL), (std::vector<std::vector<int32>>{{250, 250, 250}, {7, 7, 7}}));
  // With three rows the middle one has to stay where it is while the outer two change places.
  eim_RGBByteImage tallL = rgbTestImage(1, 3, {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}});
  tallL.mirrorY();
  EXPECT_EQ(rgbTestPixels(tallL), (std::vector<std::vector<int32>>{{3, 3, 3}, {2, 2, 2}, {1, 1, 1}}));
}

TEST(EimRGBByteImageTest, PlacedCopiesRepeatTheEdges) {
  const eim_RGBByteImage sourceL =
      rgbTestImage(2, 2, {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}});
  // A section reaching left of and below the source.
  eim_RGBByteImage imageL;
  // The rectangle covers columns -1 to 1 and rows 1 to 2. Column -1 repeats column 0, and row 2
  // repeats row 1, which gives 3, 3, 4 twice.
  imageL.copy(sourceL, ets_IntRect(-1, 1, 2, 3));
  EXPECT_EQ(rgbTestPixels(imageL), (std::vector<std::vector<int32>>{
                                        {3, 3, 3}, {3, 3, 3}, {4, 4, 4}, {3, 3, 3}, {3, 3, 3}, {4, 4, 4}}));
  // Far to the right: a warning and nothing changed; at exactly the width
  // nothing is written either, without a warning.
  eim_RGBByteImage targetL(2, 1);
  targetL.fill({9, 9, 9});
  {
    TarselMessageSink sinkL;
    targetL.copy(5, 0, sourceL, sourceL.rect());
    targetL.copy(2, 0, sourceL, sourceL.rect());
    EXPECT_EQ(sinkL.texts(), (std::vector<std::string>{
                                 "eim_RGBByteImage::copy( int32, int32, const eim_Image& ): no "
                                 "section shared by destination and source rectangle"}));
  }
  // Placing at row -1 puts source row 1 on the single target row, and column 1 takes source column
  // 0. Just the pixel 3 lands inside; the first target pixel keeps its 9.
  targetL.copy(1, -1, sourceL, sourceL.rect());
  EXPECT_EQ(rgbTestPixels(targetL), (std::vector<std::vector<int32>>{{9, 9, 9}, {3, 3, 3}}));

  EXPECT_EQ(tarselThrownText<ert_Error>([&] { targetL.copy(targetL, targetL.rect()); }),
            "ert_Error eim_RGBByteImage::copy( const eim_Image&, const ets_IntRect& ): destination "
            "and source is the same image");
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { targetL.copy(0, 0, targetL, targetL.rect()); }),
            "ert_Error eim_RGBByteImage::copy( int32 xA, int32, const eim_Image&, const "
            "ets_IntRect& ): destination and source is the same image");
  // The placed form reports an unknown source type with the signature of the section form, so the
  // expected text names the other overload.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { targetL.copy(0, 0, eimTestBytes(1, 1, {1}), ets_IntRect(0, 0, 1, 1)); }),
            "ert_Error eim_RGBByteImage::copy( const eim_Image&, const ets_IntRect& ): source "
            "image type unknown");
  // x1 = 2 lies right of x2 = 1. The search is for a fragment, which leaves the rest of the
  // message open.
  EXPECT_NE(tarselThrownText<ert_RangeError>([&] { targetL.copy(sourceL, ets_IntRect(2, 0, 1, 1)); })
                .find("section (2, 0, 1, 1) is inverted"),
            std::string::npos);
  EXPECT_EQ(rgbTestPixels(targetL), (std::vector<std::vector<int32>>{{9, 9, 9}, {3, 3, 3}}));
}

TEST(EimRGBByteImageTest, RescaleAndWarp) {
  eim_init();
  // 5 → 2 columns by halving alone (the last one dropped), each channel
  // averaged rounding up.
  const eim_RGBByteImage rowL = rgbTestImage(
      5, 1, {{0, 10, 255}, {1, 11, 254}, {2, 20, 0}, {4, 30, 1}, {100, 100, 100}});
  eim_RGBByteImage imageL;
  // The returned rectangle tells which part of the source went into the result: 5 columns less the
  // 1 dropped by halving end at x2 = 4. In the pixels, (0 + 1 + 1) / 2 = 1 and (20 + 30 + 1) / 2 =
  // 25 show the rounding up.
  const ets_IntRect coveredL = imageL.rescale(rowL, 2, 1);
  EXPECT_EQ(coveredL.x2(), 4);
  EXPECT_EQ(rgbTestPixels(imageL), (std::vector<std::vector<int32>>{{1, 11, 255}, {3, 25, 1}}));
  // Enlarging keeps the corners; the products are truncated before their
  // saturating sum.
  const eim_RGBByteImage pairL = rgbTestImage(2, 1, {{0, 255, 10}, {255, 0, 11}});
  imageL.rescale(pairL, 3, 1);
  // The middle column weighs both neighbours by one half. Blue is 10 / 2 = 5 plus 11 / 2 = 5.5 cut
  // to 5, so 10; red is 0 plus 127.5 cut to 127.
  EXPECT_EQ(rgbTestPixels(imageL),
            (std::vector<std::vector<int32>>{{0, 255, 10}, {127, 127, 10}, {255, 0, 11}}));
  // A single column is its own neighbour.
  imageL.rescale(rgbTestImage(1, 2, {{10, 10, 10}, {30, 30, 30}}), 2, 3);
  // The three rows read the source at 0, 1/2 and 1, so the middle one is (10 + 30) / 2 = 20.
  EXPECT_EQ(rgbTestPixels(imageL), (std::vector<std::vector<int32>>{
                                       {10, 10, 10}, {10, 10, 10}, {20, 20, 20}, {20, 20, 20}, {30, 30, 30}, {30, 30, 30}}));
  // An empty section gives 0 × 0 (a byte image gives zeros of the size).
  imageL.rescale(pairL, ets_IntRect(1, 0, 1, 1), 4, 4);
  // Equal x coordinates make the rectangle empty but not inverted, so the call is accepted and the
  // requested 4 x 4 is ignored.
  EXPECT_EQ(imageL.widthE, 0);
  EXPECT_EQ(imageL.heightE, 0);
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { imageL.rescale(eimTestBytes(1, 1, {1}), 1, 1); }),
            "ert_Error eim_RGBByteImage::rescale( const eim_Image&, const ets_IntRect&, int32, "
            "int32 ): only color image types are supported");

  // The identity warp reproduces the image; a byte image gives grey.
  const ets_Float2DAlt identityL(ets_Float2DVec(0, 0), ets_Float2DMat(1, 0, 0, 1));
  imageL.warp(rowL, identityL, 5, 1);
  EXPECT_EQ(rgbTestPixels(imageL), rgbTestPixels(rowL));
  // Source and destination are the same image here. The transform leads from source to result, so
  // column 1 reads position 0.5, where blue is 127 + 127 = 254 from the halves of 255 and 254.
  // Column 0 would read -0.5 and gets the edge pixel unchanged.
  imageL.warp(imageL, ets_Float2DAlt(ets_Float2DVec(0.5f, 0), ets_Float2DMat(1, 0, 0, 1)), 2, 1);
  EXPECT_EQ(rgbTestPixels(imageL), (std::vector<std::vector<int32>>{{0, 10, 255}, {0, 10, 254}}));
  imageL.warp(eimTestBytes(2, 1, {4, 8}), identityL, 2, 1);
  EXPECT_EQ(rgbTestPixels(imageL), (std::vector<std::vector<int32>>{{4, 4, 4}, {8, 8, 8}}));
  // A source without pixels is no error: the result still gets the requested size and is black.
  imageL.warp(eim_RGBByteImage(), identityL, 1, 1);
  EXPECT_EQ(rgbTestPixels(imageL), (std::vector<std::vector<int32>>{{0, 0, 0}}));
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { imageL.warp(eimTestFloatImage(1, 1, {1}), identityL, 1, 1); }),
            "ert_Error warp: only eim_RGBByteImage or eim_ByteImage allowed as first argument");
  // The source is checked first; a negative size is the sizing's to refuse,
  // before any pixel changes.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { imageL.warp(eimTestFloatImage(1, 1, {1}), identityL, -1, 1); }),
            "ert_Error warp: only eim_RGBByteImage or eim_ByteImage allowed as first argument");
  // The exception is caught as ert_Error but the text names ert_RangeError, so callers that handle
  // the base type see this failure too.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { imageL.warp(imageL, identityL, 1, -1); }),
            "ert_RangeError virtual void eim_RGBByteImage::size( int32 widthA, int32 heightA ): "
            "size 1 x -1 is negative");
  EXPECT_EQ(rgbTestPixels(imageL), (std::vector<std::vector<int32>>{{0, 0, 0}}));
}

TEST(EimRGBByteImageTest, BitmapsAndPainting) {
  const eim_RGBByteImage imageL = rgbTestImage(2, 1, {{255, 128, 7}, {8, 16, 24}});
  // The grey weights add up to 65536, and the 32768 rounds to nearest: the second pixel comes to
  // 14.52 and is stored as 15. The short formats keep the upper bits of a channel, so 128 becomes
  // 16 in five bits and 32 in six, and 7 becomes 0.
  const struct {
    egr_PixelType type;
    std::vector<uint32> pixels;
  } exportsL[] = {
      {egr_BYTE_GRAY, {(19596u * 255 + 38469u * 128 + 7471u * 7 + 32768) >> 16, 15}},
      {egr_SHORT_555_RGB, {31u << 10 | 16u << 5, 1u << 10 | 2u << 5 | 3u}},
      // getPixel extends the sign of 16-bit pixels.
      {egr_SHORT_565_RGB, {0xFFFF0000u | 31u << 11 | 32u << 5, 1u << 11 | 4u << 5 | 3u}},
      {egr_LONG_RGB, {0xFF8007, 0x081018}},
      // The alpha byte stays 0.
      {egr_LONG_ARGB, {0xFF8007, 0x081018}},
  };
  for (const auto& e : exportsL) {
    egr_Bitmap bitmapL;
    bitmapL.create(e.type, 1, 1, 2);
    imageL.exportBitmap(bitmapL);
    EXPECT_EQ(egrTestPixels(bitmapL), e.pixels) << e.type;
  }
  egr_Bitmap maskL;
  maskL.create(egr_BIT_MASK, 1, 1, 2);
  EXPECT_EQ(tarselThrownText<ert_NotImplementedError>([&] { imageL.exportBitmap(maskL); }),
            "ert_NotImplementedError egr_Bitmap& eim_RGBByteImage::export( egr_Bitmap& bitmapA ) "
            "const: export of image to pixeltype 'egr_BIT_MASK' is not implemented");
  // The bitmap is sized to the image before the type is refused.
  EXPECT_EQ(maskL.widthE, 2);
  EXPECT_EQ(maskL.pixelTypeE, egr_BIT_MASK);

  // Short pixels are shifted back up without filling the low bits, so full white gives 31 * 8 =
  // 248 and 63 * 4 = 252. A set mask bit becomes 255, and the alpha byte 0x12 is dropped.
  const struct {
    egr_Bitmap bitmap;
    std::vector<std::vector<int32>> pixels;
  } importsL[] = {
      {egrTestBitmap(egr_BIT_MASK, 2, 1, {1, 0}), {{255, 255, 255}, {0, 0, 0}}},
      {egrTestBitmap(egr_BYTE_GRAY, 1, 1, {77}), {{77, 77, 77}}},
      {egrTestBitmap(egr_SHORT_555_RGB, 1, 1, {0x7FFF}), {{248, 248, 248}}},
      {egrTestBitmap(egr_SHORT_565_RGB, 1, 1, {0xFFFF}), {{248, 252, 248}}},
      {egrTestBitmap(egr_LONG_ARGB, 1, 1, {0x12345678}), {{0x34, 0x56, 0x78}}},
  };
  for (const auto& i : importsL) {
    eim_RGBByteImage backL;
    backL = i.bitmap;
    EXPECT_EQ(rgbTestPixels(backL), i.pixels) << i.bitmap.pixelTypeE;
  }

  // Painting: an LONG_RGB bitmap on a copy of the target, at (0, 0)
  // without a position; the rectangle form scales first.
  egr_RecordingGraphics graphicsL;
  imageL.paint(graphicsL);
  imageL.paint(graphicsL, ets_IntRect(10, 20, 14, 25));
  eim_RGBByteImage().paint(graphicsL, 1, 1);
  // The rectangle from (10, 20) to (14, 25) is 4 x 5, and the bitmap drawn already has that size.
  // The empty image leaves no entry, not even a clone of the graphics.
  EXPECT_EQ(graphicsL.calls(), (std::vector<std::string>{"g0 clone -> g1", "g1 drawBitmap 0 0 2 1 0 0 2 1",
                                                         "g0 clone -> g2",
                                                         "g2 drawBitmap 10 20 4 5 0 0 4 5"}));
}

TEST(EimRGBByteImageTest, StoredForms) {
  eim_init();
  using namespace std::string_literals;
  const eim_RGBByteImage imageL = rgbTestImage(2, 2, {{1, 2, 3}, {255, 0, 7}, {9, 8, 7}, {0, 0, 0}});
  EXPECT_EQ(tarselValueBytes(imageL, esm_IO_ASCII),
            "eim_RGBByteImage 1.00 width = 2\nheight = 2\n"
            "[r = 1, g = 2, b = 3], [r = 255, g = 0, b = 7]\n[r = 9, g = 8, b = 7], [r = 0, g = 0, b = 0]\n");
  // The s suffix is needed because the data starts with a zero byte, at which a plain literal
  // would end.
  EXPECT_EQ(tarselValueBytes(imageL, esm_IO_BINARY),
            "\0\x03\x13\x40\0\0\x64\0\0\0\x02\0\0\0\x02\0\0\0\x01\x02\x03\xFF\0\x07\x09\x08\x07\0\0\0"s);
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY, esm_IO_BMP, esm_IO_TIFF, esm_IO_PPM}) {
    eim_RGBByteImage backL;
    tarselReadValue(backL, tarselValueBytes(imageL, typeL), typeL);
    EXPECT_EQ(rgbTestPixels(backL), rgbTestPixels(imageL)) << typeL;
  }
  // A PPM stream holds the LONG_RGB bitmap's file.
  EXPECT_EQ(tarselValueBytes(rgbTestImage(1, 1, {{1, 2, 3}}), esm_IO_PPM), "P6\n#\n1 1\n255\n\x01\x02\x03");

  const std::string binaryL = tarselValueBytes(imageL, esm_IO_BINARY);
  std::string newerL = binaryL;
  // Byte 6 is the low byte of the stored version number: 100 is read as 1.00, 101 as 1.01.
  newerL[6] = 101;
  std::string negativeL = binaryL;
  // Byte 13 is the top byte of the little-endian width. The width becomes 0xFF000002, which is
  // -16777214 as int32.
  negativeL[13] = '\xFF';
  // Damaged streams, each with a fragment its message must contain. The texts include a pixel row
  // without the comma between its pixels, a size with no pixels behind it, and the record of
  // another image class.
  const struct {
    std::string bytes;
    esm_IOType type;
    std::string text;
  } badL[] = {
      {newerL, esm_IO_BINARY, "in class 'eim_RGBByteImage' of version '1.00':\nDetected data block with higher version number '1.01'"},
      {negativeL, esm_IO_BINARY, "stored size -16777214 x 2 is negative"},
      {binaryL.substr(0, binaryL.size() - 1), esm_IO_BINARY, "2 x 2 pixels are more than the stream holds"},
      // The byte count of the largest sizes does not fit 64 bits.
      {binaryL.substr(0, 10) + "\xFF\xFF\xFF\x7F\xFF\xFF\xFF\x7F"s, esm_IO_BINARY,
       "2147483647 x 2147483647 pixels are more than the stream holds"},
      {"eim_RGBByteImage 1.00 width = 2\nheight = 1\n[r = 1, g = 2, b = 3] "
       "[r = 1, g = 2, b = 3]\n",
       esm_IO_ASCII, "ert_Error"},
      {"eim_RGBByteImage 1.00 width = 30000\nheight = 30000\n", esm_IO_ASCII,
       "30000 x 30000 pixels are more than the stream holds"},
      {"eim_ByteImage eim_ByteImage version = 1.00\nwidth = 1\nheight = 1\n1\n", esm_IO_ASCII, "ert_Error"},
  };
  for (const auto& b : badL) {
    // A fresh copy for each case: the read has to fail and still leave the old 2 x 2 pixels, so
    // the reader may change the target just after the whole record has proved good.
    eim_RGBByteImage targetL = imageL;
    EXPECT_NE(tarselThrownText<ert_Error>([&] { tarselReadValue(targetL, b.bytes, b.type); }).find(b.text),
              std::string::npos)
        << b.text;
    EXPECT_EQ(rgbTestPixels(targetL), rgbTestPixels(imageL));
  }
}

}  // namespace
