/*
 * Exercises the video send path from its pieces up to the whole sender. The first tests drive
 * Vp8Packetizer and FecProducer directly and check descriptor bytes and the point where a parity
 * group ends. The fixture tests then send frames through RTPSender into RtpTestTransport and
 * inspect the captured packets for size, marker, RED types and sequence numbers. They rely on the
 * fixture's starting sequence number of 10.
 */
#include "morva/rtp_rtcp/rtpsendervideo.h"

#include <gtest/gtest.h>

#include <vector>

#include "morva/rtp_rtcp/fecproducer.h"
#include "morva/rtp_rtcp/rtpheaderparser.h"
#include "morva/rtp_rtcp/rtpsender.h"
#include "morva/rtp_rtcp/rtptestclock.h"
#include "morva/rtp_rtcp/rtptesttransport.h"
#include "morva/rtp_rtcp/rtputility.h"
#include "morva/rtp_rtcp/vp8packetizer.h"
#include "morva/rtp_rtcp/vp8payloadparser.h"

namespace morva {
namespace {

TEST(Vp8Packetizer, PlansAndDescriptors) {
  std::vector<uint8_t> frame(200, 7);
  RtpVideoHeaderVp8 header;
  // A frame of exactly the room goes out as two halves.
  Vp8Packetizer exact(frame.data(), 100, header, 101);
  EXPECT_EQ(0, exact.ExtensionLength());
  uint8_t buffer[1500];
  bool last = true;
  // One descriptor byte plus 50 of the 100 frame bytes.
  EXPECT_EQ(51, exact.NextPacket(buffer, &last));
  EXPECT_FALSE(last);
  // The start-of-partition bit, set on the first packet only; the second has 0x00.
  EXPECT_EQ(0x10, buffer[0]);
  EXPECT_EQ(51, exact.NextPacket(buffer, &last));
  EXPECT_TRUE(last);
  EXPECT_EQ(0x00, buffer[0]);
  // Once the frame is used up, a further call reports -1.
  EXPECT_EQ(-1, exact.NextPacket(buffer, &last));

  header.pictureId = 200;
  header.nonReference = true;
  Vp8Packetizer twoByteId(frame.data(), 50, header, 1000);
  // Picture id 200 does not fit 7 bits, so it takes two bytes, and a flag byte announces it. With
  // the first descriptor byte and 50 frame bytes that makes 54.
  EXPECT_EQ(3, twoByteId.ExtensionLength());
  ASSERT_EQ(54, twoByteId.NextPacket(buffer, &last));
  // 0xB0 combines the extension bit 0x80, the non-reference bit 0x20 and the start bit 0x10. The
  // next 0x80 announces a picture id, and the third byte's 0x80 marks its two-byte form.
  EXPECT_EQ(std::vector<uint8_t>({0xB0, 0x80, 0x80, 200}),
            std::vector<uint8_t>(buffer, buffer + 4));
  // The largest id that fits one byte. The packet is then 1 + 1 flag byte + 1 id + 1 tl0PicIdx + 1
  // shared layer and key index byte + 50 = 55 bytes.
  header.pictureId = 127;
  header.tl0PicIdx = 5;
  header.temporalIdx = 2;
  header.layerSync = true;
  header.keyIdx = 3;
  Vp8Packetizer all(frame.data(), 50, header, 1000);
  ASSERT_EQ(55, all.NextPacket(buffer, &last));
  Vp8PayloadInfo info;
  // Reads the descriptor back through the receive-side parser, so writer and reader have to agree
  // on each field.
  ASSERT_TRUE(Vp8PayloadParser(-1, buffer, 55, kRtpVideoVp8).Parse(info));
  EXPECT_EQ(127, info.pictureId);
  EXPECT_EQ(5, info.tl0PicIdx);
  EXPECT_EQ(2, info.tid);
  EXPECT_EQ(1, info.layerSync);
  EXPECT_EQ(3, info.keyIdx);
  EXPECT_TRUE(info.nonReference);
  EXPECT_EQ(50u, info.dataLength);
  // No room for a descriptor and a byte.
  Vp8Packetizer tiny(frame.data(), 50, header, 5);
  EXPECT_EQ(-1, tiny.NextPacket(buffer, &last));
}

// Builds a 12-byte version 2 RTP header with payload type 100, followed by 100 payload bytes.
// Header bytes not set here keep the filler value 1.
std::vector<uint8_t> FecMedia(uint16_t seq, bool marker) {
  std::vector<uint8_t> p(112, 1);
  p[0] = 0x80;
  p[1] = static_cast<uint8_t>((marker ? 0x80 : 0) | 100);
  WriteBigEndian16(&p[2], seq);
  return p;
}

TEST(FecProducer, GroupCuts) {
  struct Case {
    int packetsPerFrame;
    int cutAfterPackets;
  } cases[] = {{1, 4}, {2, 6}};
  for (const Case& c : cases) {
    ForwardErrorCorrection fec(1);
    FecProducer producer(&fec);
    FecProtectionParams params;
    params.fecRate = 100;
    // Well above the 4 and 3 frames at which the cuts are expected, so this limit is not what ends
    // the groups.
    params.maxFecFrames = 10;
    producer.SetFecParameters(params, 0);
    int sent = 0;
    uint16_t seq = 0;
    // The bound of 20 makes a producer that yields no parity fail the test instead of looping
    // forever. Availability is looked at between whole frames only.
    while (!producer.FecAvailable() && sent < 20) {
      for (int i = 0; i < c.packetsPerFrame; ++i) {
        // The marker on the last packet tells the producer where a frame ends.
        const std::vector<uint8_t> p =
            FecMedia(seq++, i == c.packetsPerFrame - 1);
        ASSERT_EQ(0, producer.AddRtpPacketAndGenerateFec(p.data(), 100, 12));
        ++sent;
      }
    }
    EXPECT_EQ(c.cutAfterPackets, sent) << c.packetsPerFrame;
  }
}

class RtpSenderVideoTest : public ::testing::Test {
 protected:
  RtpSenderVideoTest() {
    clock_.nowMs = 70000;
    sender_.RegisterSendTransport(&transport_);
    EXPECT_EQ(0, sender_.RegisterPayload("VP8", 100, 90000, 0, 0));
    EXPECT_EQ(0, sender_.RegisterPayload("I420", 101, 90000, 0, 0));
    // Packets have to be stored for ReSendPacket to find them later by sequence number.
    sender_.SetStorePacketsStatus(true, 100);
    sender_.SetSSRC(0x1234);
    sender_.SetSequenceNumber(10);
  }
  RtpTestClock clock_;
  RtpTestTransport transport_;
  // Declared last because it takes the clock's address; it is also destroyed before the clock and
  // the transport.
  RTPSender sender_{1, false, &clock_};
};

TEST_F(RtpSenderVideoTest, GenericFramesUseTheWholeRoom) {
  std::vector<uint8_t> frame(3000, 9);
  ASSERT_EQ(0, sender_.SendOutgoingData(kVideoFrameKey, 101, 0, frame.data(),
                                        3000, nullptr, nullptr));
  ASSERT_EQ(3u, transport_.packets.size());
  // 12 header bytes plus the full room of 1460.
  EXPECT_EQ(1472u, transport_.packets[0].size());
  EXPECT_EQ(0, transport_.packets[0][1] & 0x80);
  // The 80 bytes left after two full packets, with their header.
  EXPECT_EQ(12u + 3000 - 2 * 1460, transport_.packets[2].size());
  EXPECT_EQ(0x80, transport_.packets[2][1] & 0x80);
  EXPECT_EQ(-1, sender_.SendOutgoingData(kVideoFrameKey, 101, 0, frame.data(),
                                         0, nullptr, nullptr));
}

TEST_F(RtpSenderVideoTest, HigherLayersAreNeitherResentNorProtected) {
  ASSERT_EQ(0, sender_.SetGenericFECStatus(true, 96, 97));
  FecProtectionParams params;
  // High enough that even a single protected packet yields parity: (255 + 128) >> 8 = 1.
  params.fecRate = 255;
  ASSERT_EQ(0, sender_.SetFecParameters(&params, &params));
  std::vector<uint8_t> frame(300, 3);
  RtpVideoHeaderVp8 vp8;
  vp8.temporalIdx = 1;
  ASSERT_EQ(0, sender_.SendOutgoingData(kVideoFrameDelta, 100, 0, frame.data(),
                                        300, nullptr, &vp8));
  ASSERT_EQ(1u, transport_.packets.size());  // no parity
  EXPECT_EQ(96, transport_.packets[0][1] & 0x7F);
  EXPECT_EQ(100, transport_.packets[0][12]);  // RED block header
  // Nothing is resent: the default settings cover the base layer only, so this packet went out as
  // kDontRetransmit.
  EXPECT_EQ(0, sender_.ReSendPacket(10, 0));
  // The base layer is protected and resent.
  vp8.temporalIdx = 0;
  ASSERT_EQ(0, sender_.SendOutgoingData(kVideoFrameDelta, 100, 3000,
                                        frame.data(), 300, nullptr, &vp8));
  // The earlier packet, the new media packet with number 11 and its one parity packet.
  ASSERT_EQ(3u, transport_.packets.size());
  EXPECT_GT(sender_.ReSendPacket(11, 0), 0);
}

TEST_F(RtpSenderVideoTest, ParityFollowsTheGroup) {
  ASSERT_EQ(0, sender_.SetGenericFECStatus(true, 96, 97));
  FecProtectionParams params;
  params.fecRate = 200;
  ASSERT_EQ(0, sender_.SetFecParameters(&params, &params));
  std::vector<uint8_t> frame(4000, 5);
  frame[0] = 0;  // key frame bit
  RtpVideoHeaderVp8 vp8;
  vp8.pictureId = 1;
  ASSERT_EQ(0, sender_.SendOutgoingData(kVideoFrameKey, 100, 900, frame.data(),
                                        4000, nullptr, &vp8));
  // Three media packets, then (3 * 200 + 128) >> 8 = 2 parity packets.
  ASSERT_EQ(5u, transport_.packets.size());
  // The sequence numbers are 10 to 12 for media, so the parity at index 3 and 4 has 13 and 14.
  const std::vector<uint8_t>& lastMedia = transport_.packets[2];
  EXPECT_LE(lastMedia.size(), 1472u);
  for (size_t i = 3; i < 5; ++i) {
    const std::vector<uint8_t>& p = transport_.packets[i];
    RtpHeaderInfo h;
    ASSERT_TRUE(RtpHeaderParser(p.data(), p.size()).Parse(h, nullptr));
    // The marker stays with the last media packet, so parity does not signal a second frame end.
    EXPECT_FALSE(h.marker);
    EXPECT_EQ(96, h.payloadType);
    EXPECT_EQ(10 + i, h.sequenceNumber);
    EXPECT_EQ(0x1234u, h.ssrc);
    // Parity repeats the timestamp of the media it follows.
    EXPECT_EQ(ReadBigEndian32(&lastMedia[4]), h.timestamp);
    // The first byte behind the RTP header is the RED block header, which names the parity type.
    EXPECT_EQ(97, p[12]);
  }
  // Bytes held back from each packet, beyond the RTP header, while parity is on.
  EXPECT_EQ(19, sender_.MaxPayloadLength() - sender_.RTPHeaderLength() -
                    sender_.MaxDataPayloadLength());
  uint8_t red, fecPt;
  bool on = false;
  sender_.GenericFECStatus(on, red, fecPt);
  EXPECT_TRUE(on);
  EXPECT_EQ(96, red);
}

}  // namespace
}  // namespace morva
