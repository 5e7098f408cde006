// Hands the memory that the process's allocator keeps of freed blocks back
// to the system. The allocator keeps what a thread frees for later use by
// that thread's arena, and one arena per thread that ever ran at once: after
// a call's engines and their threads are gone, what they allocated stays
// resident, and each call's threads may leave it in other arenas.
#ifndef PLATFORM_HEAPTRIM_H_
#define PLATFORM_HEAPTRIM_H_

#include <cstdint>

namespace platform {

// Holds the allocator's thresholds where it starts (blocks of 128 kB and
// more mapped on their own, so unmapped when freed; an arena's free top
// above 128 kB handed back): left to itself, the allocator raises both to
// the largest block freed so far, and a video call's frame buffers then
// stay resident in every arena that ever held them. Once, before threads
// start.
void HoldHeapThresholds();

struct HeapTrimResult {
  int64_t resident_before = 0;  // bytes, the process's resident set
  int64_t resident_after = 0;
  int64_t in_use = 0;           // bytes allocated and not freed
  int64_t micros = 0;           // how long it took
};

// Every arena's free pages back to the system (the blocks stay free for
// the allocator, their pages are taken again when used).
HeapTrimResult TrimFreeHeap();

// The process's resident set in bytes, from /proc/self/statm; 0 when it
// cannot be read.
int64_t ResidentBytes();

}  // namespace platform

#endif  // PLATFORM_HEAPTRIM_H_
