/*
 * Checks how data views share and give up blocks, how reserving parts a writer from the other
 * views, and what stays intact when an allocation fails. The test allocator's live block count
 * shows whether blocks were returned, and its fail setting makes a chosen allocation fail.
 */
#include "platform/dez/dezbuffer.h"

#include <cstring>

#include "gtest/gtest.h"

namespace platform {
namespace {

TEST(DezBufferTest, ViewsShareBlocksAndTheLastReleaseFreesThem) {
  DezTestAllocator test;
  DezTestAllocatorInit(&test, 0);
  DezDataBuffer view;
  ASSERT_NE(nullptr, DezDataBufferConstruct(&view, 6, &test.allocator));
  EXPECT_EQ(6u, view.length);
  EXPECT_EQ(0, view.data[5]);
  std::memcpy(view.data, "abcdef", 6);
  DezDataBuffer shared;
  DezDataBufferShare(&shared, &view);
  DezDataBuffer slice;
  ASSERT_TRUE(DezDataBufferSlice(&slice, &view, 2, 3));
  EXPECT_EQ(0, std::memcmp("cde", slice.data, 3));
  EXPECT_EQ(3, DezDataBufferReferences(&view));
  DezDataBufferRelease(&slice);
  // Bytes 4 to 6 would be needed but the view ends after byte 5; the refused slice takes no
  // reference, so the count stays at 2.
  EXPECT_FALSE(DezDataBufferSlice(&slice, &view, 4, 3));  // past the end: |slice| empty
  EXPECT_EQ(nullptr, slice.block);
  EXPECT_EQ(2, DezDataBufferReferences(&view));
  DezDataBufferRelease(&view);
  EXPECT_EQ(1, test.live_blocks.load());
  EXPECT_EQ(1, DezDataBufferReferences(&shared));
  DezDataBufferRelease(&shared);
  EXPECT_EQ(0, test.live_blocks.load());
  DezDataBufferRelease(&shared);  // an empty view: nothing happens
}

TEST(DezBufferTest, ReserveNeverWritesIntoAnotherViewsBytes) {
  const DezAllocator* a = DezGetDefaultAllocator();
  DezDataBuffer view;
  ASSERT_NE(nullptr, DezDataBufferConstructEmpty(&view, 2, a));
  ASSERT_TRUE(DezDataBufferWriteBytes(&view, "xy", 2));
  EXPECT_FALSE(DezDataBufferWriteBits8(&view, 1, 1));  // no room
  DezDataBuffer other;
  DezDataBufferShare(&other, &view);
  // The block is shared and has room for only 2 bytes, so the view moves to its own; bit position
  // 16 carries over and the two nibbles land in byte 2.
  ASSERT_TRUE(DezDataBufferReserve(&view, 8, a));
  EXPECT_NE(view.block, other.block);
  EXPECT_EQ(0, std::memcmp("xy", view.data, 2));
  ASSERT_TRUE(DezDataBufferWriteBits8(&view, 0xA, 4));
  ASSERT_TRUE(DezDataBufferWriteBits8(&view, 0x5, 4));
  EXPECT_EQ(3u, view.length);
  EXPECT_EQ(0xA5, view.data[2]);
  EXPECT_EQ(2u, other.length);
  // Bits straddling bytes, then bytes off the byte grid.
  ASSERT_TRUE(DezDataBufferWriteBits64(&view, 0x5, 3));  // 101
  // The bits 101 already sit in byte 3, so 0xFF splits into five ones there (10111111 = 0xBF) and
  // three at the top of byte 4 (0xE0).
  ASSERT_TRUE(DezDataBufferWriteBytes(&view, "\xFF", 1));
  EXPECT_EQ(5u, view.length);
  EXPECT_EQ(0xBF, view.data[3]);
  EXPECT_EQ(0xE0, view.data[4]);
  EXPECT_EQ(8u * 4 + 3, view.bit_position);
  uint32_t bits = 0;
  ASSERT_TRUE(DezDataBufferReadBits(&view, 24, 11, &bits));
  EXPECT_EQ(0x5FFu, bits);
  uint8_t nibble = 0;
  ASSERT_TRUE(DezDataBufferReadBits4(&view, 16, &nibble));
  EXPECT_EQ(0xA, nibble);
  // Bits 37 to 40 are asked for, while 5 bytes end at bit 39.
  EXPECT_FALSE(DezDataBufferReadBits4(&view, 37, &nibble));  // past the length
  EXPECT_FALSE(DezDataBufferWriteBits8(&view, 0, 9));
  EXPECT_FALSE(DezDataBufferWriteBits64(&view, 0, 0));
  DezDataBufferRelease(&view);
  DezDataBufferRelease(&other);
}

TEST(DezBufferTest, FailedAllocationsLeaveTheViewAsItWas) {
  DezTestAllocator test;
  DezTestAllocatorInit(&test, 0);
  DezTestAllocatorFailAt(&test, 1);
  DezDataBuffer view;
  EXPECT_EQ(nullptr, DezDataBufferConstruct(&view, 4, &test.allocator));
  EXPECT_EQ(nullptr, view.block);
  ASSERT_NE(nullptr, DezDataBufferConstruct(&view, 4, &test.allocator));
  view.data[0] = 9;
  DezTestAllocatorFailAt(&test, 1);
  // Growing from 4 to 64 bytes needs a new block, and its failure must be met before the old one
  // is given up.
  EXPECT_FALSE(DezDataBufferReserve(&view, 64, &test.allocator));
  EXPECT_EQ(4u, view.length);
  EXPECT_EQ(9, view.data[0]);
  DezDataBufferRelease(&view);
  // No size_t can hold this length plus the block header.
  EXPECT_EQ(nullptr, DezDataBufferConstruct(&view, SIZE_MAX, &test.allocator));
  EXPECT_EQ(0, test.live_blocks.load());
}

}  // namespace
}  // namespace platform
