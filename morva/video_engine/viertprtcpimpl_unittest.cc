/*
 * Drives the RTP/RTCP interface through a real engine and checks return values, last errors and
 * trace lines. Each test works on an engine with one created channel, and afterwards the
 * interfaces are released before the engine is deleted. The first test moves its channel from idle
 * to sending and back, because the expected error depends on that state. The others share a
 * fixture and drain the collected trace lines between steps, so that a check sees just the lines
 * of the call before it.
 */
#include "morva/video_engine/viertprtcpimpl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "morva/rtp_rtcp/rtptesttransport.h"
#include "morva/system/tracetestsupport.h"
#include "morva/video_engine/viebase.h"
#include "morva/video_engine/vienetwork.h"
#include "morva/video_engine/viertprtcp.h"

namespace morva {
namespace {

// The callbacks do nothing, as the test needs only an object to register and never looks at what
// it is told.
class VieRtpApiTestObserver : public ViERTPObserver {
 public:
  void IncomingSSRCChanged(const int, const unsigned int) override {}
  void IncomingCSRCChanged(const int, const unsigned int, const bool) override {}
};

// The order of the steps matters: RTCP is switched off first and sending starts later, so that
// each refusal has a known cause.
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
  // Starts at a value other than the expected one, so the check below fails if the getter writes
  // nothing.
  ViERTCPMode mode = kRtcpCompound_RFC4585;
  ASSERT_EQ(0, rtp->GetRTCPStatus(channel, mode));
  EXPECT_EQ(kRtcpNone, mode);
  const char data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Two conditions are unmet here, as the channel is idle and RTCP is off. The 12602 shows that
  // idleness is reported first.
  EXPECT_EQ(-1, rtp->SendApplicationDefinedRTCPPacket(channel, 1, 2, data, 8));
  EXPECT_EQ(12602, base->LastError());  // idle
  // Accepted because the channel is still idle; the same call is refused once it sends.
  ASSERT_EQ(0, rtp->SetRTCPCName(channel, "first"));
  RtpTestTransport transport;
  ASSERT_EQ(0, network->RegisterSendTransport(channel, transport));
  ASSERT_EQ(0, base->StartSend(channel));
  // The channel sends now, which leaves the RTCP mode as the one reason to refuse the same packet.
  EXPECT_EQ(-1, rtp->SendApplicationDefinedRTCPPacket(channel, 1, 2, data, 8));
  EXPECT_EQ(12603, base->LastError());  // sending, RTCP off
  EXPECT_EQ(-1, rtp->SetRTCPCName(channel, "second"));
  EXPECT_EQ(12601, base->LastError());
  // Reading the name back proves that the refused call changed nothing.
  char name[256] = {};
  ASSERT_EQ(0, rtp->GetRTCPCName(channel, name));
  EXPECT_STREQ("first", name);
  // Unlike the name, the RTCP mode may change while the channel sends, and the packet refused
  // twice above then goes through.
  ASSERT_EQ(0, rtp->SetRTCPStatus(channel, kRtcpCompound_RFC4585));
  EXPECT_EQ(0, rtp->SendApplicationDefinedRTCPPacket(channel, 1, 2, data, 8));
  for (ViEKeyFrameRequestMethod method :
       {kViEKeyFrameRequestNone, kViEKeyFrameRequestPliRtcp,
        kViEKeyFrameRequestFirRtp, kViEKeyFrameRequestFirRtcp})
    EXPECT_EQ(0, rtp->SetKeyFrameRequestMethod(channel, method));
  EXPECT_EQ(0, rtp->SetNACKStatus(channel, true));
  EXPECT_EQ(0, rtp->SetRembStatus(channel, true, false));
  // Only the success of the call is checked, since the rates themselves depend on what the channel
  // happened to send.
  unsigned int total = 0, video = 0, fec = 0, nack = 0;
  EXPECT_EQ(0, rtp->GetBandwidthUsage(channel, total, video, fec, nack));
  ASSERT_EQ(0, base->StopSend(channel));
  VieRtpApiTestObserver observer;
  // Taking an observer off before one is set gives 12605, and setting it twice gives 12604. The
  // successful removal afterwards shows that the failed second registration left the first in
  // place.
  EXPECT_EQ(-1, rtp->DeregisterRTPObserver(channel));
  EXPECT_EQ(12605, base->LastError());
  ASSERT_EQ(0, rtp->RegisterRTPObserver(channel, observer));
  EXPECT_EQ(-1, rtp->RegisterRTPObserver(channel, observer));
  EXPECT_EQ(12604, base->LastError());
  EXPECT_EQ(0, rtp->DeregisterRTPObserver(channel));
  // The engine has one channel and 9 is not its id, so the lookup fails.
  EXPECT_EQ(-1, rtp->SetTMMBRStatus(9, true));
  EXPECT_EQ(12600, base->LastError());
  // Each interface was taken once, so each release leaves a count of 0. Delete comes last, when no
  // reference is held.
  EXPECT_EQ(0, rtp->Release());
  EXPECT_EQ(0, network->Release());
  EXPECT_EQ(0, base->Release());
  EXPECT_TRUE(VideoEngine::Delete(engine));
}

// The engine with one channel, and the trace lines it writes.
class ViERTP_RTCPImplTraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = VideoEngine::Create();
    base_ = ViEBase::GetInterface(engine_);
    rtp_ = ViERTP_RTCP::GetInterface(engine_);
    ASSERT_TRUE(base_ && rtp_);
    ASSERT_EQ(0, base_->Init());
    ASSERT_EQ(0, base_->CreateChannel(channel_));
    // Drops the lines written by Init and CreateChannel, so that a test starts with an empty
    // trace.
    lines_.Drain();
  }
  void TearDown() override {
    EXPECT_EQ(0, rtp_->Release());
    EXPECT_EQ(0, base_->Release());
    EXPECT_TRUE(VideoEngine::Delete(engine_));
  }

  TraceLines lines_;
  VideoEngine* engine_ = nullptr;
  ViEBase* base_ = nullptr;
  ViERTP_RTCP* rtp_ = nullptr;
  int channel_ = -1;
};

// Checks the text of the API-call lines. Flags and enums appear as numbers: true gives "enable:
// 1", and kRtcpNonCompound_RFC5506 gives "mode: 2".
TEST_F(ViERTP_RTCPImplTraceTest, ApiCallLinesQuoteTheArguments) {
  // The engine chooses the channel's id, so the expected lines are built from it at run time.
  const std::string c = std::to_string(channel_);
  const std::string fn = "morva::ViERTP_RTCPImpl::";
  const struct {
    std::function<int(ViERTP_RTCP*, int)> call;
    std::string line;
  } cases[] = {
      {[](ViERTP_RTCP* r, int ch) { return r->SetLocalSSRC(ch, 1234); },
       fn + "SetLocalSSRC(channel: " + c + ", SSRC: 1234)"},
      {[](ViERTP_RTCP* r, int ch) { return r->SetRemoteSSRCType(ch, 0, 77); },
       fn + "SetRemoteSSRCType(channel: " + c + ", SSRC: 77)"},
      {[](ViERTP_RTCP* r, int ch) { return r->SetStartSequenceNumber(ch, 65000); },
       fn + "SetStartSequenceNumber(channel: " + c + ", sequence_number: 65000)"},
      {[](ViERTP_RTCP* r, int ch) { return r->SetRTCPStatus(ch, kRtcpNonCompound_RFC5506); },
       fn + "SetRTCPStatus(channel: " + c + ", mode: 2)"},
      {[](ViERTP_RTCP* r, int ch) { return r->SetRTCPCName(ch, "alice"); },
       fn + "SetRTCPCName(channel: " + c + ", name: alice)"},
      {[](ViERTP_RTCP* r, int ch) { return r->SetFECStatus(ch, true, 96, 97); },
       fn + "SetFECStatus(channel: " + c + ", enable: 1, payload_typeRED: 96, payloadTypeFEC: 97)"},
      {[](ViERTP_RTCP* r, int ch) { return r->SetHybridNACKFECStatus(ch, false, 98, 99); },
       fn + "SetHybridNACKFECStatus(channel: " + c +
           ", enable: 0, payload_typeRED: 98, payloadTypeFEC: 99)"},
      {[](ViERTP_RTCP* r, int ch) { return r->SetKeyFrameRequestMethod(ch, kViEKeyFrameRequestFirRtcp); },
       fn + "SetKeyFrameRequestMethod(channel: " + c + ", method: 3)"},
      {[](ViERTP_RTCP* r, int ch) { return r->StopRTPDump(ch, kRtpOutgoing); },
       fn + "StopRTPDump(channel: " + c + ", direction: 1)"},
      {[](ViERTP_RTCP* r, int ch) { return r->StartRTPDump(ch, "/nonexistent/dir/d.rtp", kRtpIncoming); },
       fn + "StartRTPDump(channel: " + c + ", file_name: /nonexistent/dir/d.rtp, direction: 0)"},
  };
  for (const auto& row : cases) {
    // The result is ignored on purpose, because the line must be written whether or not the call
    // succeeds. The dump into a directory that doesn't exist is such a case.
    row.call(rtp_, channel_);
    // Draining for each row keeps one call's lines from satisfying a later row.
    EXPECT_TRUE(TraceLines::Has(lines_.Drain(), row.line)) << row.line;
  }
}

// These settings need the channel both to see whether it sends and to apply the value. One lookup
// has to serve both, or the missing channel would be traced twice.
TEST_F(ViERTP_RTCPImplTraceTest, SsrcBoundSettingsLookTheChannelUpOnce) {
  const struct {
    std::function<int(ViERTP_RTCP*)> call;
    std::string api;
  } cases[] = {
      {[](ViERTP_RTCP* r) { return r->SetStartSequenceNumber(9, 5); },
       "morva::ViERTP_RTCPImpl::SetStartSequenceNumber(channel: 9, sequence_number: 5)"},
      {[](ViERTP_RTCP* r) { return r->SetRTCPCName(9, "x"); },
       "morva::ViERTP_RTCPImpl::SetRTCPCName(channel: 9, name: x)"},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(-1, row.call(rtp_));
    EXPECT_EQ(12600, base_->LastError());
    const auto lines = lines_.Drain();
    EXPECT_EQ(1, TraceLines::Count(lines, "Channel 9 doesn't exist")) << row.api;
    const int api = TraceLines::IndexOf(lines, row.api);
    ASSERT_NE(-1, api) << row.api;
    // No line before the API call may report the missing channel. Together with the count of 1
    // above, this puts the single error line after the call's own line.
    for (int i = 0; i < api; ++i) EXPECT_EQ(std::string::npos, lines[i].find("doesn't exist")) << row.api;
  }
}

// PLI over RTCP reaches the module as 2 and FIR over RTCP as 3. The other rows, including the
// value 9 that the enum doesn't name, arrive as 1 and still return 0.
TEST_F(ViERTP_RTCPImplTraceTest, KeyFrameMethodsReachTheRtpModule) {
  const struct {
    ViEKeyFrameRequestMethod method;
    const char* module_line;
  } cases[] = {
      {kViEKeyFrameRequestPliRtcp, "SetKeyFrameRequestMethod(method:2)"},
      {kViEKeyFrameRequestFirRtcp, "SetKeyFrameRequestMethod(method:3)"},
      {kViEKeyFrameRequestNone, "SetKeyFrameRequestMethod(method:1)"},
      {kViEKeyFrameRequestFirRtp, "SetKeyFrameRequestMethod(method:1)"},
      {static_cast<ViEKeyFrameRequestMethod>(9), "SetKeyFrameRequestMethod(method:1)"},
  };
  for (const auto& row : cases) {
    ASSERT_EQ(0, rtp_->SetKeyFrameRequestMethod(channel_, row.method));
    EXPECT_TRUE(TraceLines::Has(lines_.Drain(), row.module_line)) << row.method;
  }
}

// The failing call must leave the last error at 0, whereas other calls on channel 9 set 12600.
TEST_F(ViERTP_RTCPImplTraceTest, RembStatusIsZeroOrMinusOneWithoutLastError) {
  EXPECT_EQ(0, rtp_->SetRembStatus(channel_, false, true));
  EXPECT_EQ(0, base_->LastError());
  EXPECT_EQ(-1, rtp_->SetRembStatus(9, true, false));  // in no group
  EXPECT_EQ(0, base_->LastError());
  EXPECT_TRUE(TraceLines::Has(lines_.Drain(), "ViERTP_RTCPImpl::SetRembStatus(9, 1, 0)"));
}

}  // namespace
}  // namespace morva
