/*
 * Tests the strings, vectors, queue and bit set, and the writing and parsing of RTP packet
 * headers. Most container tests run on an allocator that counts live blocks and can fail at a
 * chosen allocation, so that each of those ends by checking that the count is back to 0. A test
 * element whose copy allocates brings copy failures into the vector code, which plain integers
 * can't do.
 */
#include "platform/dez/dezcontainers.h"

#include <cstring>

#include "gtest/gtest.h"
#include "platform/dez/dezrtp.h"

namespace platform {
namespace {

// An element whose copy allocates, to see failures and leaks.
struct DezContainersTestText {
  DezString text;
};

}  // namespace

// The unnamed namespace is closed around this because a specialisation must stand in a namespace
// that encloses the template. It must also come before the first vector operation on this element
// type, or the plain copy would be chosen.
template <>
struct DezElementOps<DezContainersTestText> {
  static bool Copy(DezContainersTestText* to, const DezContainersTestText* from) {
    return DezStringConstructCopy(&to->text, &from->text) != nullptr;
  }
  static void Destroy(DezContainersTestText* e) { DezStringDestruct(&e->text); }
};

namespace {

TEST(DezContainersTest, StringsHoldTextsAndBytes) {
  DezTestAllocator test;
  DezTestAllocatorInit(&test, 0);
  DezString s;
  DezStringConstruct(&s, &test.allocator);
  EXPECT_STREQ("", DezStringGet(&s));
  ASSERT_TRUE(DezStringAssignText(&s, "rtx"));
  EXPECT_TRUE(DezStringEquals(&s, "rtx"));
  EXPECT_FALSE(DezStringEquals(&s, "rt"));
  EXPECT_TRUE(DezStringEqualsIgnoreCase(&s, "RTX"));
  ASSERT_TRUE(DezStringAssign(&s, "a\0b", 3));
  EXPECT_EQ(3u, DezStringLength(&s));
  DezString copy;
  ASSERT_NE(nullptr, DezStringConstructCopy(&copy, &s));
  // Four bytes are compared for a length of 3, which covers the closing zero as well.
  EXPECT_EQ(0, std::memcmp("a\0b", DezStringGet(&copy), 4));
  DezTestAllocatorFailAt(&test, 1);
  // Eleven characters exceed the copy's capacity of 3, so this must allocate and meets the
  // failure.
  EXPECT_FALSE(DezStringAssignText(&copy, "longer text"));
  EXPECT_EQ(3u, DezStringLength(&copy));
  DezStringDestruct(&copy);
  DezStringDestruct(&s);
  EXPECT_EQ(0, test.live_blocks.load());
}

TEST(DezContainersTest, VectorsGrowByDoublingAndFailWithoutChange) {
  DezTestAllocator test;
  DezTestAllocatorInit(&test, 0);
  DezVector<int> v;
  DezVectorConstruct(&v, &test.allocator);
  const int values[5] = {1, 2, 3, 4, 5};
  ASSERT_TRUE(DezVectorPushBack(&v, &values[0]));
  EXPECT_EQ(2u, DezVectorCapacity(&v));
  ASSERT_TRUE(DezVectorPushBack(&v, &values[1]));
  ASSERT_TRUE(DezVectorPushBack(&v, &values[2]));
  EXPECT_EQ(4u, DezVectorCapacity(&v));
  // The vector has 3 elements and room for 4, so this push fits without growing and leaves 1, 2,
  // 3, 1.
  ASSERT_TRUE(DezVectorPushBack(&v, DezVectorAt(&v, 0)));  // an element of its own
  DezTestAllocatorFailAt(&test, 1);
  // A fifth element would need room for 8.
  EXPECT_FALSE(DezVectorPushBack(&v, &values[4]));
  EXPECT_EQ(4u, DezVectorSize(&v));
  // Removing the 2 leaves 1, 3, 1.
  ASSERT_TRUE(DezVectorErase(&v, 1));
  EXPECT_EQ(3, *DezVectorAt(&v, 1));
  EXPECT_EQ(1, *DezVectorAt(&v, 2));
  DezVector<int> copy;
  ASSERT_NE(nullptr, DezVectorConstructCopy(&copy, &v));
  EXPECT_EQ(3u, DezVectorCapacity(&copy));
  // Six elements force a larger block, so the assignment of three that follows reuses room already
  // there.
  ASSERT_TRUE(DezVectorAssignFill(&copy, 6, &values[4]));
  ASSERT_TRUE(DezVectorAssign(&copy, &v));
  EXPECT_EQ(3u, DezVectorSize(&copy));
  DezVectorDestruct(&copy);
  DezVectorDestruct(&v);
  EXPECT_EQ(0, test.live_blocks.load());
}

TEST(DezContainersTest, ElementCopiesThatFailLeaveNothingBehind) {
  // Without a failure the pushes allocate 7 times: storage and copy, one copy, then new storage,
  // two moved elements and the third copy. The vector copy takes allocations 8 to 11, so 12 is the
  // first element copy inside the assignment.
  for (int fail = 1; fail <= 12; ++fail) {
    DezTestAllocator test;
    DezTestAllocatorInit(&test, 0);
    DezContainersTestText a;
    ASSERT_NE(nullptr, DezStringConstructFromText(&a.text, "element", &test.allocator));
    DezVector<DezContainersTestText> v;
    DezVectorConstruct(&v, &test.allocator);
    DezTestAllocatorFailAt(&test, fail);
    for (int i = 0; i < 3; ++i) {
      const size_t before = DezVectorSize(&v);
      const bool pushed = DezVectorPushBack(&v, &a);
      EXPECT_EQ(before + (pushed ? 1 : 0), DezVectorSize(&v));
    }
    DezVector<DezContainersTestText> copy;
    if (DezVectorConstructCopy(&copy, &v) != nullptr) {
      // The result doesn't matter here: a failed assignment empties the destination but leaves it
      // fit to destroy.
      DezVectorAssign(&copy, &v);
      DezVectorDestruct(&copy);
    }
    DezVectorDestruct(&v);
    DezStringDestruct(&a.text);
    EXPECT_EQ(0, test.live_blocks.load()) << "failing allocation " << fail;
  }
}

TEST(DezContainersTest, DequeAndBitSet) {
  DezDeque<int64_t> d;
  DezDequeConstruct(&d, DezGetDefaultAllocator());
  for (int64_t i = 0; i < 10; ++i) {
    ASSERT_TRUE(DezDequePushBack(&d, i));
    // Pops follow the pushes of 0, 3, 6 and 9, so 0 to 3 leave and 4 to 9 remain. On the way 4 and
    // 5 wrap round to slots 0 and 1 of the first 4, and pushing 6 doubles the room and lays the
    // values out from slot 0 again.
    if (i % 3 == 0) DezDequePopFront(&d);
  }
  ASSERT_EQ(6u, DezDequeSize(&d));
  EXPECT_EQ(4, *DezDequeAt(&d, 0));
  EXPECT_EQ(9, *DezDequeAt(&d, 5));
  DezDequeClear(&d);
  EXPECT_FALSE(DezDequePopFront(&d));
  DezDequeDestruct(&d);

  DezBitSet32 set;
  DezBitSet32Construct(&set);
  EXPECT_TRUE(DezBitSet32Set(&set, 0));
  EXPECT_TRUE(DezBitSet32Set(&set, 1));
  EXPECT_FALSE(DezBitSet32Set(&set, 32));
  EXPECT_EQ(2, DezBitSet32FindFirstClear(&set, 0));
  DezBitSet32Clear(&set, 0);
  EXPECT_FALSE(DezBitSet32Test(&set, 0));
  EXPECT_EQ(0, DezBitSet32FindFirstClear(&set, 0));
  set.bits = 0xFFFFFFFFu;
  EXPECT_EQ(-1, DezBitSet32FindFirstClear(&set, 0));
}

TEST(DezRtpRecordTest, HeadersRoundTripAndBadDatagramsAreRefused) {
  const DezAllocator* a = DezGetDefaultAllocator();
  DezRtpPacket packet;
  DezRtpPacketConstruct(&packet, a);
  packet.marker = true;
  packet.payload_type = 96;
  packet.sequence = 0xBEEF;
  packet.timestamp = 0x01020304;
  packet.ssrc = 0xCAFEBABE;
  packet.csrc_count = 1;
  packet.csrcs[0] = 7;
  DezDataBuffer area;
  ASSERT_NE(nullptr, DezDataBufferConstruct(&area, 6, a));
  // An RTP extension is counted in 32-bit words, so 6 bytes are refused and 4 accepted.
  EXPECT_FALSE(DezRtpPacketSetExtensionHeader(&packet, &area, kDezRtpOneByteProfile));
  area.length = 4;
  std::memcpy(area.data, "\x72\x01\x02\x03", 4);
  ASSERT_TRUE(DezRtpPacketSetExtensionHeader(&packet, &area, kDezRtpOneByteProfile));
  // Fixed header, one contributing source, the extension's own header and its one word of data.
  EXPECT_EQ(12u + 4 + 4 + 4, DezRtpPacketGetHeaderLength(&packet));
  uint8_t wire[64];
  const size_t n = DezRtpPacketWriteHeader(&packet, wire, sizeof(wire));
  ASSERT_EQ(24u, n);
  // Binary 10 0 1 0001: version 2, no padding, an extension, one contributing source. The next
  // byte is the marker bit 0x80 plus payload type 96 (0x60).
  EXPECT_EQ(0x91, wire[0]);
  EXPECT_EQ(0xE0, wire[1]);
  EXPECT_EQ(0xBE, wire[16]);
  EXPECT_EQ(0xDE, wire[17]);
  // One byte short of the 24 needed, which is reported as 0 bytes written.
  EXPECT_EQ(0u, DezRtpPacketWriteHeader(&packet, wire, 23));
  wire[24] = 0x55;  // one payload byte
  DezRtpPacket read;
  DezRtpPacketConstruct(&read, a);
  size_t offset = 0;
  size_t length = 0;
  ASSERT_TRUE(DezRtpPacketParse(&read, wire, 25, &offset, &length));
  EXPECT_EQ(24u, offset);
  EXPECT_EQ(1u, length);
  EXPECT_TRUE(read.marker);
  EXPECT_EQ(0xBEEF, read.sequence);
  EXPECT_EQ(7u, read.csrcs[0]);
  ASSERT_EQ(4u, read.extension_data.length);
  EXPECT_EQ(0x72, read.extension_data.data[0]);
  // A copy shares the element area.
  DezRtpPacket copy;
  DezRtpPacketConstruct(&copy, a);
  ASSERT_TRUE(DezRtpPacketAssign(&copy, &read));
  EXPECT_EQ(copy.extension_data.block, read.extension_data.block);
  // Truncations, another version, a padding count past the payload.
  EXPECT_FALSE(DezRtpPacketParse(&read, wire, 11, &offset, &length));
  // The extension header takes bytes 16 to 19 and its data 20 to 23, so 18 cuts the first and 22
  // the second.
  EXPECT_FALSE(DezRtpPacketParse(&read, wire, 18, &offset, &length));
  EXPECT_FALSE(DezRtpPacketParse(&read, wire, 22, &offset, &length));
  // The top two bits become 01, which is version 1.
  wire[0] = 0x51;
  EXPECT_FALSE(DezRtpPacketParse(&read, wire, 25, &offset, &length));
  wire[0] = 0xB1;  // padding
  // The last byte of a padded packet gives the padding length, itself included. Five is more than
  // the single payload byte, while 1 is valid and leaves a payload of 0.
  wire[24] = 5;
  EXPECT_FALSE(DezRtpPacketParse(&read, wire, 25, &offset, &length));
  wire[24] = 1;
  ASSERT_TRUE(DezRtpPacketParse(&read, wire, 25, &offset, &length));
  EXPECT_EQ(0u, length);
  EXPECT_EQ(0xBEEF, copy.sequence);
  // An empty area removes the extension.
  ASSERT_TRUE(DezRtpPacketSetExtensionHeader(&packet, nullptr, kDezRtpOneByteProfile));
  EXPECT_FALSE(packet.extension);
  DezRtpPacketDestruct(&copy);
  DezRtpPacketDestruct(&read);
  DezRtpPacketDestruct(&packet);
  DezDataBufferRelease(&area);
}

}  // namespace
}  // namespace platform
