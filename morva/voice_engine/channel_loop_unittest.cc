#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "morva/audio_coding/audio_coding_module.h"
#include "morva/rtp_rtcp/rtprtcp.h"
#include "morva/udp_transport/udptestports.h"
#include "morva/voice_engine/channel.h"
#include "morva/voice_engine/testing/engine_harness.h"
#include "morva/voice_engine/testing/loop_transport.h"
#include "morva/voice_engine/testing/test_signals.h"

namespace morva {
namespace voe {
namespace {

// Two channels of one engine with the engine's own audio coding module:
// channel 0 sends a tone, channel 1 plays it.
class ChannelLoopTest : public testing::Test {
 protected:
  void SetUp() override {
    sender_id_ = harness_.CreateChannel();
    receiver_id_ = harness_.CreateChannel();
    sender_ = harness_.channel(sender_id_);
    receiver_ = harness_.channel(receiver_id_);
    ASSERT_TRUE(sender_ != nullptr && receiver_ != nullptr);
  }
  // StopSend comes before the transports are deregistered because its last RTCP packet still goes
  // out through them. The deregistration has to happen here: forward_ and back_ are declared after
  // harness_, so they are destroyed before it, and the channels must not refer to them by then.
  void TearDown() override {
    sender_->StopSend();
    receiver_->StopPlayout();
    receiver_->StopReceiving();
    sender_->StopReceiving();
    sender_->DeRegisterExternalTransport();
    receiver_->DeRegisterExternalTransport();
  }
  void UseCodec(const char* name, int rate) {
    CodecInst codec;
    ASSERT_EQ(0, AudioCodingModule::CodecByName(name, codec, rate, 1));
    // The size is in samples: 160 at 8000 Hz and 320 at 16000 Hz, so two rounds of Run fill one
    // packet.
    codec.pacsize = rate / 50;  // 20 ms packets
    ASSERT_EQ(0, sender_->SetSendCodec(codec));
    rate_ = rate;
  }
  void Start() {
    ASSERT_EQ(0, receiver_->StartReceiving());
    ASSERT_EQ(0, receiver_->StartPlayout());
    ASSERT_EQ(0, sender_->StartReceiving());
    ASSERT_EQ(0, sender_->StartSend());
  }
  // |rounds| of 10 ms: the sender's block, then the receiver's playout.
  void Run(int rounds, bool real_time) {
    for (int i = 0; i < rounds; ++i) {
      // sent_ is the position in the tone. Carrying it from round to round keeps the phase
      // continuous, so that the recording has no jumps at block borders.
      const AudioFrame in = voe_test::ToneFrame(rate_, 440.0, 8000.0, sent_);
      sent_ += in.samples_per_channel_;
      input_.insert(input_.end(), in.data_, in.data_ + in.samples_per_channel_);
      ASSERT_LE(0, harness_.SendFrame(sender_id_, in));
      // Sockets deliver in their own time, so the UDP test paces the rounds at about real time.
      if (real_time) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      AudioFrame out;
      ASSERT_EQ(0, harness_.PlayoutFrame(rate_, 1, out));
      // One round must yield exactly 10 ms, 80 samples at 8000 Hz, or input_ and output_ would
      // drift apart and the correlation would mean nothing.
      ASSERT_EQ(rate_ / 100, out.samples_per_channel_);
      output_.insert(output_.end(), out.data_, out.data_ + out.samples_per_channel_);
    }
  }
  double Correlation() {
    // Up to 300 ms of delay through the buffer.
    return voe_test::BestCorrelation(input_, output_, 3 * rate_ / 10);
  }

  voe_test::EngineHarness harness_;
  // Outlive the channels' last sends (the RTCP BYE of StopSend).
  voe_test::LoopTransport forward_, back_;
  int sender_id_ = -1, receiver_id_ = -1;
  Channel* sender_ = nullptr;
  Channel* receiver_ = nullptr;
  int rate_ = 8000;
  int64_t sent_ = 0;
  std::vector<int16_t> input_, output_;
};

TEST_F(ChannelLoopTest, PcmuAndL16OverAnExternalTransport) {
  struct {
    const char* name;
    // PCMU compands to 8 bits and so loses some accuracy, while L16 carries the samples
    // uncompressed, hence the stricter limit.
    int rate;
    double correlation;
  } const cases[] = {{"PCMU", 8000, 0.9}, {"L16", 16000, 0.99}};
  voe_test::LoopTransport& forward = forward_;
  // The directions cross: what sender_ sends through forward_ reaches receiver_, and what
  // receiver_ sends through back_ reaches sender_.
  forward_.set_receiver(receiver_);
  back_.set_receiver(sender_);
  ASSERT_EQ(0, sender_->RegisterExternalTransport(forward_));
  ASSERT_EQ(0, receiver_->RegisterExternalTransport(back_));
  Start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The codec is set while the channel is already sending, so the second case is a live change
    // from 8000 to 16000 Hz. The recordings are emptied after it because one correlation cannot
    // span two rates.
    UseCodec(c.name, c.rate);
    input_.clear();
    output_.clear();
    const int before = forward.rtp_count();
    // 200 rounds of 10 ms are 2 s, which makes 100 packets.
    Run(200, false);
    // 20 ms packets.
    EXPECT_NEAR(100, forward.rtp_count() - before, 2);
    EXPECT_GT(Correlation(), c.correlation);
  }
  EXPECT_EQ(0u, receiver_->DiscardedPackets());
  int delay = 0;
  receiver_->GetDelayEstimate(delay);
  EXPECT_GT(delay, 20);
  EXPECT_LT(delay, 300);
  ACMNetworkStatistics stats;
  ASSERT_EQ(0, receiver_->GetNetworkStatistics(stats));
  EXPECT_EQ(0, stats.packet_loss_rate);
  // The sequence numbers and time stamps run on across the codec change.
  const auto packets = forward.rtp_packets();
  for (size_t i = 1; i < packets.size(); ++i) {
    // Bytes 2 and 3 of an RTP header hold the sequence number, high byte first. The cast in the
    // comparison lets 65535 be followed by 0.
    const uint16_t a = static_cast<uint16_t>((packets[i - 1][2] << 8) | packets[i - 1][3]);
    const uint16_t b = static_cast<uint16_t>((packets[i][2] << 8) | packets[i][3]);
    EXPECT_EQ(static_cast<uint16_t>(a + 1), b);
  }
}

TEST_F(ChannelLoopTest, PcmuOverUdpOnLoopback) {
  const uint16_t sender_port = FreeLoopbackPortPair();
  const uint16_t receiver_port = FreeLoopbackPortPair();
  ASSERT_TRUE(sender_port != 0 && receiver_port != 0 && sender_port != receiver_port);
  ASSERT_EQ(0, sender_->SetLocalReceiver(sender_port, 0, "127.0.0.1", nullptr));
  ASSERT_EQ(0, sender_->SetSendDestination(receiver_port, "127.0.0.1", -1, 0));
  ASSERT_EQ(0, receiver_->SetLocalReceiver(receiver_port, 0, "127.0.0.1", nullptr));
  ASSERT_EQ(0, receiver_->SetSendDestination(sender_port, "127.0.0.1", -1, 0));
  UseCodec("PCMU", 8000);
  Start();
  // 1.5 s of audio makes about 75 packets, so the limit of 50 below leaves room for packets still
  // on their way or lost.
  Run(150, true);
  RtpRtcp* rtp = nullptr;
  receiver_->GetRtpRtcp(rtp);
  uint32_t bytes_sent = 0, packets_sent = 0, bytes_received = 0, packets_received = 0;
  rtp->DataCountersRTP(&bytes_sent, &packets_sent, &bytes_received, &packets_received);
  EXPECT_GT(packets_received, 50u);
  int rtp_port = 0, rtcp_port = 0;
  char ip[64] = {};
  ASSERT_EQ(0, receiver_->GetSourceInfo(rtp_port, rtcp_port, ip));
  EXPECT_STREQ("127.0.0.1", ip);
  // The source port the receiver sees has to be the sender's own local port, which shows that the
  // sender transmits from the socket it receives on.
  EXPECT_EQ(sender_port, rtp_port);
  bool heard = false;
  // One sample other than zero is enough here, since delivery times vary too much over sockets for
  // a correlation limit.
  for (int16_t s : output_) heard |= s != 0;
  EXPECT_TRUE(heard);
}

}  // namespace
}  // namespace voe
}  // namespace morva
