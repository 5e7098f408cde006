// The kit's ULP FEC packets (RFC 5109, one level 0 protection over up to 48
// consecutive media packets, XOR parity) and the shared holders through
// which media packets and send queues refer to them.
//
// A FEC packet keeps a copy of each protected packet's header and a shared
// view of its payload; the parity is computed when the packet is written, so
// a header rewritten at sending time (Protect) is covered in its final form.
//
// A holder reference is a small record sharing one count block (two counts:
// references to the FEC packet, references to the block). Copying one takes
// a FEC-packet reference; releasing the last one destroys the FEC packet
// through the release callback and then frees the count block. The counts
// are atomic: references travel with packets to other threads.
#ifndef PLATFORM_DEZ_DEZULPFEC_H_
#define PLATFORM_DEZ_DEZULPFEC_H_

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/dez/dezbuffer.h"
#include "platform/dez/dezcontainers.h"
#include "platform/dez/dezkit.h"
#include "platform/dez/dezrtp.h"

namespace platform {

// The widest span of protected sequence numbers (the long mask).
constexpr int kDezUlpFecMaxSpan = 48;

struct DezUlpFecEntry {
  uint16_t sequence;
  DezDataBuffer header;   // the packet's wire header
  DezDataBuffer payload;  // shared with the media packet
};

struct DezUlpFecPacket {
  const DezAllocator* allocator;
  DezVector<DezUlpFecEntry> entries;
  uint16_t base;  // lowest protected sequence number
  int span;       // highest - lowest protected number
};

DezUlpFecPacket* DezUlpFecPacketConstruct(DezUlpFecPacket* fec, const DezAllocator* allocator);
void DezUlpFecPacketDestruct(DezUlpFecPacket* fec);
// Whether |sequence| can join: not protected yet, and the protected numbers
// with it span fewer than kDezUlpFecMaxSpan.
bool DezUlpFecPacketCanProtect(const DezUlpFecPacket* fec, uint16_t sequence);
// False when it cannot join (see above), for a header that cannot be
// written, or without memory (the FEC packet unchanged).
bool DezUlpFecPacketAddMediaPacket(DezUlpFecPacket* fec, const DezRtpPacket* packet,
                                   const DezDataBuffer* payload);
// Replaces the header copy of |packet|'s sequence number when the new
// header has the same length; false otherwise.
bool DezUlpFecPacketProtect(DezUlpFecPacket* fec, const DezRtpPacket* packet);
int DezUlpFecPacketCount(const DezUlpFecPacket* fec);
// The FEC header, the level 0 header and the parity into |out|; the length
// written, 0 when empty or when it does not fit.
size_t DezUlpFecPacketWrite(const DezUlpFecPacket* fec, uint8_t* out, size_t room);

// ---- shared holders ----

struct DezUlpFecCounts {
  std::atomic<int32_t> packet_references;
  std::atomic<int32_t> block_references;
};
static_assert(sizeof(DezUlpFecCounts) == 8);

typedef void (*DezUlpFecRelease)(DezUlpFecPacket* fec, const DezAllocator* allocator);

struct DezUlpFecHolder {
  DezUlpFecCounts* counts;  // null: an empty holder
  DezUlpFecRelease release;
  DezUlpFecPacket* packet;
  const DezAllocator* allocator;  // of the count block
};

// Destructs the FEC packet and frees it through |allocator|: the release
// of packets made by DezUlpFecPacketCreate.
void DezUlpFecPacketFree(DezUlpFecPacket* fec, const DezAllocator* allocator);
// A FEC packet of its own allocation; null without memory.
DezUlpFecPacket* DezUlpFecPacketCreate(const DezAllocator* allocator);
// A holder of |fec| with one reference; false (nothing made) without
// memory.
bool DezUlpFecPacketHolderConstruct(DezUlpFecHolder* holder, DezUlpFecPacket* fec,
                                    DezUlpFecRelease release, const DezAllocator* allocator);
// |to| becomes another reference to |from|'s packet.
void DezUlpFecHolderShare(DezUlpFecHolder* to, const DezUlpFecHolder* from);
// Drops the reference and empties the holder.
void DezUlpFecHolderRelease(DezUlpFecHolder* holder);

// A list of holder references (media packets' FEC lists, finished FEC
// packets).
typedef DezVector<DezUlpFecHolder> DezBufferList;
DezBufferList* DezBufferListConstruct(DezBufferList* list, const DezAllocator* allocator);
// Releases every reference.
void DezBufferListDestruct(DezBufferList* list);
// Appends another reference to |holder|'s packet; false without memory.
bool DezBufferListInsert(DezBufferList* list, const DezUlpFecHolder* holder);

}  // namespace platform

#endif  // PLATFORM_DEZ_DEZULPFEC_H_
