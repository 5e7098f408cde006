#include "platform/heaptrim.h"

#include <sys/mman.h>

#include <cstring>
#include <thread>
#include <vector>

#include "gtest/gtest.h"

namespace platform {
namespace {

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VESK_HEAPTRIM_CHECKED_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VESK_HEAPTRIM_CHECKED_ALLOCATOR 1
#endif

constexpr int64_t kMiB = 1 << 20;

TEST(HeapTrimTest, ResidentBytesFollowsTouchedPages) {
  const size_t size = 32 * kMiB;
  void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(MAP_FAILED, block);
  const int64_t before = ResidentBytes();
  std::memset(block, 1, size);
  const int64_t touched = ResidentBytes();
  munmap(block, size);
  const int64_t after = ResidentBytes();
  EXPECT_GT(before, 0);
  EXPECT_GE(touched - before, 28 * kMiB);
  EXPECT_GE(touched - after, 28 * kMiB);
}

// What a finished thread freed between blocks it still holds stays in its
// arena, resident, until trimmed: no free block can join the arena's top.
// Only where the C library's allocator runs: the checkers' allocator keeps
// its own free lists, so a checked build has no such test (rather than one
// skipped on every run).
#ifndef VESK_HEAPTRIM_CHECKED_ALLOCATOR
TEST(HeapTrimTest, FreedBlocksBetweenHeldOnesGoBackToTheSystem) {
  HoldHeapThresholds();
  std::vector<void*> held;
  std::thread([&held] {
    std::vector<void*> freed;
    for (int i = 0; i < 512; ++i) {
      void* block = malloc(64 * 1024);
      std::memset(block, 1, 64 * 1024);
      freed.push_back(block);
      held.push_back(malloc(2048));
    }
    for (void* block : freed) free(block);
  }).join();
  const HeapTrimResult result = TrimFreeHeap();
  for (void* block : held) free(block);
  EXPECT_GE(result.resident_before - result.resident_after, 24 * kMiB);
  EXPECT_GE(result.in_use, 1 * kMiB);
  EXPECT_GE(result.micros, 0);
}
#endif  // VESK_HEAPTRIM_CHECKED_ALLOCATOR

}  // namespace
}  // namespace platform
