/*
 * Tests the VP8 decoder on streams that the module's own encoder makes from a generated pattern.
 * Vp8DecTestStream codes the frames, the fixture's decoder decodes them, and a picture sink
 * records what the callback receives. Picture quality is measured against the same pattern drawn
 * again. Losses are simulated by leaving frames out and setting the missingFrames argument,
 * incomplete frames by changing the image's fields.
 */
#include "morva/video_modules/video_coding/vp8decoder.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "morva/video_modules/common_video/conversions.h"
#include "morva/video_modules/video_coding/test/vp8testsource.h"
#include "morva/video_modules/video_coding/vp8encoder.h"

namespace morva {
namespace {

VideoCodec Vp8DecTestCodec(uint16_t width, uint16_t height, bool feedback) {
  VideoCodec codec;
  codec.codecType = kVideoCodecVP8;
  codec.width = width;
  codec.height = height;
  codec.startBitrate = 400;
  codec.maxFramerate = 30;
  codec.codecSpecific.VP8.numberOfTemporalLayers = 1;
  codec.codecSpecific.VP8.feedbackModeOn = feedback;
  // The module's default: no entropy state carried from frame to frame.
  codec.codecSpecific.VP8.resilience = 1;
  return codec;
}

// |count| frames of the pattern coded at |width| x |height|.
std::vector<vcmtest::Vp8SentFrame> Vp8DecTestStream(uint16_t width,
                                                    uint16_t height, int count,
                                                    bool feedback = false) {
  std::unique_ptr<VP8Encoder> encoder(VP8Encoder::Create());
  vcmtest::Vp8FrameSink sink;
  VideoCodec codec = Vp8DecTestCodec(width, height, feedback);
  EXPECT_EQ(0, encoder->InitEncode(&codec, 1, 1200));
  encoder->RegisterEncodeCompleteCallback(&sink);
  vcmtest::Vp8PatternSource source(width, height);
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(0, encoder->Encode(source.Frame(i), nullptr, kDeltaFrame));
  }
  return sink.Frames();
}

class VP8DecoderTest : public ::testing::Test {
 protected:
  // May be called again on a decoder in use, as InitDecode releases the earlier session first.
  void Init(uint16_t width, uint16_t height, bool feedback = false) {
    VideoCodec codec = Vp8DecTestCodec(width, height, feedback);
    ASSERT_EQ(0, decoder_->InitDecode(&codec, 1));
    ASSERT_EQ(0, decoder_->RegisterDecodeCompleteCallback(&pictures_));
  }

  std::unique_ptr<VP8Decoder> decoder_{VP8Decoder::Create()};
  vcmtest::Vp8PictureSink pictures_;
};

TEST_F(VP8DecoderTest, RefusesWhatItCannotDecode) {
  auto frames = Vp8DecTestStream(176, 144, 2);
  ASSERT_EQ(2u, frames.size());
  // Three separate refusals follow: no InitDecode yet, then initialised but without a callback,
  // then a null buffer with a non-zero length.
  EXPECT_EQ(kVideoCodecUninitialized,
            decoder_->Decode(frames[0].Image(), false, nullptr, nullptr, 0));
  EXPECT_EQ(kVideoCodecErrParameter, decoder_->InitDecode(nullptr, 1));
  VideoCodec codec = Vp8DecTestCodec(176, 144, false);
  ASSERT_EQ(0, decoder_->InitDecode(&codec, 1));
  EXPECT_EQ(kVideoCodecUninitialized,
            decoder_->Decode(frames[0].Image(), false, nullptr, nullptr, 0));
  ASSERT_EQ(0, decoder_->RegisterDecodeCompleteCallback(&pictures_));
  EncodedImage image = frames[0].Image();
  image.buffer = nullptr;
  EXPECT_EQ(kVideoCodecErrParameter,
            decoder_->Decode(image, false, nullptr, nullptr, 0));
  // A key frame cut short, then garbage: errors, nothing delivered.
  image = frames[0].Image();
  // The buffer is whole, but the decoder is told of 20 bytes only, so the codec itself rejects the
  // data.
  image.length = 20;
  EXPECT_EQ(kVideoCodecError,
            decoder_->Decode(image, false, nullptr, nullptr, 0));
  std::vector<uint8_t> garbage(100, 0xA5);
  image.buffer = garbage.data();
  image.length = static_cast<uint32_t>(garbage.size());
  EXPECT_EQ(kVideoCodecError,
            decoder_->Decode(image, false, nullptr, nullptr, 0));
  EXPECT_EQ(0, pictures_.decoded);
  EXPECT_EQ(kVideoCodecError, decoder_->SetCodecConfigParameters(nullptr, 0));
  // Released, it is unusable again.
  EXPECT_EQ(0, decoder_->Release());
  // The callback is still registered after Release, so these two refusals come from the cleared
  // inited_ flag.
  EXPECT_EQ(kVideoCodecUninitialized, decoder_->Reset());
  EXPECT_EQ(kVideoCodecUninitialized,
            decoder_->Decode(frames[0].Image(), false, nullptr, nullptr, 0));
}

TEST_F(VP8DecoderTest, DecodesThePictures) {
  // An even and an odd size: every plane lands inside the picture's bytes.
  for (const auto& size : {std::pair<uint16_t, uint16_t>{320, 240},
                           std::pair<uint16_t, uint16_t>{175, 143}}) {
    const uint16_t w = size.first;
    const uint16_t h = size.second;
    Init(w, h);
    auto frames = Vp8DecTestStream(w, h, 10);
    ASSERT_EQ(10u, frames.size());
    vcmtest::Vp8PatternSource source(w, h);
    for (size_t i = 0; i < frames.size(); ++i) {
      ASSERT_EQ(0, decoder_->Decode(frames[i].Image(), false, nullptr, nullptr, 0));
      ASSERT_EQ(w, pictures_.width);
      ASSERT_EQ(h, pictures_.height);
      ASSERT_EQ(I420FrameLength(w, h), pictures_.picture.size());
      // Frames are 3000 ticks apart, which is one frame at 30 a second on the 90 kHz RTP video
      // clock.
      EXPECT_EQ(3000u * i, pictures_.timeStamp);
      // Draws frame i again so that Planes holds the matching original. The comparison is by PSNR
      // because the coding is lossy and the decoder post-processes its output.
      source.Frame(static_cast<int>(i));
      EXPECT_GT(vcmtest::LumaPsnr(pictures_.picture.data(),
                                  source.Planes().data(), w, h),
                28.0)
          << w << " frame " << i;
    }
    // Nothing was lost, so counting never began.
    EXPECT_EQ(-1, decoder_->PropagationCount());
  }
}

TEST_F(VP8DecoderTest, DamagedStreamAsksForAKeyFrameAfterThirtyFrames) {
  Init(176, 144);
  auto frames = Vp8DecTestStream(176, 144, 70);
  ASSERT_EQ(70u, frames.size());
  ASSERT_EQ(0, decoder_->Decode(frames[0].Image(), false, nullptr, nullptr, 0));
  ASSERT_EQ(0, decoder_->Decode(frames[1].Image(), false, nullptr, nullptr, 0));
  // Frame 2 is lost: counting starts with frame 3.
  std::vector<int32_t> results;
  // 62 decodes, frames 3 to 64, enough for two full rounds of 31. Only the first says that frames
  // are missing; the later ones count because the count is already running.
  for (size_t i = 3; i < 3 + 62; ++i) {
    results.push_back(
        decoder_->Decode(frames[i].Image(), i == 3, nullptr, nullptr, 0));
  }
  for (size_t n = 0; n < results.size(); ++n) {
    // The 31st decode since counting began, and 31 after that.
    const bool expectError = n == 30 || n == 61;
    EXPECT_EQ(expectError ? kVideoCodecError : kVideoCodecOk, results[n]) << n;
  }
  EXPECT_EQ(0, decoder_->PropagationCount());
  // A complete key frame ends the count.
  EncodedImage key = frames[0].Image();
  // The first frame of the stream is decoded a second time; being a complete key frame it needs
  // none of the frames before it.
  ASSERT_EQ(0, decoder_->Decode(key, false, nullptr, nullptr, 0));
  EXPECT_EQ(-1, decoder_->PropagationCount());
  // Reset starts afresh too.
  ASSERT_EQ(0, decoder_->Decode(frames[5].Image(), true, nullptr, nullptr, 0));
  // The loss starts the count at 0 and the same call raises it to 1.
  EXPECT_EQ(1, decoder_->PropagationCount());
  ASSERT_EQ(0, decoder_->Reset());
  EXPECT_EQ(-1, decoder_->PropagationCount());
}

// A shared screen arrives on the camera's stream at its own size: each key
// frame of a new size is decoded at that size, also after a frame that failed,
// and the camera's size is decoded again after it.
TEST_F(VP8DecoderTest, AKeyFrameOfANewSizeStartsAfresh) {
  struct Leg {
    uint16_t width, height;
    bool afterFailure;
  };
  // The sizes grow, shrink and end odd, so the picture buffer is enlarged once and afterwards
  // holds smaller pictures than its capacity. At 33x17 the length is 561 plus twice 17x9, 867
  // bytes.
  const Leg legs[] = {
      {176, 144, false}, {352, 288, false}, {176, 144, true}, {33, 17, true}};
  Init(176, 144);
  std::vector<uint8_t> garbage(100, 0xA5);
  for (const Leg& leg : legs) {
    if (leg.afterFailure) {
      EncodedImage bad;
      bad.buffer = garbage.data();
      bad.length = static_cast<uint32_t>(garbage.size());
      bad.size = bad.length;
      EXPECT_EQ(kVideoCodecError,
                decoder_->Decode(bad, false, nullptr, nullptr, 0));
    }
    auto frames = Vp8DecTestStream(leg.width, leg.height, 3);
    ASSERT_EQ(3u, frames.size());
    vcmtest::Vp8PatternSource source(leg.width, leg.height);
    // Taken after the failed decode, so the check at the end counts this leg's three pictures
    // alone.
    const int before = pictures_.decoded;
    for (size_t i = 0; i < frames.size(); ++i) {
      ASSERT_EQ(0, decoder_->Decode(frames[i].Image(), false, nullptr,
                                    nullptr, 0))
          << leg.width << " frame " << i;
      ASSERT_EQ(leg.width, pictures_.width);
      ASSERT_EQ(leg.height, pictures_.height);
      source.Frame(static_cast<int>(i));
      EXPECT_GT(vcmtest::LumaPsnr(pictures_.picture.data(),
                                  source.Planes().data(), leg.width,
                                  leg.height),
                28.0)
          << leg.width << " frame " << i;
    }
    EXPECT_EQ(before + 3, pictures_.decoded) << leg.width;
  }
}

TEST_F(VP8DecoderTest, FeedbackModeReportsReferencesAndCorruptFrames) {
  // The decoder and the encoder are both put into feedback mode.
  Init(176, 144, true);
  auto frames = Vp8DecTestStream(176, 144, 4, true);
  ASSERT_EQ(4u, frames.size());
  CodecSpecificInfo info;
  info.codecType = kVideoCodecVP8;
  info.codecSpecific.VP8.pictureId = 100;
  ASSERT_EQ(0, decoder_->Decode(frames[0].Image(), false, nullptr, &info, 0));
  // A key frame refreshes every reference.
  EXPECT_EQ(std::vector<uint64_t>{100}, pictures_.referenceIds);
  EXPECT_EQ(std::vector<uint64_t>{100}, pictures_.frameIds);
  info.codecSpecific.VP8.pictureId = 101;
  ASSERT_EQ(0, decoder_->Decode(frames[1].Image(), false, nullptr, &info, 0));
  // The delta frame is reported as decoded but refreshes neither the golden nor the alternate
  // reference, so the list of references stays at one.
  EXPECT_EQ(1u, pictures_.referenceIds.size());
  // Frame 2 lost: frame 3 predicts from a damaged picture.
  info.codecSpecific.VP8.pictureId = 103;
  // The corrupt frame still has its id reported as decoded, though not as a reference, before the
  // request for a slice loss indication is returned.
  EXPECT_EQ(kVideoCodecRequestSli,
            decoder_->Decode(frames[3].Image(), true, nullptr, &info, 0));
  EXPECT_EQ(1u, pictures_.referenceIds.size());
  EXPECT_EQ((std::vector<uint64_t>{100, 101, 103}), pictures_.frameIds);
  // No count in feedback mode.
  EXPECT_EQ(-1, decoder_->PropagationCount());

  // While the latest key frame was incomplete, every frame is an error.
  EncodedImage partial = frames[0].Image();
  // The bytes are intact and only the flag differs, so the error comes from the decoder's own
  // bookkeeping and not from the codec. The delta frame after it fails for the same reason, as
  // only a key frame changes that state.
  partial.completeFrame = false;
  EXPECT_EQ(kVideoCodecError,
            decoder_->Decode(partial, false, nullptr, &info, 0));
  EXPECT_EQ(kVideoCodecError,
            decoder_->Decode(frames[1].Image(), false, nullptr, &info, 0));
}

TEST_F(VP8DecoderTest, CopyDecodesAsTheOriginal) {
  Init(176, 144);
  // Copy needs both a stored key frame and a delivered picture.
  EXPECT_EQ(nullptr, decoder_->Copy());  // nothing decoded yet
  auto frames = Vp8DecTestStream(176, 144, 12);
  ASSERT_EQ(12u, frames.size());
  for (size_t i = 0; i < 6; ++i) {
    ASSERT_EQ(0, decoder_->Decode(frames[i].Image(), false, nullptr, nullptr, 0));
  }
  std::unique_ptr<VideoDecoder> copy(decoder_->Copy());
  ASSERT_NE(nullptr, copy);
  vcmtest::Vp8PictureSink copied;
  // Copy does not carry the callback over, so the new decoder would refuse to decode without this.
  copy->RegisterDecodeCompleteCallback(&copied);
  for (size_t i = 6; i < frames.size(); ++i) {
    ASSERT_EQ(0, decoder_->Decode(frames[i].Image(), false, nullptr, nullptr, 0));
    ASSERT_EQ(0, copy->Decode(frames[i].Image(), false, nullptr, nullptr, 0));
    // Exact equality and not PSNR: both decoders start from the same references and get the same
    // data. This relies on the resilience setting in Vp8DecTestCodec, since entropy state is not
    // part of the copy.
    EXPECT_EQ(pictures_.picture, copied.picture) << i;
  }
  // A copy of the copy, too.
  std::unique_ptr<VideoDecoder> second(copy->Copy());
  EXPECT_NE(nullptr, second);
}

}  // namespace
}  // namespace morva
