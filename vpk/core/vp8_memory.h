// The codec's memory routines. Every block keeps the heap address it came
// from in the pointer-sized word just below it; any block is released with
// vp8_mem_free.
#ifndef VPK_VP8_MEMORY_H_
#define VPK_VP8_MEMORY_H_

#include <cstddef>

// |alignment| is a power of two. Null when the heap fails or the size
// overflows.
void* vp8_mem_alloc_aligned(size_t alignment, size_t size);
void* vp8_mem_alloc(size_t size);
// Zero-filled; null also when count × size overflows.
void* vp8_mem_calloc(size_t count, size_t size);
// Nothing for null.
void vp8_mem_free(void* p);

// Test hook: after |successes| more allocations every allocation fails,
// until called with -1 (the default, nothing fails).
void vp8_mem_fail_after_for_testing(int successes);

#endif  // VPK_VP8_MEMORY_H_
