#include "morva/system/alignedmalloc.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace morva {

namespace {

// Kept beside every block: the address handed out and the one to free.
struct AlignedMemory {
  void* aligned_buffer;
  void* memory_pointer;
};

// The record's address sits in the pointer-sized slot just before the
// aligned address; a slot smaller than a pointer would cut it.
constexpr size_t kSlot = sizeof(AlignedMemory*);

}  // namespace

void* AlignedMalloc(size_t size, size_t alignment) {
  if (alignment == 0 || (alignment & (alignment - 1)) != 0) return nullptr;
  // Room for the slot and for moving up to the next multiple.
  const size_t extra = alignment + kSlot - 1;
  if (size > SIZE_MAX - extra) return nullptr;

  AlignedMemory* record =
      static_cast<AlignedMemory*>(std::malloc(sizeof(AlignedMemory)));
  if (!record) return nullptr;
  record->memory_pointer = std::malloc(size + extra);
  if (!record->memory_pointer) {
    std::free(record);
    return nullptr;
  }

  const uintptr_t raw = reinterpret_cast<uintptr_t>(record->memory_pointer);
  const uintptr_t aligned = (raw + kSlot + alignment - 1) & ~(alignment - 1);
  record->aligned_buffer = reinterpret_cast<void*>(aligned);
  // For alignments below a pointer's size the slot is not pointer-aligned.
  std::memcpy(reinterpret_cast<void*>(aligned - kSlot), &record, kSlot);
  return record->aligned_buffer;
}

void AlignedFree(void* mem_block) {
  if (!mem_block) return;
  AlignedMemory* record;
  std::memcpy(&record,
              reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(mem_block) -
                                      kSlot),
              kSlot);
  std::free(record->memory_pointer);
  std::free(record);
}

}  // namespace morva
