/*
 * Checks the size arithmetic, format codes and I420 conversions against the colour library itself,
 * on small pictures where odd sides make the rounded-up chroma matter. One patterned picture is
 * the source for the conversions, and results are compared with that source or with each other, so
 * no table of expected pixels is needed. Buffers hold exactly the bytes of the picture they are
 * for.
 */
#include "morva/video_modules/common_video/conversions.h"

#include <gtest/gtest.h>

#include <vector>

namespace morva {
namespace {

// A |w| x |h| picture of distinct-looking bytes in the common layout.
std::vector<uint8_t> ConvTestPicture(uint32_t w, uint32_t h) {
  std::vector<uint8_t> picture(I420FrameLength(w, h));
  for (size_t i = 0; i < picture.size(); ++i) {
    // Neighbouring bytes differ by 7 or 8 modulo 256, so a shifted or mirrored column changes the
    // data.
    picture[i] = static_cast<uint8_t>(i * 7 + i / 13);
  }
  return picture;
}

TEST(CommonVideoConversionsTest, SizesAndFormatCodes) {
  // For 3 x 3, I420 takes 9 + 2 * (2 * 2) = 17 bytes, where w * h * 3 / 2 would give 13; 5 x 1
  // takes 5 + 2 * (3 * 1) = 11.
  const struct {
    VideoType type;
    uint32_t w, h;
    int32_t bytes;
  } sizes[] = {
      {kI420, 640, 480, 460800}, {kI420, 3, 3, 17},    {kIYUV, 3, 3, 17},
      {kYV12, 5, 1, 11},         {kNV12, 2, 2, 6},     {kNV21, 1, 1, 3},
      {kRGB24, 3, 3, 27},        {kARGB, 3, 3, 36},    {kBGRA, 2, 1, 8},
      {kYUY2, 3, 3, 18},         {kARGB1555, 1, 1, 2}, {kMJPG, 640, 480, -1},
      {kABGR, 640, 480, -1},     {kUnknown, 1, 1, -1},
      {kARGB, 65535, 65535, -1},  // beyond 31 bits
  };
  for (const auto& s : sizes) {
    EXPECT_EQ(s.bytes, CalcBufferSize(s.type, s.w, s.h))
        << s.type << " " << s.w << "x" << s.h;
  }
  EXPECT_EQ(0x30323449, ConvertVideoType(kI420));  // "I420"
  const int32_t yv12 = 'Y' | ('V' << 8) | ('1' << 16) | ('2' << 24);
  EXPECT_EQ(yv12, ConvertVideoType(kIYUV));
  EXPECT_EQ(yv12, ConvertVideoType(kYV12));
  // The two formats have no case in ConvertVideoType; I420 reaches them through their own
  // functions, tested below.
  EXPECT_EQ(-1, ConvertVideoType(kARGB4444));
  EXPECT_EQ(-1, ConvertVideoType(kARGB1555));
  EXPECT_EQ(-1, ConvertVideoType(kUnknown));

  const VideoType mapped[] = {kI420,  kYV12,     kYUY2,     kUYVY, kIYUV,
                              kARGB,  kRGB24,    kRGB565,   kARGB4444,
                              kARGB1555, kMJPG,  kNV12,     kNV21, kBGRA};
  // The table is indexed by the RawVideoType value, so its order must follow that enum from 0 to
  // 13.
  for (int raw = 0; raw < 14; ++raw) {
    EXPECT_EQ(mapped[raw], RawVideoTypeToVideoType(RawVideoType(raw))) << raw;
  }
  EXPECT_EQ(kUnknown, RawVideoTypeToVideoType(kVideoUnknown));
}

TEST(CommonVideoConversionsTest, PackedStrides) {
  const std::vector<uint8_t> picture = ConvTestPicture(100, 4);
  std::vector<uint8_t> out(200 * 4);
  for (auto convert : {ConvertI420ToARGB1555, ConvertI420ToARGB4444}) {
    // Overlapping rows would run past the buffer: refused.
    EXPECT_EQ(-1, convert(picture.data(), out.data(), 100, 4, 150));
    // 0 and the width mean 2 * width.
    EXPECT_EQ(0, convert(picture.data(), out.data(), 100, 4, 100));
    const std::vector<uint8_t> byWidth = out;
    EXPECT_EQ(0, convert(picture.data(), out.data(), 100, 4, 0));
    EXPECT_EQ(byWidth, out);
    EXPECT_EQ(0, convert(picture.data(), out.data(), 100, 4, 200));
    EXPECT_EQ(byWidth, out);
    EXPECT_EQ(-1, convert(nullptr, out.data(), 100, 4, 200));
  }
}

TEST(CommonVideoConversionsTest, OddSizesStayInsideTheirBuffers) {
  // Exact-size buffers: a plane placed for even sizes would run past them.
  const uint32_t w = 7;
  const uint32_t h = 5;
  // At 7 x 5 the chroma planes are 4 x 3: U starts at 35, V at 47, and the picture ends at 59.
  // Truncated sizes would put V at 43, inside U.
  const std::vector<uint8_t> picture = ConvTestPicture(w, h);
  std::vector<uint8_t> copy(picture.size());
  ASSERT_EQ(0, ConvertToI420(kI420, picture.data(), 0, 0, w, h,
                             static_cast<int32_t>(picture.size()), w, h, w, 0,
                             copy.data()));
  EXPECT_EQ(picture, copy);

  std::vector<uint8_t> mirrored(picture.size());
  std::vector<uint8_t> back(picture.size());
  ASSERT_EQ(0, MirrorI420LeftRight(picture.data(), mirrored.data(), w, h));
  // The round trip below would also pass for a plain copy; this byte shows that the row was really
  // reversed.
  EXPECT_EQ(picture[w - 1], mirrored[0]);
  ASSERT_EQ(0, MirrorI420LeftRight(mirrored.data(), back.data(), w, h));
  EXPECT_EQ(picture, back);
  ASSERT_EQ(0, MirrorI420UpDown(picture.data(), mirrored.data(), w, h));
  EXPECT_EQ(picture[(h - 1) * w], mirrored[0]);
  ASSERT_EQ(0, MirrorI420UpDown(mirrored.data(), back.data(), w, h));
  EXPECT_EQ(picture, back);

  // RGB565 with a negative height: the same rows, bottom up.
  std::vector<uint8_t> rgb(2 * w * h);
  std::vector<uint8_t> flipped(2 * w * h);
  ASSERT_EQ(0, ConvertI420ToRGB565(picture.data(), rgb.data(), w, h));
  // The plane offsets use the absolute height, so both calls read the same source planes.
  ASSERT_EQ(0, ConvertI420ToRGB565(picture.data(), flipped.data(), w,
                                   -static_cast<int32_t>(h)));
  for (uint32_t row = 0; row < h; ++row) {
    // Row 0, bytes 0 to 13, must equal bytes 56 to 69 of the flipped picture.
    EXPECT_TRUE(std::equal(rgb.begin() + 2 * w * row,
                           rgb.begin() + 2 * w * (row + 1),
                           flipped.begin() + 2 * w * (h - 1 - row)))
        << row;
  }

  std::vector<uint8_t> argb(4 * w * h);
  ASSERT_EQ(0, ConvertFromI420(picture.data(), w, kARGB, 0, w, h, argb.data()));
  // ConvertVideoType gives -1 here, which is passed on as a format code; the failure is the colour
  // library's own result, so only non-zero is expected.
  EXPECT_NE(0, ConvertFromI420(picture.data(), w, kUnknown, 0, w, h,
                               argb.data()));
  EXPECT_NE(0, ConvertToI420(kUnknown, picture.data(), 0, 0, w, h,
                             static_cast<int32_t>(picture.size()), w, h, w, 0,
                             copy.data()));
}

}  // namespace
}  // namespace morva
