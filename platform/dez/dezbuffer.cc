/*
 * Stores bytes in reference-counted blocks and hands out views onto them. A view has its own
 * start, length and bit position, while the block, shared by any number of views, holds the count,
 * the capacity and the allocator. The write functions neither grow a block nor check whether it is
 * shared, so a writer calls DezDataBufferReserve first to get enough room in a block of its own.
 * Bits are written and read from the top of each byte down.
 */
#include "platform/dez/dezbuffer.h"

#include <cstring>
#include <new>

namespace platform {

namespace {

// Header and bytes come from one allocation, and the caller owns the first reference. The bytes
// are left uninitialized. Only the allocator's address is stored, so the allocator must outlive
// the block.
DezDataBlock* DezBufferNewBlock(size_t capacity, const DezAllocator* allocator) {
  // Without this check a huge capacity would wrap the sum and yield a block far too small.
  if (capacity > SIZE_MAX - sizeof(DezDataBlock)) return nullptr;
  void* memory = DezAllocate(allocator, sizeof(DezDataBlock) + capacity);
  if (memory == nullptr) return nullptr;
  DezDataBlock* block = static_cast<DezDataBlock*>(memory);
  new (&block->references) std::atomic<int32_t>(1);
  block->allocator = allocator;
  block->capacity = capacity;
  return block;
}

void DezBufferUnref(DezDataBlock* block) {
  if (block == nullptr) return;
  // A sole holder frees without the read-modify-write: nobody else can
  // take a reference to a block they do not hold.
  if (block->references.load(std::memory_order_acquire) == 1 ||
      block->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    const DezAllocator* allocator = block->allocator;
    // Must equal the size requested in DezBufferNewBlock, and is read before the block is gone.
    const size_t size = sizeof(DezDataBlock) + block->capacity;
    block->references.~atomic();
    DezRelease(allocator, block, size);
  }
}

}  // namespace

// Drops no reference, so a view that still holds a block needs DezDataBufferRelease instead.
void DezDataBufferInit(DezDataBuffer* view) {
  view->block = nullptr;
  view->data = nullptr;
  view->length = 0;
  view->bit_position = 0;
}

DezDataBuffer* DezDataBufferConstructEmpty(DezDataBuffer* view, size_t capacity,
                                           const DezAllocator* allocator) {
  DezDataBufferInit(view);
  DezDataBlock* block = DezBufferNewBlock(capacity, allocator);
  if (block == nullptr) return nullptr;
  view->block = block;
  view->data = block->Bytes();
  return view;
}

// The length covers the zeroed bytes, but the bit position stays 0, so writing starts over them
// and not behind them.
DezDataBuffer* DezDataBufferConstruct(DezDataBuffer* view, size_t length,
                                      const DezAllocator* allocator) {
  if (DezDataBufferConstructEmpty(view, length, allocator) == nullptr) return nullptr;
  if (length > 0) std::memset(view->data, 0, length);
  view->length = length;
  return view;
}

// The relaxed increment is enough because the source view already keeps the block alive. The
// target is overwritten without a release, so it must not hold a block.
void DezDataBufferShare(DezDataBuffer* to, const DezDataBuffer* from) {
  if (from->block != nullptr) from->block->references.fetch_add(1, std::memory_order_relaxed);
  *to = *from;
}

bool DezDataBufferSlice(DezDataBuffer* to, const DezDataBuffer* from, size_t offset,
                        size_t length) {
  // Compares by subtraction because offset + length could wrap. With 10 bytes, offset 8 and length
  // 3 fail, since 3 is more than the 2 left.
  if (offset > from->length || length > from->length - offset) {
    DezDataBufferInit(to);
    return false;
  }
  DezDataBufferShare(to, from);
  to->data = from->data == nullptr ? nullptr : from->data + offset;
  to->length = length;
  to->bit_position = 0;
  return true;
}

void DezDataBufferRelease(DezDataBuffer* view) {
  DezBufferUnref(view->block);
  DezDataBufferInit(view);
}

int32_t DezDataBufferReferences(const DezDataBuffer* view) {
  return view->block == nullptr ? 0 : view->block->references.load(std::memory_order_acquire);
}

// Counts from the view's start to the end of the block, bytes in use included: a slice at offset 4
// of a 16-byte block has room for 12.
size_t DezDataBufferRoom(const DezDataBuffer* view) {
  if (view->block == nullptr || view->data == nullptr) return 0;
  return view->block->capacity - static_cast<size_t>(view->data - view->block->Bytes());
}

// The byte count is the total wanted from the view's start, not an addition to its length. A
// shared block is replaced even if it has room, so that later writes stay invisible to the other
// views.
bool DezDataBufferReserve(DezDataBuffer* view, size_t bytes, const DezAllocator* allocator) {
  const bool shared = DezDataBufferReferences(view) > 1;
  if (!shared && view->block != nullptr && DezDataBufferRoom(view) >= bytes) return true;
  const DezAllocator* from = view->block != nullptr ? view->block->allocator : allocator;
  // Asking for less than the current length must not cut off contents.
  const size_t capacity = bytes > view->length ? bytes : view->length;
  DezDataBlock* block = DezBufferNewBlock(capacity, from);
  // The old block is let go only after the copy, so a failed allocation leaves the view as it was.
  if (block == nullptr) return false;
  if (view->length > 0) std::memcpy(block->Bytes(), view->data, view->length);
  DezBufferUnref(view->block);
  view->block = block;
  view->data = block->Bytes();
  return true;
}

bool DezDataBufferWriteBits64(DezDataBuffer* view, uint64_t value, int bits) {
  if (bits < 1 || bits > 64) return false;
  const size_t end = view->bit_position + static_cast<size_t>(bits);
  // Checked before the first byte is touched, so a refused write changes nothing.
  if ((end + 7) / 8 > DezDataBufferRoom(view)) return false;
  // A byte at a time: the part of |value| that fits the current byte.
  while (bits > 0) {
    const size_t pos = view->bit_position;
    uint8_t* byte = view->data + pos / 8;
    // Bytes past the length hold whatever the block held: start them clean.
    if (pos / 8 >= view->length) *byte = 0;
    const int free_bits = 8 - static_cast<int>(pos % 8);
    const int n = bits < free_bits ? bits : free_bits;
    // Takes the highest bits not yet written. Writing 101 at bit position 6 puts 10 into the last
    // two bits of the first byte, then 1 into the top bit of the next.
    const uint32_t chunk = static_cast<uint32_t>(value >> (bits - n)) & ((1u << n) - 1);
    const int shift = free_bits - n;
    const uint32_t mask = ((1u << n) - 1) << shift;
    *byte = static_cast<uint8_t>((*byte & ~mask) | (chunk << shift));
    bits -= n;
    view->bit_position = pos + static_cast<size_t>(n);
    // A byte counts towards the length as soon as one of its bits is written.
    if (pos / 8 + 1 > view->length) view->length = pos / 8 + 1;
  }
  return true;
}

bool DezDataBufferWriteBits8(DezDataBuffer* view, uint8_t value, int bits) {
  if (bits < 1 || bits > 8) return false;
  return DezDataBufferWriteBits64(view, value, bits);
}

bool DezDataBufferWriteBytes(DezDataBuffer* view, const void* data, size_t n) {
  if (n == 0) return true;
  if (data == nullptr) return false;
  const size_t start = view->bit_position;
  if (n > (SIZE_MAX - start) / 8 || (start + n * 8 + 7) / 8 > DezDataBufferRoom(view)) return false;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  if (start % 8 == 0) {
    std::memcpy(view->data + start / 8, bytes, n);
    view->bit_position = start + n * 8;
    if (view->bit_position / 8 > view->length) view->length = view->bit_position / 8;
    return true;
  }
  // Off a byte boundary each byte straddles two. The room for all of them was checked above, so
  // the results are ignored.
  for (size_t i = 0; i < n; ++i) DezDataBufferWriteBits64(view, bytes[i], 8);
  return true;
}

// Reads at the position given and leaves the view's own bit position alone. On failure the output
// keeps its old value.
bool DezDataBufferReadBits(const DezDataBuffer* view, size_t bit_position, int bits,
                           uint32_t* value) {
  if (bits < 1 || bits > 32 || view->data == nullptr) return false;
  if (bit_position > view->length * 8 || static_cast<size_t>(bits) > view->length * 8 - bit_position) {
    return false;
  }
  uint64_t v = 0;
  size_t pos = bit_position;
  int left = bits;
  while (left > 0) {
    const int avail = 8 - static_cast<int>(pos % 8);
    const int n = left < avail ? left : avail;
    const uint32_t byte = view->data[pos / 8];
    // Appends each piece below those already read: 8 bits at position 4 of the bytes 0x12 0x34
    // give 2, then 3, so 0x23.
    v = (v << n) | ((byte >> (avail - n)) & ((1u << n) - 1));
    left -= n;
    pos += static_cast<size_t>(n);
  }
  *value = static_cast<uint32_t>(v);
  return true;
}

bool DezDataBufferReadBits4(const DezDataBuffer* view, size_t bit_position, uint8_t* value) {
  uint32_t v = 0;
  if (!DezDataBufferReadBits(view, bit_position, 4, &v)) return false;
  *value = static_cast<uint8_t>(v);
  return true;
}

}  // namespace platform
