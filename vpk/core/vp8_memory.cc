/*
 * Wraps malloc so that blocks of any power-of-two alignment share one release routine. The other
 * allocators go through vp8_mem_alloc_aligned, which also consults the test countdown.
 */
#include "vpk/core/vp8_memory.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kHeapWord = sizeof(void*);
std::atomic<int> g_vp8_mem_successes_left{-1};

bool Vp8MemFailsNow() {
  int left = g_vp8_mem_successes_left.load(std::memory_order_relaxed);
  while (left >= 0) {
    if (left == 0) {
      return true;
    }
    // A failed exchange reloads |left|, so threads allocating together each use up one success; 0
    // and -1 are never decremented.
    if (g_vp8_mem_successes_left.compare_exchange_weak(left, left - 1)) {
      return false;
    }
  }
  return false;
}

}  // namespace

void* vp8_mem_alloc_aligned(size_t alignment, size_t size) {
  if (alignment < kHeapWord) {
    alignment = kHeapWord;
  }
  // An overflowing size is refused first and uses up no counted success.
  if (size > SIZE_MAX - alignment - kHeapWord || Vp8MemFailsNow()) {
    return nullptr;
  }
  void* heap = malloc(size + alignment + kHeapWord - 1);
  if (heap == nullptr) {
    return nullptr;
  }
  uintptr_t first = reinterpret_cast<uintptr_t>(heap) + kHeapWord;
  // With 8-byte pointers and alignment 32, heap address 1008 gives first 1016 and block 1024; the
  // word at 1016 keeps 1008 for the release.
  uintptr_t aligned = (first + alignment - 1) & ~(static_cast<uintptr_t>(alignment) - 1);
  void* block = reinterpret_cast<void*>(aligned);
  memcpy(static_cast<char*>(block) - kHeapWord, &heap, kHeapWord);
  return block;
}

void* vp8_mem_alloc(size_t size) { return vp8_mem_alloc_aligned(kHeapWord, size); }

void* vp8_mem_calloc(size_t count, size_t size) {
  if (size != 0 && count > SIZE_MAX / size) {
    return nullptr;
  }
  void* block = vp8_mem_alloc(count * size);
  if (block != nullptr) {
    memset(block, 0, count * size);
  }
  return block;
}

void vp8_mem_free(void* p) {
  if (p == nullptr) {
    return;
  }
  void* heap;
  memcpy(&heap, static_cast<char*>(p) - kHeapWord, kHeapWord);
  free(heap);
}

void vp8_mem_fail_after_for_testing(int successes) {
  g_vp8_mem_successes_left.store(successes < 0 ? -1 : successes);
}
