/*
 * Tests how a video channel sends and receives its packets, using an xor cipher as the external
 * encryption and a feedback that records the order in which modules see a report. The sender test
 * passes one small packet through dump, cipher and test transport, then reads the dump files back.
 * The receiver fixture wires three local modules to one receiver and gets a genuine sender report
 * from a separate remote module, which the tests feed in plain or xored. Steps inside a test build
 * on each other, because registrations, the receiving flag and the cipher's reported length carry
 * over.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "morva/rtp_rtcp/rtprtcp.h"
#include "morva/rtp_rtcp/rtptesttransport.h"
#include "morva/system/rtpdump_testutil.h"
#include "morva/system/tracetestsupport.h"
#include "morva/video_engine/encryption.h"
#include "morva/video_engine/viereceiver.h"
#include "morva/video_engine/viesender.h"
#include "morva/video_modules/video_coding/videocodingmodule.h"

namespace morva {
namespace {

// Copies the input (xor 0x5A) and reports |reported| bytes when it is set.
class VieStageTestCipher : public Encryption {
 public:
  void encrypt(int, unsigned char* in, unsigned char* out, int n,
               int* outLength) override {
    Run(in, out, n, outLength);
  }
  void decrypt(int, unsigned char* in, unsigned char* out, int n,
               int* outLength) override {
    Run(in, out, n, outLength);
  }
  void encrypt_rtcp(int, unsigned char* in, unsigned char* out, int n,
                    int* outLength) override {
    Run(in, out, n, outLength);
  }
  void decrypt_rtcp(int, unsigned char* in, unsigned char* out, int n,
                    int* outLength) override {
    Run(in, out, n, outLength);
  }
  // Xor with a fixed byte undoes itself, so one routine serves both directions: 0x80 becomes 0xDA,
  // and a second pass gives 0x80 again.
  void Run(unsigned char* in, unsigned char* out, int n, int* outLength) {
    ++calls;
    // Writing stops at kViEMaxPacketSize whatever length is reported, so a test can claim an
    // oversized result without overrunning the output buffer.
    for (int i = 0; i < n && i < kViEMaxPacketSize; ++i)
      out[i] = in[i] ^ 0x5A;
    *outLength = reported >= 0 ? reported : n;
  }
  // A negative value means the input length is reported unchanged; that leaves zero free to be
  // reported as a failed decryption.
  int reported = -1;
  int calls = 0;
};

// Records which module saw a report, in order.
class VieStageTestFeedback : public RtcpFeedback {
 public:
  explicit VieStageTestFeedback(std::vector<int>* order) : order_(order) {}
  void OnApplicationDataReceived(int32_t, uint8_t, uint32_t, uint16_t,
                                 const uint8_t*) override {}
  void OnXrVoipMetricsReceived(int32_t, const RtcpVoipMetrics&) override {}
  void OnRtcpPacketTimeout(int32_t) override {}
  // The id is the one given in the module's configuration, which is how one shared feedback tells
  // the modules apart.
  void OnSenderReportReceived(int32_t id, uint32_t) override {
    order_->push_back(id);
  }
  void OnReceiverReportReceived(int32_t id, uint32_t) override {
    order_->push_back(id);
  }

 private:
  // Not owned; the vector must outlive the feedback.
  std::vector<int>* order_;
};

std::string VieStageTempFile(const char* name) {
  const char* home = std::getenv("VESK_HOME");
  return std::string(home ? home : "/tmp") + "/" + name;
}

// The packets of an RTP dump file, read by the layout's own reader; none for
// a file that does not follow it.
std::vector<std::string> VieStageReadDump(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration.
  const std::string file((std::istreambuf_iterator<char>(in)),
                         std::istreambuf_iterator<char>());
  std::vector<DumpRecord> records;
  std::vector<std::string> packets;
  if (!ReadDump(file, &records))
    return packets;
  for (const DumpRecord& r : records)
    packets.push_back(r.data);
  return packets;
}

TEST(ViESenderTest, TransportEncryptionAndDump) {
  TraceLines lines;
  ViESender sender(3);
  // A bare RTP header: version 2 without CSRCs, payload type 96, sequence number 1, timestamp 2
  // and SSRC 3.
  const uint8_t packet[12] = {0x80, 96, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3};
  // No transport: dropped without a line.
  lines.Drain();
  EXPECT_EQ(-1, sender.SendPacket(0, packet, 12));
  EXPECT_TRUE(lines.Drain().empty());

  RtpTestTransport transport;
  ASSERT_EQ(0, sender.RegisterSendTransport(&transport));
  EXPECT_EQ(-1, sender.RegisterSendTransport(&transport));
  EXPECT_EQ(-1, sender.StopRTPDump());  // never started
  const std::string first = VieStageTempFile("vie_sender_1.rtp");
  const std::string second = VieStageTempFile("vie_sender_2.rtp");
  ASSERT_EQ(0, sender.StartRTPDump(first.c_str()));
  EXPECT_EQ(12, sender.SendPacket(0, packet, 12));
  // Started again: the dump goes on in the new file.
  ASSERT_EQ(0, sender.StartRTPDump(second.c_str()));
  VieStageTestCipher cipher;
  ASSERT_EQ(0, sender.RegisterExternalEncryption(&cipher));
  EXPECT_EQ(-1, sender.RegisterExternalEncryption(&cipher));
  EXPECT_EQ(12, sender.SendRTCPPacket(0, packet, 12));
  ASSERT_EQ(0, sender.StopRTPDump());
  ASSERT_EQ(1u, transport.packets.size());
  ASSERT_EQ(1u, transport.rtcp.size());
  EXPECT_EQ(0x80 ^ 0x5A, transport.rtcp[0][0]);  // encrypted on the wire
  // The RTP packet went out before the dump was restarted and the RTCP packet after it, so each
  // file must hold exactly one.
  const std::vector<std::string> dump1 = VieStageReadDump(first);
  const std::vector<std::string> dump2 = VieStageReadDump(second);
  ASSERT_EQ(1u, dump1.size());
  ASSERT_EQ(1u, dump2.size());
  // The dump holds the packet before encryption.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(packet), 12), dump2[0]);
  // An encryption that reports more than its buffer holds sends nothing.
  cipher.reported = kViEMaxPacketSize + 1;
  EXPECT_EQ(-1, sender.SendPacket(0, packet, 12));
  EXPECT_EQ(1u, transport.packets.size());
  // The cipher still reports too many bytes, so it has to go before a failure of the transport
  // itself can be tested.
  ASSERT_EQ(0, sender.DeregisterExternalEncryption());
  EXPECT_EQ(-1, sender.DeregisterExternalEncryption());
  // A short send is logged.
  transport.fail = true;
  // Lines from earlier steps are thrown away, so a match below can only come from this send.
  lines.Drain();
  EXPECT_EQ(-1, sender.SendPacket(0, packet, 12));
  EXPECT_TRUE(TraceLines::Has(
      lines.Drain(),
      "ViESender::SendPacket - Transport failed to send RTP packet"));
  ASSERT_EQ(0, sender.DeregisterSendTransport());
  EXPECT_EQ(-1, sender.DeregisterSendTransport());
  std::remove(first.c_str());
  std::remove(second.c_str());
}

class ViEReceiverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vcm_.reset(VideoCodingModule::Create(0));
    // The receiver has to exist before the loop, as each module's configuration takes a pointer to
    // it.
    receiver_ = std::make_unique<ViEReceiver>(4, vcm_.get());
    for (int id = 1; id <= 3; ++id) {
      RtpRtcp::Configuration config;
      config.id = id;
      config.rtcpFeedback = &feedback_;
      config.incomingData = receiver_.get();
      modules_.emplace_back(RtpRtcp::CreateRtpRtcp(config));
      modules_.back()->SetRTCPStatus(kRtcpCompound);
    }
    // Module 3 becomes the channel's own and modules 1 and 2 the simulcast ones, so serving
    // simulcast first shows up as 1, 2, 3.
    receiver_->SetRtpRtcpModule(modules_[2].get());
    receiver_->RegisterSimulcastRtpRtcpModules(
        {modules_[0].get(), modules_[1].get()});
    // A sender report from a remote module.
    RtpRtcp::Configuration config;
    config.outgoingTransport = &remoteOut_;
    remote_.reset(RtpRtcp::CreateRtpRtcp(config));
    remote_->SetRTCPStatus(kRtcpCompound);
    remote_->SetSendingStatus(true);
    remote_->SendRTCP(kRtcpSr);
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs with an empty
    // report.
    ASSERT_FALSE(remoteOut_.rtcp.empty());
    sr_ = remoteOut_.rtcp.back();
  }

  // The declaration order matters, since members are destroyed in reverse: the modules go before
  // the receiver and feedback they point to, the receiver before the coding module, and the remote
  // module before its transport.
  std::vector<int> order_;
  VieStageTestFeedback feedback_{&order_};
  std::unique_ptr<VideoCodingModule> vcm_;
  std::unique_ptr<ViEReceiver> receiver_;
  std::vector<std::unique_ptr<RtpRtcp>> modules_;
  RtpTestTransport remoteOut_;
  std::unique_ptr<RtpRtcp> remote_;
  std::vector<uint8_t> sr_;
};

TEST_F(ViEReceiverTest, RtcpReachesSimulcastModulesFirst) {
  // Not receiving: the external transport's packets are refused.
  EXPECT_EQ(-1, receiver_->ReceivedRTCPPacket(sr_.data(),
                                              static_cast<int>(sr_.size())));
  EXPECT_TRUE(order_.empty());
  receiver_->StartReceive();
  EXPECT_EQ(0, receiver_->ReceivedRTCPPacket(sr_.data(),
                                             static_cast<int>(sr_.size())));
  EXPECT_EQ((std::vector<int>{1, 2, 3}), order_);
  // Shorter than any header: the module's refusal.
  EXPECT_EQ(-1, receiver_->ReceivedRTPPacket(sr_.data(), 4));
  receiver_->StopReceive();
  EXPECT_EQ(-1, receiver_->ReceivedRTCPPacket(sr_.data(),
                                              static_cast<int>(sr_.size())));
  // The socket path does not look at the flag.
  order_.clear();
  receiver_->IncomingRTCPPacket(reinterpret_cast<const int8_t*>(sr_.data()),
                                static_cast<int32_t>(sr_.size()), "127.0.0.1",
                                5000);
  EXPECT_EQ((std::vector<int>{1, 2, 3}), order_);
}

TEST_F(ViEReceiverTest, DecryptionReportsAreChecked) {
  TraceLines lines;
  VieStageTestCipher cipher;
  ASSERT_EQ(0, receiver_->RegisterExternalDecryption(&cipher));
  EXPECT_EQ(-1, receiver_->RegisterExternalDecryption(&cipher));
  receiver_->StartReceive();
  // The wire carries the packet xor 0x5A.
  std::vector<uint8_t> wire = sr_;
  for (uint8_t& b : wire)
    b ^= 0x5A;
  const int n = static_cast<int>(wire.size());
  EXPECT_EQ(0, receiver_->ReceivedRTCPPacket(wire.data(), n));
  // One entry per module: the report was readable again after decryption and reached all three.
  EXPECT_EQ(3u, order_.size());
  lines.Drain();
  struct Case {
    int reported;
    const char* line;
  };
  // The two ways a reported length can be unusable: nothing decrypted, and one byte more than the
  // 1500-byte output buffer.
  const Case cases[] = {
      {0, "RTP decryption failed"},
      {1501,
       "InsertRTCPPacket: 1500 bytes is allocated as RTP  decrytption output, "
       "external decryption used 1501 bytes.  => memory is now corrupted"},
  };
  for (const Case& c : cases) {
    cipher.reported = c.reported;
    EXPECT_EQ(-1, receiver_->ReceivedRTCPPacket(wire.data(), n));
    EXPECT_TRUE(TraceLines::Has(lines.Drain(), c.line)) << c.reported;
  }
  // Still the three entries from the good packet, so neither refused packet got as far as a
  // module.
  EXPECT_EQ(3u, order_.size());
  // An input longer than the decryption buffer never reaches the cipher.
  const int callsBefore = cipher.calls;
  std::vector<uint8_t> big(kViEMaxPacketSize + 1, 0x80);
  EXPECT_EQ(-1, receiver_->ReceivedRTPPacket(big.data(),
                                             static_cast<int>(big.size())));
  // The -1 alone would prove little, because the cipher is still set to report 1501 bytes and
  // would cause a refusal too; the unchanged call count shows that the length was checked first.
  EXPECT_EQ(callsBefore, cipher.calls);
  ASSERT_EQ(0, receiver_->DeregisterExternalDecryption());
  EXPECT_EQ(-1, receiver_->DeregisterExternalDecryption());
  EXPECT_EQ(-1, receiver_->StopRTPDump());  // never started
}

}  // namespace
}  // namespace morva
