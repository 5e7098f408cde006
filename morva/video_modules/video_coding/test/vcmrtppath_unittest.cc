/*
 * Runs a sending and a receiving coding module against each other over the simulated path, on
 * clocks moved by hand so that time passes in fixed steps. SetUpPath wires everything and must
 * come first; SendFrames adds pictures and moves time on through Step, which delivers packets,
 * runs the modules' timers and decodes. The time stamp serves as the seed of each picture, so the
 * render sink can check a frame by itself and tell which one it was.
 */
#include "morva/video_modules/video_coding/test/vcmrtppath.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "morva/rtp_rtcp/rtptestclock.h"
#include "morva/video_modules/video_coding/test/vcmchanneldouble.h"
#include "morva/video_modules/video_coding/test/vcmencoderstagedouble.h"
#include "morva/video_modules/video_coding/test/vcmtestclock.h"
#include "morva/video_modules/video_coding/test/vcmtestcoders.h"
#include "morva/video_modules/video_coding/videocodingmoduleimpl.h"

namespace morva {
namespace {

// An I420 frame takes 160 * 120 * 3 / 2 = 28800 bytes, so 28 payloads of 1000 and a last one of
// 800.
constexpr uint32_t kPathWidth = 160;
constexpr uint32_t kPathHeight = 120;  // 29 packets of 1000 bytes

// A sending and a receiving coding module over the RTP path, on one test
// clock that the RTP modules follow.
class VcmRtpPathTest : public ::testing::Test {
 protected:
  void SetUpPath(const vcmtest::LossyPathConfig& config, bool fec) {
    // Both clocks must agree: packets get their due times from the RTP clock, and Step() delivers
    // by the module clock.
    rtpClock_.nowMs = static_cast<uint32_t>(clock_.MillisecondTimestamp());
    path_ = std::make_unique<vcmtest::VCMRtpPath>(config, &channel_, &stage_,
                                                  &rtpClock_);
    VideoCodec codec;
    VideoCodingModule::Codec(1, &codec);
    codec.width = kPathWidth;
    codec.height = kPathHeight;
    ASSERT_EQ(0, path_->RegisterCodec(codec));
    // Time stamps as sent: they name the pictures.
    path_->Sender().SetStartTimestamp(0);
    ASSERT_EQ(0, path_->EnableNack());
    if (fec) {
      ASSERT_EQ(0, path_->EnableFec());
    }
    channel_.SetRtpRtcp(&path_->Receiver());
    channel_.SetVcm(&receiver_);
    stage_.SetRtpRtcp(&path_->Sender());
    stage_.SetVcm(&sender_);

    ASSERT_EQ(0, sender_.InitializeSender());
    ASSERT_EQ(0, sender_.RegisterSendCodec(
                     &codec, 1, path_->Sender().MaxDataPayloadLength()));
    sender_.RegisterTransportCallback(&stage_);
    sender_.RegisterProtectionCallback(&stage_);
    sender_.EnableFrameDropper(false);
    sender_.SetVideoProtection(fec ? kProtectionNackFEC : kProtectionNack,
                               true);

    ASSERT_EQ(0, receiver_.InitializeReceiver());
    ASSERT_EQ(0, receiver_.RegisterReceiveCodec(&codec, 1, false));
    receiver_.RegisterReceiveCallback(&channel_);
    receiver_.RegisterFrameTypeCallback(&channel_);
    receiver_.RegisterPacketRequestCallback(&channel_);
    receiver_.SetVideoProtection(fec ? kProtectionNackFEC : kProtectionNack,
                                 true);
    receiver_.SetReceiveChannelParameters(path_->BaseRttMs());
    channel_.SetRenderSink([this](const VideoFrame& frame) {
      if (!vcmtest::IsI420Frame(frame, kPathWidth, kPathHeight,
                                frame.TimeStamp())) {
        broken_++;
      }
      // A set, so a picture rendered twice counts once.
      rendered_.insert(frame.TimeStamp());
    });
  }

  void Step(int64_t ms) {
    for (int64_t i = 0; i < ms; ++i) {
      clock_.AdvanceTimeMs(1);
      rtpClock_.nowMs++;
      path_->DeliverDue(clock_.MillisecondTimestamp());
      for (Module* m : std::initializer_list<Module*>{
               &path_->Sender(), &path_->Receiver(), &sender_, &receiver_}) {
        if (m->TimeUntilNextProcess() <= 0) m->Process();
      }
      // Drains all that is ready; an error result does not end the loop, just kVcmFrameNotReady
      // does.
      while (receiver_.Decode(0) != kVcmFrameNotReady) {
      }
    }
  }

  void SendFrames(int count) {
    for (int i = 0; i < count; ++i) {
      VideoFrame frame;
      // 3000 ticks of the 90 kHz RTP video clock are 33.3 ms, nearly matched by the 33 ms step
      // below.
      const uint32_t ts = 3000u * static_cast<uint32_t>(++frames_);
      vcmtest::FillI420Frame(frame, kPathWidth, kPathHeight, ts, ts);
      ASSERT_EQ(0, sender_.AddVideoFrame(frame, nullptr, nullptr));
      Step(33);
    }
  }

  VCMTestClock clock_;
  RtpTestClock rtpClock_;
  vcmtest::ChannelDouble channel_;
  vcmtest::EncoderStageDouble stage_;
  VideoCodingModuleImpl sender_{1, &clock_, false};
  VideoCodingModuleImpl receiver_{2, &clock_, false};
  // Declared after the doubles and coding modules so that it is destroyed before them; its modules
  // hold pointers to both doubles.
  std::unique_ptr<vcmtest::VCMRtpPath> path_;
  std::set<uint32_t> rendered_;
  int broken_ = 0;
  int frames_ = 0;
};

TEST_F(VcmRtpPathTest, LossesAreResentAndEveryPictureArrivesWhole) {
  SetUpPath({.lossRate = 0.05,
             .delayMs = 20,
             .jitterMs = 20,
             .reorderRate = 0.02,
             .seed = 7},
            false);
  SendFrames(60);
  // Time for the last resends to arrive: one round trip takes 40 ms plus jitter.
  Step(500);
  EXPECT_EQ(0, broken_);
  // 60 frames of 29 packets make 1740, of which 5 percent is 87, so 20 leaves a wide margin.
  EXPECT_GT(path_->Forward().MediaLost(), 20u);
  EXPECT_FALSE(channel_.Recorded().resendLists.empty());
  // The very first frame has no start to know it by; a frame still
  // waiting for a resend when a later one is due is passed over.
  EXPECT_GE(rendered_.size(), 45u);
}

TEST_F(VcmRtpPathTest, KeyFrameRequestsReachTheSenderAndFecIsAskedFor) {
  SetUpPath({.lossRate = 0.0, .delayMs = 20, .seed = 3}, true);
  SendFrames(5);
  sender_.SetChannelParameters(2000, 13, path_->BaseRttMs());
  // Requests from start-up would count too, so the test compares with this baseline.
  const int requests = stage_.Recorded().intraFrameRequests;
  channel_.RequestKeyFrame();
  SendFrames(5);
  Step(200);
  EXPECT_EQ(requests + 1, stage_.Recorded().intraFrameRequests);
  // The record has not been cleared, so this covers set-up as well.
  EXPECT_EQ(1, stage_.Recorded().protectionRequests);
  EXPECT_GT(stage_.Recorded().lastKey.fecRate, 0);
  // All but the first, which has no start to know it by.
  EXPECT_EQ(9u, rendered_.size());
  EXPECT_EQ(0, broken_);
}

}  // namespace
}  // namespace morva
