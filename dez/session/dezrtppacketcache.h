// The most recently sent RTP packets of one source by sequence number, so
// that a NACK can be answered with a retransmission: a ring indexed by the
// sequence number modulo its size, with the range of sequence numbers it
// holds. Stored packets share their buffers with the sent ones. No lock:
// its user serialises access.
#ifndef DEZ_SESSION_DEZRTPPACKETCACHE_H_
#define DEZ_SESSION_DEZRTPPACKETCACHE_H_

#include <cstddef>
#include <cstdint>

#include "dez/session/dezmediapayload.h"
#include "platform/dez/dezcontainers.h"
#include "platform/dez/dezkit.h"
#include "platform/dez/dezrtp.h"

namespace dez {

constexpr size_t kDezRtpPacketCacheMaxSize = 32767;

enum DezRtpPacketCacheState : uint32_t {
  DEZ_CACHE_ENTRY_EMPTY = 0,
  DEZ_CACHE_ENTRY_PACKET = 1,
  DEZ_CACHE_ENTRY_PACKET_WITH_ITEMS = 2,
};

struct DezRtpPacketCacheEntry {
  uint32_t state;
  platform::DezRtpPacket packet;
  DezMediaPayload items;
  int64_t time;                 // when it was stored
  int64_t last_retransmission;  // kDezTimeInfinite: never
  uint8_t nack_flags[2];        // the sender's
  bool stream_start;
};

}  // namespace dez

namespace platform {
// Entries copy their packet (sharing its buffers) and their items.
template <>
struct DezElementOps<dez::DezRtpPacketCacheEntry> {
  static bool Copy(dez::DezRtpPacketCacheEntry* to, const dez::DezRtpPacketCacheEntry* from);
  static void Destroy(dez::DezRtpPacketCacheEntry* entry);
};
}  // namespace platform

namespace dez {

struct DezRtpPacketCache {
  platform::DezVector<DezRtpPacketCacheEntry> entries;
  bool range_valid;
  uint16_t first_sequence;
  uint16_t last_sequence;
  const platform::DezAllocator* allocator;
};

// Sizes above kDezRtpPacketCacheMaxSize are cut to it (with a warning).
// Null (nothing to destroy) without memory.
DezRtpPacketCache* DezRtpPacketCacheConstruct(DezRtpPacketCache* cache, size_t size,
                                              const platform::DezAllocator* allocator);
void DezRtpPacketCacheDestruct(DezRtpPacketCache* cache);
// Keeps the newest min(old, new) packets; false (unchanged) without memory.
bool DezRtpPacketCacheSetSize(DezRtpPacketCache* cache, size_t size);
size_t DezRtpPacketCacheGetSize(const DezRtpPacketCache* cache);
// Stores |packet| (and a copy of |items| when |has_items|); a stream-start
// packet older than the range resets the cache.
bool DezRtpPacketCacheAddEntry(DezRtpPacketCache* cache, const platform::DezRtpPacket* packet,
                               const DezMediaPayload* items, bool has_items, bool stream_start);
// The entry holding the packet with |sequence|, or null.
DezRtpPacketCacheEntry* DezRtpPacketCacheFind(DezRtpPacketCache* cache, uint16_t sequence);

// A retransmission payload (RFC 4588): the original sequence number, then
// the original payload.
struct DezRtxPayload {
  uint16_t original_sequence;
  platform::DezDataBuffer payload;
};
// |destination| (not holding a reference) becomes a new block with the
// 2-byte big-endian original sequence number and the payload; false
// without memory.
bool DezRtxPayloadEncode(uint16_t original_sequence, const void* payload, size_t length,
                         platform::DezDataBuffer* destination,
                         const platform::DezAllocator* allocator);
// Splits a received retransmission payload (the view shares its block);
// null for one shorter than 2 bytes.
DezRtxPayload* DezRtxPayloadDecode(DezRtxPayload* destination, const platform::DezDataBuffer* rtx);

// Serial arithmetic of 16-bit RTP sequence numbers: a is before b.
inline bool DezRtpSequenceBefore(uint16_t a, uint16_t b) {
  return (static_cast<uint16_t>(a - b) & 0x8000u) != 0;
}
inline bool DezRtpSequenceAtOrBefore(uint16_t a, uint16_t b) {
  return a == b || DezRtpSequenceBefore(a, b);
}

}  // namespace dez

#endif  // DEZ_SESSION_DEZRTPPACKETCACHE_H_
