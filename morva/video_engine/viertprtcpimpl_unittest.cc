#include "morva/video_engine/viertprtcpimpl.h"

#include <gtest/gtest.h>

#include <cstring>

#include "morva/rtp_rtcp/rtptesttransport.h"
#include "morva/video_engine/viebase.h"
#include "morva/video_engine/vienetwork.h"
#include "morva/video_engine/viertprtcp.h"

namespace morva {
namespace {

class VieRtpApiTestObserver : public ViERTPObserver {
 public:
  void IncomingSSRCChanged(const int, const unsigned int) override {}
  void IncomingCSRCChanged(const int, const unsigned int, const bool) override {}
};

TEST(ViERTP_RTCPImplTest, ModesNamesApplicationDataAndObservers) {
  VideoEngine* engine = VideoEngine::Create();
  ViEBase* base = ViEBase::GetInterface(engine);
  ViENetwork* network = ViENetwork::GetInterface(engine);
  ViERTP_RTCP* rtp = ViERTP_RTCP::GetInterface(engine);
  ASSERT_TRUE(base && network && rtp);
  ASSERT_EQ(0, base->Init());
  int channel = -1;
  ASSERT_EQ(0, base->CreateChannel(channel));
  // Mode 7 means off.
  ASSERT_EQ(0, rtp->SetRTCPStatus(channel, static_cast<ViERTCPMode>(7)));
  ViERTCPMode mode = kRtcpCompound_RFC4585;
  ASSERT_EQ(0, rtp->GetRTCPStatus(channel, mode));
  EXPECT_EQ(kRtcpNone, mode);
  const char data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(-1, rtp->SendApplicationDefinedRTCPPacket(channel, 1, 2, data, 8));
  EXPECT_EQ(12602, base->LastError());  // idle
  ASSERT_EQ(0, rtp->SetRTCPCName(channel, "first"));
  RtpTestTransport transport;
  ASSERT_EQ(0, network->RegisterSendTransport(channel, transport));
  ASSERT_EQ(0, base->StartSend(channel));
  EXPECT_EQ(-1, rtp->SendApplicationDefinedRTCPPacket(channel, 1, 2, data, 8));
  EXPECT_EQ(12603, base->LastError());  // sending, RTCP off
  EXPECT_EQ(-1, rtp->SetRTCPCName(channel, "second"));
  EXPECT_EQ(12601, base->LastError());
  char name[256] = {};
  ASSERT_EQ(0, rtp->GetRTCPCName(channel, name));
  EXPECT_STREQ("first", name);
  ASSERT_EQ(0, rtp->SetRTCPStatus(channel, kRtcpCompound_RFC4585));
  EXPECT_EQ(0, rtp->SendApplicationDefinedRTCPPacket(channel, 1, 2, data, 8));
  for (ViEKeyFrameRequestMethod method :
       {kViEKeyFrameRequestNone, kViEKeyFrameRequestPliRtcp,
        kViEKeyFrameRequestFirRtp, kViEKeyFrameRequestFirRtcp})
    EXPECT_EQ(0, rtp->SetKeyFrameRequestMethod(channel, method));
  EXPECT_EQ(0, rtp->SetNACKStatus(channel, true));
  EXPECT_TRUE(rtp->SetRembStatus(channel, true, false));
  unsigned int total = 0, video = 0, fec = 0, nack = 0;
  EXPECT_EQ(0, rtp->GetBandwidthUsage(channel, total, video, fec, nack));
  ASSERT_EQ(0, base->StopSend(channel));
  VieRtpApiTestObserver observer;
  EXPECT_EQ(-1, rtp->DeregisterRTPObserver(channel));
  EXPECT_EQ(12605, base->LastError());
  ASSERT_EQ(0, rtp->RegisterRTPObserver(channel, observer));
  EXPECT_EQ(-1, rtp->RegisterRTPObserver(channel, observer));
  EXPECT_EQ(12604, base->LastError());
  EXPECT_EQ(0, rtp->DeregisterRTPObserver(channel));
  EXPECT_EQ(-1, rtp->SetTMMBRStatus(9, true));
  EXPECT_EQ(12600, base->LastError());
  EXPECT_EQ(0, rtp->Release());
  EXPECT_EQ(0, network->Release());
  EXPECT_EQ(0, base->Release());
  EXPECT_TRUE(VideoEngine::Delete(engine));
}

}  // namespace
}  // namespace morva
