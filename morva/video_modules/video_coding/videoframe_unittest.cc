/*
 * Tests the I420 length calculation and the buffer handling of the raw frame: growth, deep copy,
 * and the two kinds of swap. One frame's buffer is followed by its address through the second
 * test, to show where ownership goes.
 */
#include "morva/video_modules/video_coding/videoframe.h"

#include <gtest/gtest.h>

#include <cstring>

namespace morva {
namespace {

TEST(VideoFrameTest, I420LengthsRoundTheChromaPlanesUp) {
  // Odd sizes round each chroma side up: 3x3 gives 9 luma bytes plus two planes of 2x2, so 17. The
  // largest case, 4294836225 luma plus 2147483648 chroma bytes, does not fit in 32 bits, hence the
  // 64-bit length.
  struct Case {
    uint32_t width;
    uint32_t height;
    uint64_t length;
  } cases[] = {{640, 480, 460800}, {352, 288, 152064},
               {3, 3, 17},         {1, 1, 3},
               {0, 5, 0},          {65535, 65535, 6442319873ull}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.length, I420FrameLength(c.width, c.height))
        << c.width << "x" << c.height;
  }
}

TEST(VideoFrameTest, GrowingCopyingAndSwapping) {
  VideoFrame frame;
  EXPECT_EQ(-1, frame.VerifyAndAllocate(0));
  ASSERT_EQ(0, frame.VerifyAndAllocate(4));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(0, frame.Buffer()[i]);  // zeroed
  std::memcpy(frame.Buffer(), "abcd", 4);
  ASSERT_EQ(0, frame.SetLength(4));
  EXPECT_EQ(-1, frame.SetLength(5));
  // Growing keeps the bytes; a smaller size changes nothing.
  ASSERT_EQ(0, frame.VerifyAndAllocate(8));
  EXPECT_EQ(0, std::memcmp(frame.Buffer(), "abcd", 4));
  EXPECT_EQ(8u, frame.Size());
  ASSERT_EQ(0, frame.VerifyAndAllocate(2));
  EXPECT_EQ(8u, frame.Size());
  frame.SetWidth(2);
  frame.SetHeight(1);
  frame.SetTimeStamp(90);
  frame.SetRenderTime(1234);

  VideoFrame copy;
  ASSERT_EQ(0, copy.CopyFrame(frame));
  EXPECT_EQ(4u, copy.Length());
  EXPECT_EQ(0, std::memcmp(copy.Buffer(), "abcd", 4));
  EXPECT_NE(frame.Buffer(), copy.Buffer());
  EXPECT_EQ(2u, copy.Width());
  EXPECT_EQ(1u, copy.Height());
  EXPECT_EQ(90u, copy.TimeStamp());
  EXPECT_EQ(1234, copy.RenderTimeMs());

  VideoFrame other;
  uint8_t* const buffer = frame.Buffer();
  // The empty frame's null buffer and zero length come back in exchange.
  frame.SwapFrame(other);
  EXPECT_EQ(buffer, other.Buffer());
  EXPECT_EQ(nullptr, frame.Buffer());
  EXPECT_EQ(4u, other.Length());
  EXPECT_EQ(8u, other.Size());
  EXPECT_EQ(1234, other.RenderTimeMs());
  EXPECT_EQ(0u, frame.Length());

  uint8_t* raw = new uint8_t[3];
  uint32_t length = 3;
  uint32_t size = 3;
  other.Swap(raw, length, size);
  EXPECT_EQ(buffer, raw);
  EXPECT_EQ(4u, length);
  EXPECT_EQ(8u, size);
  EXPECT_EQ(3u, other.Length());
  // After the swap, raw holds the buffer the frame allocated, so the test has to delete it; the
  // 3-byte block now belongs to the frame and goes with Free.
  delete[] raw;
  other.Free();
  EXPECT_EQ(nullptr, other.Buffer());
}

}  // namespace
}  // namespace morva
