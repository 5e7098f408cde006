/*
 * Drives the RTP/RTCP interface through a test engine, using the public interface pointer alone.
 * One test feeds a table of calls to a shared helper together with the engine's base interface,
 * without initialising the engine first. The other initialises it, creates a channel, and checks
 * the limits on the audio level id, values that are set and read back, and an error raised by the
 * channel itself.
 */
#include "morva/voice_engine/voe_rtp_rtcp_impl.h"

#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "morva/voice_engine/testing/api_rows.h"
#include "morva/voice_engine/voe_base.h"
#include "morva/voice_engine/voice_engine_defines.h"

namespace morva {
namespace {

// Holds one interface reference for the length of each test. The engine wrapper must be alive both
// when the reference is taken and when it is given back.
class VoERTP_RTCPTest : public ::testing::Test {
 protected:
  VoERTP_RTCPTest() : rtp_(VoERTP_RTCP::GetInterface(api_.engine())) {}
  // The destructor body runs before the members are destroyed, so the reference is returned while
  // the engine still exists.
  ~VoERTP_RTCPTest() override { rtp_->Release(); }

  // Declared ahead of rtp_ because members are built in declaration order, and the initialiser of
  // rtp_ calls api_.engine().
  voe_test::ApiTestEngine api_;
  VoERTP_RTCP* rtp_;
};

TEST_F(VoERTP_RTCPTest, EveryRowNeedsInitAndItsChannel) {
  // The two observers do nothing; they exist because the register calls need an object to refer
  // to. The callbacks are never expected to matter here.
  struct : RTPObserver {
    void OnIncomingCSRCChanged(int, unsigned int, bool) override {}
    void OnIncomingSSRCChanged(int, unsigned int) override {}
  } rtp_observer;
  struct : RTCPObserver {
    void OnApplicationDataReceived(int, unsigned char, unsigned int, const unsigned char*,
                                   unsigned short) override {}
  } rtcp_observer;
  unsigned int u = 0, u2 = 0, u3 = 0, u4 = 0, csrcs[15];
  unsigned char id = 0;
  bool b = false;
  int i = 0;
  char cname[256] = {};
  RTCPStatistics stats;
  VoERTP_RTCP& r = *rtp_;
  // Pairs a method name with a call that takes the channel number, so the helper can choose the
  // channel. The lambdas capture the locals above by reference, so those must stay in scope until
  // the helper returns. The audio level row uses id 1, a valid one, since a bad id would be
  // refused before the channel lookup.
  const std::vector<voe_test::ApiRow> rows = {
      {"RegisterRTPObserver", [&](int c) { return r.RegisterRTPObserver(c, rtp_observer); }},
      {"DeRegisterRTPObserver", [&](int c) { return r.DeRegisterRTPObserver(c); }},
      {"RegisterRTCPObserver", [&](int c) { return r.RegisterRTCPObserver(c, rtcp_observer); }},
      {"DeRegisterRTCPObserver", [&](int c) { return r.DeRegisterRTCPObserver(c); }},
      {"SetLocalSSRC", [&](int c) { return r.SetLocalSSRC(c, 1111); }},
      {"GetLocalSSRC", [&](int c) { return r.GetLocalSSRC(c, u); }},
      {"GetRemoteSSRC", [&](int c) { return r.GetRemoteSSRC(c, u); }},
      {"SetRTPAudioLevelIndicationStatus",
       [&](int c) { return r.SetRTPAudioLevelIndicationStatus(c, true, 1); }},
      {"GetRTPAudioLevelIndicationStatus",
       [&](int c) { return r.GetRTPAudioLevelIndicationStatus(c, b, id); }},
      {"GetRemoteCSRCs", [&](int c) { return r.GetRemoteCSRCs(c, csrcs); }},
      {"SetRTCPStatus", [&](int c) { return r.SetRTCPStatus(c, true); }},
      {"GetRTCPStatus", [&](int c) { return r.GetRTCPStatus(c, b); }},
      {"SetRTCP_CNAME", [&](int c) { return r.SetRTCP_CNAME(c, "me"); }},
      {"GetRTCP_CNAME", [&](int c) { return r.GetRTCP_CNAME(c, cname); }},
      {"GetRemoteRTCP_CNAME", [&](int c) { return r.GetRemoteRTCP_CNAME(c, cname); }},
      {"GetRemoteRTCPData", [&](int c) { return r.GetRemoteRTCPData(c, u, u2, u3, u4); }},
      {"GetRTPStatistics", [&](int c) { return r.GetRTPStatistics(c, u, u2, u3); }},
      {"GetRTCPStatistics", [&](int c) { return r.GetRTCPStatistics(c, stats); }},
      {"SendApplicationDefinedRTCPPacket",
       [&](int c) { return r.SendApplicationDefinedRTCPPacket(c, 1, 2, "abcd", 4); }},
      {"SetFECStatus", [&](int c) { return r.SetFECStatus(c, true, 127); }},
      {"GetFECStatus", [&](int c) { return r.GetFECStatus(c, b, i); }},
      {"StartRTPDump", [&](int c) { return r.StartRTPDump(c, "/nonexistent/dump.rtp"); }},
      {"StopRTPDump", [&](int c) { return r.StopRTPDump(c); }},
      {"RTPDumpIsActive", [&](int c) { return r.RTPDumpIsActive(c); }},
      {"InsertExtraRTPPacket",
       [&](int c) { return r.InsertExtraRTPPacket(c, 99, false, "ab", 2); }},
  };
  EXPECT_EQ("", voe_test::ApiRowStateAndChannelFaults(api_.base(), rows));
}

TEST_F(VoERTP_RTCPTest, TheAudioLevelIdIsCheckedBeforeTheChannel) {
  ASSERT_TRUE(api_.Init());
  const int channel = api_.base().CreateChannel();
  ASSERT_GE(channel, 0);
  // The values just outside the allowed range 1..14, one on each side.
  for (unsigned char id : {0, 15}) {
    // Cleared on each pass; otherwise the message recorded for id 0 would also satisfy the check
    // for id 15.
    api_.trace().Clear();
    // Uses a number one past the only channel created. Both arguments are wrong, so the error code
    // shows which check came first.
    EXPECT_EQ(-1, rtp_->SetRTPAudioLevelIndicationStatus(channel + 1, true, id));
    EXPECT_EQ(VE_BAD_ARGUMENT, api_.LastError());
    EXPECT_TRUE(api_.Recorded("SetRTPAudioLevelIndicationStatus() invalid ID parameter"));
  }
  // Both ends of the range must be accepted, which guards against an exclusive comparison.
  for (unsigned char id : {1, 14}) {
    ASSERT_EQ(0, rtp_->SetRTPAudioLevelIndicationStatus(channel, true, id));
    // Starts as false, and |read| as 0, which differ from the expected values, so a getter that
    // returned 0 without writing would be caught.
    bool enabled = false;
    unsigned char read = 0;
    ASSERT_EQ(0, rtp_->GetRTPAudioLevelIndicationStatus(channel, enabled, read));
    EXPECT_TRUE(enabled);
    EXPECT_EQ(id, read);
  }
  // What the channel keeps reads back through the interface.
  ASSERT_EQ(0, rtp_->SetLocalSSRC(channel, 1111));
  unsigned int ssrc = 0;
  ASSERT_EQ(0, rtp_->GetLocalSSRC(channel, ssrc));
  EXPECT_EQ(1111u, ssrc);
  ASSERT_EQ(0, rtp_->SetRTCP_CNAME(channel, "caller@example"));
  char cname[256] = {};
  ASSERT_EQ(0, rtp_->GetRTCP_CNAME(channel, cname));
  EXPECT_STREQ("caller@example", cname);
  // A result of 0 says that the channel was found and has no dump running; a missing channel would
  // give -1.
  EXPECT_EQ(0, rtp_->RTPDumpIsActive(channel, 0));
  // The channel's own checks answer through the interface.
  EXPECT_EQ(-1, rtp_->SendApplicationDefinedRTCPPacket(channel, 1, 2, "abcd", 4));
  // The -1 above could also come from a failed lookup, so the error code is what proves that the
  // call reached the channel, on which sending was never started.
  EXPECT_EQ(VE_NOT_SENDING, api_.LastError());
}

}  // namespace
}  // namespace morva
