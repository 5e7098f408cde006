/*
 * Drives the data engine and one channel from both ends, with no network and no real time. The
 * fixture gives the engine a fake clock, has it create the channel, then connects the channel to a
 * packet recorder on the sending side and a message collector on the receiving side. Sending tests
 * inspect the recorded bytes, while the receive test feeds a recorded packet back in. Several
 * tests open one gate at a time, so the order of their calls is part of what they check.
 */
#include "vesk/session/phone/rtpdataengine.h"

#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "vesk/base/socketadapters_testutil.h"
#include "vesk/session/phone/rtputils.h"

namespace phone {
namespace {

using vesk_base::testing_util::LogCapture;

// Time stands still until a test changes |now|, so rate windows and time stamps come out exact.
class FakeTiming : public vesk_base::Timing {
 public:
  double MonotonicSeconds() override { return now; }
  double now = 10.0;
};

class RecordingInterface : public MediaChannel::NetworkInterface {
 public:
  bool SendPacket(vesk_base::Buffer* packet) override {
    // The bytes are copied, so they stay readable after SendPacket returns and the tests can index
    // into them later.
    packets.emplace_back(packet->data(), packet->length());
    return true;
  }
  bool SendRtcp(vesk_base::Buffer*) override { return false; }
  int SetOption(MediaChannel::SocketType, vesk_base::Socket::Option,
                int) override {
    return -1;
  }
  std::vector<std::string> packets;
};

class DataReceiver : public sig::has_slots<> {
 public:
  void OnData(const ReceiveDataParams& p, const char* data, size_t len) {
    params.push_back(p);
    // Built from pointer and length, so a message of zero bytes still adds an entry and can be
    // counted.
    messages.emplace_back(data, len);
  }
  std::vector<ReceiveDataParams> params;
  std::vector<std::string> messages;
};

class RtpDataEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The engine takes ownership through SetTiming; the raw pointer kept here only lets tests move
    // the clock. SetTiming destroys the source held before, so it has to come before
    // CreateChannel, because a channel keeps a plain pointer to its timing.
    timing_ = new FakeTiming();
    engine_.SetTiming(timing_);
    channel_.reset(
        static_cast<RtpDataMediaChannel*>(engine_.CreateChannel()));
    channel_->SetInterface(&iface_);
    channel_->SignalDataReceived.connect(&receiver_, &DataReceiver::OnData);
  }
  // Sending on SSRC 42 with the engine's codec.
  void ReadyToSend() {
    // A failing ASSERT here returns from this helper only, not from the test that called it.
    ASSERT_TRUE(channel_->SetSendCodecs(engine_.data_codecs()));
    ASSERT_TRUE(channel_->AddSendStream(StreamParams::CreateLegacy(42)));
    ASSERT_TRUE(channel_->SetSend(true));
  }
  // |len| is the payload alone. The size and rate limits count kDataPacketOverhead on top, so
  // Send(1) costs 33 bytes.
  bool Send(size_t len, uint32_t ssrc = 42) {
    SendDataParams params;
    params.ssrc = ssrc;
    return channel_->SendData(params, std::string(len, 'm'));
  }

  RtpDataEngine engine_;
  FakeTiming* timing_;
  RecordingInterface iface_;
  DataReceiver receiver_;
  // Declared last and so destroyed first, while the clock owned by the engine, the interface and
  // the receiver still exist.
  std::unique_ptr<RtpDataMediaChannel> channel_;
};

TEST_F(RtpDataEngineTest, EngineCodecAndMatching) {
  ASSERT_EQ(1u, engine_.data_codecs().size());
  const DataCodec& c = engine_.data_codecs()[0];
  EXPECT_EQ(101, c.id);
  EXPECT_EQ("orvane-data", c.name);
  EXPECT_EQ(90000, c.clockrate);
  // Dynamic ids: names compared in any case, the id does not matter.
  EXPECT_TRUE(channel_->SetRecvCodecs({DataCodec(120, "ORVANE-DATA", 0)}));
  LogCapture log;
  // One unknown codec is enough to reject a whole receive list, even next to a known one. The send
  // side below is looser: it fails only when no codec in the list is known.
  EXPECT_FALSE(channel_->SetRecvCodecs(
      {DataCodec(101, "orvane-data", 0), DataCodec(102, "other", 0)}));
  EXPECT_TRUE(log.Contains(
      "Failed to SetRecvCodecs because of unknown codec: DataCodec[102:other]"));
  EXPECT_FALSE(channel_->SetSendCodecs({DataCodec(102, "other", 0)}));
  EXPECT_TRUE(
      log.Contains("Failed to SetSendCodecs because there is no known codec."));
  EXPECT_TRUE(channel_->SetSendCodecs(
      {DataCodec(102, "other", 0), DataCodec(101, "orvane-data", 0)}));
}

TEST_F(RtpDataEngineTest, StreamsOnce) {
  LogCapture log;
  // A default StreamParams carries no SSRC, so there is nothing to send under.
  EXPECT_FALSE(channel_->AddSendStream(StreamParams()));
  EXPECT_TRUE(channel_->AddSendStream(StreamParams::CreateLegacy(5)));
  EXPECT_FALSE(channel_->AddSendStream(StreamParams::CreateLegacy(5)));
  EXPECT_TRUE(log.Contains("Not adding data send stream '' with ssrc=5 because "
                           "stream already exists."));
  // Send and receive streams are kept apart, so SSRC 5 can be added here although it is already a
  // send stream.
  EXPECT_TRUE(channel_->AddRecvStream(StreamParams::CreateLegacy(5)));
  EXPECT_FALSE(channel_->AddRecvStream(StreamParams::CreateLegacy(5)));
  EXPECT_TRUE(log.Contains("Not adding data recv stream"));
  EXPECT_TRUE(channel_->RemoveSendStream(5));
  EXPECT_FALSE(channel_->RemoveSendStream(5));
  EXPECT_TRUE(channel_->RemoveRecvStream(5));
}

// The checks run in a fixed order: sending switched on, then a known SSRC, then a known codec.
// Each step satisfies one check so that the next refusal shows up, and the last line confirms that
// no refused message reached the network.
TEST_F(RtpDataEngineTest, SendRefusals) {
  LogCapture log;
  EXPECT_FALSE(Send(10));
  EXPECT_TRUE(log.Contains(
      "Not sending packet with ssrc=42 len=10 before SetSend(true)."));
  channel_->SetSend(true);
  EXPECT_FALSE(Send(10));
  EXPECT_TRUE(log.Contains("Not sending data because ssrc is unknown: 42"));
  channel_->AddSendStream(StreamParams::CreateLegacy(42));
  EXPECT_FALSE(Send(10));
  EXPECT_TRUE(
      log.Contains("Not sending data because codec is unknown: orvane-data"));
  // A codec that matches only in another case is not the exact name.
  channel_->SetSendCodecs({DataCodec(101, "Orvane-Data", 0)});
  EXPECT_FALSE(Send(10));
  EXPECT_TRUE(iface_.packets.empty());
}

TEST_F(RtpDataEngineTest, SizeLimitAndPacketLayout) {
  ReadyToSend();
  // 1168 + 32 bytes of overhead is exactly kDataMaxPacketLen, 1200; one byte more gives 1201 and
  // is refused.
  EXPECT_TRUE(Send(1168));
  EXPECT_FALSE(Send(1169));
  ASSERT_EQ(1u, iface_.packets.size());
  const std::string& p = iface_.packets[0];
  // The packet is 1184 bytes rather than 1200, since the 16 bytes for the SRTP tag are counted but
  // not written.
  ASSERT_EQ(12u + 4 + 1168, p.size());
  RtpHeaderFields h;
  ASSERT_TRUE(ReadRtpHeader(p.data(), p.size(), &h));
  // RTP version 2 with no padding, no extension and no CSRC entries, so the header is exactly 12
  // bytes.
  EXPECT_EQ(0x80, static_cast<uint8_t>(p[0]));
  EXPECT_EQ(101, h.payload_type);
  EXPECT_EQ(42u, h.ssrc);
  EXPECT_EQ(std::string(4, '\0'), p.substr(12, 4));
  EXPECT_EQ(std::string(1168, 'm'), p.substr(16));
}

TEST_F(RtpDataEngineTest, RateLimitPerSecond) {
  ReadyToSend();
  // 3840 counted bytes a second: 3 messages of 1200 counted bytes, then a
  // fourth of 240 counted bytes fits, a fifth does not.
  EXPECT_TRUE(Send(1168));
  EXPECT_TRUE(Send(1168));
  EXPECT_TRUE(Send(1168));
  EXPECT_TRUE(Send(240 - 32));
  EXPECT_FALSE(Send(1));
  // Half a second later the spent budget still counts. The next step brings the total to 1.1
  // seconds, past the one-second window, and a full-sized message fits again.
  timing_->now += 0.5;
  EXPECT_FALSE(Send(1));
  timing_->now += 0.6;
  EXPECT_TRUE(Send(1168));
  // A lower bandwidth makes a smaller budget; auto brings back the default.
  channel_->SetSendBandwidth(false, 8000);
  timing_->now += 2;
  // 8000 bits are 1000 bytes a second, and 968 + 32 uses them up exactly.
  EXPECT_TRUE(Send(968));
  EXPECT_FALSE(Send(1));
  // With auto set, the 8000 passed along has no effect: 1200 counted bytes would not fit a budget
  // of 1000.
  channel_->SetSendBandwidth(true, 8000);
  EXPECT_TRUE(Send(1168));
}

TEST_F(RtpDataEngineTest, ClockCountsFromRandomStart) {
  ReadyToSend();
  ASSERT_TRUE(Send(1));
  timing_->now += 0.01;
  ASSERT_TRUE(Send(1));
  RtpHeaderFields a, b;
  // 17 bytes is the whole packet: 12 of header, 4 reserved and 1 of payload.
  ASSERT_TRUE(ReadRtpHeader(iface_.packets[0].data(), 17, &a));
  ASSERT_TRUE(ReadRtpHeader(iface_.packets[1].data(), 17, &b));
  // The start is random, so only differences can be tested. The mask covers a first number of
  // 65535, which is followed by 0.
  EXPECT_EQ((a.seq_num + 1) & 0xFFFF, b.seq_num);
  // 0.01 s at 90000 ticks a second is 900; unsigned subtraction keeps this right even if the time
  // stamp wraps in between.
  EXPECT_EQ(900u, b.timestamp - a.timestamp);
}

// One packet is offered again and again while the receive flag, the codec and the stream are set
// in turn. Each log line shows which check stopped it, and only the last offer is delivered.
TEST_F(RtpDataEngineTest, ReceivePath) {
  ReadyToSend();
  ASSERT_TRUE(Send(5));
  vesk_base::Buffer packet(iface_.packets[0].data(), iface_.packets[0].size());
  LogCapture log;
  channel_->OnPacketReceived(&packet);
  EXPECT_TRUE(log.Contains(" before SetReceive(true) called."));
  channel_->SetReceive(true);
  channel_->OnPacketReceived(&packet);
  EXPECT_TRUE(log.Contains(" (5) because unknown payload id: 101"));
  channel_->SetRecvCodecs(engine_.data_codecs());
  channel_->OnPacketReceived(&packet);
  EXPECT_TRUE(log.Contains("Received packet for unknown ssrc: 42"));
  EXPECT_TRUE(receiver_.messages.empty());
  channel_->AddRecvStream(StreamParams::CreateLegacy(42));
  channel_->OnPacketReceived(&packet);
  ASSERT_EQ(1u, receiver_.messages.size());
  EXPECT_EQ("mmmmm", receiver_.messages[0]);
  EXPECT_EQ(42u, receiver_.params[0].ssrc);
  // Short packets: dropped without a word.
  for (size_t len : {0, 5, 11, 12, 15}) {
    vesk_base::Buffer short_packet(iface_.packets[0].data(), len);
    channel_->OnPacketReceived(&short_packet);
  }
  // Lengths 0, 5 and 11 cannot hold the 12-byte header and are dropped. 12 and 15 can, but end
  // before the payload starts at byte 16, so each adds an empty message to the first full one.
  EXPECT_EQ(3u, receiver_.messages.size());  // 12 and 15 bytes: empty
  EXPECT_EQ("", receiver_.messages[2]);
}

}  // namespace
}  // namespace phone
