/*
 * Checks the field readers and writers on packets laid out byte by byte, so that each expected
 * value can be read off an array. The readers get full buffers first, then short and null ones,
 * where outputs preset to odd values show that a refusal writes nothing. A table of first bytes
 * and tails drives the header length. The writers are compared with expected bytes, read back
 * through the readers, and then given buffers one byte too short.
 */
#include "vesk/session/phone/rtputils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace phone {
namespace {

// Version 2, payload type 0, sequence 1, time stamp 0, SSRC 1.
const uint8_t kRtpPacket[] = {0x80, 0x00, 0x00, 0x01, 0x00, 0x00,
                              0x00, 0x00, 0x00, 0x00, 0x00, 0x01};
// A receiver report, type 201, sender SSRC 1.
const uint8_t kRtcpReport[] = {0x80, 0xC9, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01};

TEST(RtpUtilsTest, ReadsFields) {
  // 0xE4 is the marker bit 0x80 plus payload type 0x64. No byte repeats within a field, so a
  // swapped byte order would show.
  const uint8_t packet[] = {0x80, 0xE4, 0x12, 0x34, 0xDE, 0xAD,
                            0xBE, 0xEF, 0x01, 0x02, 0x03, 0x04};
  int seq = 0;
  uint32_t timestamp = 0, ssrc = 0;
  ASSERT_TRUE(ReadRtpSequenceNumber(packet, sizeof(packet), &seq));
  ASSERT_TRUE(ReadRtpTimestamp(packet, sizeof(packet), &timestamp));
  ASSERT_TRUE(ReadRtpSsrc(packet, sizeof(packet), &ssrc));
  EXPECT_EQ(0x1234, seq);
  EXPECT_EQ(0xDEADBEEFu, timestamp);
  EXPECT_EQ(0x01020304u, ssrc);

  RtpHeaderFields header;
  ASSERT_TRUE(ReadRtpHeader(packet, sizeof(packet), &header));
  EXPECT_EQ(0x64, header.payload_type);  // the marker bit is not part of it
  EXPECT_EQ(0x1234, header.seq_num);
  EXPECT_EQ(0xDEADBEEFu, header.timestamp);
  EXPECT_EQ(0x01020304u, header.ssrc);

  int type = 0;
  ASSERT_TRUE(ReadRtcpType(kRtcpReport, sizeof(kRtcpReport), &type));
  EXPECT_EQ(201, type);
  // ssrc still holds 0x01020304 from the RTP packet, so the 1 can only come from this read.
  ASSERT_TRUE(ReadRtcpSsrc(kRtcpReport, sizeof(kRtcpReport), &ssrc));
  EXPECT_EQ(1u, ssrc);
}

TEST(RtpUtilsTest, ReadersRefuseShortOrMissingInputAndLeaveOutputAlone) {
  // The presets match nothing in the two packets, so a reader that stored a value before checking
  // the length would be caught.
  int seq = -7, type = -7;
  uint32_t value = 77;
  size_t length = 77;
  RtpHeaderFields header;
  header.seq_num = -7;
  // 11 bytes already hold the sequence number and the time stamp whole; the RTP readers still
  // refuse, as they want the full fixed header.
  const size_t short_rtp = sizeof(kRtpPacket) - 1;
  EXPECT_FALSE(ReadRtpSequenceNumber(kRtpPacket, short_rtp, &seq));
  EXPECT_FALSE(ReadRtpTimestamp(kRtpPacket, short_rtp, &value));
  EXPECT_FALSE(ReadRtpSsrc(kRtpPacket, short_rtp, &value));
  EXPECT_FALSE(ReadRtpHeaderLength(kRtpPacket, short_rtp, &length));
  EXPECT_FALSE(ReadRtpHeader(kRtpPacket, short_rtp, &header));
  // Each is one byte under its limit: 4 for the type, 8 for the SSRC, which ends at byte 7.
  EXPECT_FALSE(ReadRtcpType(kRtcpReport, 3, &type));
  EXPECT_FALSE(ReadRtcpSsrc(kRtcpReport, 7, &value));
  EXPECT_FALSE(ReadRtpSsrc(nullptr, 12, &value));
  EXPECT_FALSE(ReadRtpSsrc(kRtpPacket, sizeof(kRtpPacket), nullptr));
  EXPECT_FALSE(ReadRtpHeader(kRtpPacket, sizeof(kRtpPacket), nullptr));
  EXPECT_EQ(-7, seq);
  EXPECT_EQ(-7, type);
  EXPECT_EQ(77u, value);
  EXPECT_EQ(77u, length);
  EXPECT_EQ(-7, header.seq_num);

  // A source description is refused even when long enough.
  uint8_t sdes[8];
  std::memcpy(sdes, kRtcpReport, sizeof(sdes));
  sdes[1] = kRtcpTypeSdes;
  EXPECT_FALSE(ReadRtcpSsrc(sdes, sizeof(sdes), &value));
  EXPECT_EQ(77u, value);
}

TEST(RtpUtilsTest, HeaderLength) {
  // The low four bits of byte0 count the CSRCs and 0x10 is the extension bit. 0x91 with an empty
  // extension gives 12 + 4 + 4 = 20; a length of 0xFFFF words would need 12 + 4 + 262140 bytes,
  // far more than the 16 there are.
  struct Case {
    uint8_t byte0;
    std::vector<uint8_t> tail;  // bytes after the fixed 12
    bool ok;
    size_t length;
  } cases[] = {
      {0x80, {}, true, 12},
      {0x82, {}, false, 0},  // two CSRCs need 20 bytes
      {0x82, std::vector<uint8_t>(8), true, 20},
      // Extension bit, no CSRCs, a one-word extension.
      {0x90, {0xBE, 0xDE, 0x00, 0x01, 1, 2, 3, 4}, true, 20},
      {0x90, {0xBE, 0xDE, 0x00, 0x01, 1, 2, 3}, false, 0},  // word cut short
      {0x90, {0xBE, 0xDE, 0x00}, false, 0},  // extension head cut short
      {0x90, {0xBE, 0xDE, 0xFF, 0xFF}, false, 0},
      // One CSRC, then an empty extension.
      {0x91, {0, 0, 0, 9, 0xBE, 0xDE, 0x00, 0x00}, true, 20},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> packet(kRtpPacket, kRtpPacket + sizeof(kRtpPacket));
    packet[0] = c.byte0;
    packet.insert(packet.end(), c.tail.begin(), c.tail.end());
    // Refused rows expect 0, so they also check that the output was left alone.
    size_t length = 0;
    SCOPED_TRACE(testing::Message() << "byte0 " << int{c.byte0} << " size "
                                    << packet.size());
    EXPECT_EQ(c.ok, ReadRtpHeaderLength(packet.data(), packet.size(), &length));
    EXPECT_EQ(c.length, length);
  }
}

TEST(RtpUtilsTest, WritersRoundTripAndRefuseShortBuffers) {
  // Four bytes longer than the header, so that a write past byte 11 would show in packet[12].
  uint8_t packet[16];
  std::memset(packet, 0xAA, sizeof(packet));
  RtpHeaderFields header;
  // The highest payload type the writer takes; 127 is refused further down.
  header.payload_type = 126;
  header.seq_num = 0xBEEF;
  header.timestamp = 0x11223344;
  header.ssrc = 0x55667788;
  ASSERT_TRUE(WriteRtpHeader(packet, 12, header));
  const uint8_t expected[] = {0x80, 126,  0xBE, 0xEF, 0x11, 0x22,
                              0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  EXPECT_EQ(0, std::memcmp(expected, packet, sizeof(expected)));
  EXPECT_EQ(0xAA, packet[12]);
  RtpHeaderFields read;
  ASSERT_TRUE(ReadRtpHeader(packet, 12, &read));
  EXPECT_EQ(126, read.payload_type);
  EXPECT_EQ(0xBEEF, read.seq_num);

  // 8 bytes are enough here, as the time stamp ends at byte 7; the matching reader wants all 12.
  ASSERT_TRUE(WriteRtpTimestamp(packet, 8, 0x01020304));
  ASSERT_TRUE(WriteRtpSsrc(packet, 12, 0x05060708));
  uint32_t timestamp = 0;
  ASSERT_TRUE(ReadRtpTimestamp(packet, 12, &timestamp));
  EXPECT_EQ(0x01020304u, timestamp);
  uint32_t ssrc = 0;
  ASSERT_TRUE(ReadRtpSsrc(packet, 12, &ssrc));
  EXPECT_EQ(0x05060708u, ssrc);

  header.payload_type = 127;
  EXPECT_FALSE(WriteRtpHeader(packet, sizeof(packet), header));

  // Short buffers: nothing written past their end.
  uint8_t guard[12];
  std::memset(guard, 0xAA, sizeof(guard));
  header.payload_type = 0;
  EXPECT_FALSE(WriteRtpHeader(guard, 11, header));
  EXPECT_FALSE(WriteRtpSsrc(guard, 11, 1));
  EXPECT_FALSE(WriteRtpTimestamp(guard, 7, 1));
  for (uint8_t b : guard) EXPECT_EQ(0xAA, b);
  EXPECT_FALSE(WriteRtpSsrc(nullptr, 12, 1));
  EXPECT_FALSE(WriteRtpTimestamp(nullptr, 12, 1));
  EXPECT_FALSE(WriteRtpHeader(nullptr, 12, header));
}

}  // namespace
}  // namespace phone
