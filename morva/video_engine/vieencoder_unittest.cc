/*
 * These tests drive a ViEEncoder as its engine would: raw frames go in at the top, and results are
 * read from codec statistics, from packets at a test transport and from trace lines. The fixture
 * runs on a fake clock and hangs a second RTP module under the encoder's own, so that packets have
 * a way out to transport_. Timing rules are checked by advancing that clock by hand, and silent
 * decisions by counting trace texts, so changing a message in the encoder can break a test here.
 * The bitrate test at the end builds its own encoder, because it needs a bitrate controller and
 * the fixture passes none.
 */
#include "morva/video_engine/vieencoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "morva/rtp_rtcp/rtprtcp.h"
#include "morva/rtp_rtcp/rtptesttransport.h"
#include "morva/system/processthread.h"
#include "morva/system/tracetestsupport.h"
#include "morva/video_engine/bitratecontroller.h"
#include "morva/video_engine/vieeffectfilter.h"
#include "morva/video_engine/vieencoderobserver.h"
#include "morva/video_modules/video_coding/i420encoder.h"
#include "morva/video_modules/video_coding/videocodingmodule.h"
#include "morva/video_modules/video_coding/videoframe.h"
#include "platform/clock.h"

namespace morva {
namespace {

// Marks the picture in place and counts its calls, so a test can tell that a delivered frame
// passed through the filter.
class VieEncoderTestFilter : public ViEEffectFilter {
 public:
  int Transform(int size, unsigned char* frameBuffer, unsigned int,
                unsigned int, unsigned int) override {
    ++calls;
    // An empty buffer has no first byte to mark, but the call is still counted.
    if (size > 0)
      frameBuffer[0] = 0xAB;
    return 0;
  }
  int calls = 0;
};

// OutgoingRate is pure virtual and must be defined. The registration test needs just an object to
// register, so the body is empty.
class VieEncoderTestObserver : public ViEEncoderObserver {
 public:
  void OutgoingRate(const int, const unsigned int, const unsigned int) override {
  }
};

// A raw coder in the VP8 slot that keeps the picture-loss feedback it gets.
class VieEncoderTestFeedbackCoder : public I420Encoder {
 public:
  int32_t Encode(const RawImage& inputImage,
                 const CodecSpecificInfo* codecSpecificInfo,
                 VideoFrameType frameType) override {
    // The VP8 fields are read only when the codec type says they are in use. Any other call stores
    // a default entry, so seen keeps one entry per Encode call and seen[1] is always the second
    // frame.
    if (codecSpecificInfo && codecSpecificInfo->codecType == kVideoCodecVP8)
      seen.push_back(codecSpecificInfo->codecSpecific.VP8);
    else
      seen.push_back(CodecSpecificInfoVP8{});
    // The frame is still coded by the raw base class, so the rest of the sending path runs as with
    // an ordinary encoder.
    return I420Encoder::Encode(inputImage, codecSpecificInfo, frameType);
  }
  std::vector<CodecSpecificInfoVP8> seen;
};

// Owns the encoder and the objects around it. The process thread is declared first and so
// destroyed last, since the encoder is built on a reference to it.
class ViEEncoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock is faked before anything is created, so no object starts with a time from the real
    // clock.
    platform::SetFakeClockMs(50000);
    processThread_.reset(ProcessThread::CreateProcessThread());
    // The null last argument is the bitrate controller, which is why the bandwidth estimate fails
    // in this fixture's tests.
    encoder_ = std::make_unique<ViEEncoder>(1, 2, 1, *processThread_,
                                            nullptr);
    ASSERT_TRUE(encoder_->Init());
    // The channel's module that carries the encoder's packets.
    RtpRtcp::Configuration config;
    // Making the encoder's module the default one ties the two together: what the encoder sends
    // through its module leaves by this child and lands in transport_.
    config.defaultModule = encoder_->SendRtpRtcpModule();
    config.outgoingTransport = &transport_;
    child_.reset(RtpRtcp::CreateRtpRtcp(config));
    child_->SetSendingStatus(true);
  }
  void TearDown() override {
    // The child refers to the encoder's RTP module, so it goes before the encoder that provides
    // that module.
    child_.reset();
    encoder_.reset();
    platform::ClearFakeClock();
  }

  // Switches to the I420 codec at 32x16.
  void UseI420(uint8_t maxFramerate = 30) {
    VideoCodec codec;
    // A failed ASSERT here leaves this helper only; the calling test is marked as failed but runs
    // on.
    ASSERT_EQ(0, VideoCodingModule::CodecByType(kVideoCodecI420, &codec));
    codec.width = 32;
    codec.height = 16;
    codec.maxFramerate = maxFramerate;
    // The channel module is told of the codec as well as the encoder, because packets of its
    // payload type go out through that module.
    ASSERT_EQ(0, child_->RegisterSendPayload(codec));
    ASSERT_EQ(0, encoder_->SetEncoder(codec));
  }

  // Hands the encoder one grey 32x16 I420 frame, the size UseI420 sets. The buffer holds 32 * 16 =
  // 512 luma bytes and two chroma planes of 128 each, 768 in all, which is what 32 * 16 * 3 / 2
  // gives.
  void Deliver(int64_t renderTimeMs, int numCsrcs = 0,
               const uint32_t* csrcs = nullptr) {
    VideoFrame frame;
    ASSERT_EQ(0, frame.VerifyAndAllocate(32 * 16 * 3 / 2));
    std::memset(frame.Buffer(), 0x40, 32 * 16 * 3 / 2);
    frame.SetLength(32 * 16 * 3 / 2);
    frame.SetWidth(32);
    frame.SetHeight(16);
    frame.SetRenderTime(renderTimeMs);
    encoder_->DeliverFrame(0, frame, numCsrcs, csrcs);
  }

  // Adds key and delta frames, so tests need not know which kind a frame became. EXPECT is used
  // because ASSERT cannot stand in a function that returns a value.
  uint32_t FramesSent() {
    uint32_t key = 0, delta = 0;
    EXPECT_EQ(0, encoder_->SendCodecStatistics(key, delta));
    return key + delta;
  }

  std::unique_ptr<ProcessThread> processThread_;
  std::unique_ptr<ViEEncoder> encoder_;
  RtpTestTransport transport_;
  std::unique_ptr<RtpRtcp> child_;
};

TEST_F(ViEEncoderTest, InitSetsVp8AndFollowsTheCodec) {
  VideoCodec codec;
  ASSERT_EQ(0, encoder_->GetEncoder(codec));
  EXPECT_EQ(kVideoCodecVP8, codec.codecType);
  int width = 0, height = 0, rate = 0;
  ASSERT_EQ(0, encoder_->GetPreferedFrameSettings(width, height, rate));
  EXPECT_EQ(352, width);
  EXPECT_EQ(288, height);
  EXPECT_EQ(30, rate);
  // The preferred settings must follow the codec: after the switch they give the new width and
  // rate, no longer the 352 and 30 of the initial one.
  UseI420(15);
  ASSERT_EQ(0, encoder_->GetPreferedFrameSettings(width, height, rate));
  EXPECT_EQ(32, width);
  EXPECT_EQ(15, rate);
  EXPECT_TRUE(encoder_->SendRtpRtcpModule()->Sending());
  EXPECT_EQ(-1, encoder_->ScaleInputImage(true));
  EXPECT_EQ(0, encoder_->ScaleInputImage(false));
  uint32_t bw = 0;
  EXPECT_EQ(-1, encoder_->EstimatedSendBandwidth(&bw));  // no controller
  // A null external encoder is refused rather than taken as a request to remove one.
  EXPECT_EQ(-1, encoder_->RegisterExternalEncoder(nullptr, 100));
}

TEST_F(ViEEncoderTest, FramesAreFilteredEncodedAndCarryTheirSources) {
  UseI420();
  VieEncoderTestFilter filter;
  ASSERT_EQ(0, encoder_->RegisterEffectFilter(&filter));
  // A second filter is refused while one is set, even if it is the same object; a null pointer
  // removes the current one.
  EXPECT_EQ(-1, encoder_->RegisterEffectFilter(&filter));
  // The first entry is expected to come out as the encoder's own SSRC, while the second, 5, passes
  // unchanged.
  const uint32_t csrcs[] = {1, 5};
  Deliver(1000, 2, csrcs);
  EXPECT_EQ(1, filter.calls);
  EXPECT_EQ(1u, FramesSent());
  // An RTP header counts its sources in four bits, so 15 entries hold any list.
  uint32_t sent[15] = {};
  RtpRtcp* rtp = encoder_->SendRtpRtcpModule();
  ASSERT_EQ(2, child_->CSRCs(sent));  // the list goes to the channel module
  EXPECT_EQ(rtp->SSRC(), sent[0]);
  EXPECT_EQ(5u, sent[1]);
  // Removing the filter works once, and a second removal fails as there is none left. It must also
  // happen before the test ends, since the filter is a local and the encoder lives until TearDown.
  ASSERT_EQ(0, encoder_->RegisterEffectFilter(nullptr));
  EXPECT_EQ(-1, encoder_->RegisterEffectFilter(nullptr));

  // Paused: nothing is encoded, and data from the coding module is dropped.
  encoder_->Pause();
  Deliver(1100);
  EXPECT_EQ(1u, FramesSent());
  const size_t packetsBefore = transport_.packets.size();
  // Without any packets sent so far, the unchanged count below would prove nothing.
  EXPECT_GT(packetsBefore, 0u);
  const uint8_t payload[4] = {1, 2, 3, 4};
  // Data dropped during a pause still returns 0, so the coding module does not see it as an error;
  // the unchanged packet count shows the drop.
  EXPECT_EQ(0, encoder_->SendData(kVideoFrameDelta, 124, 90, payload, 4,
                                  nullptr, nullptr));
  EXPECT_EQ(packetsBefore, transport_.packets.size());
  encoder_->Restart();
  Deliver(1200);
  // The count goes from 1 to 2: the frame delivered during the pause was not kept and coded later.
  EXPECT_EQ(2u, FramesSent());
}

TEST_F(ViEEncoderTest, ExternalEncoderAndBackToTheInternalOne) {
  I420Encoder external;
  // The external coder is registered under its payload type before the codec is set, so it is
  // already in place when SetEncoder chooses the coder for that type.
  ASSERT_EQ(0, encoder_->RegisterExternalEncoder(&external, 124));
  UseI420();
  Deliver(1000);
  EXPECT_EQ(1u, FramesSent());
  // The send codec's payload type: the internal encoder takes over.
  ASSERT_EQ(0, encoder_->DeRegisterExternalEncoder(124));
  platform::AdvanceFakeClockMs(100);
  Deliver(1100);
  EXPECT_EQ(2u, FramesSent());
  // Neither raw coder has configuration parameters.
  unsigned char config[128];
  // Starts at a value other than 0, so the check below shows that the failing call itself cleared
  // it.
  unsigned char size = 9;
  EXPECT_EQ(-1, encoder_->GetCodecConfigParameters(config, size));
  EXPECT_EQ(0, size);
}

TEST_F(ViEEncoderTest, PictureLossFeedbackReachesTheNextVp8Frame) {
  VieEncoderTestFeedbackCoder coder;
  VideoCodec codec;
  ASSERT_EQ(0, encoder_->GetEncoder(codec));
  // Registering under the payload type of the current VP8 codec puts the test coder in its place,
  // so it sees the VP8 fields the encoder fills in.
  ASSERT_EQ(0, encoder_->RegisterExternalEncoder(&coder, codec.plType));
  codec.width = 32;
  codec.height = 16;
  ASSERT_EQ(0, child_->RegisterSendPayload(codec));
  ASSERT_EQ(0, encoder_->SetEncoder(codec));
  encoder_->OnReceivedSliceLossIndication(1, 42);
  // The picture id needs more than 32 bits, so a cut to 32 bits anywhere on the way would show in
  // the comparison.
  encoder_->OnReceivedReferencePictureSelection(1, 0x123456789AULL);
  Deliver(1000);
  platform::AdvanceFakeClockMs(100);
  Deliver(1100);  // carried once only
  ASSERT_EQ(2u, coder.seen.size());
  EXPECT_TRUE(coder.seen[0].hasReceivedSLI);
  EXPECT_EQ(42, coder.seen[0].pictureIdSLI);
  EXPECT_TRUE(coder.seen[0].hasReceivedRPSI);
  EXPECT_EQ(0x123456789AULL, coder.seen[0].pictureIdRPSI);
  EXPECT_FALSE(coder.seen[1].hasReceivedSLI);
  EXPECT_FALSE(coder.seen[1].hasReceivedRPSI);
  // The coder is a local and dies before TearDown destroys the encoder, so it is taken out first.
  ASSERT_EQ(0, encoder_->DeRegisterExternalEncoder(codec.plType));
}

TEST_F(ViEEncoderTest, DecimatedFramesAreDroppedSilently) {
  TraceLines lines;
  UseI420(5);
  // Discards what the codec switch traced, so the counts below concern the frames alone.
  lines.Drain();
  // 30 frames a second for a second against a target of 5.
  for (int i = 0; i < 30; ++i) {
    // The clock and the render times advance together by 33 ms, so 30 frames span 990 ms. At a
    // target of 5 a second some must be dropped, yet not all. The bounds are loose because the
    // exact number depends on how the rate is measured.
    platform::AdvanceFakeClockMs(33);
    Deliver(2000 + i * 33);
  }
  EXPECT_LT(FramesSent(), 30u);
  EXPECT_GT(FramesSent(), 0u);
  const std::vector<std::string> out = lines.Drain();
  EXPECT_EQ(0, TraceLines::Count(out, "Error preprocessing frame"));
  EXPECT_EQ(0, TraceLines::Count(out, "Error encoding frame"));
}

TEST_F(ViEEncoderTest, IntraRequestsAreSpacedBy300Ms) {
  TraceLines lines;
  const std::string refused = "Not not encoding new intra due to timing";
  encoder_->OnReceivedIntraFrameRequest(1);  // the first is honoured
  // One millisecond short of the interval, so this request is refused and traced.
  platform::AdvanceFakeClockMs(299);
  encoder_->OnReceivedIntraFrameRequest(1);
  EXPECT_EQ(1, TraceLines::Count(lines.Drain(), refused));
  platform::AdvanceFakeClockMs(1);  // 300 ms after the honoured one
  // Honoured although a request was refused 1 ms earlier: the interval runs from the last honoured
  // request, and a refused one does not prolong it.
  encoder_->OnReceivedIntraFrameRequest(1);
  EXPECT_EQ(0, TraceLines::Count(lines.Drain(), refused));
  // Refused at the same instant, which shows that the request just honoured started a new
  // interval.
  encoder_->OnReceivedIntraFrameRequest(1);
  EXPECT_EQ(1, TraceLines::Count(lines.Drain(), refused));
}

// A storm of requests (a thousand a second for two seconds) makes a key
// frame every 300 ms and two warnings: as it starts, and with its count
// once a request comes after a quiet second.
TEST_F(ViEEncoderTest, AStormOfIntraRequestsIsToldOfTwice) {
  TraceLines lines;
  const std::string starts = "Key-frame requests come faster than one per 300 ms";
  const std::string ends = "1993 key-frame requests came too soon after a key frame";
  // Requests come at 0 to 1999 ms. Those at 0, 300, 600, 900, 1200, 1500 and 1800 are honoured,
  // which is 7, so 2000 - 7 = 1993 are refused. The expected texts and counts rest on this.
  for (int ms = 0; ms < 2000; ++ms) {
    encoder_->OnReceivedIntraFrameRequest(1);
    platform::AdvanceFakeClockMs(1);
  }
  std::vector<std::string> out = lines.Drain();
  EXPECT_EQ(1, TraceLines::Count(out, starts));
  EXPECT_EQ(0, TraceLines::Count(out, "key-frame requests came too soon"));
  EXPECT_EQ(1993, TraceLines::Count(out, "Not not encoding new intra due to timing"));
  // The last request of the storm came at 1999 ms and the next comes at 3000, so more than a
  // second lies between them and the closing warning is due.
  platform::AdvanceFakeClockMs(1000);
  encoder_->OnReceivedIntraFrameRequest(1);
  out = lines.Drain();
  EXPECT_EQ(1, TraceLines::Count(out, ends));
  EXPECT_EQ(0, TraceLines::Count(out, starts));
}

TEST_F(ViEEncoderTest, ProtectionFollowsTheRtpModule) {
  TraceLines lines;
  RtpRtcp* rtp = encoder_->SendRtpRtcpModule();
  const std::string updated = "FEC status";
  // One setting of the RTP module and the number of status lines UpdateProtectionMethod should
  // trace for it. Steps run in order on one encoder, so each expectation depends on the step
  // before.
  struct Step {
    bool nack;
    bool fec;
    int updates;  // protection callback (re)registered with the codec
  };
  const Step steps[] = {
      {false, false, 0},  // unchanged from construction: nothing
      {true, false, 1},
      {true, false, 0},  // unchanged
      {true, true, 1},
      {false, false, 0},  // both off: callback removed
  };
  for (const Step& step : steps) {
    rtp->SetNACKStatus(step.nack ? kNackRtcp : kNackOff);
    rtp->SetGenericFECStatus(step.fec, 96, 97);
    EXPECT_EQ(0, encoder_->UpdateProtectionMethod());
    // Draining at every step empties the collected lines, so a count covers its own step only.
    EXPECT_EQ(step.updates, TraceLines::Count(lines.Drain(), updated))
        << step.nack << step.fec;
  }
}

TEST_F(ViEEncoderTest, ObserverRegistration) {
  TraceLines lines;
  VieEncoderTestObserver observer;
  EXPECT_EQ(-1, encoder_->RegisterCodecObserver(nullptr));
  EXPECT_EQ(0, encoder_->RegisterCodecObserver(&observer));
  EXPECT_EQ(-1, encoder_->RegisterCodecObserver(&observer));
  // Removes the observer, a local that would otherwise die while still registered.
  EXPECT_EQ(0, encoder_->RegisterCodecObserver(nullptr));
  const std::vector<std::string> out = lines.Drain();
  EXPECT_EQ(1, TraceLines::Count(out, "observer does not exist."));
  EXPECT_EQ(1, TraceLines::Count(out, "observer added"));
  EXPECT_EQ(1, TraceLines::Count(out, "observer already set."));
  EXPECT_EQ(1, TraceLines::Count(out, "observer removed"));
  // The recorder of a fresh encoder is idle, and stopping it is no error.
  ViEFileRecorder& recorder = encoder_->GetOutgoingFileRecorder();
  EXPECT_FALSE(recorder.RecordingStarted());
  EXPECT_EQ(0, recorder.StopRecording());
}

}  // namespace
}  // namespace morva

namespace morva {
namespace {

// The encoder is declared after the thread, controller and feedback objects, so it is destroyed
// before those it uses.
TEST(ViEEncoderBitrateTest, TheControllerSteersTheEncoder) {
  std::unique_ptr<ProcessThread> thread(ProcessThread::CreateProcessThread());
  std::unique_ptr<BitrateController> controller(
      BitrateController::CreateBitrateController());
  std::unique_ptr<RtcpBandwidthObserver> feedback(
      controller->CreateRtcpBandwidthObserver());
  ViEEncoder encoder(1, 3, 1, *thread, controller.get());
  ASSERT_TRUE(encoder.Init());
  VideoCodec codec;
  ASSERT_EQ(0, encoder.GetEncoder(codec));
  codec.startBitrate = 500;
  codec.minBitrate = 50;
  codec.maxBitrate = 1000;
  ASSERT_EQ(0, encoder.SetEncoder(codec));
  uint32_t bw = 0;
  ASSERT_EQ(0, encoder.EstimatedSendBandwidth(&bw));
  // The codec's rates are in kbit/s and the estimate is in bit/s, so a start rate of 500 reads as
  // 500000; the codec target below is in kbit/s again.
  EXPECT_EQ(500000u, bw);
  uint32_t target = 0;
  ASSERT_EQ(0, encoder.CodecTargetBitrate(&target));
  EXPECT_EQ(500u, target);
  // A REMB of 300 kbit/s reaches the encoder through its bitrate observer.
  TraceLines lines;
  // 300000 bit/s lies between the codec's limits of 50 and 1000 kbit/s, so the estimate takes the
  // value as it is.
  feedback->OnReceivedBitrateEstimate(300000);
  ASSERT_EQ(0, encoder.EstimatedSendBandwidth(&bw));
  EXPECT_EQ(300000u, bw);
  EXPECT_EQ(1, TraceLines::Count(lines.Drain(),
                                 "(bitrate_bps: 300000, fraction_lost: 0"));
}

}  // namespace
}  // namespace morva
