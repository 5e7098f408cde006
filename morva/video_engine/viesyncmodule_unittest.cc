#include "morva/video_engine/viesyncmodule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "morva/rtp_rtcp/rtprtcp.h"
#include "morva/rtp_rtcp/rtptestclock.h"
#include "morva/system/tracetestsupport.h"
#include "morva/video_modules/video_coding/vcmtickclock.h"
#include "morva/video_modules/video_coding/videocodingmoduleimpl.h"
#include "morva/rtp_rtcp/rtptesttransport.h"
#include "morva/voice_engine/voe_base.h"
#include "morva/voice_engine/voe_network.h"
#include "morva/voice_engine/voe_video_sync.h"
#include "morva/voice_engine/voice_engine.h"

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

TEST_F(ViESyncModuleTest, OneStreamsReportAloneGivesNoNetworkDifference) {
  // A video report sent 150 ms before it arrives, none yet of the voice:
  // the round adjusts from V and A alone, as without any report (25 ms).
  // Once the voice's report arrives, also 150 ms late, the two transits
  // cancel.
  vcm_.delay = 100;
  voice_.delay = 50;
  clock_.nowMs = 10150;
  const uint32_t sentSecs = RtpTestClock::kNtpBaseSeconds + 10;
  Report(modules_[0].get(), 100, sentSecs, 0);
  sync_->Process();
  Report(modules_[1].get(), 200, sentSecs, 0);
  sync_->Process();
  // With the video's transit taken for a difference: 80, then 105.
  EXPECT_EQ((std::vector<int>{25, 50}), voice_.asked);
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

// The voice engine's own synchronisation interface, with the delay estimate
// set by the test (a real one needs audio played out) and the minimum
// playout delays asked of it kept with the engine's answers.
class ViESyncTestVoiceEngineSync : public VoEVideoSync {
 public:
  explicit ViESyncTestVoiceEngineSync(VoEVideoSync& real) : real_(real) {}
  int Release() override { return 0; }
  int GetPlayoutBufferSize(int& ms) override {
    return real_.GetPlayoutBufferSize(ms);
  }
  int SetMinimumPlayoutDelay(int channel, int delayMs) override {
    const int result = real_.SetMinimumPlayoutDelay(channel, delayMs);
    asked.push_back({delayMs, result});
    return result;
  }
  int GetDelayEstimate(int, int& delayMs) override {
    delayMs = delay;
    return 0;
  }
  int SetInitTimestamp(int channel, unsigned int timestamp) override {
    return real_.SetInitTimestamp(channel, timestamp);
  }
  int SetInitSequenceNumber(int channel, short sequenceNumber) override {
    return real_.SetInitSequenceNumber(channel, sequenceNumber);
  }
  int GetPlayoutTimestamp(int channel, unsigned int& timestamp) override {
    return real_.GetPlayoutTimestamp(channel, timestamp);
  }
  int GetRtpRtcp(int channel, RtpRtcp*& module) override {
    return real_.GetRtpRtcp(channel, module);
  }
  int delay = 0;
  std::vector<std::pair<int, int>> asked;

 private:
  VoEVideoSync& real_;
};

// Sender reports on both streams, the voice one into a channel of the voice
// engine: the network delay difference of the reports drives the rounds.
TEST(ViESyncVoiceEngineTest, SenderReportsOnBothStreamsSetTheDelays) {
  VoiceEngine* voice = VoiceEngine::Create();
  VoEBase* voiceBase = VoEBase::GetInterface(voice);
  VoENetwork* voiceNetwork = VoENetwork::GetInterface(voice);
  VoEVideoSync* realSync = VoEVideoSync::GetInterface(voice);
  ASSERT_TRUE(voiceBase && voiceNetwork && realSync);
  ASSERT_EQ(0, voiceBase->Init());
  const int voiceChannel = voiceBase->CreateChannel();
  ASSERT_GE(voiceChannel, 0);
  RtpTestTransport voiceTransport;
  ASSERT_EQ(0, voiceNetwork->SetExternalTransport(voiceChannel, voiceTransport));
  ViESyncTestVoiceEngineSync voiceSync(*realSync);
  voiceSync.delay = 50;

  RtpRtcp::Configuration config;  // both on the wall clock
  std::unique_ptr<RtpRtcp> video(RtpRtcp::CreateRtpRtcp(config));
  video->SetRTCPStatus(kRtcpCompound);
  video->SetRemoteSSRC(100);
  ViESyncTestVcm vcm;
  vcm.delay = 100;
  ViESyncModule sync(7, vcm);
  ASSERT_EQ(0, sync.ConfigureSync(voiceChannel, &voiceSync, video.get()));

  auto report = [](uint32_t ssrc, uint32_t ntpSecs, uint32_t ntpFrac) {
    std::vector<uint8_t> sr(28);
    sr[0] = 0x80;
    sr[1] = 200;
    sr[3] = 6;
    const uint32_t words[] = {ssrc, ntpSecs, ntpFrac, 0, 0, 0};
    for (int w = 0; w < 6; ++w)
      for (int b = 0; b < 4; ++b)
        sr[4 + 4 * w + b] = static_cast<uint8_t>(words[w] >> (24 - 8 * b));
    return sr;
  };
  // The audio report sent 400 ms after the video one's time and both
  // arriving together: D is about -400 and the audio is behind.
  // One audio packet from SSRC 200 makes it the voice channel's remote sender.
  std::vector<uint8_t> rtp(12 + 160, 0xFF);
  const uint8_t header[12] = {0x80, 0, 0, 1, 0, 0, 0, 160, 0, 0, 0, 200};
  std::copy(header, header + 12, rtp.begin());
  ASSERT_EQ(0, voiceNetwork->ReceivedRTPPacket(
                   voiceChannel, rtp.data(), static_cast<unsigned>(rtp.size())));
  const std::vector<uint8_t> videoSr = report(100, 5000, 0);
  const std::vector<uint8_t> audioSr = report(200, 4999, 2576980378u);
  ASSERT_EQ(0, video->IncomingPacket(videoSr.data(),
                                     static_cast<uint16_t>(videoSr.size())));
  ASSERT_EQ(0, voiceNetwork->ReceivedRTCPPacket(
                   voiceChannel, audioSr.data(),
                   static_cast<unsigned>(audioSr.size())));
  RtpRtcp* voiceModule = nullptr;
  ASSERT_EQ(0, realSync->GetRtpRtcp(voiceChannel, voiceModule));
  uint32_t ntp[4] = {};
  voiceModule->RemoteNTP(&ntp[0], &ntp[1], &ntp[2], &ntp[3]);
  ASSERT_EQ(4999u, ntp[0]) << "the voice channel took no sender report";

  // G = 100 - 400 - 50 = -350: the video target climbs 80 ms a second from
  // 0 toward 450 (never below V), the voice channel gets no extra delay.
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(0, sync.Process());
  EXPECT_EQ((std::vector<int>{100, 160, 240, 320, 400}), vcm.minimums);
  ASSERT_EQ(5u, voiceSync.asked.size());
  for (const auto& [delayMs, result] : voiceSync.asked) {
    EXPECT_EQ(0, delayMs);
    EXPECT_EQ(0, result);
  }

  // Now the audio report 300 ms ahead (G about +350): the extra video delay
  // comes down 80 ms a round, the direction resets, then the audio side is
  // raised by 80 ms.
  const std::vector<uint8_t> aheadSr = report(200, 5000, 1288490189u);
  ASSERT_EQ(0, voiceNetwork->ReceivedRTCPPacket(
                   voiceChannel, aheadSr.data(),
                   static_cast<unsigned>(aheadSr.size())));
  ASSERT_EQ(0, video->IncomingPacket(videoSr.data(),
                                     static_cast<uint16_t>(videoSr.size())));
  vcm.minimums.clear();
  voiceSync.asked.clear();
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(0, sync.Process());
  EXPECT_EQ((std::vector<int>{320, 240, 160, 100, 100, 100}), vcm.minimums);
  ASSERT_EQ(6u, voiceSync.asked.size());
  EXPECT_EQ(0, voiceSync.asked[4].first);  // direction reset
  EXPECT_EQ(80, voiceSync.asked[5].first);
  EXPECT_EQ(0, voiceSync.asked[5].second);  // the voice engine took it

  ASSERT_EQ(0, voiceNetwork->DeRegisterExternalTransport(voiceChannel));
  ASSERT_EQ(0, voiceBase->DeleteChannel(voiceChannel));
  realSync->Release();
  voiceNetwork->Release();
  voiceBase->Release();
  EXPECT_TRUE(VoiceEngine::Delete(voice));
}

}  // namespace
}  // namespace morva
