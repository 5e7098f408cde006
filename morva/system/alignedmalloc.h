// Memory blocks whose start is a multiple of a power of two.
#ifndef MORVA_SYSTEM_ALIGNEDMALLOC_H_
#define MORVA_SYSTEM_ALIGNEDMALLOC_H_

#include <cstddef>

namespace morva {

// A block of |size| bytes starting at a multiple of |alignment|; null when
// the alignment is 0 or not a power of two, or when memory runs out. Free it
// with AlignedFree only.
void* AlignedMalloc(size_t size, size_t alignment);

// Frees a block of AlignedMalloc; null does nothing.
void AlignedFree(void* mem_block);

}  // namespace morva

#endif  // MORVA_SYSTEM_ALIGNEDMALLOC_H_
