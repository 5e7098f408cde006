/*
 * Drives the tag-keyed item map, the packet cache whose entries can carry such a map, and the
 * retransmission payload helpers through their functions, and reads back counts, states, log text
 * and block references. The cache fixture builds a cache of 10 entries before a test and destroys
 * it afterwards. The two allocation tests repeat one scenario while a later and later allocation
 * fails, and then ask that no block is still live. Items, maps and packets are destroyed by hand,
 * so the order of those calls is part of what is checked.
 */
#include "dez/session/dezmediapayload.h"

#include <cstring>

#include "dez/session/dezrtppacketcache.h"
#include "dez/session/deztestlog.h"
#include "gtest/gtest.h"

namespace dez {
namespace {

TEST(DezMediaPayloadTest, TagsAreFourCharactersInMemoryOrder) {
  // '#' is 0x23 and lands in the lowest byte, 'T' is 0x54 and lands in the highest.
  EXPECT_EQ(0x544B5023u, kDezTagPacket);
  EXPECT_EQ(0x48585223u, kDezTagExtensionHeader);
  EXPECT_EQ(0x474E4523u, kDezTagEnergy);
  EXPECT_EQ(0x51535323u, kDezTagSessionSequence);
  EXPECT_EQ(0x52465423u, kDezTagTfrc);
  uint32_t word = 0;
  // Compares with the bytes as they lie in memory, which holds on a little-endian machine only.
  std::memcpy(&word, "#PKT", 4);
  EXPECT_EQ(kDezTagPacket, word);
}

TEST(DezMediaPayloadTest, MapGrowsKeepsTheFirstItemAndSharesBlocks) {
  const platform::DezAllocator* a = platform::DezGetDefaultAllocator();
  DezMediaPayload map;
  ASSERT_NE(nullptr, DezMediaPayloadConstruct(&map, a));
  EXPECT_EQ(2u, DezUint32MapBucketCount(&map));
  DezMediaPayloadItem first;
  DezMediaPayloadItem second;
  ASSERT_NE(nullptr, DezMediaPayloadItemConstruct(&first, 1, 10, a));
  ASSERT_NE(nullptr, DezMediaPayloadItemConstruct(&second, 2, 4, a));
  EXPECT_TRUE(DezUint32MapInsert(&map, kDezTagPacket, &first));
  // One reference belongs to the test's own item and one to the map's node.
  EXPECT_EQ(2, platform::DezDataBufferReferences(&first.view));
  EXPECT_FALSE(DezUint32MapInsert(&map, kDezTagPacket, &second));
  EXPECT_EQ(1u, DezUint32MapFind(&map, kDezTagPacket)->value);
  EXPECT_TRUE(DezUint32MapInsert(&map, kDezTagExtensionHeader, &second));
  // Buckets are added when the items outnumber them: two items still fit 2 buckets, the third
  // makes it 3 and the fourth 7. The 44 items present after the loop below need 61.
  EXPECT_EQ(2u, DezUint32MapBucketCount(&map));
  EXPECT_TRUE(DezUint32MapInsert(&map, kDezTagTfrc, &second));
  EXPECT_EQ(3u, DezUint32MapBucketCount(&map));
  EXPECT_TRUE(DezUint32MapInsert(&map, kDezTagEnergy, &second));
  EXPECT_EQ(7u, DezUint32MapBucketCount(&map));
  // Many keys: every one is found after the relinking.
  for (uint32_t key = 0; key < 40; ++key) EXPECT_TRUE(DezUint32MapInsert(&map, key * 977, &first));
  EXPECT_EQ(61u, DezUint32MapBucketCount(&map));
  for (uint32_t key = 0; key < 40; ++key) ASSERT_NE(nullptr, DezUint32MapFind(&map, key * 977));
  EXPECT_EQ(nullptr, DezUint32MapFind(static_cast<DezUint32Map*>(nullptr), kDezTagPacket));
  // 12345 is neither a multiple of 977 nor one of the tags, so a hit would mean that a wrong key
  // was matched.
  EXPECT_EQ(nullptr, DezUint32MapFind(&map, 12345));

  DezMediaPayload copy;
  ASSERT_NE(nullptr, DezUint32MapAssign(&copy, &map));
  EXPECT_EQ(map.count, copy.count);
  EXPECT_EQ(2u, DezUint32MapFind(&copy, kDezTagExtensionHeader)->value);
  // The copy was taken before this erase and has its own nodes, so it still holds the key and
  // brings it back through the Replace below.
  EXPECT_TRUE(DezUint32MapErase(&map, kDezTagExtensionHeader));
  EXPECT_FALSE(DezUint32MapErase(&map, kDezTagExtensionHeader));
  EXPECT_EQ(nullptr, DezUint32MapFind(&map, kDezTagExtensionHeader));
  for (uint32_t key = 0; key < 40; ++key) EXPECT_TRUE(DezUint32MapErase(&map, key * 977));
  EXPECT_NE(nullptr, DezUint32MapFind(&map, kDezTagTfrc));
  // Replace reuses the destination's nodes.
  ASSERT_NE(nullptr, DezUint32MapReplace(&map, &copy));
  // The map was down to 3 nodes and the copy has 44, so Replace had to add nodes as well as reuse
  // them.
  EXPECT_EQ(copy.count, map.count);
  EXPECT_NE(nullptr, DezUint32MapFind(&map, kDezTagExtensionHeader));
  DezUint32MapClear(&copy);
  EXPECT_EQ(0u, copy.count);
  EXPECT_EQ(61u, DezUint32MapBucketCount(&copy));
  DezUint32MapDestruct(&copy);
  DezMediaPayloadDestruct(&map);
  // This block sat under 41 keys in both maps, the packet tag and the 40 loop keys. A single
  // remaining reference shows that the nodes gave theirs back.
  EXPECT_EQ(1, platform::DezDataBufferReferences(&first.view));
  DezMediaPayloadItemDestruct(&first);
  DezMediaPayloadItemDestruct(&second);
}

TEST(DezMediaPayloadTest, AllocationFailuresLeaveNothingBehind) {
  for (int fail = 1; fail <= 12; ++fail) {
    platform::DezTestAllocator test;
    platform::DezTestAllocatorInit(&test, 0);
    DezMediaPayloadItem item;
    // Built before the failure is armed, so that the failing allocation is never the item's own.
    ASSERT_NE(nullptr, DezMediaPayloadItemConstruct(&item, 0, 8, &test.allocator));
    platform::DezTestAllocatorFailAt(&test, fail);
    DezMediaPayload map;
    if (DezMediaPayloadConstruct(&map, &test.allocator) != nullptr) {
      for (uint32_t key = 0; key < 4; ++key) {
        const uint32_t before = map.count;
        const bool inserted = DezUint32MapInsert(&map, key, &item);
        // A failed insertion must leave the count as it was; a node counted but not linked would
        // show here.
        EXPECT_EQ(before + (inserted ? 1 : 0), map.count);
      }
      DezMediaPayload copy;
      // A null result means there is nothing to destroy, so only a finished copy is destructed.
      if (DezUint32MapAssign(&copy, &map) != nullptr) DezUint32MapDestruct(&copy);
      DezMediaPayloadDestruct(&map);
    }
    DezMediaPayloadItemDestruct(&item);
    EXPECT_EQ(0, test.live_blocks.load()) << "failing allocation " << fail;
  }
}

class DezRtpPacketCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(nullptr, DezRtpPacketCacheConstruct(&cache_, 10, platform::DezGetDefaultAllocator()));
  }
  void TearDown() override { DezRtpPacketCacheDestruct(&cache_); }
  // Stores a packet without items. The local packet is destroyed before the return, so later
  // lookups read what the cache itself keeps.
  bool Add(uint16_t seq, bool start = false) {
    platform::DezRtpPacket packet;
    platform::DezRtpPacketConstruct(&packet, platform::DezGetDefaultAllocator());
    packet.sequence = seq;
    packet.timestamp = seq * 3000u;
    const bool ok = DezRtpPacketCacheAddEntry(&cache_, &packet, nullptr, false, start);
    platform::DezRtpPacketDestruct(&packet);
    return ok;
  }
  bool Has(uint16_t seq) { return DezRtpPacketCacheFind(&cache_, seq) != nullptr; }
  DezRtpPacketCache cache_;
};

TEST_F(DezRtpPacketCacheTest, RingKeepsTheNewestPacketsAcrossTheWrap) {
  for (uint16_t s = 100; s < 110; ++s) ASSERT_TRUE(Add(s));
  EXPECT_TRUE(Has(100));
  EXPECT_EQ(100u * 3000u, DezRtpPacketCacheFind(&cache_, 100)->packet.timestamp);
  EXPECT_EQ(DEZ_CACHE_ENTRY_PACKET, DezRtpPacketCacheFind(&cache_, 100)->state);
  // Ten entries now span 101 to 110, which pushes out 100 alone.
  ASSERT_TRUE(Add(110));
  EXPECT_FALSE(Has(100));
  EXPECT_TRUE(Has(101));
  EXPECT_TRUE(Has(110));
  // 65535 counts as before 110: a fresh cache for the wrap.
  EXPECT_FALSE(Add(65535));
  // The fixture member is rebuilt in place, so its old contents are destroyed first; TearDown then
  // destroys the new cache.
  DezRtpPacketCacheDestruct(&cache_);
  ASSERT_NE(nullptr, DezRtpPacketCacheConstruct(&cache_, 10, platform::DezGetDefaultAllocator()));
  ASSERT_TRUE(Add(65535));
  ASSERT_TRUE(Add(0));
  EXPECT_TRUE(Has(65535));
  EXPECT_TRUE(Has(0));
  // The range covers ten numbers ending at 0, and 0 - 9 wraps to 65527 in 16 bits.
  EXPECT_EQ(65527, cache_.first_sequence);
  EXPECT_EQ(0, cache_.last_sequence);
}

TEST_F(DezRtpPacketCacheTest, OutOfOrderAndStreamStartPackets) {
  DezTestLog log;
  ASSERT_TRUE(Add(100));
  ASSERT_TRUE(Add(105));
  // After 105 the range is 96 to 105, so 102 fills a gap and moves neither end.
  const uint16_t first = cache_.first_sequence;
  ASSERT_TRUE(Add(102));  // never stored, inside the range
  EXPECT_EQ(first, cache_.first_sequence);
  EXPECT_EQ(105, cache_.last_sequence);
  EXPECT_TRUE(Has(102));
  ASSERT_TRUE(Add(102));
  EXPECT_TRUE(log.Has("Updating repeated entry"));
  // Older than the range: refused, unless it starts a stream.
  EXPECT_FALSE(Add(90));
  EXPECT_TRUE(log.Has("seq=90: not in range from seq=96 to seq=105"));
  // A stream start is accepted although it lies behind the range: the cache is emptied and the
  // range begins at 90 itself, not at 90 - 9 = 81.
  EXPECT_TRUE(Add(90, true));
  EXPECT_TRUE(log.Has("Resetting cache: start entry"));
  EXPECT_FALSE(Has(100));
  EXPECT_TRUE(Has(90));
  EXPECT_EQ(90, cache_.first_sequence);
  EXPECT_TRUE(DezRtpPacketCacheFind(&cache_, 90)->stream_start);
  // A newer stream start hides what came before it.
  ASSERT_TRUE(Add(91));
  ASSERT_TRUE(Add(93, true));
  EXPECT_FALSE(Has(91));
  EXPECT_TRUE(Has(93));
}

TEST_F(DezRtpPacketCacheTest, SizesAreClampedAndResizingKeepsTheNewest) {
  DezTestLog log;
  EXPECT_TRUE(DezRtpPacketCacheSetSize(&cache_, 40000));
  EXPECT_EQ(kDezRtpPacketCacheMaxSize, DezRtpPacketCacheGetSize(&cache_));
  EXPECT_TRUE(log.Has("2 DezMediaPayload: Requested packet cache size 40000 too big, setting to 32767"));
  ASSERT_TRUE(DezRtpPacketCacheSetSize(&cache_, 10));
  for (uint16_t s = 200; s < 210; ++s) ASSERT_TRUE(Add(s));
  // Shrinking to 4 keeps the newest four, 206 to 209.
  ASSERT_TRUE(DezRtpPacketCacheSetSize(&cache_, 4));
  for (uint16_t s = 200; s < 206; ++s) EXPECT_FALSE(Has(s)) << s;
  for (uint16_t s = 206; s < 210; ++s) EXPECT_TRUE(Has(s)) << s;
  // Growing keeps those four, and the added room lets 210 in without pushing out 206.
  ASSERT_TRUE(DezRtpPacketCacheSetSize(&cache_, 16));
  for (uint16_t s = 206; s < 210; ++s) EXPECT_TRUE(Has(s)) << s;
  ASSERT_TRUE(Add(210));
  EXPECT_TRUE(Has(206));
  // Size 0 is accepted: it drops what was stored, and a later add is refused with a log line.
  ASSERT_TRUE(DezRtpPacketCacheSetSize(&cache_, 0));
  EXPECT_FALSE(Has(210));
  EXPECT_FALSE(Add(211));
  EXPECT_TRUE(log.Has("cacheSize == 0"));
}

TEST(DezRtpPacketCacheAllocTest, ItemsAreCopiedAndFailuresLeaveNothing) {
  for (int fail = 1; fail <= 20; ++fail) {
    platform::DezTestAllocator test;
    platform::DezTestAllocatorInit(&test, 0);
    DezMediaPayload items;
    ASSERT_NE(nullptr, DezMediaPayloadConstruct(&items, &test.allocator));
    DezMediaPayloadItem payload;
    ASSERT_NE(nullptr, DezMediaPayloadItemConstruct(&payload, 0, 1200, &test.allocator));
    ASSERT_TRUE(DezUint32MapInsert(&items, kDezTagPacket, &payload));
    platform::DezRtpPacket packet;
    platform::DezRtpPacketConstruct(&packet, &test.allocator);
    // Armed only after the items and the packet exist, so the failures fall on the cache's own
    // work.
    platform::DezTestAllocatorFailAt(&test, fail);
    DezRtpPacketCache cache;
    if (DezRtpPacketCacheConstruct(&cache, 8, &test.allocator) != nullptr) {
      for (uint16_t s = 1; s <= 3; ++s) {
        packet.sequence = s;
        if (DezRtpPacketCacheAddEntry(&cache, &packet, &items, true, false)) {
          DezRtpPacketCacheEntry* entry = DezRtpPacketCacheFind(&cache, s);
          ASSERT_NE(nullptr, entry);
          EXPECT_EQ(DEZ_CACHE_ENTRY_PACKET_WITH_ITEMS, entry->state);
          // The same data pointer shows that the entry's map shares the payload block instead of
          // copying its 1200 bytes.
          EXPECT_EQ(payload.view.data, DezUint32MapFind(&entry->items, kDezTagPacket)->view.data);
        } else {
          // An add that ran out of memory must not leave a half-filled entry to be found.
          EXPECT_EQ(nullptr, DezRtpPacketCacheFind(&cache, s));
        }
      }
      const bool resized = DezRtpPacketCacheSetSize(&cache, 5);
      // A failed resize keeps the old size of 8.
      EXPECT_EQ(resized ? 5u : 8u, DezRtpPacketCacheGetSize(&cache));
      DezRtpPacketCacheDestruct(&cache);
    }
    platform::DezRtpPacketDestruct(&packet);
    DezMediaPayloadItemDestruct(&payload);
    DezMediaPayloadDestruct(&items);
    EXPECT_EQ(0, test.live_blocks.load()) << "failing allocation " << fail;
  }
}

TEST(DezRtxPayloadTest, EncodesAndSplitsTheOriginalSequenceNumber) {
  const platform::DezAllocator* a = platform::DezGetDefaultAllocator();
  const uint8_t original[3] = {7, 8, 9};
  platform::DezDataBuffer rtx;
  ASSERT_TRUE(DezRtxPayloadEncode(0xABCD, original, sizeof(original), &rtx, a));
  // Two bytes of sequence number, high byte first, stand before the 3 payload bytes.
  ASSERT_EQ(5u, rtx.length);
  EXPECT_EQ(0xAB, rtx.data[0]);
  EXPECT_EQ(0xCD, rtx.data[1]);
  DezRtxPayload split;
  ASSERT_NE(nullptr, DezRtxPayloadDecode(&split, &rtx));
  EXPECT_EQ(0xABCD, split.original_sequence);
  ASSERT_EQ(3u, split.payload.length);
  EXPECT_EQ(0, std::memcmp(original, split.payload.data, 3));
  // The decoded payload is a view into the same block, hence the second reference. It has to be
  // released before split is used again.
  EXPECT_EQ(2, platform::DezDataBufferReferences(&rtx));
  platform::DezDataBufferRelease(&split.payload);
  platform::DezDataBuffer one;
  // One byte cannot hold the two-byte sequence number, so decoding must give null.
  ASSERT_TRUE(platform::DezDataBufferSlice(&one, &rtx, 0, 1));
  EXPECT_EQ(nullptr, DezRtxPayloadDecode(&split, &one));
  platform::DezDataBufferRelease(&one);
  platform::DezDataBufferRelease(&rtx);
  platform::DezTestAllocator test;
  platform::DezTestAllocatorInit(&test, 1);
  EXPECT_FALSE(DezRtxPayloadEncode(1, original, sizeof(original), &rtx, &test.allocator));
}

}  // namespace
}  // namespace dez
