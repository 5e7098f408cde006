#include "morva/video_engine/viesyncmodule.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "morva/rtp_rtcp/rtprtcp.h"
#include "morva/rtp_rtcp/rtptestclock.h"
#include "morva/system/tracetestsupport.h"
#include "morva/video_modules/video_coding/vcmtickclock.h"
#include "morva/video_modules/video_coding/videocodingmoduleimpl.h"
#include "morva/voice_engine/voe_video_sync.h"

namespace morva {
namespace {

// A coding module whose total delay is set by the test.
class ViESyncTestVcm : public VideoCodingModuleImpl {
 public:
  ViESyncTestVcm() : VideoCodingModuleImpl(0, new VCMTickClock, true) {}
  int32_t Delay() const override { return delay; }
  int32_t SetMinimumPlayoutDelay(uint32_t ms) override {
    minimums.push_back(static_cast<int>(ms));
    return 0;
  }
  int delay = 0;
  std::vector<int> minimums;
};

// The voice engine's three calls; delays above 1000 ms are refused.
class ViESyncTestVoice : public VoEVideoSync {
 public:
  int Release() override { return 0; }
  int GetPlayoutBufferSize(int&) override { return 0; }
  int SetMinimumPlayoutDelay(int, int delayMs) override {
    asked.push_back(delayMs);
    return delayMs > 1000 ? -1 : 0;
  }
  int GetDelayEstimate(int, int& delayMs) override {
    delayMs = delay;
    return 0;
  }
  int SetInitTimestamp(int, unsigned int) override { return 0; }
  int SetInitSequenceNumber(int, short) override { return 0; }
  int GetPlayoutTimestamp(int, unsigned int&) override { return 0; }
  int GetRtpRtcp(int, RtpRtcp*& module) override {
    module = rtp;
    return 0;
  }
  int delay = 0;
  RtpRtcp* rtp = nullptr;
  std::vector<int> asked;
};

class ViESyncModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (auto& module : modules_) {
      RtpRtcp::Configuration config;
      config.clock = &clock_;
      module.reset(RtpRtcp::CreateRtpRtcp(config));
      module->SetRTCPStatus(kRtcpCompound);
    }
    modules_[0]->SetRemoteSSRC(100);  // video
    modules_[1]->SetRemoteSSRC(200);  // voice
    voice_.rtp = modules_[1].get();
    sync_ = std::make_unique<ViESyncModule>(7, vcm_);
    ASSERT_EQ(0, sync_->ConfigureSync(0, &voice_, modules_[0].get()));
  }

  // A sender report from |ssrc| with the given NTP time into |module|.
  static void Report(RtpRtcp* module, uint32_t ssrc, uint32_t ntpSecs,
                     uint32_t ntpFrac) {
    uint8_t sr[28] = {0x80, 200, 0, 6};
    const uint32_t words[] = {ssrc, ntpSecs, ntpFrac, 0, 0, 0};
    for (int w = 0; w < 6; ++w)
      for (int b = 0; b < 4; ++b)
        sr[4 + 4 * w + b] = static_cast<uint8_t>(words[w] >> (24 - 8 * b));
    ASSERT_EQ(0, module->IncomingPacket(sr, sizeof(sr)));
  }

  RtpTestClock clock_;
  std::unique_ptr<RtpRtcp> modules_[2];
  ViESyncTestVcm vcm_;
  ViESyncTestVoice voice_;
  std::unique_ptr<ViESyncModule> sync_;
};

TEST_F(ViESyncModuleTest, WorkedSequencesWithoutSenderReports) {
  // No sender report on either stream: all NTP values 0, D = 0.
  uint32_t v[4] = {1, 1, 1, 1};
  modules_[0]->RemoteNTP(&v[0], &v[1], &v[2], &v[3]);
  EXPECT_EQ(0u, v[0] | v[1] | v[2] | v[3]);
  struct Case {
    int videoDelay;
    int audioDelay;
    std::vector<int> voiceDelays;
    std::vector<int> codingDelays;
  };
  const Case cases[] = {
      {100, 50, {25, 50, 75}, {100, 100, 100}},
      {100, 300, {0, 0, 0, 0}, {100, 160, 240, 300}},
  };
  for (const Case& c : cases) {
    ViESyncModule sync(7, vcm_);
    ASSERT_EQ(0, sync.ConfigureSync(0, &voice_, modules_[0].get()));
    vcm_.delay = c.videoDelay;
    voice_.delay = c.audioDelay;
    vcm_.minimums.clear();
    voice_.asked.clear();
    for (size_t i = 0; i < c.voiceDelays.size(); ++i)
      EXPECT_EQ(0, sync.Process());
    EXPECT_EQ(c.voiceDelays, voice_.asked);
    EXPECT_EQ(c.codingDelays, vcm_.minimums);
  }
}

TEST_F(ViESyncModuleTest, SkippedRounds) {
  vcm_.delay = 100;
  voice_.delay = 39;
  sync_->Process();
  EXPECT_TRUE(vcm_.minimums.empty());
  voice_.delay = 40;
  sync_->Process();
  EXPECT_EQ(1u, vcm_.minimums.size());

  // The audio report 1 s + 1 ms ahead of the video one, both arriving at
  // once: D = 1001 (or -1001 the other way round) leaves everything alone.
  for (int sign : {1, -1}) {
    Report(modules_[0].get(), 100, 5000, 0);
    Report(modules_[1].get(), 200, 5000 + sign, sign > 0 ? 4294968u : 0);
    if (sign < 0)
      Report(modules_[0].get(), 100, 5000, 4294968u);
    vcm_.minimums.clear();
    voice_.asked.clear();
    sync_->Process();
    EXPECT_TRUE(vcm_.minimums.empty()) << sign;
    EXPECT_TRUE(voice_.asked.empty()) << sign;
  }

  // Unbound: the round only reads the video delay.
  ASSERT_EQ(-1, sync_->ConfigureSync(3, nullptr, modules_[0].get()));
  EXPECT_EQ(-1, sync_->VoiceChannel());
  sync_->Process();
  EXPECT_TRUE(vcm_.minimums.empty());
}

TEST_F(ViESyncModuleTest, NetworkDelayDifference) {
  // F truncates toward zero: 4294967.5 is exactly 1 ms.
  EXPECT_EQ(1, ViESyncModule::NetworkDelayDiff(0, 0, 0, 0, 0, 4294968u, 0, 0));
  EXPECT_EQ(0, ViESyncModule::NetworkDelayDiff(0, 0, 0, 0, 0, 4294967u, 0, 0));
  EXPECT_EQ(-1,
            ViESyncModule::NetworkDelayDiff(0, 4294968u, 0, 0, 0, 0, 0, 0));
  // Seconds of the reports and of their arrivals; half a second of fraction
  // is 499.99994 ms, truncated to 499.
  EXPECT_EQ(501, ViESyncModule::NetworkDelayDiff(10, 0, 20, 0, 11, 0, 20,
                                                 2147483648u));
  EXPECT_GT(ViESyncModule::NetworkDelayDiff(0, 0, 0, 0, 4000000000u, 0, 0, 0),
            1000);
}

TEST_F(ViESyncModuleTest, LargeDelaysAreCappedAndRefusalsLogged) {
  TraceLines lines;
  vcm_.delay = 1100;
  voice_.delay = 40;  // G = 1060: 80 ms more audio delay per round
  for (int i = 0; i < 20; ++i)
    sync_->Process();
  EXPECT_EQ(80, voice_.asked.front());
  EXPECT_EQ(1500, voice_.asked.back());
  EXPECT_EQ(20u, vcm_.minimums.size());  // refusals do not end the round
  EXPECT_EQ(1100, vcm_.minimums.back());
  // 1040 ms and above are refused by the voice engine.
  EXPECT_EQ(8, TraceLines::Count(lines.Drain(), "Error setting voice delay"));

  // The audio now ahead: the extra delay falls by at most 80 ms a round.
  vcm_.delay = 100;
  voice_.delay = 1000;
  voice_.asked.clear();
  sync_->Process();
  EXPECT_EQ(1420, voice_.asked.back());
}

}  // namespace
}  // namespace morva
