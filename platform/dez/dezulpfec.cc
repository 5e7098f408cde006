/*
 * Builds a forward error correction packet by XORing RTP packets together, and shares such packets
 * by reference count. Media packets are added one by one, each kept as a copy of its header and a
 * reference to its payload; a header may be replaced until the write, which computes the parity
 * from what is stored then. The base is the lowest sequence number held and the span the distance
 * to the highest, and together they place each packet in the mask. Holders count references to a
 * finished packet, and a buffer list is a vector of holders that owns one reference each.
 */
#include "platform/dez/dezulpfec.h"

#include <cstring>
#include <new>

namespace platform {

namespace {

constexpr size_t kDezUlpFecHeaderLength = 10;
// Room for a fixed RTP header, its CSRC list, the 4 bytes that start an extension and 1024 bytes
// of extension data.
constexpr size_t kDezUlpFecMaxHeader = 12 + 4 * kDezRtpMaxCsrcs + 4 + 1024;

// Offset of |sequence| from the base in serial arithmetic.
int DezUlpFecOffset(uint16_t base, uint16_t sequence) {
  // The signed 16-bit difference carries across the wrap: from base 65534, sequence 1 is at 3;
  // from base 1, sequence 65534 is at -3.
  return static_cast<int16_t>(static_cast<uint16_t>(sequence - base));
}

void DezUlpFecReleaseEntry(DezUlpFecEntry* entry) {
  DezDataBufferRelease(&entry->header);
  DezDataBufferRelease(&entry->payload);
}

}  // namespace

DezUlpFecPacket* DezUlpFecPacketConstruct(DezUlpFecPacket* fec, const DezAllocator* allocator) {
  fec->allocator = allocator;
  DezVectorConstruct(&fec->entries, allocator);
  fec->base = 0;
  fec->span = 0;
  return fec;
}

void DezUlpFecPacketDestruct(DezUlpFecPacket* fec) {
  for (size_t i = 0; i < DezVectorSize(&fec->entries); ++i) {
    DezUlpFecReleaseEntry(DezVectorAt(&fec->entries, i));
  }
  DezVectorDestruct(&fec->entries);
}

// Refuses a sequence number already held, since XORing a packet in twice would cancel it out, and
// one that would stretch the range too far. With base 100 and span 10, sequence 95 needs a span of
// 15.
bool DezUlpFecPacketCanProtect(const DezUlpFecPacket* fec, uint16_t sequence) {
  if (DezVectorSize(&fec->entries) == 0) return true;
  for (size_t i = 0; i < DezVectorSize(&fec->entries); ++i) {
    if (DezVectorAt(&fec->entries, i)->sequence == sequence) return false;
  }
  const int offset = DezUlpFecOffset(fec->base, sequence);
  const int low = offset < 0 ? offset : 0;
  const int high = offset > fec->span ? offset : fec->span;
  // The limit must not go above 48: the write shifts by 47 minus the offset, which has to stay at
  // 0 or more.
  return high - low < kDezUlpFecMaxSpan;
}

bool DezUlpFecPacketAddMediaPacket(DezUlpFecPacket* fec, const DezRtpPacket* packet,
                                   const DezDataBuffer* payload) {
  if (packet == nullptr || payload == nullptr || !DezUlpFecPacketCanProtect(fec, packet->sequence)) {
    return false;
  }
  uint8_t bytes[kDezUlpFecMaxHeader];
  const size_t length = DezRtpPacketWriteHeader(packet, bytes, sizeof bytes);
  if (length == 0) return false;
  DezUlpFecEntry entry;
  entry.sequence = packet->sequence;
  // The payload is not yet shared at this point, so there is nothing to release on failure.
  if (DezDataBufferConstruct(&entry.header, length, fec->allocator) == nullptr) return false;
  std::memcpy(entry.header.data, bytes, length);
  DezDataBufferShare(&entry.payload, payload);
  // On success the vector's entry takes over both buffers, so they are released here only on
  // failure. Base and span change after this, so a failed add leaves them as they were.
  if (!DezVectorPushBack(&fec->entries, &entry)) {
    DezUlpFecReleaseEntry(&entry);
    return false;
  }
  if (DezVectorSize(&fec->entries) == 1) {
    fec->base = packet->sequence;
    fec->span = 0;
  } else {
    const int offset = DezUlpFecOffset(fec->base, packet->sequence);
    if (offset < 0) {
      fec->base = packet->sequence;
      // The offset is negative, so the span grows: base 100 and span 10 with sequence 95 become
      // base 95 and span 15, and the highest stays 110.
      fec->span -= offset;
    } else if (offset > fec->span) {
      fec->span = offset;
    }
  }
  return true;
}

// Replaces the stored header of a packet added before, so that the parity covers the header as it
// is finally sent. The new header must have the same length, because it is written over the old
// one.
bool DezUlpFecPacketProtect(DezUlpFecPacket* fec, const DezRtpPacket* packet) {
  if (packet == nullptr) return false;
  for (size_t i = 0; i < DezVectorSize(&fec->entries); ++i) {
    DezUlpFecEntry* entry = DezVectorAt(&fec->entries, i);
    if (entry->sequence != packet->sequence) continue;
    if (DezRtpPacketGetHeaderLength(packet) != entry->header.length) return false;
    return DezRtpPacketWriteHeader(packet, entry->header.data, entry->header.length) ==
           entry->header.length;
  }
  return false;
}

int DezUlpFecPacketCount(const DezUlpFecPacket* fec) {
  return static_cast<int>(DezVectorSize(&fec->entries));
}

// Returns the bytes written, or 0 when there are no packets, the protected part is too long or
// |out| is missing or too small.
size_t DezUlpFecPacketWrite(const DezUlpFecPacket* fec, uint8_t* out, size_t room) {
  const size_t count = DezVectorSize(&fec->entries);
  if (count == 0) return 0;
  // Offsets 0 to 15 fit the 2-byte mask; a span of 16 needs the 6-byte one. The other two bytes of
  // the level header hold the protection length.
  const bool long_mask = fec->span >= 16;
  const size_t level_header = long_mask ? 8 : 4;
  // The protected part of each packet: everything after the fixed header.
  size_t protection = 0;
  for (size_t i = 0; i < count; ++i) {
    const DezUlpFecEntry* e = DezVectorAt(&fec->entries, i);
    // Payloads of 100 and 60 bytes behind headers of 12 and 16 bytes give 100 and 64, so 100 bytes
    // are protected and the whole packet takes 114.
    const size_t n = e->header.length - 12 + e->payload.length;
    if (n > protection) protection = n;
  }
  // The protection length is written as 16 bits.
  if (protection > 0xFFFF) return 0;
  const size_t total = kDezUlpFecHeaderLength + level_header + protection;
  if (out == nullptr || room < total) return 0;
  // The XORs below need to start from zero, and shorter packets then count as padded with zeros.
  std::memset(out, 0, total);
  uint8_t* parity = out + kDezUlpFecHeaderLength + level_header;
  uint64_t mask = 0;
  uint16_t length_recovery = 0;
  for (size_t i = 0; i < count; ++i) {
    const DezUlpFecEntry* e = DezVectorAt(&fec->entries, i);
    const uint8_t* h = e->header.data;
    out[0] ^= h[0] & 0x3F;  // P, X and CC; E and L are set below
    out[1] ^= h[1];         // M and PT
    for (int k = 0; k < 4; ++k) out[4 + k] ^= h[4 + k];  // time stamp
    const size_t n = e->header.length - 12 + e->payload.length;
    // Lets a receiver work out a lost packet's length: 100 and 64 give 36, and 36 XOR 64 is 100
    // again.
    length_recovery ^= static_cast<uint16_t>(n);
    size_t at = 0;
    for (size_t k = 12; k < e->header.length; ++k) parity[at++] ^= h[k];
    for (size_t k = 0; k < e->payload.length; ++k) parity[at++] ^= e->payload.data[k];
    // The base takes bit 47, the first bit sent. Packets 100 and 103 set bits 47 and 44, so the
    // first mask byte is 0x90.
    mask |= uint64_t{1} << (47 - DezUlpFecOffset(fec->base, e->sequence));
  }
  if (long_mask) out[0] |= 0x40;
  // These two bytes carry the base, not an XOR of the sequence numbers.
  out[2] = static_cast<uint8_t>(fec->base >> 8);
  out[3] = static_cast<uint8_t>(fec->base);
  out[8] = static_cast<uint8_t>(length_recovery >> 8);
  out[9] = static_cast<uint8_t>(length_recovery);
  uint8_t* level = out + kDezUlpFecHeaderLength;
  level[0] = static_cast<uint8_t>(protection >> 8);
  level[1] = static_cast<uint8_t>(protection);
  for (size_t k = 0; k < level_header - 2; ++k) {
    level[2 + k] = static_cast<uint8_t>(mask >> (40 - 8 * k));
  }
  return total;
}

// The allocator must be the one the packet was created with.
void DezUlpFecPacketFree(DezUlpFecPacket* fec, const DezAllocator* allocator) {
  if (fec == nullptr) return;
  DezUlpFecPacketDestruct(fec);
  DezRelease(allocator, fec, sizeof(DezUlpFecPacket));
}

DezUlpFecPacket* DezUlpFecPacketCreate(const DezAllocator* allocator) {
  void* memory = DezAllocate(allocator, sizeof(DezUlpFecPacket));
  if (memory == nullptr) return nullptr;
  return DezUlpFecPacketConstruct(static_cast<DezUlpFecPacket*>(memory), allocator);
}

// Takes over the caller's packet with a first reference. When it returns false the packet still
// belongs to the caller.
bool DezUlpFecPacketHolderConstruct(DezUlpFecHolder* holder, DezUlpFecPacket* fec,
                                    DezUlpFecRelease release, const DezAllocator* allocator) {
  void* memory = DezAllocate(allocator, sizeof(DezUlpFecCounts));
  if (memory == nullptr) return false;
  DezUlpFecCounts* counts = new (memory) DezUlpFecCounts;
  counts->packet_references = 1;
  // All packet references together hold this one reference to the counts.
  counts->block_references = 1;
  holder->counts = counts;
  holder->release = release;
  holder->packet = fec;
  holder->allocator = allocator;
  return true;
}

// Overwrites |to| without releasing it, so it must not hold a reference. Sharing an empty holder
// gives another empty one.
void DezUlpFecHolderShare(DezUlpFecHolder* to, const DezUlpFecHolder* from) {
  *to = *from;
  if (to->counts != nullptr) to->counts->packet_references.fetch_add(1);
}

void DezUlpFecHolderRelease(DezUlpFecHolder* holder) {
  DezUlpFecCounts* counts = holder->counts;
  // fetch_sub returns the value before the subtraction, so 1 marks the last reference, and just
  // one thread sees it.
  if (counts != nullptr && counts->packet_references.fetch_sub(1) == 1) {
    if (holder->release != nullptr) holder->release(holder->packet, holder->allocator);
    if (counts->block_references.fetch_sub(1) == 1) {
      counts->~DezUlpFecCounts();
      DezRelease(holder->allocator, counts, sizeof(DezUlpFecCounts));
    }
  }
  *holder = DezUlpFecHolder{};
}

DezBufferList* DezBufferListConstruct(DezBufferList* list, const DezAllocator* allocator) {
  return DezVectorConstruct(list, allocator);
}

void DezBufferListDestruct(DezBufferList* list) {
  // Each holder gives up its reference before the vector's storage goes.
  for (size_t i = 0; i < DezVectorSize(list); ++i) DezUlpFecHolderRelease(DezVectorAt(list, i));
  DezVectorDestruct(list);
}

// Adds a reference of the list's own; the caller keeps its holder and must still release it.
bool DezBufferListInsert(DezBufferList* list, const DezUlpFecHolder* holder) {
  DezUlpFecHolder reference;
  DezUlpFecHolderShare(&reference, holder);
  if (DezVectorPushBack(list, &reference)) return true;
  // The list did not take the new reference, so it is given back and the count is as before.
  DezUlpFecHolderRelease(&reference);
  return false;
}

}  // namespace platform
