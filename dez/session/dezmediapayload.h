// The tag-keyed attribute map that travels with one RTP packet: its payload
// data, its extension-header data and the vendor header-extension values
// read from it. Items hold a 32-bit value and a shared view of a data block;
// the map (`DezUint32Map`) is a hash map keyed by 32-bit tags whose nodes
// sit on one circular list, the nodes of a bucket next to each other.
// Neither locks: their users serialise access. A map holds pointers to its
// own list head, so it is copied with Assign or Replace, never by value.
#ifndef DEZ_SESSION_DEZMEDIAPAYLOAD_H_
#define DEZ_SESSION_DEZMEDIAPAYLOAD_H_

#include <cstddef>
#include <cstdint>

#include "platform/dez/dezbuffer.h"
#include "platform/dez/dezcontainers.h"
#include "platform/dez/dezkit.h"

namespace dez {

// Four characters in memory order, read as one little-endian word.
constexpr uint32_t DezMediaPayloadTag(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) |
         static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}
constexpr uint32_t kDezTagPacket = DezMediaPayloadTag('#', 'P', 'K', 'T');
constexpr uint32_t kDezTagExtensionHeader = DezMediaPayloadTag('#', 'R', 'X', 'H');
constexpr uint32_t kDezTagEnergy = DezMediaPayloadTag('#', 'E', 'N', 'G');
constexpr uint32_t kDezTagSessionSequence = DezMediaPayloadTag('#', 'S', 'S', 'Q');
constexpr uint32_t kDezTagTfrc = DezMediaPayloadTag('#', 'T', 'F', 'R');

struct DezMediaPayloadItem {
  uint32_t value;
  platform::DezDataBuffer view;
};

// A new block of |n| zero bytes (length |n|); null when there is no memory.
DezMediaPayloadItem* DezMediaPayloadItemConstruct(DezMediaPayloadItem* item, uint32_t value,
                                                  size_t n, const platform::DezAllocator* allocator);
// Shares |view|'s block (one more reference).
DezMediaPayloadItem* DezMediaPayloadItemConstructFromView(DezMediaPayloadItem* item,
                                                          uint32_t value,
                                                          const platform::DezDataBuffer* view);
void DezMediaPayloadItemDestruct(DezMediaPayloadItem* item);

struct DezUint32MapNode {
  DezUint32MapNode* next;
  DezUint32MapNode* prev;
  uint32_t key;
  DezMediaPayloadItem item;
};

struct DezUint32MapBucket {
  DezUint32MapNode* first;  // the list head for an empty bucket
  uint32_t count;
};

struct DezUint32MapList {
  DezUint32MapNode head;  // the sentinel: only its links are used
  const platform::DezAllocator* allocator;
};

struct DezUint32Map {
  uint32_t count;
  DezUint32MapList list;
  platform::DezVector<DezUint32MapBucket> buckets;
};
typedef DezUint32Map DezMediaPayload;

// An empty map with 2 buckets; null (nothing to destroy) without memory.
DezUint32Map* DezUint32MapConstruct(DezUint32Map* map, const platform::DezAllocator* allocator);
// An empty map without buckets yet (nothing allocated): for records that
// hold many maps; the first insertion makes its buckets.
DezUint32Map* DezUint32MapConstructBare(DezUint32Map* map, const platform::DezAllocator* allocator);
// |to| (not constructed) built as a deep copy (items share their blocks);
// null (nothing to destroy) without memory.
DezUint32Map* DezUint32MapAssign(DezUint32Map* to, const DezUint32Map* from);
// |to| (constructed) made equal to |from|, reusing its nodes; null without
// memory, |to| then empty.
DezUint32Map* DezUint32MapReplace(DezUint32Map* to, const DezUint32Map* from);
void DezUint32MapDestruct(DezUint32Map* map);
// Removes every node; the bucket count stays.
void DezUint32MapClear(DezUint32Map* map);
// The item under |key|, or null (also for a null map).
DezMediaPayloadItem* DezUint32MapFind(DezUint32Map* map, uint32_t key);
const DezMediaPayloadItem* DezUint32MapFind(const DezUint32Map* map, uint32_t key);
// True when inserted (the map takes its own reference on the item's block);
// false when |key| is present (the stored item stays) or without memory.
bool DezUint32MapInsert(DezUint32Map* map, uint32_t key, const DezMediaPayloadItem* item);
bool DezUint32MapErase(DezUint32Map* map, uint32_t key);
uint32_t DezUint32MapBucketCount(const DezUint32Map* map);

inline DezMediaPayload* DezMediaPayloadConstruct(DezMediaPayload* payload,
                                                 const platform::DezAllocator* allocator) {
  return DezUint32MapConstruct(payload, allocator);
}
inline void DezMediaPayloadDestruct(DezMediaPayload* payload) { DezUint32MapDestruct(payload); }

}  // namespace dez

#endif  // DEZ_SESSION_DEZMEDIAPAYLOAD_H_
