/*
 * Maps 32-bit keys to payload items, each a value with a shared buffer view. The nodes hang in one
 * circular list closed by a head inside the map; a bucket is just a first node and a count,
 * marking a run of neighbours in that list. Inserting and replacing grow the bucket array before
 * they add a node, and growth relinks nodes without moving them in memory. As the list ends and
 * the empty buckets point at the head, a map must not be moved bytewise.
 */
#include "dez/session/dezmediapayload.h"

namespace dez {

namespace {

constexpr uint32_t kDezMapBucketSizes[] = {
    3,         7,         17,        31,         61,         127,        257,      509,
    1021,      2053,      4093,      8191,       16381,      32771,      65537,    131071,
    262147,    524287,    1048573,   2097143,    4194301,    8388617,    16777213, 33554467,
    67108859,  134217757, 268435459, 536870909,  1073741827, 2147483647, 4294967291u};

// Adds the four bytes with weights 1 to 4 from the lowest up: 0x01020304 gives 4 + 6 + 6 + 4 = 20.
// Results stay within 0 to 2550, and different keys can meet, as 2 and 0x100 do.
uint32_t DezMapHash(uint32_t key) {
  return (key & 0xFF) + 2 * ((key >> 8) & 0xFF) + 3 * ((key >> 16) & 0xFF) + 4 * (key >> 24);
}

// Takes the first table size that is not below the need: 3 gives 3, 4 gives 7, 8 gives 17. A need
// beyond the table gets its last entry.
uint32_t DezMapBucketsFor(uint32_t needed) {
  if (needed <= 2) return 2;
  for (uint32_t size : kDezMapBucketSizes) {
    if (size >= needed) return size;
  }
  return kDezMapBucketSizes[sizeof(kDezMapBucketSizes) / sizeof(kDezMapBucketSizes[0]) - 1];
}

DezUint32MapNode* DezMapHead(DezUint32Map* map) { return &map->list.head; }

void DezMapLinkBefore(DezUint32MapNode* node, DezUint32MapNode* at) {
  node->next = at;
  node->prev = at->prev;
  at->prev->next = node;
  at->prev = node;
}

void DezMapUnlink(DezUint32MapNode* node) {
  node->prev->next = node->next;
  node->next->prev = node->prev;
}

DezUint32MapBucket* DezMapBucketOf(DezUint32Map* map, uint32_t key) {
  const uint32_t n = static_cast<uint32_t>(platform::DezVectorSize(&map->buckets));
  return platform::DezVectorAt(&map->buckets, DezMapHash(key) % n);
}

// Puts |node| at the front of its bucket's run in a relinked list.
void DezMapPlace(DezUint32Map* map, DezUint32MapNode* node) {
  DezUint32MapBucket* bucket = DezMapBucketOf(map, node->key);
  // An empty bucket's first is the list head, so its node lands at the end of the list; otherwise
  // the node goes right before the run, which stays unbroken. The map's own count is left to the
  // caller.
  DezMapLinkBefore(node, bucket->first);
  bucket->first = node;
  ++bucket->count;
}

// Spreads the nodes over |size| buckets; false (the map as it was) without
// memory.
bool DezMapRehash(DezUint32Map* map, uint32_t size) {
  platform::DezVector<DezUint32MapBucket> buckets;
  platform::DezVectorConstruct(&buckets, map->list.allocator);
  const DezUint32MapBucket empty = {DezMapHead(map), 0};
  if (!platform::DezVectorAssignFill(&buckets, size, &empty)) return false;
  DezUint32MapNode* head = DezMapHead(map);
  DezUint32MapNode* node = head->next;
  // The list is closed to empty while the old chain stays reachable through node. Its last node
  // still points at the head, which ends the loop below, and next is read before placing
  // overwrites the links.
  head->next = head->prev = head;
  platform::DezVectorSwap(&buckets, &map->buckets);
  platform::DezVectorDestruct(&buckets);
  while (node != head) {
    DezUint32MapNode* next = node->next;
    DezMapPlace(map, node);
    node = next;
  }
  return true;
}

void DezMapFreeNode(DezUint32Map* map, DezUint32MapNode* node) {
  DezMediaPayloadItemDestruct(&node->item);
  platform::DezRelease(map->list.allocator, node, sizeof(*node));
}

DezUint32MapNode* DezMapFindNode(const DezUint32Map* map, uint32_t key) {
  // The test for an empty map also covers one that has no buckets yet, where picking a bucket
  // would divide by zero.
  if (map == nullptr || map->count == 0) return nullptr;
  DezUint32MapBucket* bucket = DezMapBucketOf(const_cast<DezUint32Map*>(map), key);
  DezUint32MapNode* node = bucket->first;
  // The count has to bound the walk, because the links run on into the next bucket's nodes.
  for (uint32_t i = 0; i < bucket->count; ++i, node = node->next) {
    if (node->key == key) return node;
  }
  return nullptr;
}

}  // namespace

DezMediaPayloadItem* DezMediaPayloadItemConstruct(DezMediaPayloadItem* item, uint32_t value,
                                                  size_t n, const platform::DezAllocator* allocator) {
  item->value = value;
  if (platform::DezDataBufferConstruct(&item->view, n, allocator) == nullptr) return nullptr;
  return item;
}

DezMediaPayloadItem* DezMediaPayloadItemConstructFromView(DezMediaPayloadItem* item,
                                                          uint32_t value,
                                                          const platform::DezDataBuffer* view) {
  item->value = value;
  platform::DezDataBufferShare(&item->view, view);
  return item;
}

void DezMediaPayloadItemDestruct(DezMediaPayloadItem* item) {
  platform::DezDataBufferRelease(&item->view);
}

// Allocates nothing and so cannot fail. The first insertion or replacement creates the buckets.
DezUint32Map* DezUint32MapConstructBare(DezUint32Map* map, const platform::DezAllocator* allocator) {
  map->count = 0;
  map->list.allocator = allocator;
  map->list.head.next = map->list.head.prev = &map->list.head;
  platform::DezVectorConstruct(&map->buckets, allocator);
  return map;
}

DezUint32Map* DezUint32MapConstruct(DezUint32Map* map, const platform::DezAllocator* allocator) {
  DezUint32MapConstructBare(map, allocator);
  return DezMapRehash(map, 2) ? map : nullptr;
}

void DezUint32MapClear(DezUint32Map* map) {
  DezUint32MapNode* head = DezMapHead(map);
  DezUint32MapNode* node = head->next;
  while (node != head) {
    DezUint32MapNode* next = node->next;
    DezMapFreeNode(map, node);
    node = next;
  }
  head->next = head->prev = head;
  for (size_t i = 0; i < platform::DezVectorSize(&map->buckets); ++i) {
    *platform::DezVectorAt(&map->buckets, i) = {head, 0};
  }
  map->count = 0;
}

void DezUint32MapDestruct(DezUint32Map* map) {
  DezUint32MapClear(map);
  platform::DezVectorDestruct(&map->buckets);
}

// Treats the target as raw memory and takes over the source's allocator, so a map already in use
// there must be destructed first. After a null result there is nothing to destruct.
DezUint32Map* DezUint32MapAssign(DezUint32Map* to, const DezUint32Map* from) {
  DezUint32MapConstructBare(to, from->list.allocator);
  const uint32_t size = static_cast<uint32_t>(platform::DezVectorSize(&from->buckets));
  if (size > 0 && !DezMapRehash(to, size)) return nullptr;
  if (DezUint32MapReplace(to, from) == nullptr) {
    DezUint32MapDestruct(to);
    return nullptr;
  }
  return to;
}

DezUint32Map* DezUint32MapReplace(DezUint32Map* to, const DezUint32Map* from) {
  if (to == from) return to;
  // Keep the nodes for reuse: a chain on their next links.
  DezUint32MapNode* head = DezMapHead(to);
  DezUint32MapNode* spare = nullptr;
  if (head->next != head) {
    // Cuts the circle so that the chain ends in null. The items are released at once; the nodes
    // remain as plain storage.
    head->prev->next = nullptr;
    spare = head->next;
    for (DezUint32MapNode* n = spare; n != nullptr; n = n->next) DezMediaPayloadItemDestruct(&n->item);
  }
  head->next = head->prev = head;
  for (size_t i = 0; i < platform::DezVectorSize(&to->buckets); ++i) {
    *platform::DezVectorAt(&to->buckets, i) = {head, 0};
  }
  to->count = 0;
  bool ok = true;
  const DezUint32MapNode* fhead = &from->list.head;
  for (const DezUint32MapNode* n = fhead->next; n != fhead; n = n->next) {
    if (to->count + 1 > platform::DezVectorSize(&to->buckets)) {
      if (!DezMapRehash(to, DezMapBucketsFor(to->count + 1)) &&
          platform::DezVectorSize(&to->buckets) == 0) {
        ok = false;
        break;
      }
    }
    DezUint32MapNode* node = spare;
    if (node != nullptr) {
      spare = spare->next;
    } else {
      node = static_cast<DezUint32MapNode*>(platform::DezAllocate(to->list.allocator, sizeof(*node)));
      if (node == nullptr) {
        ok = false;
        break;
      }
    }
    node->key = n->key;
    DezMediaPayloadItemConstructFromView(&node->item, n->item.value, &n->item.view);
    DezMapPlace(to, node);
    ++to->count;
  }
  while (spare != nullptr) {
    DezUint32MapNode* next = spare->next;
    platform::DezRelease(to->list.allocator, spare, sizeof(*spare));
    spare = next;
  }
  if (!ok) {
    // The old contents are already gone here, so a failure leaves the map empty, not as it was.
    DezUint32MapClear(to);
    return nullptr;
  }
  return to;
}

// The pointer stays valid while the map grows, and ends with the erasing, clearing or replacing of
// its entry.
DezMediaPayloadItem* DezUint32MapFind(DezUint32Map* map, uint32_t key) {
  DezUint32MapNode* node = DezMapFindNode(map, key);
  return node == nullptr ? nullptr : &node->item;
}

const DezMediaPayloadItem* DezUint32MapFind(const DezUint32Map* map, uint32_t key) {
  DezUint32MapNode* node = DezMapFindNode(map, key);
  return node == nullptr ? nullptr : &node->item;
}

bool DezUint32MapInsert(DezUint32Map* map, uint32_t key, const DezMediaPayloadItem* item) {
  if (map == nullptr || item == nullptr) return false;
  if (map->count + 1 > platform::DezVectorSize(&map->buckets)) {
    // A failed growth keeps the old buckets, if there are any.
    if (!DezMapRehash(map, DezMapBucketsFor(map->count + 1)) &&
        platform::DezVectorSize(&map->buckets) == 0) {
      return false;
    }
  }
  // A duplicate keeps the old item and returns false, just as lack of memory does. The growth
  // above comes first, so even a refused key can enlarge the bucket array.
  if (DezMapFindNode(map, key) != nullptr) return false;
  DezUint32MapNode* node =
      static_cast<DezUint32MapNode*>(platform::DezAllocate(map->list.allocator, sizeof(*node)));
  if (node == nullptr) return false;
  node->key = key;
  DezMediaPayloadItemConstructFromView(&node->item, item->value, &item->view);
  DezMapPlace(map, node);
  ++map->count;
  return true;
}

bool DezUint32MapErase(DezUint32Map* map, uint32_t key) {
  DezUint32MapNode* node = DezMapFindNode(map, key);
  if (node == nullptr) return false;
  DezUint32MapBucket* bucket = DezMapBucketOf(map, key);
  // The bucket is put right before the node goes, since the new first is read from its next link.
  // With others left in the run, that neighbour belongs to the same bucket.
  if (--bucket->count == 0) {
    bucket->first = DezMapHead(map);
  } else if (bucket->first == node) {
    bucket->first = node->next;
  }
  DezMapUnlink(node);
  DezMapFreeNode(map, node);
  --map->count;
  return true;
}

uint32_t DezUint32MapBucketCount(const DezUint32Map* map) {
  return static_cast<uint32_t>(platform::DezVectorSize(&map->buckets));
}

}  // namespace dez
