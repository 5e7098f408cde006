/*
 * Exercises the transport side of a voice channel: packets sent and received through a cipher, an
 * external transport or real loopback UDP sockets, together with RTP dump files and the TOS and
 * GQoS settings. The fixture makes a channel on top of a fake audio coding module. The tests then
 * drive the channel directly and judge it by return values, the last error in the shared
 * statistics, the counts kept by the cipher, transport and fake module, trace lines and dump
 * contents. The last error stays set until something overwrites it and is shared by the channels
 * of one engine, so a check for 0 has to reset it first.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "morva/rtp_rtcp/rtprtcp.h"
#include "morva/udp_transport/udptestports.h"
#include "morva/voice_engine/channel.h"
#include "morva/voice_engine/shared_data.h"
#include "morva/voice_engine/testing/engine_harness.h"
#include "morva/voice_engine/testing/fake_audio_coding_module.h"
#include "morva/voice_engine/testing/loop_transport.h"
#include "morva/voice_engine/testing/test_signals.h"
#include "morva/voice_engine/testing/trace_capture.h"
#include "morva/voice_engine/voe_encryption.h"

namespace morva {
namespace voe {
namespace {

using voe_test::FakeAudioCodingModule;

// Answers each call with |answer| bytes (the input, then zeros), or with the
// input's own length when |answer| is -1.
class ChannelTestCipher : public ExternalEncryption {
 public:
  void Encrypt(int, unsigned char* in, unsigned char* out, int bytes_in, int* bytes_out) override {
    Answer(in, out, bytes_in, bytes_out);
  }
  void Decrypt(int, unsigned char* in, unsigned char* out, int bytes_in, int* bytes_out) override {
    Answer(in, out, bytes_in, bytes_out);
  }
  void EncryptRtcp(int, unsigned char* in, unsigned char* out, int bytes_in,
                   int* bytes_out) override {
    Answer(in, out, bytes_in, bytes_out);
  }
  void DecryptRtcp(int, unsigned char* in, unsigned char* out, int bytes_in,
                   int* bytes_out) override {
    Answer(in, out, bytes_in, bytes_out);
  }
  // Echoing has its own value, -1, so that 0 stays free to stand for a cipher that produced
  // nothing.
  int answer = -1;
  // Goes up for RTP and RTCP in both directions. Tests compare it before and after a packet to
  // learn whether the channel got as far as the cipher.
  int calls = 0;

 private:
  // The four overrides end up here. With 172 bytes in and an answer of 180, 172 bytes are copied
  // and 180 is reported; with an answer of 1501, the copy is still 172 bytes while the report says
  // 1501.
  void Answer(unsigned char* in, unsigned char* out, int bytes_in, int* bytes_out) {
    ++calls;
    const int n = answer == -1 ? bytes_in : answer;
    // A cipher that claims more than the buffer holds writes only the buffer.
    std::memcpy(out, in, static_cast<size_t>(std::min(bytes_in, std::min(n, 1500))));
    *bytes_out = n;
  }
};

// The records of an rtpplay file: their packets.
std::vector<std::vector<uint8_t>> ChannelTestDumpRecords(const std::string& path) {
  // A file that cannot be opened yields no bytes; pos then ends up at 17, past the end, and the
  // list comes back empty.
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::vector<uint8_t>> records;
  size_t pos = 0;
  while (pos < bytes.size() && bytes[pos] != '\n') ++pos;
  pos += 1 + 16;  // the text line and the binary file header
  while (pos + 8 <= bytes.size()) {
    // The length is big-endian and counts its own 8-byte record header. A 172-byte packet is
    // stored as 0x00 0xB4, which is 180, and the next record starts 180 bytes further on.
    const size_t length = (bytes[pos] << 8) | bytes[pos + 1];
    // A length below 8 would make the packet range run backwards, and 0 would also leave pos where
    // it is. A record that runs past the end of the file is left out.
    if (length < 8 || pos + length > bytes.size()) break;
    records.emplace_back(bytes.begin() + static_cast<long>(pos + 8),
                         bytes.begin() + static_cast<long>(pos + length));
    pos += length;
  }
  return records;
}

// Gives each test a fresh channel, its RTP module, the fake audio coding module behind it and a
// temporary directory for dump files.
class ChannelTransportTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the pattern must be a writable array and not
    // a string literal.
    char pattern[] = "/tmp/voe_transport_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    dir_ = pattern;
    channel_id_ = harness_.CreateChannel();
    channel_ = harness_.channel(channel_id_);
    ASSERT_NE(nullptr, channel_);
    // Has to follow CreateChannel directly: LastMade refers to the newest fake, and a test that
    // creates more channels would otherwise get the wrong one.
    acm_module_ = FakeAudioCodingModule::LastMade();
    channel_->GetRtpRtcp(rtp_);
  }
  void TearDown() override {
    // transport_ and cipher_ are declared after harness_ and so are destroyed before it. The
    // channel must let go of both here, while they still exist.
    channel_->StopSend();
    channel_->StopReceiving();
    channel_->DeRegisterExternalTransport();
    channel_->DeRegisterExternalEncryption();
    std::system(("rm -rf " + dir_).c_str());
  }
  Statistics& statistics() { return harness_.shared().statistics(); }

  // Declared before harness_ so that the fake factory is in place when the engine is built and
  // goes away after the engine does.
  voe_test::ScopedAudioCodingFactory acm_{voe_test::FakeAudioCodingFactory()};
  voe_test::EngineHarness harness_{false};
  voe_test::LoopTransport transport_;
  ChannelTestCipher cipher_;
  std::string dir_;
  int channel_id_ = -1;
  Channel* channel_ = nullptr;
  FakeAudioCodingModule* acm_module_ = nullptr;
  RtpRtcp* rtp_ = nullptr;
};

// Send path with a cipher. The length the cipher reports is the length that goes out, so 172 bytes
// answered with 180 are sent as 180. An input of 1501 bytes is refused before the cipher runs; an
// answer of 0 or 1501 is refused after it.
TEST_F(ChannelTransportTest, PacketsTheCipherCannotTakeOrAnswerAreNotSent) {
  ASSERT_EQ(0, channel_->RegisterExternalTransport(transport_));
  ASSERT_EQ(0, channel_->RegisterExternalEncryption(cipher_));
  struct {
    bool rtcp;
    int length;
    int answer;
    bool cipher_called;
    int sent;
  } const cases[] = {
      {false, 172, -1, true, 172},  {false, 172, 180, true, 180}, {false, 172, 0, true, -1},
      {false, 172, 1501, true, -1}, {false, 1501, -1, false, -1}, {true, 60, 0, true, -1},
      {true, 60, 70, true, 70},     {true, 2000, -1, false, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rtcp) + " " + std::to_string(c.length) + " " +
                 std::to_string(c.answer));
    cipher_.answer = c.answer;
    // Taken before the send, so that a packet refused for its length shows as an unchanged count.
    const int calls = cipher_.calls;
    statistics().SetLastError(0);
    // The RTP header takes 12 bytes, so a payload of length - 12 makes a packet of exactly
    // c.length bytes. The RTCP cases reuse the same bytes, as the echoing cipher does not look at
    // them.
    const std::vector<uint8_t> packet = voe_test::RtpPacket(0, 1, 160, 1, c.length - 12);
    const int sent = c.rtcp ? channel_->SendRTCPPacket(channel_id_, packet.data(), c.length)
                            : channel_->SendPacket(channel_id_, packet.data(), c.length);
    EXPECT_EQ(c.sent, sent);
    EXPECT_EQ(c.cipher_called, cipher_.calls > calls);
    EXPECT_EQ(c.sent < 0 ? VE_ENCRYPTION_FAILED : 0, statistics().LastError());
  }
  // Two RTP cases (172 and 180 bytes) and one RTCP case (70 bytes) got through; the other five
  // must not have reached the transport.
  EXPECT_EQ(2, transport_.rtp_count());
  EXPECT_EQ(1, transport_.rtcp_count());
}

// Receive path with a cipher. A packet that cannot be decrypted is neither written to the dump nor
// handed to the audio coding module, and the failure shows in the last error, not in the return
// value.
TEST_F(ChannelTransportTest, PacketsThatFailDecryptionAreDroppedUndumped) {
  ASSERT_EQ(0, channel_->RegisterExternalTransport(transport_));
  ASSERT_EQ(0, channel_->RegisterExternalEncryption(cipher_));
  ASSERT_EQ(0, channel_->StartPlayout());
  const std::string dump = dir_ + "/in.rtp";
  ASSERT_EQ(0, channel_->StartRTPDump(dump.c_str(), 0));
  struct {
    bool rtcp;
    int length;
    int answer;
    bool cipher_called;
    bool delivered;
  } const cases[] = {
      {false, 172, 0, true, false},    {false, 172, 1501, true, false},
      {false, 1600, -1, false, false}, {true, 3000, -1, false, false},
      {false, 172, -1, true, true},
  };
  // Advances with each case, so the one good packet at the end cannot be mistaken for a repeat of
  // an earlier one.
  uint16_t sequence = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rtcp) + " " + std::to_string(c.length));
    cipher_.answer = c.answer;
    const int calls = cipher_.calls;
    statistics().SetLastError(0);
    const std::vector<uint8_t> packet =
        voe_test::RtpPacket(0, sequence, 160u * sequence, 7, c.length - 12);
    ++sequence;
    const int8_t* data = reinterpret_cast<const int8_t*>(packet.data());
    // Dropped packets return 0 as well, which is why the last error is checked separately below.
    EXPECT_EQ(0, c.rtcp ? channel_->ReceivedRTCPPacket(data, c.length)
                        : channel_->ReceivedRTPPacket(data, c.length));
    EXPECT_EQ(c.cipher_called, cipher_.calls > calls);
    EXPECT_EQ(c.delivered ? 0 : VE_DECRYPTION_FAILED, statistics().LastError());
  }
  // The dump is stopped before it is read back, so that the file is complete.
  channel_->StopRTPDump(0);
  // Five packets went in, but just the last one, the 172 bytes the cipher echoed, was decrypted.
  // The dump and the fake module must agree on that count.
  EXPECT_EQ(1u, ChannelTestDumpRecords(dump).size());
  EXPECT_EQ(1u, acm_module_->incoming_headers.size());
}

TEST_F(ChannelTransportTest, ExternalPacketsComeFromLoopbackPortZero) {
  ASSERT_EQ(0, channel_->RegisterExternalTransport(transport_));
  voe_test::TraceCapture trace;
  const std::vector<uint8_t> rtp = voe_test::RtpPacket(0, 1, 160, 7, 160);
  channel_->ReceivedRTPPacket(reinterpret_cast<const int8_t*>(rtp.data()), 172);
  // The first 8 bytes of an RTP packet stand in for RTCP here; the return value is ignored because
  // the trace line is what counts.
  channel_->ReceivedRTCPPacket(reinterpret_cast<const int8_t*>(rtp.data()), 8);
  EXPECT_TRUE(trace.Has("Channel::IncomingRTPPacket(rtpPacketLength=172, fromIP=127.0.0.1, fromPort=0)"));
  EXPECT_TRUE(trace.Has("Channel::IncomingRTCPPacket(rtcpPacketLength=8, fromIP=127.0.0.1, fromPort=0)"));
}

// Malformed input is reported as a transport error with a warning in the trace, and nothing
// reaches the audio coding module.
TEST_F(ChannelTransportTest, PacketsTheModuleRefusesAreWarnings) {
  ASSERT_EQ(0, channel_->RegisterExternalTransport(transport_));
  ASSERT_EQ(0, channel_->StartPlayout());
  const uint8_t garbage[3] = {1, 2, 3};
  struct {
    const uint8_t* data;
    // Too short, empty, a null pointer with a plausible length, and a negative length: each takes
    // the same way out.
    int length;
  } const cases[] = {{garbage, 3}, {garbage, 0}, {nullptr, 12}, {garbage, -4}};
  voe_test::TraceCapture trace;
  for (const auto& c : cases) {
    // Reset in each round, or the error left by the previous case would satisfy the check.
    statistics().SetLastError(0);
    channel_->ReceivedRTPPacket(reinterpret_cast<const int8_t*>(c.data), c.length);
    EXPECT_EQ(VE_TRANSPORT_ERROR, statistics().LastError());
  }
  // A payload type no receiver knows.
  const std::vector<uint8_t> unknown = voe_test::RtpPacket(77, 1, 160, 7, 20);
  statistics().SetLastError(0);
  // 32 bytes are the 12-byte header plus the 20-byte payload, so this packet is well formed and
  // fails for its payload type alone.
  channel_->ReceivedRTPPacket(reinterpret_cast<const int8_t*>(unknown.data()), 32);
  EXPECT_EQ(VE_TRANSPORT_ERROR, statistics().LastError());
  const auto lines = trace.Find("Channel::IncomingRTPPacket() RTP packet is invalid (error=10034)");
  // Four malformed packets and one with an unknown payload type give five lines. This must be an
  // ASSERT because lines[0] is read next.
  ASSERT_EQ(5u, lines.size());
  EXPECT_EQ(kTraceWarning, lines[0].level);
  EXPECT_TRUE(acm_module_->incoming_headers.empty());
}

// Sockets and an external transport exclude each other in both directions: a channel with a
// receive or send socket refuses the transport, and a channel with the transport refuses the
// socket calls.
TEST_F(ChannelTransportTest, AnExternalTransportOnlyBeforeAnySocket) {
  const uint16_t port = FreeLoopbackPortPair();
  ASSERT_NE(0, port);
  ASSERT_EQ(0, channel_->SetLocalReceiver(port, 0, "127.0.0.1", nullptr));
  EXPECT_EQ(-1, channel_->RegisterExternalTransport(transport_));
  EXPECT_EQ(VE_RECEIVE_SOCKETS_EXIST, statistics().LastError());

  // A new channel is needed, since the first one already has a receive socket and would fail with
  // the receive error again.
  Channel* second = harness_.channel(harness_.CreateChannel());
  ASSERT_EQ(0, second->SetSendDestination(port, "127.0.0.1", -1, 0));
  EXPECT_EQ(-1, second->RegisterExternalTransport(transport_));
  EXPECT_EQ(VE_SEND_SOCKETS_EXIST, statistics().LastError());

  Channel* third = harness_.channel(harness_.CreateChannel());
  ASSERT_EQ(0, third->RegisterExternalTransport(transport_));
  EXPECT_EQ(-1, third->RegisterExternalTransport(transport_));
  EXPECT_EQ(VE_WRONG_STATE, statistics().LastError());
  int a = 0, b = 0, c = 0;
  char ip[64];
  // The calls run in order while this array is being initialized, so the loop below looks at
  // stored results and the last error checked after it was left by the final refusals.
  const struct {
    const char* what;
    int32_t result;
  } refused[] = {
      {"SetLocalReceiver", third->SetLocalReceiver(port + 2, 0, nullptr, nullptr)},
      {"GetLocalReceiver", third->GetLocalReceiver(a, b, ip)},
      {"SetSendDestination", third->SetSendDestination(port, "127.0.0.1", -1, 0)},
      {"GetSendDestination", third->GetSendDestination(a, ip, b, c)},
      {"SendUDPPacket", third->SendUDPPacket(ip, 4, a, false)},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(-1, r.result);
  }
  EXPECT_EQ(VE_EXTERNAL_TRANSPORT_ENABLED, statistics().LastError());
  statistics().SetLastError(0);
  EXPECT_EQ(0, third->DeRegisterExternalTransport());
  EXPECT_EQ(0, statistics().LastError());
  // Deregistering with nothing registered still returns 0 and leaves its complaint in the last
  // error alone.
  EXPECT_EQ(0, third->DeRegisterExternalTransport());
  EXPECT_EQ(VE_WRONG_STATE, statistics().LastError());
}

// Covers the ways in which setting up sockets fails, then the states in which the local receiver
// may no longer be changed.
TEST_F(ChannelTransportTest, ReceiveSocketErrors) {
  const uint16_t port = FreeLoopbackPortPair();
  ASSERT_NE(0, port);
  // A plain socket takes the port first, so that the channel's own bind has to fail. It is closed
  // again because the same port is used successfully further down.
  const int taken = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  ASSERT_EQ(0, bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
  EXPECT_EQ(-1, channel_->SetLocalReceiver(port, 0, "127.0.0.1", nullptr));
  EXPECT_EQ(VE_BINDING_FAILED, statistics().LastError());
  close(taken);
  EXPECT_EQ(-1, channel_->SetLocalReceiver(port, 0, "300.1.2.3", nullptr));
  EXPECT_EQ(VE_INVALID_IP_ADDRESS, statistics().LastError());
  EXPECT_EQ(-1, channel_->SetSendDestination(port, "no address", -1, 0));
  EXPECT_EQ(VE_INVALID_IP_ADDRESS, statistics().LastError());

  ASSERT_EQ(0, channel_->SetLocalReceiver(port, 0, "127.0.0.1", nullptr));
  ASSERT_EQ(0, channel_->StartReceiving());
  EXPECT_EQ(-1, channel_->SetLocalReceiver(port, 0, "127.0.0.1", nullptr));
  EXPECT_EQ(VE_ALREADY_RECEIVING, statistics().LastError());
  // Receiving has to stop before sending starts; otherwise the next refusal could come from
  // receiving and not from sending.
  channel_->StopReceiving();
  ASSERT_EQ(0, channel_->SetSendDestination(port, "127.0.0.1", -1, 0));
  ASSERT_EQ(0, channel_->StartSend());
  EXPECT_EQ(-1, channel_->SetLocalReceiver(port, 0, "127.0.0.1", nullptr));
  EXPECT_EQ(VE_ALREADY_SENDING, statistics().LastError());
  int rtp_port = 0, rtcp_port = 0;
  char ip[64] = {};
  // The refused calls must leave the first configuration alone. An RTCP port of 0 was passed in,
  // and the channel chose the one above the RTP port.
  EXPECT_EQ(0, channel_->GetLocalReceiver(rtp_port, rtcp_port, ip));
  EXPECT_EQ(port, rtp_port);
  EXPECT_EQ(port + 1, rtcp_port);
  EXPECT_STREQ("127.0.0.1", ip);
}

// Sending shares the receive socket when the source port is the same as the local receive port. A
// different source port makes the channel open an extra pair of sockets.
TEST_F(ChannelTransportTest, ASourcePortGetsItsOwnSocketUnlessItIsTheReceivePort) {
  const uint16_t port = FreeLoopbackPortPair();
  const uint16_t source = FreeLoopbackPortPair();
  // The two pairs must differ, or the second destination would fall into the shared-socket case
  // too.
  ASSERT_TRUE(port != 0 && source != 0 && port != source);
  ASSERT_EQ(0, channel_->SetLocalReceiver(port, 0, "127.0.0.1", nullptr));
  voe_test::TraceCapture trace;
  ASSERT_EQ(0, channel_->SetSendDestination(port, "127.0.0.1", port, 0));
  EXPECT_TRUE(trace.Has(
      "SetSendDestination() sourcePort equals the local receive port => no extra socket is created"));
  ASSERT_EQ(0, channel_->SetSendDestination(port, "127.0.0.1", source, 0));
  EXPECT_TRUE(trace.Has(
      "SetSendDestination() extra local socket is created to facilitate unique source port"));
  int dest = 0, source_port = 0, rtcp = 0;
  char ip[64] = {};
  ASSERT_EQ(0, channel_->GetSendDestination(dest, ip, source_port, rtcp));
  EXPECT_EQ(port, dest);
  EXPECT_EQ(source, source_port);
  EXPECT_EQ(port + 1, rtcp);
  EXPECT_STREQ("127.0.0.1", ip);
  // The RTCP source socket sits on the port above.
  const int probe = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(source + 1));
  // The bind has to fail: the channel itself already holds source + 1.
  EXPECT_NE(0, bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
  close(probe);
}

// A priority of -1 keeps the stored one: after {10, 3}, the call {20, -1} gives 20 and 3. DSCP is
// a six-bit field, so 64 is the first value out of range, and refusing it changes neither setting.
TEST_F(ChannelTransportTest, TosWithAndWithoutAPriority) {
  const uint16_t port = FreeLoopbackPortPair();
  ASSERT_EQ(0, channel_->SetLocalReceiver(port, 0, "127.0.0.1", nullptr));
  struct {
    int dscp, priority;
    int32_t error;
    int dscp_after, priority_after;
  } const cases[] = {
      {46, -1, 0, 46, 0}, {10, 3, 0, 10, 3}, {64, -1, VE_INVALID_TOS, 10, 3}, {20, -1, 0, 20, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dscp);
    statistics().SetLastError(0);
    EXPECT_EQ(c.error == 0 ? 0 : -1, channel_->SetSendTOS(c.dscp, c.priority, false));
    EXPECT_EQ(c.error, statistics().LastError());
    int dscp = -1, priority = -1;
    // Starts out as true so that the check for false proves GetSendTOS wrote it.
    bool setsockopt = true;
    ASSERT_EQ(0, channel_->GetSendTOS(dscp, priority, setsockopt));
    EXPECT_EQ(c.dscp_after, dscp);
    EXPECT_EQ(c.priority_after, priority);
    EXPECT_FALSE(setsockopt);
  }
}

// The same bad call is made at three stages. It fails first for the missing receiver, then for the
// missing destination, and its arguments are judged once both are set.
TEST_F(ChannelTransportTest, GenericQosChecksInOrder) {
  const uint16_t port = FreeLoopbackPortPair();
  EXPECT_EQ(-1, channel_->SetSendGQoS(true, 4, 0));
  EXPECT_EQ(VE_LOCAL_RECEIVER_NOT_SET, statistics().LastError());
  ASSERT_EQ(0, channel_->SetLocalReceiver(port, 0, "127.0.0.1", nullptr));
  EXPECT_EQ(-1, channel_->SetSendGQoS(true, 4, 0));
  EXPECT_EQ(VE_SEND_DESTINATION_NOT_SET, statistics().LastError());
  ASSERT_EQ(0, channel_->SetSendDestination(port, "127.0.0.1", -1, 0));
  EXPECT_EQ(-1, channel_->SetSendGQoS(true, 4, 0));
  EXPECT_EQ(VE_BAD_ARGUMENT, statistics().LastError());
  EXPECT_EQ(-1, channel_->SetSendGQoS(true, 2, 64));
  EXPECT_EQ(VE_BAD_ARGUMENT, statistics().LastError());
  bool enabled = true;
  int type = -1, dscp = -1;
  // None of the refused calls may have switched it on.
  EXPECT_EQ(0, channel_->GetSendGQoS(enabled, type, dscp));
  EXPECT_FALSE(enabled);
}

// Direction 1 records sent packets and 0 received ones. Starting a dump that is already running
// closes the old file and goes on in the new one, so the files hold one and two packets.
TEST_F(ChannelTransportTest, DumpsRestartWithANewFileAndRefuseBadDirections) {
  ASSERT_EQ(0, channel_->RegisterExternalTransport(transport_));
  const std::string first = dir_ + "/a.rtp", second = dir_ + "/b.rtp";
  const std::vector<uint8_t> packet = voe_test::RtpPacket(0, 1, 160, 1, 160);
  ASSERT_EQ(0, channel_->StartRTPDump(first.c_str(), 1));
  EXPECT_TRUE(channel_->RTPDumpIsActive(1));
  EXPECT_FALSE(channel_->RTPDumpIsActive(0));
  channel_->SendPacket(channel_id_, packet.data(), 172);
  ASSERT_EQ(0, channel_->StartRTPDump(second.c_str(), 1));
  channel_->SendPacket(channel_id_, packet.data(), 172);
  channel_->SendPacket(channel_id_, packet.data(), 172);
  EXPECT_EQ(0, channel_->StopRTPDump(1));
  // Stopping a dump that is not running is not an error.
  EXPECT_EQ(0, channel_->StopRTPDump(1));
  EXPECT_EQ(1u, ChannelTestDumpRecords(first).size());
  const auto records = ChannelTestDumpRecords(second);
  ASSERT_EQ(2u, records.size());
  EXPECT_EQ(packet, records[0]);

  for (int direction : {2, -1}) {
    statistics().SetLastError(0);
    EXPECT_EQ(-1, channel_->StartRTPDump(first.c_str(), direction));
    EXPECT_EQ(VE_BAD_ARGUMENT, statistics().LastError());
    statistics().SetLastError(0);
    EXPECT_EQ(-1, channel_->StopRTPDump(direction));
    EXPECT_EQ(VE_BAD_ARGUMENT, statistics().LastError());
    statistics().SetLastError(0);
    // The result is a bool and cannot tell a bad direction from an idle dump; the last error makes
    // the difference.
    EXPECT_FALSE(channel_->RTPDumpIsActive(direction));
    EXPECT_EQ(VE_BAD_ARGUMENT, statistics().LastError());
  }
  // The directory does not exist, so the file cannot be created. A null name ends in the same
  // error.
  EXPECT_EQ(-1, channel_->StartRTPDump((dir_ + "/missing/x.rtp").c_str(), 0));
  EXPECT_EQ(VE_FILE_OPERATION_FAILED, statistics().LastError());
  EXPECT_EQ(-1, channel_->StartRTPDump(nullptr, 0));
  EXPECT_EQ(VE_FILE_OPERATION_FAILED, statistics().LastError());
}

// SendUDPPacket with true as its last argument goes to the RTCP port of the destination, so it
// needs the channel to be sending and RTCP to be on.
TEST_F(ChannelTransportTest, RawUdpPacketsNeedSendingAndRtcp) {
  const uint16_t port = FreeLoopbackPortPair();
  const int listener = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The channel derives the RTCP port as port + 1, which is where the listener must wait.
  address.sin_port = htons(static_cast<uint16_t>(port + 1));
  ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
  timeval wait = {5, 0};  // a lost packet fails the test instead of hanging it
  setsockopt(listener, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
  // The channel needs a pair of its own, because the listener occupies port + 1.
  const uint16_t own = FreeLoopbackPortPair();
  ASSERT_EQ(0, channel_->SetLocalReceiver(own, 0, "127.0.0.1", nullptr));
  ASSERT_EQ(0, channel_->SetSendDestination(port, "127.0.0.1", -1, 0));
  const char data[5] = {'h', 'e', 'l', 'l', 'o'};
  int sent = -1;
  EXPECT_EQ(-1, channel_->SendUDPPacket(data, 5, sent, true));
  EXPECT_EQ(VE_NOT_SENDING, statistics().LastError());
  ASSERT_EQ(0, channel_->StartSend());
  EXPECT_EQ(0, channel_->SendUDPPacket(data, 5, sent, true));
  EXPECT_EQ(5, sent);
  char received[16] = {};
  EXPECT_EQ(5, recv(listener, received, sizeof(received), 0));
  EXPECT_EQ(0, std::memcmp(data, received, 5));
  // 65536 bytes is more than a UDP datagram can carry, so the send itself fails, and sent must
  // change from 5 to 0.
  const std::vector<char> too_long(0x10000, 'x');
  EXPECT_EQ(-1, channel_->SendUDPPacket(too_long.data(), 0x10000, sent, true));
  EXPECT_EQ(VE_SEND_FAILED, statistics().LastError());
  EXPECT_EQ(0, sent);
  close(listener);
  // Sending is still on at this point, so the refusal can be put down to RTCP alone.
  rtp_->SetRTCPStatus(kRtcpOff);
  EXPECT_EQ(-1, channel_->SendUDPPacket(data, 5, sent, true));
  EXPECT_EQ(VE_RTCP_DISABLED, statistics().LastError());
}

}  // namespace
}  // namespace voe
}  // namespace morva
