#include "morva/video_engine/viecodecimpl.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "morva/system/tracetestsupport.h"
#include "morva/video_engine/viebase.h"
#include "morva/video_engine/viecodec.h"

namespace morva {
namespace {

VideoCodec VieCodecTestCodec(const char* name, VideoCodecType type,
                             uint16_t width, uint16_t height,
                             uint8_t frameRate = 30) {
  VideoCodec codec;
  codec.codecType = type;
  std::snprintf(codec.plName, sizeof(codec.plName), "%s", name);
  codec.plType = type == kVideoCodecVP8 ? 100 : 124;
  codec.width = width;
  codec.height = height;
  codec.startBitrate = 300;
  codec.minBitrate = 30;
  codec.maxFramerate = frameRate;
  return codec;
}

TEST(ViECodecValidityTest, SizesRatesAndNames) {
  TraceLines lines;
  struct Case {
    VideoCodec codec;
    bool valid;
    const char* line;
  };
  VideoCodec lowStart = VieCodecTestCodec("VP8", kVideoCodecVP8, 640, 480);
  lowStart.startBitrate = 29;
  VideoCodec start30 = lowStart;
  start30.startBitrate = 30;
  VideoCodec lowMin = start30;
  lowMin.minBitrate = 29;
  const Case cases[] = {
      {VieCodecTestCodec("VP8", kVideoCodecVP8, 4049, 480), false,
       "Invalid codec size: 4049 x 480"},
      {VieCodecTestCodec("VP8", kVideoCodecVP8, 4048, 3040), true, nullptr},
      {lowStart, false, "Invalid start_bitrate: 29"},
      {start30, true, nullptr},
      {lowMin, false, "Invalid min_bitrate: 29"},
      {VieCodecTestCodec("vp8", kVideoCodecVP8, 640, 480), false,
       "Codec type doesn't match pl_name"},
      {VieCodecTestCodec("I420x", kVideoCodecI420, 640, 480), true, nullptr},
      {VieCodecTestCodec("RED", kVideoCodecRED, 0, 0), true, nullptr},
      {VieCodecTestCodec("Ulpfec", kVideoCodecULPFEC, 0, 0), true, nullptr},
      {VieCodecTestCodec("red", kVideoCodecULPFEC, 0, 0), false,
       "Codec type doesn't match pl_name"},
  };
  for (const Case& c : cases) {
    lines.Drain();
    EXPECT_EQ(c.valid, ViECodecImpl::CodecValid(c.codec)) << c.codec.plName;
    if (c.line) {
      EXPECT_EQ(1, TraceLines::Count(lines.Drain(), c.line)) << c.line;
    }
  }
}

class ViECodecImplTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = VideoEngine::Create();
    base_ = ViEBase::GetInterface(engine_);
    codec_ = ViECodec::GetInterface(engine_);
    ASSERT_TRUE(base_ && codec_);
    ASSERT_EQ(0, base_->Init());
    ASSERT_EQ(0, base_->CreateChannel(channel_));
  }
  void TearDown() override {
    EXPECT_EQ(0, codec_->Release());
    EXPECT_EQ(0, base_->Release());
    EXPECT_TRUE(VideoEngine::Delete(engine_));
  }
  VideoEngine* engine_ = nullptr;
  ViEBase* base_ = nullptr;
  ViECodec* codec_ = nullptr;
  int channel_ = -1;
};

TEST_F(ViECodecImplTest, TheCodecList) {
  EXPECT_EQ(4, codec_->NumberOfCodecs());
  const struct {
    VideoCodecType type;
    const char* name;
  } expected[] = {{kVideoCodecVP8, "VP8"},
                  {kVideoCodecI420, "I420"},
                  {kVideoCodecRED, "red"},
                  {kVideoCodecULPFEC, "ulpfec"}};
  for (unsigned char i = 0; i < 4; ++i) {
    VideoCodec codec;
    ASSERT_EQ(0, codec_->GetCodec(i, codec));
    EXPECT_EQ(expected[i].type, codec.codecType);
    EXPECT_STREQ(expected[i].name, codec.plName);
  }
  VideoCodec codec;
  codec_->GetCodec(2, codec);
  EXPECT_EQ(96, codec.plType);
  codec_->GetCodec(3, codec);
  EXPECT_EQ(97, codec.plType);
  EXPECT_EQ(-1, codec_->GetCodec(4, codec));
  EXPECT_EQ(12100, base_->LastError());
}

TEST_F(ViECodecImplTest, SendCodecsAndTheDerivedMaximum) {
  VideoCodec vga = VieCodecTestCodec("VP8", kVideoCodecVP8, 640, 480, 30);
  ASSERT_EQ(0, codec_->SetSendCodec(channel_, vga));
  EXPECT_EQ(0u, vga.maxBitrate);  // the caller's record stays
  VideoCodec got;
  ASSERT_EQ(0, codec_->GetSendCodec(channel_, got));
  EXPECT_EQ(9216u, got.maxBitrate);
  VideoCodec small = VieCodecTestCodec("VP8", kVideoCodecVP8, 176, 144, 5);
  ASSERT_EQ(0, codec_->SetSendCodec(channel_, small));
  ASSERT_EQ(0, codec_->GetSendCodec(channel_, got));
  EXPECT_EQ(300u, got.maxBitrate);
  small.width = 4049;
  EXPECT_EQ(-1, codec_->SetSendCodec(channel_, small));
  EXPECT_EQ(12103, base_->LastError());
  EXPECT_EQ(-1, codec_->SetSendCodec(9, vga));
  EXPECT_EQ(12104, base_->LastError());
  int receiveOnly = -1;
  ASSERT_EQ(0, base_->CreateReceiveChannel(receiveOnly, channel_));
  EXPECT_EQ(-1, codec_->SetSendCodec(receiveOnly, vga));
  EXPECT_EQ(12106, base_->LastError());
  ASSERT_EQ(0, codec_->GetSendCodec(channel_, got));
  EXPECT_EQ(176, got.width);  // untouched
  EXPECT_EQ(0, codec_->SetReceiveCodec(receiveOnly, vga));
  EXPECT_EQ(static_cast<unsigned int>(-1), codec_->GetDiscardedPackets(9));
  EXPECT_EQ(12104, base_->LastError());
}

TEST_F(ViECodecImplTest, ObserversOnceEach) {
  class Encoder : public ViEEncoderObserver {
   public:
    void OutgoingRate(const int, const unsigned int,
                      const unsigned int) override {}
  } encoderObserver;
  class Decoder : public ViEDecoderObserver {
   public:
    void IncomingCodecChanged(const int, const VideoCodec&) override {}
    void IncomingRate(const int, const unsigned int,
                      const unsigned int) override {}
    void RequestNewKeyFrame(const int) override {}
  } decoderObserver;
  EXPECT_EQ(-1, codec_->DeregisterEncoderObserver(channel_));
  EXPECT_EQ(12102, base_->LastError());
  ASSERT_EQ(0, codec_->RegisterEncoderObserver(channel_, encoderObserver));
  EXPECT_EQ(-1, codec_->RegisterEncoderObserver(channel_, encoderObserver));
  EXPECT_EQ(12101, base_->LastError());
  ASSERT_EQ(0, codec_->DeregisterEncoderObserver(channel_));
  ASSERT_EQ(0, codec_->RegisterDecoderObserver(channel_, decoderObserver));
  EXPECT_EQ(-1, codec_->RegisterDecoderObserver(channel_, decoderObserver));
  EXPECT_EQ(12101, base_->LastError());
  EXPECT_EQ(0, codec_->SetKeyFrameRequestCallbackStatus(channel_, true));
  ASSERT_EQ(0, codec_->DeregisterDecoderObserver(channel_));
  EXPECT_EQ(-1, codec_->DeregisterDecoderObserver(channel_));
  EXPECT_EQ(12102, base_->LastError());
  EXPECT_EQ(-1, codec_->SetKeyFrameRequestCallbackStatus(channel_, true));
  EXPECT_EQ(12107, base_->LastError());
}

TEST(ViECodecDeleteTest, AHeldCodecInterfaceKeepsTheEngine) {
  TraceLines lines;
  VideoEngine* engine = VideoEngine::Create();
  ViECodec* codec = ViECodec::GetInterface(engine);
  lines.Drain();
  EXPECT_FALSE(VideoEngine::Delete(engine));
  EXPECT_EQ(1, TraceLines::Count(lines.Drain(), "ViECodec ref count: 1"));
  EXPECT_EQ(0, codec->Release());
  EXPECT_EQ(-1, codec->Release());
  EXPECT_TRUE(ViECodec::GetInterface(engine));  // back at 0
  EXPECT_TRUE(VideoEngine::Delete(engine));
}

}  // namespace
}  // namespace morva
