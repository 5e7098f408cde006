/*
 * Tests the codec interface from the plain settings check up to a running stream. The validity
 * test calls the static check directly and reads its trace lines, while the fixture tests go
 * through a real engine with one channel and compare return values and last error numbers. The
 * stream test feeds generated frames through an external capture device and watches key frame
 * counts and the SSRCs of outgoing packets. Throughout, interfaces have to be released before the
 * engine can be deleted, and the last test is about that rule.
 */
#include "morva/video_engine/viecodecimpl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "morva/system/tracetestsupport.h"
#include "morva/rtp_rtcp/transport.h"
#include "morva/video_engine/viebase.h"
#include "morva/video_engine/viecapture.h"
#include "morva/video_engine/viecodec.h"
#include "morva/video_engine/vienetwork.h"

namespace morva {
namespace {

// Builds settings that pass the check unless a test spoils them: the start bitrate is well above
// the floor of 30 and the minimum sits exactly on it. maxBitrate is left unset at 0, so sending
// with this record triggers the derived maximum.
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
  // Each record starts from the one before, so just one value is wrong at a time. lowMin needs the
  // valid start bitrate of 30, or the earlier start bitrate check would reject it first.
  VideoCodec lowStart = VieCodecTestCodec("VP8", kVideoCodecVP8, 640, 480);
  lowStart.startBitrate = 29;
  VideoCodec start30 = lowStart;
  start30.startBitrate = 30;
  VideoCodec lowMin = start30;
  lowMin.minBitrate = 29;
  // The cases sit on both sides of each limit, such as 4049 against 4048 and 29 against 30. They
  // also fix how strict the names are: exact for VP8, a prefix for I420, and free of case for RED
  // and ULPFEC.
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
    // Clearing old lines first makes the count below cover this case alone.
    lines.Drain();
    EXPECT_EQ(c.valid, ViECodecImpl::CodecValid(c.codec)) << c.codec.plName;
    // Valid cases carry a null line and are checked by their result only.
    if (c.line) {
      EXPECT_EQ(1, TraceLines::Count(lines.Drain(), c.line)) << c.line;
    }
  }
}

// Gives each test a fresh engine, initialised and with one channel, so that codecs, observers and
// last errors do not carry over between tests.
class ViECodecImplTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = VideoEngine::Create();
    base_ = ViEBase::GetInterface(engine_);
    codec_ = ViECodec::GetInterface(engine_);
    // A fatal check, because the next lines use both pointers.
    ASSERT_TRUE(base_ && codec_);
    ASSERT_EQ(0, base_->Init());
    ASSERT_EQ(0, base_->CreateChannel(channel_));
  }
  // Both interfaces must go back before Delete(), which refuses while a reference is held.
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
  // Two codecs from the coding module plus RED and ULPFEC, in the order listed below.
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
  // Index 4 is the first one past the end of the list.
  EXPECT_EQ(-1, codec_->GetCodec(4, codec));
  EXPECT_EQ(12100, base_->LastError());
}

TEST_F(ViECodecImplTest, SendCodecsAndTheDerivedMaximum) {
  VideoCodec vga = VieCodecTestCodec("VP8", kVideoCodecVP8, 640, 480, 30);
  ASSERT_EQ(0, codec_->SetSendCodec(channel_, vga));
  EXPECT_EQ(0u, vga.maxBitrate);  // the caller's record stays
  VideoCodec got;
  ASSERT_EQ(0, codec_->GetSendCodec(channel_, got));
  // 30 x 480 x 640 / 1000 = 9216.
  EXPECT_EQ(9216u, got.maxBitrate);
  VideoCodec small = VieCodecTestCodec("VP8", kVideoCodecVP8, 176, 144, 5);
  ASSERT_EQ(0, codec_->SetSendCodec(channel_, small));
  ASSERT_EQ(0, codec_->GetSendCodec(channel_, got));
  // 5 x 144 x 176 / 1000 is only 126, so the maximum is raised to the start bitrate of 300.
  EXPECT_EQ(300u, got.maxBitrate);
  // One above the width limit, so the call fails on the settings, before any channel is looked up.
  small.width = 4049;
  EXPECT_EQ(-1, codec_->SetSendCodec(channel_, small));
  EXPECT_EQ(12103, base_->LastError());
  // The settings are valid here, so the unknown channel 9 is what causes the error.
  EXPECT_EQ(-1, codec_->SetSendCodec(9, vga));
  EXPECT_EQ(12104, base_->LastError());
  int receiveOnly = -1;
  // The new channel is created on top of channel_ and has no encoder of its own, so setting a send
  // codec must be refused.
  ASSERT_EQ(0, base_->CreateReceiveChannel(receiveOnly, channel_));
  EXPECT_EQ(-1, codec_->SetSendCodec(receiveOnly, vga));
  EXPECT_EQ(12106, base_->LastError());
  // The width is still that of the last accepted codec, which shows that the refused calls did not
  // reach the encoder of channel_.
  ASSERT_EQ(0, codec_->GetSendCodec(channel_, got));
  EXPECT_EQ(176, got.width);  // untouched
  // The same channel does accept a receive codec, as that needs no encoder.
  EXPECT_EQ(0, codec_->SetReceiveCodec(receiveOnly, vga));
  EXPECT_EQ(static_cast<unsigned int>(-1), codec_->GetDiscardedPackets(9));
  EXPECT_EQ(12104, base_->LastError());
}

// Walks both observer places through remove, add and add again. The callbacks are empty because
// only the registration results matter.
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
  // Key frame request callbacks can be enabled only while a decoder observer is registered; the
  // same call fails at the end, once the observer is gone.
  EXPECT_EQ(0, codec_->SetKeyFrameRequestCallbackStatus(channel_, true));
  ASSERT_EQ(0, codec_->DeregisterDecoderObserver(channel_));
  EXPECT_EQ(-1, codec_->DeregisterDecoderObserver(channel_));
  EXPECT_EQ(12102, base_->LastError());
  EXPECT_EQ(-1, codec_->SetKeyFrameRequestCallbackStatus(channel_, true));
  EXPECT_EQ(12107, base_->LastError());
}

// Keeps the SSRCs of the media packets sent; the encoder thread writes them.
class VieCodecTestSsrcTransport : public Transport {
 public:
  int SendPacket(int, const void* data, int length) override {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // A fixed RTP header is 12 bytes long, and shorter data cannot be one.
    if (length >= 12) {
      std::lock_guard<std::mutex> lock(mutex_);
      // The SSRC is in bytes 8 to 11, highest byte first, so 12 34 56 78 in hex becomes
      // 0x12345678. The first byte is widened before the shift because a value of 0x80 or more
      // shifted by 24 does not fit a signed int.
      ssrcs_.insert(static_cast<uint32_t>(p[8]) << 24 | p[9] << 16 |
                    p[10] << 8 | p[11]);
    }
    return length;
  }
  // Control packets are reported as sent but not recorded, so the set holds media streams only.
  int SendRTCPPacket(int, const void*, int length) override { return length; }
  std::set<uint32_t> TakeSsrcs() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::set<uint32_t> taken;
    // The swap empties the member, so each call returns just the SSRCs seen since the previous
    // one.
    taken.swap(ssrcs_);
    return taken;
  }

 private:
  // Guards ssrcs_, which the encoder thread fills while the test thread takes from it.
  std::mutex mutex_;
  std::set<uint32_t> ssrcs_;
};

// Compares a change of bitrate with a change of size on a running stream. The first must keep the
// SSRC and add no key frame; the second must bring a new SSRC and exactly one more key frame.
TEST(ViECodecStreamTest, ARateChangeKeepsTheStreamAWidthChangeSendsAKeyFrame) {
  VideoEngine* engine = VideoEngine::Create();
  ViEBase* base = ViEBase::GetInterface(engine);
  ViECodec* codec = ViECodec::GetInterface(engine);
  ViECapture* capture = ViECapture::GetInterface(engine);
  ViENetwork* network = ViENetwork::GetInterface(engine);
  ASSERT_TRUE(base && codec && capture && network);
  ASSERT_EQ(0, base->Init());
  int channel = -1, captureId = 0;
  ASSERT_EQ(0, base->CreateChannel(channel));
  ExternalCapture* external = nullptr;
  ASSERT_EQ(0, capture->AllocateExternalCaptureDevice(captureId, external));
  ASSERT_EQ(0, capture->ConnectCaptureDevice(captureId, channel));
  VideoCodec settings = VieCodecTestCodec("VP8", kVideoCodecVP8, 176, 144);
  ASSERT_EQ(0, codec->SetSendCodec(channel, settings));
  VieCodecTestSsrcTransport transport;
  // Registered before sending starts, so the very first packets are recorded too.
  ASSERT_EQ(0, network->RegisterSendTransport(channel, transport));
  ASSERT_EQ(0, base->StartSend(channel));
  unsigned int key = 0, delta = 0;
  // Frames of the current send size until |frames| more have been encoded.
  auto encode = [&](int frames) {
    // The counters run on over the whole test, so the wait is measured from their values at this
    // point.
    unsigned int startKey = 0, startDelta = 0;
    codec->GetSendCodecStastistics(channel, startKey, startDelta);
    // An I420 frame has a full luma plane and two quarter-size chroma planes: 176 x 144 x 3 / 2 =
    // 38016 bytes. The settings are captured by reference, so later calls follow the new size.
    std::vector<uint8_t> frame(settings.width * settings.height * 3 / 2);
    // Frames may be dropped before encoding, so more are offered than are needed. The limit of 500
    // rounds, at least 17.5 seconds, stops a stalled encoder from hanging the test.
    for (int i = 0; i < 500; ++i) {
      for (size_t j = 0; j < frame.size(); ++j)
        frame[j] = static_cast<uint8_t>(j * 7 + i * 13);
      ASSERT_EQ(0, external->IncomingFrame(
                       frame.data(), static_cast<unsigned>(frame.size()),
                       settings.width, settings.height, kVideoI420));
      // Slightly longer than the 33.3 ms between frames at 30 frames per second.
      std::this_thread::sleep_for(std::chrono::milliseconds(35));
      ASSERT_EQ(0, codec->GetSendCodecStastistics(channel, key, delta));
      if (key + delta >= startKey + startDelta + frames)
        return;
    }
    FAIL() << "frames not encoded";
  };
  encode(5);
  // Only the start of the stream is a key frame; the other frames are deltas.
  EXPECT_EQ(1u, key);
  const std::set<uint32_t> first = transport.TakeSsrcs();
  ASSERT_EQ(1u, first.size());

  settings.startBitrate = 200;
  ASSERT_EQ(0, codec->SetSendCodec(channel, settings));
  encode(5);
  EXPECT_EQ(1u, key) << "a rate change sent a key frame";
  EXPECT_EQ(first, transport.TakeSsrcs());

  settings.width = 352;
  settings.height = 288;
  ASSERT_EQ(0, codec->SetSendCodec(channel, settings));
  encode(5);
  EXPECT_EQ(2u, key);
  const std::set<uint32_t> second = transport.TakeSsrcs();
  // Late packets of the old stream may still be in this set, so the old SSRC is discounted. Old
  // and new together give 2 - 1 = 1, the new one alone gives 1 - 0 = 1, and the old one alone
  // gives 0 and fails.
  EXPECT_EQ(1u, second.size() - second.count(*first.begin()));

  // Sending stops first, then the capture device is detached and released before its channel is
  // deleted. The interfaces are released last so that Delete() can succeed.
  ASSERT_EQ(0, base->StopSend(channel));
  ASSERT_EQ(0, capture->DisconnectCaptureDevice(channel));
  ASSERT_EQ(0, capture->ReleaseCaptureDevice(captureId));
  ASSERT_EQ(0, base->DeleteChannel(channel));
  EXPECT_EQ(0, network->Release());
  EXPECT_EQ(0, capture->Release());
  EXPECT_EQ(0, codec->Release());
  EXPECT_EQ(0, base->Release());
  EXPECT_TRUE(VideoEngine::Delete(engine));
}

TEST(ViECodecDeleteTest, AHeldCodecInterfaceKeepsTheEngine) {
  TraceLines lines;
  VideoEngine* engine = VideoEngine::Create();
  ViECodec* codec = ViECodec::GetInterface(engine);
  lines.Drain();
  // A refused Delete() leaves the engine intact, so it can be used and deleted further down.
  EXPECT_FALSE(VideoEngine::Delete(engine));
  EXPECT_EQ(1, TraceLines::Count(lines.Drain(), "ViECodec ref count: 1"));
  EXPECT_EQ(0, codec->Release());
  // The surplus call fails but still lowers the count. That is why the GetInterface() after it
  // needs no matching Release() before Delete() succeeds.
  EXPECT_EQ(-1, codec->Release());
  EXPECT_TRUE(ViECodec::GetInterface(engine));  // back at 0
  EXPECT_TRUE(VideoEngine::Delete(engine));
}

}  // namespace
}  // namespace morva
