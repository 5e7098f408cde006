// The video-conferencing kit's data blocks and views. A data block is one
// allocation from an allocator holding an atomic reference count and its
// bytes; a view (`DezDataBuffer`) refers to a run of bytes inside a block
// and carries a bit position for writing. Views share blocks: copying a view
// takes a reference, releasing it drops one, and the last reference frees
// the block through the allocator it came from.
//
// Writers write most significant bit first at the view's bit position and
// grow the view's length to cover what was written; they never grow the
// block: reserve room first. Reserving copies the bytes into a block of its
// own when the view's block is shared or too small, so a view never writes
// into bytes another view can see.
#ifndef PLATFORM_DEZ_DEZBUFFER_H_
#define PLATFORM_DEZ_DEZBUFFER_H_

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/dez/dezkit.h"

namespace platform {

struct DezDataBlock {
  std::atomic<int32_t> references;
  const DezAllocator* allocator;
  size_t capacity;  // bytes after the header
  uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(this + 1); }
};

struct DezDataBuffer {
  DezDataBlock* block;
  uint8_t* data;
  size_t length;        // bytes
  size_t bit_position;  // where the next write goes, in bits from |data|
};

// An empty view on no block; releasing it does nothing.
void DezDataBufferInit(DezDataBuffer* view);
// A view on a new block of |length| zero bytes (length |length|); null when
// there is no memory (|view| is then an empty view).
DezDataBuffer* DezDataBufferConstruct(DezDataBuffer* view, size_t length,
                                      const DezAllocator* allocator);
// A view of length 0 on a new block with room for |capacity| bytes.
DezDataBuffer* DezDataBufferConstructEmpty(DezDataBuffer* view, size_t capacity,
                                           const DezAllocator* allocator);
// |to| (not holding a reference) becomes a view of the same bytes as |from|.
void DezDataBufferShare(DezDataBuffer* to, const DezDataBuffer* from);
// |to| (not holding a reference) becomes a view of |length| bytes of |from|
// from |offset| on; false (|to| empty) when they lie outside |from|.
bool DezDataBufferSlice(DezDataBuffer* to, const DezDataBuffer* from, size_t offset,
                        size_t length);
// Drops the view's reference and empties it.
void DezDataBufferRelease(DezDataBuffer* view);
// The view's block's reference count (0 for an empty view).
int32_t DezDataBufferReferences(const DezDataBuffer* view);

// Room for |bytes| bytes from the view's start that only this view can
// write; a view without a block gets one from |allocator|. False (the view
// unchanged) when there is no memory.
bool DezDataBufferReserve(DezDataBuffer* view, size_t bytes, const DezAllocator* allocator);
// Bytes the view may hold from its start without a new reservation.
size_t DezDataBufferRoom(const DezDataBuffer* view);

// Writers: false (nothing written) when the bits would pass the room or
// |bits| is out of 1..8 (resp. 1..64).
bool DezDataBufferWriteBits8(DezDataBuffer* view, uint8_t value, int bits);
bool DezDataBufferWriteBits64(DezDataBuffer* view, uint64_t value, int bits);
bool DezDataBufferWriteBytes(DezDataBuffer* view, const void* data, size_t n);

// Reads |bits| (1..32) at |bit_position| of the view's bytes; false when they
// lie past its length.
bool DezDataBufferReadBits(const DezDataBuffer* view, size_t bit_position, int bits,
                           uint32_t* value);
// The 4-bit field at |bit_position| (false past the length).
bool DezDataBufferReadBits4(const DezDataBuffer* view, size_t bit_position, uint8_t* value);

}  // namespace platform

#endif  // PLATFORM_DEZ_DEZBUFFER_H_
