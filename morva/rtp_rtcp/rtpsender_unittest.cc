/*
 * Exercises RTPSender through its public methods, using a clock the tests move by hand and a
 * transport that keeps the packets it is given. Time stands still unless a test changes nowMs,
 * which makes the rate, resend and pacing results exact. Expected sizes and bytes are worked out
 * from the RTP header layout, and some packets are also read back with RtpHeaderParser. The last
 * test covers BitrateTracker by itself.
 */
#include "morva/rtp_rtcp/rtpsender.h"

#include <gtest/gtest.h>

#include <vector>

#include "morva/rtp_rtcp/rtpheaderparser.h"
#include "morva/rtp_rtcp/rtptestclock.h"
#include "morva/rtp_rtcp/rtptesttransport.h"
#include "morva/rtp_rtcp/rtputility.h"

namespace morva {
namespace {

// sender_ holds pointers to clock_ and transport_, so it is declared last: members are destroyed
// in reverse order and both outlive it.
class RtpSenderTest : public ::testing::Test {
 protected:
  RtpSenderTest() {
    clock_.nowMs = 100000;
    sender_.RegisterSendTransport(&transport_);
  }
  // One stored packet of |payload| bytes; its sequence number.
  uint16_t SendStored(uint16_t payload) {
    uint8_t buffer[1500] = {};
    // Payload type 0 goes straight into the header without being registered, since BuildRTPheader
    // is called directly. The packet can only be resent if the test has turned storage on first.
    const int32_t header = sender_.BuildRTPheader(buffer, 0, false, 0);
    EXPECT_EQ(
        0, sender_.SendToNetwork(buffer, payload, static_cast<uint16_t>(header),
                                 kAllowRetransmission));
    return ReadBigEndian16(buffer + 2);
  }
  RtpTestClock clock_;
  RtpTestTransport transport_;
  RTPSender sender_{1, true, &clock_};
};

TEST_F(RtpSenderTest, MaxPayloadLengthBounds) {
  EXPECT_EQ(-1, sender_.SetMaxPayloadLength(99, 28));
  EXPECT_EQ(-1, sender_.SetMaxPayloadLength(1501, 28));
  EXPECT_EQ(0, sender_.SetMaxPayloadLength(100, 28));
  EXPECT_EQ(0, sender_.SetMaxPayloadLength(1500, 40));
  EXPECT_EQ(1500, sender_.MaxPayloadLength());
  EXPECT_EQ(40, sender_.PacketOverHead());
  // 1500 less the 12-byte header; the overhead of 40 plays no part.
  EXPECT_EQ(1488, sender_.MaxDataPayloadLength());

  RTPSender video(2, false, &clock_);
  video.SetRTXStatus(true, true, 1234);
  // This sender keeps the default 1472. RTX needs 2 bytes for the original sequence number.
  EXPECT_EQ(1472 - 12 - 2, video.MaxDataPayloadLength());
  video.SetGenericFECStatus(true, 96, 97);
  EXPECT_EQ(1472 - 12 - 19 - 2, video.MaxDataPayloadLength());
}

TEST_F(RtpSenderTest, HeaderBuilding) {
  // Starting at the highest value makes the second header show the wrap to 0.
  sender_.SetSequenceNumber(65535);
  sender_.SetStartTimestamp(1000, true);
  sender_.SetSSRC(0xABCDEF01);
  uint8_t buffer[1500];
  ASSERT_EQ(12, sender_.BuildRTPheader(buffer, 0, true, 160));
  EXPECT_EQ(0x80, buffer[0]);
  // The marker bit is the top bit of this byte and payload type 0 fills the lower seven.
  EXPECT_EQ(0x80, buffer[1]);
  EXPECT_EQ(65535, ReadBigEndian16(buffer + 2));
  EXPECT_EQ(1160u, ReadBigEndian32(buffer + 4));
  EXPECT_EQ(0xABCDEF01u, ReadBigEndian32(buffer + 8));
  // The capture value 0 is ignored here, so the timestamp moves from 1160 to 1161.
  ASSERT_EQ(12, sender_.BuildRTPheader(buffer, 8, false, 0, false));
  EXPECT_EQ(0, ReadBigEndian16(buffer + 2));
  EXPECT_EQ(1161u, ReadBigEndian32(buffer + 4));
  EXPECT_EQ(8, buffer[1]);

  uint32_t csrcs[15];
  for (uint32_t i = 0; i < 15; ++i) csrcs[i] = 100 + i;
  EXPECT_EQ(-1, sender_.SetCSRCs(csrcs, 16));
  ASSERT_EQ(0, sender_.SetCSRCs(csrcs, 15));
  uint32_t copy[15] = {};
  EXPECT_EQ(15, sender_.CSRCs(copy));
  EXPECT_EQ(114u, copy[14]);
  EXPECT_EQ(-1, sender_.CSRCs(nullptr));
  // 12 + 15 * 4 = 72, which puts the last CSRC at 12 + 14 * 4 = 68.
  EXPECT_EQ(72, sender_.RTPHeaderLength());
  ASSERT_EQ(72, sender_.BuildRTPheader(buffer, 0, false, 0));
  EXPECT_EQ(0x8F, buffer[0]);
  EXPECT_EQ(114u, ReadBigEndian32(buffer + 68));
  ASSERT_EQ(0, sender_.RegisterRtpHeaderExtension(
                   kRtpExtensionTransmissionTimeOffset, 3));
  EXPECT_EQ(80, sender_.RTPHeaderLength());
  ASSERT_EQ(80, sender_.BuildRTPheader(buffer, 0, false, 0));
  // Version 2 (0x80), the extension bit (0x10) and a CSRC count of 15 (0x0F).
  EXPECT_EQ(0x9F, buffer[0]);
  // 0xBEDE marks one-byte extension headers and the next two bytes count one 32-bit word. 0x32 is
  // id 3 with length code 2, meaning 3 value bytes, and the offset itself is still zero.
  EXPECT_EQ(std::vector<uint8_t>({0xBE, 0xDE, 0, 1, 0x32, 0, 0, 0}),
            std::vector<uint8_t>(buffer + 72, buffer + 80));
  RtpExtensionRegistry registry;
  registry.Register(kRtpExtensionTransmissionTimeOffset, 3);
  RtpHeaderInfo h;
  ASSERT_TRUE(RtpHeaderParser(buffer, 80).Parse(h, &registry));
  EXPECT_EQ(80, h.headerLength);
  EXPECT_EQ(15, h.numCsrcs);
  sender_.SetCSRCStatus(false);
  // Only the CSRCs are left out: 12 + 8 for the extension.
  EXPECT_EQ(20, sender_.RTPHeaderLength());
}

TEST_F(RtpSenderTest, PayloadRegistration) {
  EXPECT_EQ(0, sender_.RegisterPayload("PCMU", 0, 8000, 1, 64000));
  // Differs in case and in a rate of 0, yet counts as the same registration.
  EXPECT_EQ(0, sender_.RegisterPayload("pcmu", 0, 8000, 1, 0));
  EXPECT_EQ(-1, sender_.RegisterPayload("PCMA", 0, 8000, 1, 64000));
  EXPECT_EQ(-1, sender_.RegisterPayload("PCMU", 0, 16000, 1, 64000));
  EXPECT_EQ(0, sender_.RegisterPayload("telephone-event", 106, 8000, 1, 0));
  EXPECT_EQ(-1, sender_.RegisterPayload("CN", 13, 11025, 1, 0));
  const uint8_t frame[160] = {};
  // Type 9 was never registered, and -1 does not stand for a default type.
  EXPECT_EQ(-1, sender_.SendOutgoingData(kAudioFrameSpeech, 9, 0, frame, 160,
                                         nullptr, nullptr));
  EXPECT_EQ(-1, sender_.SendOutgoingData(kAudioFrameSpeech, -1, 0, frame, 160,
                                         nullptr, nullptr));
  EXPECT_EQ(0, sender_.SendOutgoingData(kAudioFrameSpeech, 0, 0, frame, 160,
                                        nullptr, nullptr));
  EXPECT_EQ(0, sender_.SendPayloadType());
  ASSERT_EQ(1u, transport_.packets.size());
  // 160 payload bytes plus 12 of header; ByteCountSent leaves the header out.
  EXPECT_EQ(172u, transport_.packets[0].size());
  EXPECT_EQ(1u, sender_.PacketCountSent());
  EXPECT_EQ(160u, sender_.ByteCountSent());
  // Not sending media: nothing goes out and nothing fails.
  sender_.SetSendingMediaStatus(false);
  EXPECT_EQ(0, sender_.SendOutgoingData(kAudioFrameSpeech, 0, 160, frame, 160,
                                        nullptr, nullptr));
  EXPECT_EQ(1u, transport_.packets.size());

  RTPSender video(2, false, &clock_);
  EXPECT_EQ(0, video.RegisterPayload("VP8", 100, 90000, 0, 2000));
  EXPECT_EQ(0, video.RegisterPayload("vp8", 100, 90000, 0, 0));
  // Type 100 already belongs to VP8.
  EXPECT_EQ(-1, video.RegisterPayload("I420", 100, 90000, 0, 0));
  EXPECT_EQ(-1, video.RegisterPayload("H263", 101, 90000, 0, 0));
  EXPECT_EQ(-1, video.SendTelephoneEvent(1, 100, 10));
}

TEST_F(RtpSenderTest, PaddingReachesTheTargetRate) {
  RTPSender video(2, false, &clock_);
  video.RegisterSendTransport(&transport_);
  ASSERT_EQ(0, video.RegisterPayload("VP8", 100, 90000, 0, 0));
  video.SetTargetSendBitrate(240000);
  ASSERT_EQ(0, video.SendOutgoingData(kFrameEmpty, 100, 0, nullptr, 0, nullptr,
                                      nullptr));
  ASSERT_EQ(5u, transport_.packets.size());
  // The last padding byte holds the padding length, so one packet cannot carry more than 255. 224
  // is the largest multiple of 32 below that; the five packets add up to 992 bytes.
  const size_t sizes[] = {224, 224, 224, 224, 96};
  for (size_t i = 0; i < 5; ++i) {
    const std::vector<uint8_t>& p = transport_.packets[i];
    ASSERT_EQ(12 + sizes[i], p.size());
    // Version 2 plus the padding bit, 0x20.
    EXPECT_EQ(0xA0, p[0]);
    EXPECT_EQ(sizes[i], p.back());
    RtpHeaderInfo h;
    ASSERT_TRUE(RtpHeaderParser(p.data(), p.size()).Parse(h, nullptr));
    EXPECT_EQ(sizes[i], h.paddingLength);
  }
}

TEST_F(RtpSenderTest, NackResendBudget) {
  sender_.SetStorePacketsStatus(true, 400);
  std::vector<uint16_t> seqs;
  for (int i = 0; i < 60; ++i) seqs.push_back(SendStored(1000));
  transport_.packets.clear();
  // 500 kbit/s over an RTT of 100 ms: one NACK resends up to 6250 bytes.
  sender_.SetTargetSendBitrate(500000);
  sender_.OnReceivedNACK(10, seqs.data(), 100);
  // Each packet is 1012 bytes. Six make 6072, still under 6250, so a seventh goes out and brings
  // the total to 7084, which ends the run.
  EXPECT_EQ(7u, transport_.packets.size());
  // The same packets again within 5 + RTT ms are skipped, the rest go out.
  clock_.nowMs += 50;
  transport_.packets.clear();
  sender_.OnReceivedNACK(10, seqs.data(), 100);
  // The first seven were resent 50 ms ago, inside the 105 ms limit, leaving the last three of the
  // ten.
  EXPECT_EQ(3u, transport_.packets.size());
  // 300 kbit/s: after 40000 bytes within a second no more resends.
  RTPSender other(3, true, &clock_);
  other.RegisterSendTransport(&transport_);
  other.SetStorePacketsStatus(true, 400);
  seqs.clear();
  for (int i = 0; i < 40; ++i) {
    uint8_t buffer[1500] = {};
    const int32_t header = other.BuildRTPheader(buffer, 0, false, 0);
    // 988 plus the 12-byte header makes 1000 bytes a packet, so 40 packets are 40000.
    ASSERT_EQ(0, other.SendToNetwork(buffer, 988, static_cast<uint16_t>(header),
                                     kAllowRetransmission));
    seqs.push_back(ReadBigEndian16(buffer + 2));
  }
  transport_.packets.clear();
  // Without a target the budget is open.
  other.OnReceivedNACK(40, seqs.data(), 0);
  EXPECT_EQ(40u, transport_.packets.size());
  other.SetTargetSendBitrate(300000);
  // With an RTT of 0 a packet may be resent after 5 ms, so 10 ms rules that limit out. What stops
  // the resends is the budget: 300 kbit/s is 37500 bytes a second and 40000 are already spent.
  clock_.nowMs += 10;
  transport_.packets.clear();
  other.OnReceivedNACK(40, seqs.data(), 0);
  EXPECT_EQ(0u, transport_.packets.size());
  // A second later the window is clear again.
  clock_.nowMs += 1000;
  other.OnReceivedNACK(1, seqs.data(), 0);
  EXPECT_EQ(1u, transport_.packets.size());
}

TEST_F(RtpSenderTest, RtxRewrapAndItsLimit) {
  // Lets the 1500-byte packet further down be sent and stored.
  ASSERT_EQ(0, sender_.SetMaxPayloadLength(1500, 28));
  sender_.SetStorePacketsStatus(true, 10);
  sender_.SetRTXStatus(true, true, 0x5555);
  const uint16_t seq = SendStored(100);
  const std::vector<uint8_t> original = transport_.packets.back();
  // 12 + 2 + 100: the original sequence number sits between header and payload.
  EXPECT_EQ(114, sender_.ReSendPacket(seq, 0));
  // Refers to an element of a container that the next send grows, so it is not read after the
  // following resend.
  const std::vector<uint8_t>& rtx = transport_.packets.back();
  ASSERT_EQ(114u, rtx.size());
  EXPECT_EQ(0x5555u, ReadBigEndian32(&rtx[8]));
  // RTX numbering starts at 0 whatever the media sequence number is.
  EXPECT_EQ(0, ReadBigEndian16(&rtx[2]));
  EXPECT_EQ(seq, ReadBigEndian16(&rtx[12]));
  EXPECT_TRUE(
      std::equal(original.begin() + 12, original.end(), rtx.begin() + 14));
  // The comma operator resends first and only then picks the newest packet. A minimum resend time
  // of 0 allows the immediate repeat.
  EXPECT_EQ(1, ReadBigEndian16(&(sender_.ReSendPacket(seq, 0),
                                 transport_.packets.back())[2]));
  // A full-size packet has no room for the 2 extra bytes.
  const uint16_t full = SendStored(1488);
  const size_t before = transport_.packets.size();
  // 1488 + 12 is already 1500, and 2 more would exceed kBufferSize, so the result is 0 with
  // nothing sent.
  EXPECT_EQ(0, sender_.ReSendPacket(full, 0));
  EXPECT_EQ(before, transport_.packets.size());
  // A packet stored as not to be resent.
  uint8_t buffer[1500] = {};
  const int32_t header = sender_.BuildRTPheader(buffer, 0, false, 0);
  ASSERT_EQ(0, sender_.SendToNetwork(buffer, 10, static_cast<uint16_t>(header),
                                     kDontRetransmit));
  EXPECT_EQ(0, sender_.ReSendPacket(ReadBigEndian16(buffer + 2), 0));
  transport_.fail = true;
  // A transport failure gives -1, distinct from the 0 of a packet that is not to be resent.
  EXPECT_EQ(-1, sender_.ReSendPacket(seq, 0));
}

TEST_F(RtpSenderTest, PacedSendingRewritesTheOffset) {
  ASSERT_EQ(0, sender_.RegisterRtpHeaderExtension(
                   kRtpExtensionTransmissionTimeOffset, 1));
  sender_.SetStorePacketsStatus(true, 10);
  sender_.SetTransmissionSmoothingStatus(true);
  sender_.SetTargetSendBitrate(1000000);
  SendStored(100);
  SendStored(100);
  // With smoothing on, SendToNetwork reports success but only queues.
  EXPECT_TRUE(transport_.packets.empty());
  // 1000 kbit/s for 20 ms is 2500 bytes, enough for both 120-byte packets.
  clock_.nowMs += 20;
  sender_.ProcessSendToNetwork();
  ASSERT_EQ(2u, transport_.packets.size());
  RtpExtensionRegistry registry;
  registry.Register(kRtpExtensionTransmissionTimeOffset, 1);
  RtpHeaderInfo h;
  ASSERT_TRUE(
      RtpHeaderParser(transport_.packets[0].data(), 120).Parse(h, &registry));
  // The 20 ms spent in the queue, in 90 kHz ticks: 1800. The header was built with 0 and is
  // rewritten on the way out.
  EXPECT_EQ(20 * 90, h.transmissionTimeOffset);
  EXPECT_EQ(2u, sender_.PacketCountSent());
  // Stopping smoothing empties the queue: a packet still waiting then is not
  // sent late when smoothing is back.
  SendStored(100);
  sender_.SetTransmissionSmoothingStatus(false);
  sender_.SetTransmissionSmoothingStatus(true);
  clock_.nowMs += 20;
  sender_.ProcessSendToNetwork();
  EXPECT_EQ(2u, transport_.packets.size());
  SendStored(100);
  // The clock has not moved since the last call, yet the new packet goes out. The count of 3 shows
  // it is the only one added.
  sender_.ProcessSendToNetwork();
  EXPECT_EQ(3u, transport_.packets.size());
}

TEST_F(RtpSenderTest, RateMeter) {
  BitrateTracker tracker(&clock_);
  EXPECT_EQ(0u, tracker.BitrateNow());
  // 10 * 125 bytes are 10000 bits.
  for (int i = 0; i < 10; ++i) tracker.Update(125);
  clock_.nowMs += 100;
  tracker.Process();  // not more than 100 ms: nothing
  EXPECT_EQ(0u, tracker.BitrateLast());
  clock_.nowMs += 100;
  tracker.Process();
  // The skipped Process call kept the counts, so these rates cover the full 200 ms: 10 packets
  // give 50 a second, and 10000 bits give 50000 bit/s.
  EXPECT_EQ(50u, tracker.PacketRate());
  EXPECT_EQ(50000u, tracker.BitrateLast());
  clock_.nowMs += 20000;
  // With no Process call in those 20 seconds, the last computed rate still stands.
  EXPECT_EQ(50000u, tracker.BitrateNow());
}

}  // namespace
}  // namespace morva
