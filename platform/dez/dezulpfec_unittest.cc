/*
 * Checks FEC packets from the outside: which sequence numbers may join, what the written parity
 * can restore, and when shared references free their memory. The media packets are built from
 * their sequence number alone, so the expected bytes can be worked out again by hand. The recovery
 * test acts as a receiver would, XORing the FEC packet with the packets that arrived until only
 * the lost one is left. The holder test runs on a counting allocator, so that a block left over or
 * freed too early shows in its figures.
 */
#include "platform/dez/dezulpfec.h"

#include <cstring>
#include <vector>

#include "gtest/gtest.h"

namespace platform {
namespace {

// The destructor releases its own payload and packet, so an object must not be copied bytewise;
// the recovery test therefore keeps pointers in its vector, which may move its elements while
// growing.
struct DezUlpFecTestMedia {
  DezRtpPacket packet;
  DezDataBuffer payload;
  DezUlpFecTestMedia(uint16_t seq, size_t length, const DezAllocator* allocator) {
    DezRtpPacketConstruct(&packet, allocator);
    packet.sequence = seq;
    packet.payload_type = 96;
    packet.timestamp = 1000u * seq;
    packet.marker = (seq & 1) != 0;
    DezDataBufferConstruct(&payload, length, allocator);
    // The pattern differs between neighbouring packets, so a payload mixed up with another one
    // shows: 105 starts with 735 cut to a byte, 223, and 106 with 230.
    for (size_t i = 0; i < length; ++i) payload.data[i] = static_cast<uint8_t>(seq * 7 + i);
  }
  ~DezUlpFecTestMedia() {
    DezDataBufferRelease(&payload);
    DezRtpPacketDestruct(&packet);
  }
};

TEST(DezUlpFecTest, SpanAndRepeatsDecideWhatCanJoin) {
  DezUlpFecPacket fec;
  DezUlpFecPacketConstruct(&fec, DezGetDefaultAllocator());
  EXPECT_TRUE(DezUlpFecPacketCanProtect(&fec, 65530));
  DezUlpFecTestMedia first(65530, 10, DezGetDefaultAllocator());
  ASSERT_TRUE(DezUlpFecPacketAddMediaPacket(&fec, &first.packet, &first.payload));
  // With 65530 alone protected, 47 steps either way still fit. Upwards the numbers wrap: 65530 +
  // 47 is 41 and may join, 42 may not; downwards 65483 may and 65482 may not.
  struct {
    uint16_t seq;
    bool can;
  } cases[] = {{65530, false}, {65531, true}, {(65530 + 47) & 0xFFFF, true},
               {(65530 + 48) & 0xFFFF, false}, {65530 - 47, true}, {65530 - 48, false}};
  for (const auto& c : cases) EXPECT_EQ(c.can, DezUlpFecPacketCanProtect(&fec, c.seq)) << c.seq;
  // The base moves down to 65520, so 31 is now the highest number that fits. 41, which could join
  // before, no longer can.
  DezUlpFecTestMedia before(65520, 10, DezGetDefaultAllocator());
  ASSERT_TRUE(DezUlpFecPacketAddMediaPacket(&fec, &before.packet, &before.payload));
  EXPECT_EQ(65520, fec.base);
  // Ten below the old base: the top of the window came down by ten.
  EXPECT_TRUE(DezUlpFecPacketCanProtect(&fec, (65520 + 47) & 0xFFFF));
  EXPECT_FALSE(DezUlpFecPacketCanProtect(&fec, (65520 + 48) & 0xFFFF));
  EXPECT_FALSE(DezUlpFecPacketAddMediaPacket(&fec, &first.packet, &first.payload));
  EXPECT_EQ(2, DezUlpFecPacketCount(&fec));
  DezUlpFecPacketDestruct(&fec);
}

TEST(DezUlpFecTest, ParityRecoversALostPacketWithItsRewrittenHeader) {
  DezUlpFecPacket fec;
  DezUlpFecPacketConstruct(&fec, DezGetDefaultAllocator());
  std::vector<DezUlpFecTestMedia*> media;
  for (uint16_t seq = 100; seq < 120; ++seq) {
    // Payload lengths run from 20 to 26, so the parity must treat shorter payloads as padded with
    // zeros. Packet 105 has 20 bytes, as 105 % 7 is 0.
    media.push_back(new DezUlpFecTestMedia(seq, 20 + seq % 7, DezGetDefaultAllocator()));
    ASSERT_TRUE(DezUlpFecPacketAddMediaPacket(&fec, &media.back()->packet, &media.back()->payload));
  }
  // The header of 105 changes at sending time (same length); a longer one
  // is refused.
  DezRtpPacket& changed = media[5]->packet;
  changed.timestamp = 0xDEADBEEF;
  EXPECT_TRUE(DezUlpFecPacketProtect(&fec, &changed));
  DezRtpPacket longer;
  DezRtpPacketConstruct(&longer, DezGetDefaultAllocator());
  DezRtpPacketAssign(&longer, &changed);
  longer.csrc_count = 1;
  EXPECT_FALSE(DezUlpFecPacketProtect(&fec, &longer));
  longer.sequence = 300;
  longer.csrc_count = 0;
  EXPECT_FALSE(DezUlpFecPacketProtect(&fec, &longer));
  DezRtpPacketDestruct(&longer);

  uint8_t out[256];
  const size_t n = DezUlpFecPacketWrite(&fec, out, sizeof out);
  // Ten bytes of FEC header, eight of level 0 header (a two-byte length and the six-byte mask),
  // then parity as long as the longest payload, 26.
  ASSERT_EQ(10u + 8u + 26u, n);  // long mask: 20 numbers span more than 16
  EXPECT_EQ(0x40, out[0] & 0x40);
  EXPECT_EQ(100, out[2] << 8 | out[3]);
  // Bit 47 of the mask stands for the base, 100, and the 20 consecutive packets fill the top 20
  // bits.
  EXPECT_EQ(0xFFFFF0000000ull, (uint64_t{out[12]} << 40 | uint64_t{out[13]} << 32 |
                                     uint64_t{out[14]} << 24 | uint64_t{out[15]} << 16 |
                                     uint64_t{out[16]} << 8 | out[17]));
  // XOR of the FEC packet with every other packet leaves 105's fields.
  uint32_t ts = static_cast<uint32_t>(out[4]) << 24 | out[5] << 16 | out[6] << 8 | out[7];
  uint16_t length = static_cast<uint16_t>(out[8] << 8 | out[9]);
  uint8_t pt = out[1];
  std::vector<uint8_t> parity(out + 18, out + n);
  for (size_t i = 0; i < media.size(); ++i) {
    if (i == 5) continue;
    uint8_t header[12];
    ASSERT_EQ(12u, DezRtpPacketWriteHeader(&media[i]->packet, header, sizeof header));
    ts ^= static_cast<uint32_t>(header[4]) << 24 | header[5] << 16 | header[6] << 8 | header[7];
    length ^= static_cast<uint16_t>(media[i]->payload.length);
    pt ^= header[1];
    for (size_t k = 0; k < media[i]->payload.length; ++k) parity[k] ^= media[i]->payload.data[k];
  }
  EXPECT_EQ(0xDEADBEEFu, ts);
  EXPECT_EQ(media[5]->payload.length, length);
  EXPECT_EQ(0x80 | 96, pt);  // 105 is odd: marker set
  // Only the recovered length is compared, since the parity vector runs six bytes past the end of
  // 105's payload.
  EXPECT_EQ(0, std::memcmp(parity.data(), media[5]->payload.data, length));
  EXPECT_EQ(0u, DezUlpFecPacketWrite(&fec, out, 20));
  DezUlpFecPacketDestruct(&fec);
  for (auto* m : media) delete m;
}

TEST(DezUlpFecTest, HolderFreesPacketAndCountsOnce) {
  DezTestAllocator test;
  DezTestAllocatorInit(&test, 0);
  DezUlpFecPacket* fec = DezUlpFecPacketCreate(&test.allocator);
  ASSERT_NE(nullptr, fec);
  DezUlpFecHolder holder;
  ASSERT_TRUE(DezUlpFecPacketHolderConstruct(&holder, fec, DezUlpFecPacketFree, &test.allocator));
  DezBufferList list;
  DezBufferListConstruct(&list, &test.allocator);
  ASSERT_TRUE(DezBufferListInsert(&list, &holder));
  ASSERT_TRUE(DezBufferListInsert(&list, &holder));
  // One reference is the holder's own and two are the list's; inserting adds a reference and
  // leaves the holder's in place.
  EXPECT_EQ(3, holder.counts->packet_references.load());
  DezUlpFecHolderRelease(&holder);
  EXPECT_EQ(nullptr, holder.counts);
  DezUlpFecHolderRelease(&holder);  // an empty holder: nothing
  EXPECT_GT(test.live_blocks.load(), 0);
  DezBufferListDestruct(&list);
  EXPECT_EQ(0, test.live_blocks.load());
  // Without memory for the count block nothing is made.
  DezTestAllocatorFailAt(&test, 1);
  EXPECT_FALSE(DezUlpFecPacketHolderConstruct(&holder, nullptr, nullptr, &test.allocator));
}

}  // namespace
}  // namespace platform
