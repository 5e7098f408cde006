/*
 * Runs the raw encoder and decoder against one sink that stands in for both callbacks. One test
 * sends a picture through both coders and compares the bytes; the other covers refused settings,
 * payload lengths around the exact picture size, and the states in which coding must fail.
 */
#include "morva/video_modules/video_coding/i420decoder.h"

#include <gtest/gtest.h>

#include <vector>

#include "morva/video_modules/video_coding/i420encoder.h"
#include "morva/video_modules/video_coding/test/vcmtestcoders.h"

namespace morva {
namespace {

// Records what the coders deliver. The bytes are copied during the callback because the image's
// buffer belongs to the coder and may be replaced later.
struct I420RoundTrip : EncodedImageCallback, DecodedImageCallback {
  int32_t Encoded(EncodedImage& image, const CodecSpecificInfo* info,
                  const RTPFragmentationHeader* fragmentation) override {
    encoded.push_back(image);
    encodedBytes.assign(image.buffer, image.buffer + image.length);
    lastInfo = info;
    lastFragmentation = fragmentation;
    return 0;
  }
  int32_t Decoded(RawImage& image) override {
    decoded.push_back(image);
    decodedBytes.assign(image.buffer, image.buffer + image.length);
    return 0;
  }
  std::vector<EncodedImage> encoded;
  std::vector<uint8_t> encodedBytes;
  // Starts as a non-null marker that is never dereferenced, so a later null proves the encoder
  // passed null rather than that nothing was stored.
  const CodecSpecificInfo* lastInfo = reinterpret_cast<CodecSpecificInfo*>(1);
  const RTPFragmentationHeader* lastFragmentation =
      reinterpret_cast<RTPFragmentationHeader*>(1);
  std::vector<RawImage> decoded;
  std::vector<uint8_t> decodedBytes;
};

VideoCodec I420TestCodec(uint16_t width, uint16_t height) {
  VideoCodec codec;
  codec.codecType = kVideoCodecI420;
  codec.width = width;
  codec.height = height;
  return codec;
}

TEST(I420CoderTest, PicturesPassBothWaysUnchanged) {
  I420RoundTrip sink;
  I420Encoder encoder;
  I420Decoder decoder;
  VideoFrame frame;
  // Width and height are odd, so the chroma planes, half as wide and half as high, do not divide
  // evenly.
  vcmtest::FillI420Frame(frame, 5, 3, 77, 9000);
  RawImage raw;
  raw.width = 5;
  raw.height = 3;
  raw.timeStamp = 9000;
  raw.buffer = frame.Buffer();
  raw.length = frame.Length();
  // Encoding needs both InitEncode and a callback; the calls here fail first with neither and then
  // with only the settings in place.
  EXPECT_EQ(kVideoCodecUninitialized,
            encoder.Encode(raw, nullptr, kDeltaFrame));
  const VideoCodec codec = I420TestCodec(5, 3);
  ASSERT_EQ(0, encoder.InitEncode(&codec, 1, 1200));
  EXPECT_EQ(kVideoCodecUninitialized,
            encoder.Encode(raw, nullptr, kDeltaFrame));
  ASSERT_EQ(0, encoder.RegisterEncodeCompleteCallback(&sink));
  // A delta frame is asked for, yet a key frame is expected below, since the encoder ignores the
  // requested type.
  ASSERT_EQ(0, encoder.Encode(raw, nullptr, kDeltaFrame));
  ASSERT_EQ(1u, sink.encoded.size());
  EXPECT_EQ(kKeyFrame, sink.encoded[0].frameType);  // always
  EXPECT_EQ(9000u, sink.encoded[0].timeStamp);
  EXPECT_EQ(5u, sink.encoded[0].encodedWidth);
  EXPECT_EQ(nullptr, sink.lastInfo);
  EXPECT_EQ(nullptr, sink.lastFragmentation);
  EXPECT_EQ(I420FrameLength(5, 3), sink.encodedBytes.size());

  ASSERT_EQ(0, decoder.InitDecode(&codec, 1));
  ASSERT_EQ(0, decoder.RegisterDecodeCompleteCallback(&sink));
  // Feeds the encoder's output straight back, so the time stamp and size expected below have
  // passed through both coders.
  ASSERT_EQ(0, decoder.Decode(sink.encoded[0], false, nullptr, nullptr, 0));
  ASSERT_EQ(1u, sink.decoded.size());
  EXPECT_EQ(sink.encodedBytes, sink.decodedBytes);
  EXPECT_EQ(5u, sink.decoded[0].width);
  EXPECT_EQ(3u, sink.decoded[0].height);
  EXPECT_EQ(9000u, sink.decoded[0].timeStamp);
}

TEST(I420CoderTest, BadSettingsAndShortPayloads) {
  I420Encoder encoder;
  I420Decoder decoder;
  // One zero dimension is enough for both coders to refuse the settings.
  const VideoCodec empty = I420TestCodec(0, 48);
  EXPECT_EQ(kVideoCodecErrParameter, encoder.InitEncode(nullptr, 1, 0));
  EXPECT_EQ(kVideoCodecErrParameter, encoder.InitEncode(&empty, 1, 0));
  EXPECT_EQ(kVideoCodecErrParameter, decoder.InitDecode(nullptr, 1));
  EXPECT_EQ(kVideoCodecErrParameter, decoder.InitDecode(&empty, 1));

  I420RoundTrip sink;
  // Ten bytes more than a picture, so the uninitialized results below cannot come from a short
  // payload.
  std::vector<uint8_t> bytes(I420FrameLength(64, 48) + 10, 7);
  EncodedImage image;
  image.buffer = bytes.data();
  image.length = static_cast<uint32_t>(bytes.size());
  EXPECT_EQ(kVideoCodecUninitialized,
            decoder.Decode(image, false, nullptr, nullptr, 0));
  const VideoCodec codec = I420TestCodec(64, 48);
  ASSERT_EQ(0, decoder.InitDecode(&codec, 1));
  EXPECT_EQ(kVideoCodecUninitialized,
            decoder.Decode(image, false, nullptr, nullptr, 0));
  decoder.RegisterDecodeCompleteCallback(&sink);
  // One byte short, empty and without a buffer are all refused; exactly one picture is accepted.
  // The decoder is fully set up here, so only the payload decides.
  struct Case {
    uint32_t length;
    bool withBuffer;
    int32_t result;
  } cases[] = {
      {static_cast<uint32_t>(I420FrameLength(64, 48)) - 1, true,
       kVideoCodecErrParameter},
      {0, true, kVideoCodecErrParameter},
      {100, false, kVideoCodecErrParameter},
      {static_cast<uint32_t>(I420FrameLength(64, 48)), true, kVideoCodecOk},
  };
  for (const Case& c : cases) {
    image.length = c.length;
    image.buffer = c.withBuffer ? bytes.data() : nullptr;
    EXPECT_EQ(c.result, decoder.Decode(image, false, nullptr, nullptr, 0))
        << c.length;
  }
  // Only the last case may have reached the callback; a refused payload delivers nothing.
  ASSERT_EQ(1u, sink.decoded.size());
  EXPECT_EQ(I420FrameLength(64, 48), sink.decodedBytes.size());
  EXPECT_EQ(nullptr, decoder.Copy());
  ASSERT_EQ(0, decoder.Release());
  // The payload is long enough again and the callback is still registered, so the refusal can only
  // come from Release.
  image.length = static_cast<uint32_t>(bytes.size());
  EXPECT_EQ(kVideoCodecUninitialized,
            decoder.Decode(image, false, nullptr, nullptr, 0));
}

}  // namespace
}  // namespace morva
