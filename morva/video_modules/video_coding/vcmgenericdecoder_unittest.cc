/*
 * Runs whole one-packet frames through the generic decoder, a test decoder and the real
 * decoded-frame callback, and watches what reaches the renderer. The fixture wires the callback to
 * a channel and the channel to a sink that notes render times, so one Decode call can be followed
 * to its picture. The last test drives the callback alone, with a picture built by hand.
 */
#include "morva/video_modules/video_coding/vcmgenericdecoder.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "morva/system/tracetestsupport.h"
#include "morva/video_modules/video_coding/test/vcmchanneldouble.h"
#include "morva/video_modules/video_coding/test/vcmtestclock.h"
#include "morva/video_modules/video_coding/test/vcmtestcoders.h"
#include "morva/video_modules/video_coding/test/vcmtestpackets.h"
#include "morva/video_modules/video_coding/vcmframebuffer.h"

namespace morva {
namespace {

class VcmGenericDecoderTest : public ::testing::Test {
 protected:
  VcmGenericDecoderTest() {
    callback_.SetUserReceiveCallback(&channel_);
    channel_.SetRenderSink([this](const VideoFrame& frame) {
      renderTimes_.push_back(frame.RenderTimeMs());
    });
  }

  // A whole frame of |type| handed to the decoder, as the receiver does.
  std::unique_ptr<VCMFrameBuffer> Frame(FrameType type) {
    auto frame = std::make_unique<VCMFrameBuffer>();
    frame->SetState(kStateEmpty);
    frame->InsertPacket(maker_.Make({.seqNum = seq_,
                                     .timestamp = ts_,
                                     .first = true,
                                     .marker = true,
                                     .frameType = type}),
                        clock_.MillisecondTimestamp());
    frame->SetRenderTime(clock_.MillisecondTimestamp() + 50);
    // Decode reads the frame's own type, which it takes from its session on this change.
    frame->SetState(kStateDecoding);
    // Advanced for each frame, so every one has its own time stamp to be mapped under.
    seq_++;
    ts_ += 3000;
    return frame;
  }

  // Declared in this order because timing_ is built from clock_, and callback_ from both.
  VCMTestClock clock_;
  VCMTiming timing_{&clock_};
  VCMDecodedFrameCallback callback_{timing_, &clock_};
  vcmtest::ChannelDouble channel_;
  vcmtest::PacketMaker maker_;
  std::vector<int64_t> renderTimes_;
  uint16_t seq_ = 1;
  uint32_t ts_ = 3000;
};

// With require-key-frame nothing but a key or golden frame decodes until
// one did; after that deltas follow deltas, until a new start.
TEST_F(VcmGenericDecoderTest, RequireKeyFrameHoldsOnlyUntilTheFirstKeyFrame) {
  // Lives on the stack, so the generic decoder is told that it does not own it; otherwise its
  // destructor would delete it.
  vcmtest::TestDecoder decoder;
  VCMGenericDecoder generic(&decoder, 1, true, false);
  generic.RegisterDecodeCompleteCallback(&callback_);
  struct Step {
    FrameType type;
    int32_t result;
  };
  const VideoCodec settings;
  // Without the requirement the same steps run with nothing refused. InitDecode at the top of each
  // round clears the key frame seen in the round before.
  for (bool require : {true, false}) {
    ASSERT_EQ(0, generic.InitDecode(&settings, 1, require));
    const int32_t refused = require ? kVcmCodecError : 0;
    const Step steps[] = {
        {kVideoFrameDelta, refused}, {kVideoFrameKey, 0},
        {kVideoFrameDelta, 0},       {kVideoFrameDelta, 0},
        {kVideoFrameAltRef, 0},      {kVideoFrameDelta, 0},
    };
    for (const Step& step : steps) {
      EXPECT_EQ(step.result, generic.Decode(*Frame(step.type), 0))
          << require << " " << step.type;
    }
    // A reset or release starts over; a golden frame also starts.
    generic.Reset();
    EXPECT_EQ(refused, generic.Decode(*Frame(kVideoFrameDelta), 0));
    EXPECT_EQ(0, generic.Decode(*Frame(kVideoFrameGolden), 0));
    EXPECT_EQ(0, generic.Decode(*Frame(kVideoFrameDelta), 0));
    generic.Release();
    EXPECT_EQ(refused, generic.Decode(*Frame(kVideoFrameDelta), 0));
  }
}

TEST_F(VcmGenericDecoderTest, PicturesCarryTheirRenderTimeAndErrorsPopTheMap) {
  TraceLines traces;
  vcmtest::TestDecoder decoder;
  VCMGenericDecoder generic(&decoder, 1, true, false);
  generic.RegisterDecodeCompleteCallback(&callback_);
  const VideoCodec settings;
  ASSERT_EQ(0, generic.InitDecode(&settings, 1, false));
  EXPECT_EQ(0, generic.Decode(*Frame(kVideoFrameKey), 0));
  ASSERT_EQ(1u, renderTimes_.size());
  EXPECT_EQ(clock_.MillisecondTimestamp() + 50, renderTimes_[0]);
  // A failing decode leaves nothing mapped for its time stamp.
  decoder.SetDecodeResult(kVideoCodecError);
  // Held in a variable because its time stamp is needed after the decode.
  const std::unique_ptr<VCMFrameBuffer> failed = Frame(kVideoFrameDelta);
  EXPECT_EQ(kVideoCodecError, generic.Decode(*failed, 0));
  EXPECT_TRUE(TraceLines::Has(traces.Drain(), "Decoder error: -1"));
  // -1 means no entry: Decode has already popped it after the error.
  EXPECT_EQ(-1, callback_.Pop(failed->TimeStamp()));
  // A picture of a time stamp never sent is dropped.
  RawImage stray;
  stray.timeStamp = 12345;
  EXPECT_EQ(-1, callback_.Decoded(stray));
  EXPECT_EQ(1u, renderTimes_.size());
}

TEST_F(VcmGenericDecoderTest, DecodedFrameCallbackWithoutAndWithRenderer) {
  TraceLines traces;
  VCMDecodedFrameCallback callback(timing_, &clock_);
  EXPECT_EQ(-1, callback.ReceivedDecodedReferenceFrame(7));
  EXPECT_EQ(0, callback.ReceivedDecodedFrame(41));
  EXPECT_EQ(41u, callback.LastReceivedPictureId());
  // The picture's buffer changes hands, no bytes are copied.
  struct FailingRenderer : VCMReceiveCallback {
    // The error is only traced; Decoded still returns 0.
    int32_t FrameToRender(VideoFrame& frame) override {
      buffer = frame.Buffer();
      return -5;
    }
    uint8_t* buffer = nullptr;
  } renderer;
  callback.SetUserReceiveCallback(&renderer);
  // Map gets only the address, so the entry has to live until Decoded has run.
  VCMFrameInformation info;
  callback.Map(9000, &info);
  RawImage image;
  image.timeStamp = 9000;
  // Allocated with new[] because the buffer goes over to the video frame; image.buffer is null
  // afterwards and the test must not delete it.
  image.buffer = new uint8_t[6];
  image.length = 6;
  image.size = 6;
  uint8_t* const handed = image.buffer;
  EXPECT_EQ(0, callback.Decoded(image));
  EXPECT_EQ(handed, renderer.buffer);
  EXPECT_EQ(nullptr, image.buffer);
  EXPECT_TRUE(
      TraceLines::Has(traces.Drain(), "Render callback returned error: -5"));
  // The renderer overrides only FrameToRender, so the answer stays -1 as without a renderer.
  EXPECT_EQ(-1, callback.ReceivedDecodedReferenceFrame(7));
}

}  // namespace
}  // namespace morva
