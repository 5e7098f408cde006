/*
 * Feeds hand-built descriptors to the parser and checks the decoded fields, the frame kind and
 * where the payload begins. A table covers single features and truncations, and a second test sets
 * all the optional fields at once.
 */
#include "morva/rtp_rtcp/vp8payloadparser.h"

#include <gtest/gtest.h>

#include <vector>

namespace morva {
namespace {

// Each case joins descriptor and payload into one buffer, so the expected data pointer is the
// buffer's start plus the descriptor's length. In the last case the payload's bit 0 is clear, as
// in a key frame, but the packet does not begin partition 0 and must stay a delta frame.
TEST(Vp8PayloadParser, Descriptors) {
  // A key frame payload: bit 0 clear, 640x480 at bytes 6-9.
  const std::vector<uint8_t> key = {0x10, 0x02, 0x00, 0x9d, 0x01, 0x2a,
                                    0x80, 0x02, 0xe0, 0x01};
  struct Case {
    const char* name;
    std::vector<uint8_t> descriptor;
    std::vector<uint8_t> payload;
    bool ok;
    int pictureId;
    Vp8FrameKind kind;
  } cases[] = {
      {"key frame", {0x10}, key, true, -1, kVp8KeyFrame},
      {"short key frame", {0x10}, {0x10, 0, 0, 0, 0}, false, -1, kVp8KeyFrame},
      {"partition id 9", {0x19}, {0x01}, false, -1, kVp8DeltaFrame},
      {"X without extension byte", {0x90}, {}, false, -1, kVp8DeltaFrame},
      {"15-bit picture id", {0x80, 0x80, 0x81, 0x23}, {0x01}, true, 0x0123,
       kVp8DeltaFrame},
      {"7-bit picture id", {0x80, 0x80, 0x45}, {0x01}, true, 0x45,
       kVp8DeltaFrame},
      {"truncated picture id", {0x80, 0x80, 0x81}, {}, false, -1,
       kVp8DeltaFrame},
      {"no payload", {0x10}, {}, false, -1, kVp8DeltaFrame},
      {"not start of partition 0", {0x01}, {0x00}, true, -1, kVp8DeltaFrame},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> p = c.descriptor;
    p.insert(p.end(), c.payload.begin(), c.payload.end());
    Vp8PayloadInfo info;
    ASSERT_EQ(c.ok, Vp8PayloadParser(-1, p.data(), p.size(), kRtpVideoVp8)
                        .Parse(info))
        << c.name;
    // After a refused parse the picture id and kind columns are not compared.
    if (!c.ok) continue;
    EXPECT_EQ(c.pictureId, info.pictureId) << c.name;
    EXPECT_EQ(c.kind, info.frameKind) << c.name;
    EXPECT_EQ(c.payload.size(), info.dataLength) << c.name;
    EXPECT_EQ(p.data() + c.descriptor.size(), info.data) << c.name;
    if (c.kind == kVp8KeyFrame) {
      EXPECT_EQ(640, info.frameWidth);
      EXPECT_EQ(480, info.frameHeight);
    }
  }
}

TEST(Vp8PayloadParser, AllExtensionFields) {
  // 0xB1 is extension, non-reference, start and partition 1; 0xF0 announces all four optional
  // fields. 0xE3 is binary 11 1 00011: temporal id 3, layer sync 1, key index 3.
  const uint8_t p[] = {0xB1, 0xF0, 0x05, 0x07, 0xE3, 0x01};
  Vp8PayloadInfo info;
  ASSERT_TRUE(Vp8PayloadParser(-1, p, sizeof(p), kRtpVideoVp8).Parse(info));
  EXPECT_TRUE(info.nonReference);
  EXPECT_TRUE(info.beginningOfPartition);
  EXPECT_EQ(1, info.partitionId);
  EXPECT_EQ(5, info.pictureId);
  EXPECT_EQ(7, info.tl0PicIdx);
  EXPECT_EQ(3, info.tid);
  EXPECT_EQ(1, info.layerSync);
  EXPECT_EQ(3, info.keyIdx);
  EXPECT_EQ(1u, info.dataLength);

  // 0x70 announces a TL0 index and the shared temporal and key byte, but the bytes end after the
  // index 5.
  const uint8_t truncated[] = {0x80, 0x70, 0x05};
  EXPECT_FALSE(Vp8PayloadParser(-1, truncated, sizeof(truncated), kRtpVideoVp8)
                   .Parse(info));
  EXPECT_FALSE(
      Vp8PayloadParser(-1, p, sizeof(p), kRtpVideoGeneric).Parse(info));
}

}  // namespace
}  // namespace morva
