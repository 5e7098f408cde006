/*
 * Builds packets byte by byte and checks what RtpHeaderParser makes of them, then tests the id map
 * it consults. BasicHeader supplies the fixed part and WithExtension appends a block and one
 * payload byte. The tables pair accepted packets with near misses one byte short or of another
 * version.
 */
#include "morva/rtp_rtcp/rtpheaderparser.h"

#include <gtest/gtest.h>

#include <vector>

#include "morva/rtp_rtcp/rtpextensionregistry.h"

namespace morva {
namespace {

// The first byte chooses version, padding, extension and CSRC count; the rest stays zero but for
// marker, payload type 96 and sequence number 0x1234. The length must be at least 1.
std::vector<uint8_t> BasicHeader(uint8_t first, size_t length) {
  std::vector<uint8_t> p(length, 0);
  p[0] = first;
  if (length > 1) p[1] = 0x80 | 96;
  if (length > 3) {
    p[2] = 0x12;
    p[3] = 0x34;
  }
  return p;
}

TEST(RtpHeaderParser, FixedHeaderTable) {
  // 0x80 is version 2, 0xC0 version 3 and 0x40 version 1. 0x8F announces 15 CSRCs, so 12 + 60 = 72
  // bytes are just enough and 71 are not.
  struct Case {
    uint8_t first;
    size_t length;
    bool ok;
    uint16_t headerLength;
  } cases[] = {
      {0x80, 12, true, 12},  {0x80, 11, false, 0}, {0xC0, 12, false, 0},
      {0x40, 12, false, 0},  {0x8F, 72, true, 72}, {0x8F, 71, false, 0},
      {0x90, 15, false, 0},  // X without room for the block header
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> p = BasicHeader(c.first, c.length);
    RtpHeaderInfo h;
    EXPECT_EQ(c.ok, RtpHeaderParser(p.data(), p.size()).Parse(h, nullptr))
        << int(c.first) << " " << c.length;
    if (c.ok) {
      EXPECT_EQ(c.headerLength, h.headerLength);
      EXPECT_TRUE(h.marker);
      EXPECT_EQ(96, h.payloadType);
      EXPECT_EQ(0x1234, h.sequenceNumber);
    }
  }
}

TEST(RtpHeaderParser, FieldsCsrcsAndPadding) {
  // 0xA2 is version 2 with the padding bit and two CSRCs. The header ends at 12 + 8 = 20, and the
  // last byte, 3, is the padding count.
  std::vector<uint8_t> p = {0xA2, 0x00, 0xFF, 0xFE, 1, 2, 3, 4, 5, 6, 7, 8,
                            0,    0,    0,    9,    0, 0, 0, 10, 0, 0, 0, 3};
  RtpHeaderInfo h;
  ASSERT_TRUE(RtpHeaderParser(p.data(), p.size()).Parse(h, nullptr));
  EXPECT_FALSE(h.marker);
  EXPECT_EQ(0xFFFE, h.sequenceNumber);
  EXPECT_EQ(0x01020304u, h.timestamp);
  EXPECT_EQ(0x05060708u, h.ssrc);
  ASSERT_EQ(2, h.numCsrcs);
  EXPECT_EQ(9u, h.csrcs[0]);
  EXPECT_EQ(10u, h.csrcs[1]);
  EXPECT_EQ(3, h.paddingLength);
  EXPECT_EQ(20, h.headerLength);
}

std::vector<uint8_t> WithExtension(uint16_t profile,
                                   const std::vector<uint8_t>& elements) {
  std::vector<uint8_t> p = BasicHeader(0x90, 12);
  p.push_back(static_cast<uint8_t>(profile >> 8));
  p.push_back(static_cast<uint8_t>(profile));
  // The block length is counted in words, so ten element bytes round up to 3 words and are filled
  // with zeros to 12.
  const size_t words = (elements.size() + 3) / 4;
  p.push_back(static_cast<uint8_t>(words >> 8));
  p.push_back(static_cast<uint8_t>(words));
  p.insert(p.end(), elements.begin(), elements.end());
  p.resize(16 + words * 4, 0);
  p.push_back(0xAA);  // payload
  return p;
}

// The walk may stop early, yet each expected header length is 16 plus the padded elements. In the
// second case the offset is read, the zero byte skipped, and 0xF0 ends the walk before the second
// 0x12; the length is still 16 + 12 = 28.
TEST(RtpHeaderParser, OneByteExtensions) {
  RtpExtensionRegistry registry;
  ASSERT_EQ(0, registry.Register(kRtpExtensionTransmissionTimeOffset, 1));
  ASSERT_EQ(0, registry.Register(kRtpExtensionAudioLevel, 3));
  struct Case {
    const char* name;
    uint16_t profile;
    std::vector<uint8_t> elements;
    const RtpExtensionRegistry* registry;
    int32_t offset;
    uint16_t headerLength;
  } cases[] = {
      {"empty block", 0xBEDE, {}, &registry, 0, 16},
      {"offset then id 15 ends the walk",
       0xBEDE, {0x12, 0xAB, 0xCD, 0xEF, 0x00, 0xF0, 0x12, 1, 2, 3}, &registry,
       0xABCDEF, 28},
      {"id 15 first: later offset unread",
       0xBEDE, {0xF0, 0x12, 1, 2, 3, 0, 0, 0}, &registry, 0, 24},
      {"offset with L=1 ignored", 0xBEDE, {0x11, 1, 2, 0}, &registry, 0, 20},
      {"audio level skipped, offset after",
       0xBEDE, {0x30, 0x85, 0, 0, 0x12, 0, 1, 2}, &registry, 0x102, 24},
      {"unknown id stops", 0xBEDE, {0x70, 1, 0x12, 0, 1, 2, 0, 0}, &registry,
       0, 24},
      {"no registry", 0xBEDE, {0x12, 0, 1, 2}, nullptr, 0, 20},
      {"other profile skipped", 0x1000, {0x12, 0, 1, 2}, &registry, 0, 20},
      {"element past block end", 0xBEDE, {0, 0, 0, 0x12}, &registry, 0, 20},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> p = WithExtension(c.profile, c.elements);
    RtpHeaderInfo h;
    // Passes for each row, since a bad or unknown element doesn't make Parse fail.
    ASSERT_TRUE(RtpHeaderParser(p.data(), p.size()).Parse(h, c.registry))
        << c.name;
    EXPECT_EQ(c.offset, h.transmissionTimeOffset) << c.name;
    EXPECT_EQ(c.headerLength, h.headerLength) << c.name;
  }
}

TEST(RtpHeaderParser, ExtensionOverrunFails) {
  std::vector<uint8_t> p = WithExtension(0xBEDE, {0x12, 0, 1, 2});
  // Byte 15 is the low half of the word count. Parse needs 4 + 8 = 12 bytes after the fixed header
  // and finds 9, so it fails before a registry would matter.
  p[15] = 2;  // claims 8 element bytes, 5 present
  RtpHeaderInfo h;
  EXPECT_FALSE(RtpHeaderParser(p.data(), p.size()).Parse(h, nullptr));
}

TEST(RtpHeaderParser, IsRtcp) {
  // Runs through all values of the second byte, so the gaps 193, 194 and 196 to 199 are covered
  // too.
  for (int type = 0; type < 256; ++type) {
    const uint8_t p[2] = {0x80, static_cast<uint8_t>(type)};
    const bool expected =
        type == 192 || type == 195 || (type >= 200 && type <= 207);
    EXPECT_EQ(expected, RtpHeaderParser(p, 2).IsRtcp()) << type;
  }
}

TEST(RtpExtensionRegistry, RegistrationAndLayout) {
  RtpExtensionRegistry r;
  EXPECT_EQ(0u, r.TotalLength());
  EXPECT_EQ(kRtpExtensionNone, r.First());
  EXPECT_EQ(-1, r.Register(kRtpExtensionAudioLevel, 0));
  EXPECT_EQ(-1, r.Register(kRtpExtensionAudioLevel, 15));
  ASSERT_EQ(0, r.Register(kRtpExtensionAudioLevel, 2));
  EXPECT_EQ(0u, r.TotalLength());  // audio level adds no bytes
  ASSERT_EQ(0, r.Register(kRtpExtensionTransmissionTimeOffset, 5));
  EXPECT_EQ(-1, r.Register(kRtpExtensionTransmissionTimeOffset, 5));
  EXPECT_EQ(8u, r.TotalLength());
  // Audio level has the lower id but no bytes, so both types share offset 4.
  EXPECT_EQ(4, r.OffsetOf(kRtpExtensionAudioLevel));
  EXPECT_EQ(4, r.OffsetOf(kRtpExtensionTransmissionTimeOffset));
  EXPECT_EQ(kRtpExtensionAudioLevel, r.First());
  EXPECT_EQ(kRtpExtensionTransmissionTimeOffset,
            r.Next(kRtpExtensionAudioLevel));
  EXPECT_EQ(kRtpExtensionNone, r.Next(kRtpExtensionTransmissionTimeOffset));
  // One type under two ids: the lower id wins.
  ASSERT_EQ(0, r.Register(kRtpExtensionTransmissionTimeOffset, 1));
  uint8_t id = 0;
  ASSERT_EQ(0, r.GetId(kRtpExtensionTransmissionTimeOffset, id));
  EXPECT_EQ(1, id);
  // Id 1 now puts four element bytes ahead of audio level: 4 + 4 = 8.
  EXPECT_EQ(8, r.OffsetOf(kRtpExtensionAudioLevel));

  RtpExtensionRegistry copy;
  r.CopyTo(copy);
  RtpExtensionType type = kRtpExtensionNone;
  // Id 5 arrives in the copy although id 1 has the same type, because CopyTo goes by entries and
  // not by types.
  ASSERT_EQ(0, copy.GetType(5, type));
  EXPECT_EQ(kRtpExtensionTransmissionTimeOffset, type);
  // Takes away id 1 only, the lowest of the two.
  EXPECT_EQ(0, r.Deregister(kRtpExtensionTransmissionTimeOffset));
  EXPECT_EQ(-1, r.GetType(1, type));
  EXPECT_EQ(-1, r.OffsetOf(kRtpExtensionNone));
  r.Erase();
  EXPECT_EQ(-1, r.Deregister(kRtpExtensionAudioLevel));
  // Still 3 after the source lost an entry and was erased: the copy has its own map.
  EXPECT_EQ(3u, copy.Size());
}

}  // namespace
}  // namespace morva
