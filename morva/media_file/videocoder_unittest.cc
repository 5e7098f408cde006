/*
 * Checks VideoCoder and FrameScaler on generated I420 patterns. For the coder, payload types are
 * looked up by name, and then pictures go from one coder through a reused record into a second
 * coder. For the scaler, one frame is passed through a chain of sizes, each step starting from the
 * result of the last.
 */
#include "morva/media_file/videocoder.h"

#include <memory>

#include "gtest/gtest.h"
#include "morva/media_file/framescaler.h"
#include "morva/media_file/mediafiletestsupport.h"

namespace morva {
namespace {

// Uses EXPECT because gtest's ASSERT macros return without a value and so cannot stand in a
// function that returns a VideoCodec.
VideoCodec VideoCoderTestCodec(uint8_t listId, uint16_t width, uint16_t height) {
  VideoCodec codec;
  EXPECT_EQ(VideoCodingModule::Codec(listId, &codec), 0);
  codec.width = width;
  codec.height = height;
  codec.maxFramerate = 15;
  return codec;
}

TEST(VideoCoderTest, PayloadTypesComeFromTheModulesCodecs) {
  VideoCoder coder(1);
  VideoCodec vp8 = VideoCoderTestCodec(0, 176, 144);
  VideoCodec i420 = VideoCoderTestCodec(1, 176, 144);
  EXPECT_EQ(coder.PayloadType("VP8"), vp8.plType);
  EXPECT_EQ(coder.PayloadType("I420"), i420.plType);
  EXPECT_EQ(coder.PayloadType("H264"), 255);
  // A decode codec without payload type finds it by name, or fails.
  VideoCodec unnamed = vp8;
  // SetDecodeCodec writes the type it finds back into the codec passed in, so the caller's copy is
  // checked afterwards.
  unnamed.plType = 0;
  EXPECT_EQ(coder.SetDecodeCodec(unnamed, 1), 0);
  EXPECT_EQ(unnamed.plType, vp8.plType);
  std::snprintf(unnamed.plName, sizeof(unnamed.plName), "H264");
  unnamed.plType = 0;
  EXPECT_EQ(coder.SetDecodeCodec(unnamed, 1), -1);
}

TEST(VideoCoderTest, Vp8FramesGoThroughTheRecordAndBack) {
  VideoCodec vp8 = VideoCoderTestCodec(0, 176, 144);
  VideoCoder encoder(1);
  VideoCoder decoder(2);
  ASSERT_EQ(encoder.SetEncodeCodec(vp8, 1, 16000), 0);
  ASSERT_EQ(decoder.SetDecodeCodec(vp8, 1), 0);

  EncodedVideoFrame record;
  EXPECT_EQ(record.frameType, kVideoFrameDelta);
  EXPECT_EQ(record.codec, kVideoCodecUnknown);
  VideoFrame decoded;
  // An empty record decodes to nothing.
  EXPECT_EQ(decoder.Decode(decoded, record), -1);
  EXPECT_EQ(decoded.Length(), 0u);

  VideoFrame frame;
  int encoded = 0;
  for (uint32_t n = 0; n < 5; ++n) {
    mediafile_test::FillI420Pattern(&frame, 176, 144, n);
    // One picture at 15 fps is 90000 / 15 = 6000 ticks, and about 66 ms of render time.
    frame.SetTimeStamp(n * 6000);
    frame.SetRenderTime(1000 + n * 66);
    ASSERT_EQ(encoder.Encode(frame, record), 0);
    if (record.payloadSize == 0)
      continue;
    ++encoded;
    EXPECT_EQ(record.payloadType, vp8.plType);
    EXPECT_GE(record.fragmentationHeader.Size(), 1u);
    EXPECT_GE(record.bufferSize, record.payloadSize);
    if (n == 0) {
      EXPECT_EQ(record.frameType, kVideoFrameKey);
    }
    record.codec = kVideoCodecVP8;
    ASSERT_EQ(decoder.Decode(decoded, record), 0) << n;
    EXPECT_EQ(decoded.Width(), 176u);
    EXPECT_EQ(decoded.Height(), 144u);
    EXPECT_EQ(decoded.Length(), 176u * 144u * 3 / 2);
  }
  // At most one of the five pictures may be dropped by the encoder.
  EXPECT_GE(encoded, 4);
}

TEST(FrameScalerTest, ResizesOnlyWhenTheSizeDiffers) {
  FrameScaler scaler;
  VideoFrame frame;
  EXPECT_EQ(scaler.ResizeFrameIfNeeded(frame, 320, 240), -1);

  mediafile_test::FillI420Pattern(&frame, 640, 480, 3);
  frame.SetRenderTime(1234);
  frame.SetTimeStamp(99);
  const uint8_t* before = frame.Buffer();
  EXPECT_EQ(scaler.ResizeFrameIfNeeded(frame, 640, 480), 0);
  // The same pointer shows that a frame already of the asked size stays in its buffer.
  EXPECT_EQ(frame.Buffer(), before);
  EXPECT_EQ(frame.Length(), 460800u);

  EXPECT_EQ(scaler.ResizeFrameIfNeeded(frame, 320, 240), 0);
  EXPECT_EQ(frame.Width(), 320u);
  EXPECT_EQ(frame.Height(), 240u);
  EXPECT_EQ(frame.Length(), 115200u);
  EXPECT_EQ(frame.RenderTimeMs(), 1234);
  EXPECT_EQ(frame.TimeStamp(), 99u);
  // The box filter keeps the chroma level of the pattern.
  EXPECT_EQ(frame.Buffer()[320 * 240 + 10], 64 + 3);

  // Odd sizes take the common I420 size rule; a frame shorter than its
  // size claims is refused.
  EXPECT_EQ(scaler.ResizeFrameIfNeeded(frame, 175, 143), 0);
  // Chroma sides round up: (175 + 1) / 2 = 88 and (143 + 1) / 2 = 72, so the length is 25025 + 2 x
  // 6336 = 37697.
  EXPECT_EQ(frame.Length(), 175u * 143u + 2u * 88u * 72u);
  frame.SetLength(100);
  EXPECT_EQ(scaler.ResizeFrameIfNeeded(frame, 64, 64), -1);
}

}  // namespace
}  // namespace morva
