/*
 * Keeps RTP packets, with or without their payload items, in a ring indexed by sequence number
 * modulo its size, and packs and unpacks retransmission payloads. Adding a packet moves the range
 * from first_sequence to last_sequence forward and fills one slot; finding one checks that range
 * and then the slot itself, since slots are not cleared when the range passes them. Resizing
 * places live packets anew, because their slots depend on the size. The two payload functions at
 * the end work without the cache.
 */
#include "dez/session/dezrtppacketcache.h"

#include <cstring>

#include "platform/dez/deztimer.h"

namespace platform {

// |to| is taken as raw storage: its parts are constructed, not replaced, so a live entry must be
// destroyed first. When this returns false both parts are already destructed, and |to| needs a new
// init before anything destroys it.
bool DezElementOps<dez::DezRtpPacketCacheEntry>::Copy(dez::DezRtpPacketCacheEntry* to,
                                                      const dez::DezRtpPacketCacheEntry* from) {
  to->state = from->state;
  DezRtpPacketConstruct(&to->packet, from->packet.allocator);
  DezRtpPacketAssign(&to->packet, &from->packet);
  if (dez::DezUint32MapConstructBare(&to->items, from->items.list.allocator) == nullptr ||
      dez::DezUint32MapReplace(&to->items, &from->items) == nullptr) {
    dez::DezUint32MapDestruct(&to->items);
    DezRtpPacketDestruct(&to->packet);
    return false;
  }
  to->time = from->time;
  to->last_retransmission = from->last_retransmission;
  to->nack_flags[0] = from->nack_flags[0];
  to->nack_flags[1] = from->nack_flags[1];
  to->stream_start = from->stream_start;
  return true;
}

void DezElementOps<dez::DezRtpPacketCacheEntry>::Destroy(dez::DezRtpPacketCacheEntry* entry) {
  dez::DezUint32MapDestruct(&entry->items);
  DezRtpPacketDestruct(&entry->packet);
}

}  // namespace platform

namespace dez {

namespace {

int DezCacheCategory() {
  static const int handle = [] {
    int h = -1;
    platform::DezLogRegisterCategory(&h, "DezMediaPayload", "RTP Payload Formatting");
    return h;
  }();
  return handle;
}

void DezCacheEntryInit(DezRtpPacketCacheEntry* entry, const platform::DezAllocator* allocator) {
  entry->state = DEZ_CACHE_ENTRY_EMPTY;
  platform::DezRtpPacketConstruct(&entry->packet, allocator);
  DezUint32MapConstructBare(&entry->items, allocator);
  entry->time = 0;
  entry->last_retransmission = platform::kDezTimeInfinite;
  entry->nack_flags[0] = entry->nack_flags[1] = 0;
  entry->stream_start = false;
}

void DezCacheEntryEmpty(DezRtpPacketCacheEntry* entry) {
  // The allocator is read before the packet is destructed and rebuilt with it. The two times keep
  // their old values, which AddEntry overwrites when the slot is filled again.
  const platform::DezAllocator* allocator = entry->packet.allocator;
  platform::DezRtpPacketDestruct(&entry->packet);
  platform::DezRtpPacketConstruct(&entry->packet, allocator);
  DezUint32MapClear(&entry->items);
  entry->state = DEZ_CACHE_ENTRY_EMPTY;
  entry->stream_start = false;
  entry->nack_flags[0] = entry->nack_flags[1] = 0;
}

size_t DezCacheClamp(const DezRtpPacketCache* cache, size_t size) {
  if (size <= kDezRtpPacketCacheMaxSize) return size;
  platform::DezLog(DezCacheCategory(), platform::DEZ_LOG_WARNING,
                   "Requested packet cache size %lu too big, setting to %d for packet cache %p",
                   static_cast<unsigned long>(size), static_cast<int>(kDezRtpPacketCacheMaxSize),
                   static_cast<const void*>(cache));
  return kDezRtpPacketCacheMaxSize;
}

// |count| empty entries in place of |entries|' contents.
bool DezCacheFillEmpty(platform::DezVector<DezRtpPacketCacheEntry>* entries, size_t count,
                       const platform::DezAllocator* allocator) {
  DezRtpPacketCacheEntry empty;
  DezCacheEntryInit(&empty, allocator);
  const bool ok = platform::DezVectorAssignFill(entries, count, &empty);
  platform::DezElementOps<DezRtpPacketCacheEntry>::Destroy(&empty);
  return ok;
}

DezRtpPacketCacheEntry* DezCacheEntryFor(DezRtpPacketCache* cache, uint16_t sequence) {
  // The ring must not be empty, as this divides by its size. Different numbers share a slot: with
  // 100 entries, 205 and 305 both give 5, so a caller must compare the stored sequence.
  return platform::DezVectorAt(&cache->entries, sequence % platform::DezVectorSize(&cache->entries));
}

}  // namespace

DezRtpPacketCache* DezRtpPacketCacheConstruct(DezRtpPacketCache* cache, size_t size,
                                              const platform::DezAllocator* allocator) {
  platform::DezVectorConstruct(&cache->entries, allocator);
  cache->range_valid = false;
  cache->first_sequence = 0;
  cache->last_sequence = 0;
  cache->allocator = allocator;
  size = DezCacheClamp(cache, size);
  if (!DezCacheFillEmpty(&cache->entries, size, allocator)) return nullptr;
  return cache;
}

void DezRtpPacketCacheDestruct(DezRtpPacketCache* cache) {
  platform::DezVectorDestruct(&cache->entries);
  cache->range_valid = false;
}

size_t DezRtpPacketCacheGetSize(const DezRtpPacketCache* cache) {
  return platform::DezVectorSize(&cache->entries);
}

DezRtpPacketCacheEntry* DezRtpPacketCacheFind(DezRtpPacketCache* cache, uint16_t sequence) {
  if (cache == nullptr || !cache->range_valid || platform::DezVectorSize(&cache->entries) == 0) {
    return nullptr;
  }
  // The range includes both ends. A number inside it may still have no packet: its slot can be
  // empty or hold one from an earlier round, hence the checks of state and sequence below.
  if (!DezRtpSequenceAtOrBefore(cache->first_sequence, sequence) ||
      !DezRtpSequenceAtOrBefore(sequence, cache->last_sequence)) {
    return nullptr;
  }
  DezRtpPacketCacheEntry* entry = DezCacheEntryFor(cache, sequence);
  if (entry->state == DEZ_CACHE_ENTRY_EMPTY || entry->packet.sequence != sequence) return nullptr;
  return entry;
}

bool DezRtpPacketCacheAddEntry(DezRtpPacketCache* cache, const platform::DezRtpPacket* packet,
                               const DezMediaPayload* items, bool has_items, bool stream_start) {
  const uint16_t s = packet->sequence;
  const size_t size = platform::DezVectorSize(&cache->entries);
  const int category = DezCacheCategory();
  const void* c = cache;
  if (size == 0) {
    platform::DezLog(category, platform::DEZ_LOG_DEBUG,
                     "Not adding entry, c=%p, seq=%d: cacheSize == %lu", c, s,
                     static_cast<unsigned long>(size));
    return false;
  }
  // A number before the range is refused unless it starts a stream. Then all entries are emptied
  // and the range is dropped, so the rest runs as for a new cache: with range 911 to 1010, a
  // stream start at 500 leaves 500 to 500.
  if (cache->range_valid && DezRtpSequenceAtOrBefore(s, cache->last_sequence) &&
      DezRtpSequenceBefore(s, cache->first_sequence)) {
    if (!stream_start) {
      platform::DezLog(category, platform::DEZ_LOG_DEBUG,
                       "Not adding entry, c=%p, seq=%d: not in range from seq=%d to seq=%d", c, s,
                       cache->first_sequence, cache->last_sequence);
      return false;
    }
    platform::DezLog(category, platform::DEZ_LOG_DEBUG,
                     "Resetting cache: start entry c=%p, seq=%d not in range from seq=%d to seq=%d",
                     c, s, cache->first_sequence, cache->last_sequence);
    for (size_t i = 0; i < size; ++i) DezCacheEntryEmpty(platform::DezVectorAt(&cache->entries, i));
    cache->range_valid = false;
  }
  DezRtpPacketCacheEntry* entry = DezRtpPacketCacheFind(cache, s);
  if (entry != nullptr) {
    platform::DezLog(category, platform::DEZ_LOG_DEBUG, "Updating repeated entry, c=%p, seq=%d", c,
                     s);
  } else {
    platform::DezLog(category, platform::DEZ_LOG_DEBUG, "Adding entry, c=%p, seq=%d", c, s);
    if (!cache->range_valid || !DezRtpSequenceAtOrBefore(s, cache->last_sequence)) {
      // The range may span |size| numbers up to s: 100 entries and s = 1000 give 901, and s = 50
      // wraps to 65487. first_sequence only moves forward here, so after a stream start at 1000 it
      // stays there when 1010 arrives, although 911 would fit.
      const uint16_t start = static_cast<uint16_t>(s - size + 1);
      if (!cache->range_valid || DezRtpSequenceBefore(cache->first_sequence, start)) {
        cache->first_sequence = start;
      }
      cache->last_sequence = s;
      cache->range_valid = true;
    }
    entry = DezCacheEntryFor(cache, s);
  }
  if (stream_start) {
    // This hides packets from before the stream start from lookups, though their slots are not
    // cleared.
    if (DezRtpSequenceBefore(cache->first_sequence, s)) cache->first_sequence = s;
    entry->stream_start = true;
  } else {
    entry->stream_start = false;
  }
  if (!platform::DezRtpPacketAssign(&entry->packet, packet)) {
    platform::DezLog(category, platform::DEZ_LOG_ERROR,
                     "Error adding RTP Header to cache entry, c=%p, seq=%d", c, s);
    // The range has already moved and stays so; the emptied slot makes a lookup of this number
    // return null.
    DezCacheEntryEmpty(entry);
    return false;
  }
  if (has_items && items != nullptr) {
    if (DezUint32MapReplace(&entry->items, items) == nullptr) {
      platform::DezLog(category, platform::DEZ_LOG_ERROR, "Error adding entry, c=%p, seq=%d", c, s);
      DezCacheEntryEmpty(entry);
      return false;
    }
    entry->state = DEZ_CACHE_ENTRY_PACKET_WITH_ITEMS;
  } else {
    // A reused slot may carry the items of an earlier packet, which must not stay with this one.
    DezUint32MapClear(&entry->items);
    entry->state = DEZ_CACHE_ENTRY_PACKET;
  }
  entry->time = platform::DezTimeGetCurrentMonotonicTime();
  // A repeated sequence counts as new too: its retransmission time and flags return to the values
  // of a fresh entry.
  entry->last_retransmission = platform::kDezTimeInfinite;
  entry->packet.time = platform::kDezTimeInfinite;
  entry->nack_flags[0] = entry->nack_flags[1] = 0;
  return true;
}

bool DezRtpPacketCacheSetSize(DezRtpPacketCache* cache, size_t size) {
  const size_t old_size = platform::DezVectorSize(&cache->entries);
  if (size == old_size) return true;
  size = DezCacheClamp(cache, size);
  // Compared again after the clamp, so an oversized request on a cache already at the limit
  // changes nothing.
  if (size == old_size) return true;
  if (size == 0) cache->range_valid = false;
  if (cache->range_valid) {
    // Live packets are copied into a second vector at their new slots, and the cache's own entries
    // stay untouched until the swap.
    platform::DezVector<DezRtpPacketCacheEntry> fresh;
    platform::DezVectorConstruct(&fresh, cache->allocator);
    if (!DezCacheFillEmpty(&fresh, size, cache->allocator)) return false;
    const size_t m = size < old_size ? size : old_size;
    // The walk goes from old to new, so where two numbers share a slot the newer one stays.
    // Shrinking to 10 with 1010 last puts 1000 in slot 0, and 1010 then replaces it.
    for (size_t back = m + 1; back-- > 0;) {
      const uint16_t s = static_cast<uint16_t>(cache->last_sequence - back);
      const DezRtpPacketCacheEntry* kept = DezRtpPacketCacheFind(cache, s);
      if (kept == nullptr) continue;
      DezRtpPacketCacheEntry* slot = platform::DezVectorAt(&fresh, s % size);
      platform::DezElementOps<DezRtpPacketCacheEntry>::Destroy(slot);
      if (!platform::DezElementOps<DezRtpPacketCacheEntry>::Copy(slot, kept)) {
        // The failed copy left the slot destructed, so it is made an empty entry again before the
        // vector that holds it is destructed.
        DezCacheEntryInit(slot, cache->allocator);
        platform::DezVectorDestruct(&fresh);
        return false;
      }
    }
    // |fresh| now holds the old entries, and destructing it makes pointers returned by earlier
    // lookups stale.
    platform::DezVectorSwap(&fresh, &cache->entries);
    platform::DezVectorDestruct(&fresh);
    return true;
  }
  // Without a valid range no packet can be found, so entries are simply dropped from the end,
  // which allocates nothing and cannot fail.
  if (size < old_size) {
    while (platform::DezVectorSize(&cache->entries) > size) {
      platform::DezElementOps<DezRtpPacketCacheEntry>::Destroy(--cache->entries.end);
    }
    return true;
  }
  // Reserving comes before any entry is added, so a failure leaves the number of entries as it
  // was.
  if (!platform::DezVectorReserve(&cache->entries, size)) return false;
  DezRtpPacketCacheEntry empty;
  DezCacheEntryInit(&empty, cache->allocator);
  while (platform::DezVectorSize(&cache->entries) < size) {
    platform::DezVectorPushBack(&cache->entries, &empty);  // no allocation: room is reserved
  }
  platform::DezElementOps<DezRtpPacketCacheEntry>::Destroy(&empty);
  return true;
}

// Puts the original sequence number before the payload, high byte first, so 0x1234 becomes 12 34.
// With length 0 the payload may be null and the result is just those 2 bytes. On success the
// caller has a new buffer to release.
bool DezRtxPayloadEncode(uint16_t original_sequence, const void* payload, size_t length,
                         platform::DezDataBuffer* destination,
                         const platform::DezAllocator* allocator) {
  if (length > 0 && payload == nullptr) return false;
  if (platform::DezDataBufferConstruct(destination, length + 2, allocator) == nullptr) return false;
  destination->data[0] = static_cast<uint8_t>(original_sequence >> 8);
  destination->data[1] = static_cast<uint8_t>(original_sequence);
  if (length > 0) std::memcpy(destination->data + 2, payload, length);
  return true;
}

DezRtxPayload* DezRtxPayloadDecode(DezRtxPayload* destination, const platform::DezDataBuffer* rtx) {
  // Two bytes are the least that can hold the sequence number; exactly two give an empty payload.
  if (rtx == nullptr || rtx->length < 2 || rtx->data == nullptr) return nullptr;
  if (!platform::DezDataBufferSlice(&destination->payload, rtx, 2, rtx->length - 2)) return nullptr;
  destination->original_sequence = static_cast<uint16_t>(rtx->data[0] << 8 | rtx->data[1]);
  return destination;
}

}  // namespace dez
