/*
 * Exercises the channel's RTCP reports and statistics with two real channels joined by loop
 * transports, so that what one sends the other receives. The fixture starts reception on both
 * sides and playout on b, and each test starts sending where it needs it. Tests drive traffic
 * frame by frame and call SendRTCP() on the modules directly to have a report at a known point.
 * Results are then checked against the module's own values or against marker values set
 * beforehand, which show whether an output was written.
 */
#include <cstring>
#include <vector>

#include "gtest/gtest.h"
#include "morva/rtp_rtcp/rtprtcp.h"
#include "morva/voice_engine/channel.h"
#include "morva/voice_engine/shared_data.h"
#include "morva/voice_engine/testing/engine_harness.h"
#include "morva/voice_engine/testing/loop_transport.h"
#include "morva/voice_engine/testing/test_signals.h"
#include "morva/voice_engine/testing/trace_capture.h"
#include "morva/voice_engine/voe_rtp_rtcp.h"

namespace morva {
namespace voe {
namespace {

// Keeps the last packet it was given. The payload is copied into a vector so that the test can
// compare it after the callback has returned, without relying on the sender's buffer. The members
// start at values that differ from what the test expects, so a callback that never came is
// noticed.
class ChannelRtcpTestObserver : public RTCPObserver {
 public:
  void OnApplicationDataReceived(int channel, unsigned char subType, unsigned int name,
                                 const unsigned char* data,
                                 unsigned short dataLengthInBytes) override {
    this->channel = channel;
    sub_type = subType;
    this->name = name;
    bytes.assign(data, data + dataLengthInBytes);
  }
  int channel = -1;
  int sub_type = -1;
  unsigned int name = 0;
  std::vector<uint8_t> bytes;
};

// Channel a sends to channel b; b's reports go back to a.
class ChannelRtcpTest : public testing::Test {
 protected:
  // The wiring is crossed: a transmits through forward_ into b, and b through back_ into a.
  // Receivers are set before the transports are registered, so a packet has a destination from the
  // start. The module pointers are fetched to let tests trigger reports and read raw values behind
  // the channel's back.
  void SetUp() override {
    a_id_ = harness_.CreateChannel();
    b_id_ = harness_.CreateChannel();
    a_ = harness_.channel(a_id_);
    b_ = harness_.channel(b_id_);
    ASSERT_TRUE(a_ != nullptr && b_ != nullptr);
    forward_.set_receiver(b_);
    back_.set_receiver(a_);
    ASSERT_EQ(0, a_->RegisterExternalTransport(forward_));
    ASSERT_EQ(0, b_->RegisterExternalTransport(back_));
    ASSERT_EQ(0, a_->StartReceiving());
    ASSERT_EQ(0, b_->StartReceiving());
    ASSERT_EQ(0, b_->StartPlayout());
    a_->GetRtpRtcp(a_rtp_);
    b_->GetRtpRtcp(b_rtp_);
  }
  // Transports are deregistered here because members are destroyed in reverse order: forward_ and
  // back_ go before harness_, through which the channels were created. Sending on b is not stopped
  // here, so a test that starts it stops it itself.
  void TearDown() override {
    a_->StopSend();
    b_->StopPlayout();
    a_->DeRegisterExternalTransport();
    b_->DeRegisterExternalTransport();
  }
  Statistics& statistics() { return harness_.shared().statistics(); }
  void Send(int frames) {
    for (int i = 0; i < frames; ++i) harness_.SendFrame(a_id_, voe_test::ConstantFrame(8000, 100));
  }

  voe_test::EngineHarness harness_{false};
  voe_test::LoopTransport forward_, back_;
  int a_id_ = -1, b_id_ = -1;
  Channel* a_ = nullptr;
  Channel* b_ = nullptr;
  RtpRtcp* a_rtp_ = nullptr;
  RtpRtcp* b_rtp_ = nullptr;
};

// Each failing row after the first breaks one condition while the checks before it pass, which
// ties the error to that check. The first row breaks two, not sending and a length of 6, and
// expects VE_NOT_SENDING to prove the order.
TEST_F(ChannelRtcpTest, ApplicationPacketsAreCheckedInOrderAndArrive) {
  const char data[8] = {'a', 'b', 'c', 'd', 1, 2, 3, 4};
  const struct {
    const char* what;
    bool sending;
    bool rtcp;
    const char* data;
    unsigned short length;
    int32_t error;
  } cases[] = {
      {"not sending, bad length", false, false, data, 6, VE_NOT_SENDING},
      {"null data", true, true, nullptr, 8, VE_BAD_ARGUMENT},
      {"6 bytes", true, true, data, 6, VE_BAD_ARGUMENT},
      {"RTCP off", true, false, data, 8, VE_RTCP_DISABLED},
      {"sent", true, true, data, 8, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.sending) {
      ASSERT_EQ(0, a_->StartSend());
    } else {
      a_->StopSend();
    }
    ASSERT_EQ(0, a_->SetRTCPStatus(c.rtcp));
    // Clears the error left by the previous row; otherwise the successful row would still see
    // VE_RTCP_DISABLED.
    statistics().SetLastError(0);
    EXPECT_EQ(c.error == 0 ? 0 : -1,
              a_->SendApplicationDefinedRTCPPacket(3, 0x41424344, c.data, c.length));
    EXPECT_EQ(c.error, statistics().LastError());
  }
  // The last row left channel a sending with RTCP on and the 8 bytes handed to its module. The
  // observer is registered only now, so what it gets arrives through the frames and report that
  // follow.
  ChannelRtcpTestObserver observer;
  ASSERT_EQ(0, b_->RegisterRTCPObserver(observer));
  Send(4);
  ASSERT_EQ(0, a_rtp_->SendRTCP(kRtcpReport));
  EXPECT_EQ(b_id_, observer.channel);
  EXPECT_EQ(3, observer.sub_type);
  EXPECT_EQ(0x41424344u, observer.name);
  EXPECT_EQ(std::vector<uint8_t>(data, data + 8), observer.bytes);
  // The observer is a local object, so it must be deregistered before the test returns.
  b_->DeRegisterRTCPObserver();
}

// Follows the same getters from an idle channel to one that has received media and a report,
// showing which of them fail without data and which return success with a placeholder.
TEST_F(ChannelRtcpTest, StatisticsBeforeAndAfterTheFirstPackets) {
  // Nothing received: RTT 0 in a record that does not fail.
  RTCPStatistics stats;
  // A value other than 0, so that the check below proves the field was written.
  stats.rttMs = 99;
  ASSERT_EQ(0, b_->GetRTPStatistics(stats));
  EXPECT_EQ(0, stats.rttMs);
  MetricSummary rtt;
  // With RTCP off the summary reports -1 but still succeeds. It is switched on again afterwards,
  // as the rest of the test reads a's sender report on b.
  ASSERT_EQ(0, b_->SetRTCPStatus(false));
  ASSERT_EQ(0, b_->GetRoundTripTimeSummary(rtt));
  EXPECT_EQ(-1, rtt.minimum);
  EXPECT_EQ(-1, rtt.maximum);
  EXPECT_EQ(-1, rtt.average);
  ASSERT_EQ(0, b_->SetRTCPStatus(true));
  unsigned int ntp_high = 0, ntp_low = 0, timestamp = 0, playout = 0, jitter = 0;
  unsigned short fraction = 0;
  // No sender report has arrived, so even the call without jitter and fraction lost fails, and
  // with the module error.
  EXPECT_EQ(-1, b_->GetRemoteRTCPData(ntp_high, ntp_low, timestamp, playout, nullptr, nullptr));
  EXPECT_EQ(VE_RTP_RTCP_MODULE_ERROR, statistics().LastError());

  ASSERT_EQ(0, a_->StartSend());
  Send(20);
  unsigned int ssrc = 0;
  ASSERT_EQ(0, b_->GetRemoteSSRC(ssrc));
  EXPECT_EQ(a_rtp_->SSRC(), ssrc);
  // A sender report without report blocks: a has received nothing.
  ASSERT_EQ(0, a_rtp_->SendRTCP(kRtcpReport));
  ASSERT_EQ(0, b_->GetRemoteRTCPData(ntp_high, ntp_low, timestamp, playout, nullptr, nullptr));
  EXPECT_NE(0u, ntp_high);
  // The same sender report satisfied the previous call. Asking for jitter as well needs a report
  // block, and there is none.
  EXPECT_EQ(-1, b_->GetRemoteRTCPData(ntp_high, ntp_low, timestamp, playout, &jitter, &fraction));
  char cname[256] = {};
  EXPECT_EQ(-1, b_->GetRemoteRTCP_CNAME(nullptr));
  EXPECT_EQ(VE_BAD_ARGUMENT, statistics().LastError());
  ASSERT_EQ(0, a_->GetRTCP_CNAME(cname));
  char remote[256] = {};
  ASSERT_EQ(0, b_->GetRemoteRTCP_CNAME(remote));
  EXPECT_STREQ(cname, remote);
  // Traffic runs only from a to b, so the counters must mirror each other: a has sent but received
  // nothing, b the reverse.
  ASSERT_EQ(0, a_->GetRTPStatistics(stats));
  EXPECT_GT(stats.packetsSent, 0);
  EXPECT_EQ(0, stats.packetsReceived);
  ASSERT_EQ(0, b_->GetRTPStatistics(stats));
  EXPECT_EQ(0, stats.packetsSent);
  EXPECT_GT(stats.packetsReceived, 0);
  EXPECT_EQ(0u, stats.cumulativeLost);
}

// Feeds packets to b directly, without channel a, to control the time stamps. They advance by 320
// samples, 20 ms at 16 kHz, while arriving with almost no gap, and that mismatch is the jitter.
TEST_F(ChannelRtcpTest, JitterIsReportedInMillisecondsOfThePlayoutRate) {
  // 16 kHz packets that arrive all at once, 20 ms of time stamps apart.
  ASSERT_EQ(0, b_->SetRTCPStatus(false));
  for (int i = 0; i < 40; ++i) {
    const std::vector<uint8_t> packet = voe_test::RtpPacket(
        107, static_cast<uint16_t>(i), static_cast<uint32_t>(i * 320), 7777, 640);
    b_->ReceivedRTPPacket(reinterpret_cast<const int8_t*>(packet.data()),
                          static_cast<int32_t>(packet.size()));
  }
  AudioFrame out;
  harness_.PlayoutFrame(16000, 1, out);
  RtpReceiveStatistics module;
  ASSERT_EQ(0, b_rtp_->StatisticsRTP(&module));
  // A jitter above 16 samples makes the expected average at least 1 ms, so an output left at 0
  // cannot pass.
  ASSERT_GT(module.jitter, 16u);
  unsigned int average = 0, maximum = 0, discarded = 0;
  ASSERT_EQ(0, b_->GetRTPStatistics(average, maximum, discarded));
  EXPECT_EQ(module.jitter / 16, average);
  EXPECT_EQ(module.maxJitter / 16, maximum);
  EXPECT_EQ(0u, discarded);
}

// Sets different lists on both senders to tell received contributors from a side's own: b must
// report a's 11 and 22, not its own 5, 6 and 7.
TEST_F(ChannelRtcpTest, RemoteCsrcsAreThoseOfTheReceivedStream) {
  unsigned int csrcs[15];
  // The fill pattern shows which entries a call wrote: none for an empty list, and only the first
  // two when two contributors are received.
  std::memset(csrcs, 0xEE, sizeof(csrcs));
  EXPECT_EQ(-1, b_->GetRemoteCSRCs(nullptr));
  EXPECT_EQ(VE_BAD_ARGUMENT, statistics().LastError());
  EXPECT_EQ(0, b_->GetRemoteCSRCs(csrcs));
  EXPECT_EQ(0xEEEEEEEEu, csrcs[0]);

  // b's own sender contributes a list too: it is not what b receives.
  const uint32_t own[] = {5, 6, 7};
  ASSERT_EQ(0, b_rtp_->SetCSRCs(own, 3));
  const uint32_t mixed[] = {11, 22};
  ASSERT_EQ(0, a_rtp_->SetCSRCs(mixed, 2));
  ASSERT_EQ(0, a_->StartSend());
  Send(6);
  ASSERT_EQ(2, b_->GetRemoteCSRCs(csrcs));
  EXPECT_EQ(11u, csrcs[0]);
  EXPECT_EQ(22u, csrcs[1]);
  EXPECT_EQ(0xEEEEEEEEu, csrcs[2]);
  // a receives no stream.
  EXPECT_EQ(0, a_->GetRemoteCSRCs(csrcs));
}

// Compares one-way traffic, where no round-trip time is available, with traffic in both
// directions, where both sides have one.
TEST_F(ChannelRtcpTest, ReportsBothWaysGiveTheRemoteBlockAndRoundTripTimes) {
  ASSERT_EQ(0, a_->StartSend());
  Send(10);
  ASSERT_EQ(0, a_rtp_->SendRTCP(kRtcpReport));
  ASSERT_EQ(0, b_rtp_->SendRTCP(kRtcpReport));
  // One way, neither side measures: b has no report on a stream of its
  // own, and a receives no stream whose source it could ask for.
  MetricSummary rtt;
  for (Channel* channel : {a_, b_}) {
    // Neither a real result nor the -1 expected, so the check shows that the call wrote the field.
    rtt.minimum = -7;
    ASSERT_EQ(0, channel->GetRoundTripTimeSummary(rtt));
    EXPECT_EQ(-1, rtt.minimum);
  }

  // Both send: each side's sender report carries the block of the other's
  // stream.
  b_->RegisterExternalTransport(back_);
  ASSERT_EQ(0, b_->StartSend());
  // Frames alternate between the channels, so each has received the other's stream before the
  // reports are sent.
  for (int i = 0; i < 10; ++i) {
    harness_.SendFrame(a_id_, voe_test::ConstantFrame(8000, 100));
    harness_.SendFrame(b_id_, voe_test::ConstantFrame(8000, 100));
  }
  ASSERT_EQ(0, a_rtp_->SendRTCP(kRtcpReport));
  ASSERT_EQ(0, b_rtp_->SendRTCP(kRtcpReport));
  // The 77 in jitter and fraction cannot survive unnoticed: fraction must become 0, as nothing is
  // lost in the loop, and jitter must match the module's block.
  unsigned int ntp_high = 0, ntp_low = 0, timestamp = 0, playout = 0, jitter = 77;
  unsigned short fraction = 77;
  ASSERT_EQ(0, b_->GetRemoteRTCPData(ntp_high, ntp_low, timestamp, playout, &jitter, &fraction));
  std::vector<RtcpReportBlockInfo> blocks;
  b_rtp_->RemoteRTCPStat(&blocks);
  // With a single block, the first one is also the one the channel must have chosen.
  ASSERT_EQ(1u, blocks.size());
  EXPECT_EQ(blocks[0].block.jitter, jitter);
  EXPECT_EQ(0, fraction);
  for (Channel* channel : {a_, b_}) {
    ASSERT_EQ(0, channel->GetRoundTripTimeSummary(rtt));
    // A loop within one process can measure 0 ms, so 0 is accepted; only the -1 for unavailable is
    // ruled out.
    EXPECT_GE(rtt.minimum, 0);
    EXPECT_GE(rtt.maximum, rtt.minimum);
  }
  EXPECT_EQ(0, b_->ResetRTCPStatistics());
  bool enabled = false;
  ASSERT_EQ(0, a_->GetRTCPStatus(enabled));
  EXPECT_TRUE(enabled);
  ASSERT_EQ(0, a_->SetRTCP_CNAME("alice@example"));
  char cname[256] = {};
  ASSERT_EQ(0, a_->GetRTCP_CNAME(cname));
  EXPECT_STREQ("alice@example", cname);
  // The fixture's TearDown() stops sending on a only, so b is stopped here.
  b_->StopSend();
}

}  // namespace
}  // namespace voe
}  // namespace morva
