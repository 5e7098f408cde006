/*
 * The tests drive the signed 32-bit image through its public interface and compare pixels, stored
 * bytes and error texts with values worked out by hand. Two helpers build an image from a list and
 * read its pixels back as a vector. Within a test the steps share one image, so a later
 * expectation often rests on what earlier lines left in it, and failed calls are followed by a
 * check that the pixels survived. Each test calls eim_init() before it makes an image.
 */
#include "tarsel_legacy/Kernel/common/src/image/eim_intimage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/image/eim_floatimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_startup.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_testimages.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

// The constructor leaves pixels undefined and nothing checks the list's length, so a caller must
// give exactly widthA * heightA values: fewer leave undefined pixels, more write past the array.
eim_IntImage intTestImage(int32 widthA, int32 heightA, std::initializer_list<int32> pixelsA) {
  eim_IntImage imageL(widthA, heightA);
  int32 iL = 0;
  for (int32 pixelL : pixelsA) imageL.dataE[iL++] = pixelL;
  return imageL;
}

// The vector holds the pixels row after row without the shape, so a 4 x 1 and a 2 x 2 image can
// compare equal. Where the shape matters the tests use sameObject() instead.
std::vector<int32> intTestPixels(const eim_IntImage& imageA) {
  return std::vector<int32>(imageA.dataE, imageA.dataE + imageA.sizeE);
}

TEST(EimIntImageTest, ConversionsAndWrappingArithmetic) {
  eim_init();
  eim_IntImage imageL(eimTestFloatImage(3, 1, {-2.7f, 2.7f, 1e20f}));
  // Conversion truncates toward zero, so -2.7 gives -2 and not -3, and 1e20, far beyond the range,
  // stops at INT32_MAX instead of wrapping.
  EXPECT_EQ(intTestPixels(imageL), (std::vector<int32>{-2, 2, INT32_MAX}));
  const eim_IntImage& sameL = imageL;
  // Source and destination are the same object here, and the pixels must survive.
  imageL = sameL;
  EXPECT_EQ(intTestPixels(imageL), (std::vector<int32>{-2, 2, INT32_MAX}));
  // The assignment also changes the size from 3 x 1 to 2 x 1. The byte 255 must arrive as 255, not
  // as -1.
  imageL = eimTestBytes(2, 1, {0, 255});
  EXPECT_EQ(intTestPixels(imageL), (std::vector<int32>{0, 255}));
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { imageL = eimTestComplexImage(1, 1, {{3, 4}}); }),
            "ert_Error eim_Image& eim_IntImage::operator=( const eim_Image& imageA ): attempt to "
            "copy an unknown type");
  // The refused complex image was 1 x 1, so a resize ahead of the type check would show up here.
  EXPECT_EQ(intTestPixels(imageL), (std::vector<int32>{0, 255}));

  imageL = intTestImage(2, 1, {INT32_MAX, 3});
  // INT32_MAX + 1 wraps to INT32_MIN.
  imageL += intTestImage(2, 1, {1, 0});
  EXPECT_EQ(intTestPixels(imageL), (std::vector<int32>{INT32_MIN, 3}));
  // The operand is truncated before the subtraction: 1.9 counts as 1 and takes INT32_MIN round to
  // INT32_MAX, and -1.9 counts as -1, so 3 becomes 4.
  imageL -= eimTestFloatImage(2, 1, {1.9f, -1.9f});
  EXPECT_EQ(intTestPixels(imageL), (std::vector<int32>{INT32_MAX, 4}));
  // For a product the factor keeps its fraction and the result is truncated: 4 * 0.5 is 2, where a
  // truncated factor would give 0. INT32_MAX * 1 must come back exactly, although a float cannot
  // hold that value.
  imageL *= eimTestFloatImage(2, 1, {1, 0.5f});
  EXPECT_EQ(intTestPixels(imageL), (std::vector<int32>{INT32_MAX, 2}));
  imageL = intTestImage(1, 1, {3});
  // 3 * 0.5 = 1.5 truncates to 1.
  imageL *= eimTestFloatImage(1, 1, {0.5f});
  EXPECT_EQ(intTestPixels(imageL), std::vector<int32>{1});
  imageL = intTestImage(1, 1, {65536});
  // 65536 * 65536 is 2^32, whose low 32 bits are 0.
  imageL *= intTestImage(1, 1, {65536});
  EXPECT_EQ(intTestPixels(imageL), std::vector<int32>{0});
  // The sizes are checked before the type.
  EXPECT_EQ(tarselThrownText<ert_RangeError>([&] { imageL += eimTestUvImage(2, 1, {0, 0}); }),
            "ert_RangeError eim_Image& eim_IntImage::operator+=( const eim_Image& imageA ): sizes "
            "do not fit");
  // The image is 1 x 1 by now, so this operand passes the size check and reaches the type check.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { imageL -= eimTestUvImage(1, 1, {0}); }),
            "ert_Error eim_Image& eim_IntImage::operator-=( const eim_Image& imageA ): attempt to "
            "subtract an unknown type");
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { imageL *= eimTestComplexImage(1, 1, {{1, 1}}); }),
            "ert_Error eim_Image& eim_IntImage::operator*=( const eim_Image& imageA ): attempt to "
            "multiply with an unknown type");
}

TEST(EimIntImageTest, PlacedCopies) {
  eim_init();
  eim_IntImage imageL;
  // The empty destination takes the section's size, 4 x 1. The source has two columns, so columns
  // 2 and 3 repeat its last pixel, -7.9 truncated to -7.
  imageL.copy(eimTestFloatImage(2, 1, {1.5f, -7.9f}), ets_IntRect(0, 0, 4, 1));
  EXPECT_EQ(intTestPixels(imageL), (std::vector<int32>{1, -7, -7, -7}));
  // At the width nothing is copied; one further misses the image.
  imageL.copy(4, 0, intTestImage(1, 1, {9}));
  EXPECT_EQ(intTestPixels(imageL), (std::vector<int32>{1, -7, -7, -7}));
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { imageL.copy(5, 0, intTestImage(1, 1, {9})); }),
            "ert_Error eim_IntImage::copy( int32, int32, const eim_Image& ): no section shared by "
            "destination and source rectangle");
  // Source and destination must be different images, in the placed form as well as in the section
  // form below.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { imageL.copy(0, 0, imageL); }),
            "ert_Error eim_IntImage::copy( int32 xA, int32, const eim_Image&, const ets_IntRect& "
            "): destination and source is the same image");
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { imageL.copy(imageL, imageL.rect()); }),
            "ert_Error eim_IntImage::copy( const eim_Image&, const ets_IntRect& ): destination "
            "and source is the same image");
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { imageL.copy(0, 0, eimTestComplexImage(1, 1, {{1, 1}})); }),
            "ert_Error eim_IntImage::copy( const eim_Image&, const ets_IntRect& ): source image "
            "type unknown");
  // At x = -1 the source's first pixel falls left of the image and is dropped, so 20 lands in
  // column 0 and the other columns stay.
  imageL.copy(-1, 0, eimTestBytes(2, 1, {10, 20}));
  EXPECT_EQ(intTestPixels(imageL), (std::vector<int32>{20, -7, -7, -7}));
  // mirrorX() reverses the order of the columns.
  imageL.mirrorX();
  EXPECT_EQ(intTestPixels(imageL), (std::vector<int32>{-7, -7, -7, 20}));
}

TEST(EimIntImageTest, RescaleAndRotation) {
  eim_init();
  eim_IntImage scaledL;
  // 9 wide to 2: halved to 4 (one column dropped), then to 2.
  const ets_IntRect coveredL = scaledL.rescale(
      intTestImage(9, 1, {0, 1, 2, 3, 4, 5, 6, 7, 8}), ets_IntRect(0, 0, 9, 1), 2, 1);
  // The covered section ends at 8 because the ninth column has no partner. The pairs (0, 1), (2,
  // 3), (4, 5) and (6, 7) truncate to 0, 2, 4 and 6, which average to 1 and 5.
  EXPECT_EQ(coveredL.x2(), 8);
  EXPECT_EQ(intTestPixels(scaledL), (std::vector<int32>{1, 5}));
  // Means of large values do not overflow; negative means truncate to 0.
  scaledL.rescale(intTestImage(2, 1, {INT32_MAX, INT32_MAX}), 1, 1);
  EXPECT_EQ(intTestPixels(scaledL), std::vector<int32>{INT32_MAX});
  // The mean -2.5 truncates toward zero to -2; an arithmetic shift of the sum would give -3.
  scaledL.rescale(intTestImage(2, 1, {-3, -2}), 1, 1);
  EXPECT_EQ(intTestPixels(scaledL), std::vector<int32>{-2});
  const eim_IntImage sourceL = intTestImage(3, 2, {1, 2, 3, 4, 5, 6});
  // The rectangle's right and lower bounds are exclusive: columns 1 and 2 of both rows, taken over
  // unscaled.
  scaledL.rescale(sourceL, ets_IntRect(1, 0, 3, 2), 2, 2);
  EXPECT_EQ(intTestPixels(scaledL), (std::vector<int32>{2, 3, 5, 6}));
  // Equal left and right bounds make the section empty, which gives zeros in the target size
  // instead of an error.
  scaledL.rescale(sourceL, ets_IntRect(1, 1, 1, 2), 2, 1);
  EXPECT_EQ(intTestPixels(scaledL), (std::vector<int32>{0, 0}));
  // A single column or row is its own neighbour.
  scaledL.rescale(intTestImage(1, 2, {10, 20}), 3, 3);
  EXPECT_EQ(intTestPixels(scaledL), (std::vector<int32>{10, 10, 10, 15, 15, 15, 20, 20, 20}));
  // Column positions add up the single-precision step in double precision:
  // summed in floats, column 999 would be 999999523 and column 500 500500202.
  scaledL.rescale(intTestImage(2, 1, {0, 1000000000}), 1000, 1);
  // An exact step of 1/999 would give 500500500 here and 1000000000 in the last column. The step
  // rounded to single precision is slightly smaller, which leaves both a few units short.
  EXPECT_EQ(scaledL.dataE[500], 500500493);
  EXPECT_EQ(scaledL.dataE[999], 999999985);
  EXPECT_EQ(tarselThrownText<ert_RangeError>([&] { scaledL.rescale(sourceL, -1, 2); }),
            "ert_RangeError ets_IntRect eim_IntImage::rescale( const eim_Image& imageA, const "
            "ets_IntRect& rectA, int32 widthA, int32 heightA ): target size -1 x 2 is negative");

  eim_IntImage turnedL;
  // The centre (3, 2) equals the width and height, the furthest position still accepted. An angle
  // of 0 must reproduce the source.
  turnedL.rotate(sourceL, 0, 3, 2);
  EXPECT_TRUE(sameObject(turnedL, sourceL));
  // Here the source is also the destination, and the image must still come out unchanged.
  turnedL.rotate(turnedL, 0, 0, 0);
  EXPECT_TRUE(sameObject(turnedL, sourceL));
  // One column left of the image is already outside the range allowed for the centre.
  EXPECT_EQ(tarselThrownText<ert_NotImplementedError>([&] { turnedL.rotate(sourceL, 1, -1, 0); }),
            "ert_NotImplementedError rotate: rotation center not within image : not implemented ");
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { turnedL.rotate(eimTestBytes(1, 1, {1}), 1, 0, 0); }),
            "ert_Error rotate: only eim_IntImage allowed as first argument");
}

TEST(EimIntImageTest, StoredForms) {
  eim_init();
  using namespace std::string_literals;
  const eim_IntImage imageL = intTestImage(2, 1, {5, -7});
  EXPECT_EQ(tarselValueBytes(imageL, esm_IO_ASCII),
            "eim_IntImage 1.00 width = 2\nheight = 1\n5 -7 \n");
  // After the four header bytes come the version 100 (0x64), width 2, height 1 and the pixels 5
  // and -7, each a little-endian int32. The s suffix is needed because a plain literal would end
  // at its first zero byte.
  EXPECT_EQ(tarselValueBytes(imageL, esm_IO_BINARY),
            "\0\x03\x10\x40\0\0\x64\0\0\0\x02\0\0\0\x01\0\0\0\x05\0\0\0\xF9\xFF\xFF\xFF"s);
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    eim_IntImage backL;
    tarselReadValue(backL, tarselValueBytes(imageL, typeL), typeL);
    EXPECT_TRUE(sameObject(backL, imageL)) << typeL;
  }
  const std::string binaryL = tarselValueBytes(imageL, esm_IO_BINARY);
  // The target starts equal to imageL, so the final comparison shows whether either failed read
  // changed it.
  eim_IntImage targetL = imageL;
  // One byte short, the stream holds 7 of the 8 bytes that two pixels need, and the read must
  // refuse it with the size in the message.
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              tarselReadValue(targetL, binaryL.substr(0, binaryL.size() - 1), esm_IO_BINARY);
            }).find("2 x 1 pixels are more than the stream holds"),
            std::string::npos);
  // The labelled version line is an accepted form, so it is the number 1.01, newer than 1.00, that
  // must cause the error.
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              tarselReadValue(targetL, "eim_IntImage eim_IntImage version = 1.01\n", esm_IO_ASCII);
            }),
            "(nothing thrown)");
  EXPECT_TRUE(sameObject(targetL, imageL));
}

}  // namespace
