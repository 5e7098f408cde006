/*
 * Tunes the allocator and measures what a trim gives back, with a reading of the resident set on
 * either side of malloc_trim and the clock around the trim alone.
 */
#include "platform/heaptrim.h"

#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

namespace platform {

namespace {

int64_t NowMicros() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

}  // namespace

void HoldHeapThresholds() {
  constexpr int kThreshold = 128 * 1024;
  // Setting a threshold also switches off the allocator's own adjustment of it.
  mallopt(M_MMAP_THRESHOLD, kThreshold);
  mallopt(M_TRIM_THRESHOLD, kThreshold);
}

int64_t ResidentBytes() {
  FILE* f = fopen("/proc/self/statm", "re");
  if (f == nullptr) return 0;
  long long size = 0, resident = 0;
  // Total and resident size, both in pages.
  const int got = fscanf(f, "%lld %lld", &size, &resident);
  fclose(f);
  if (got != 2) return 0;
  return static_cast<int64_t>(resident) * sysconf(_SC_PAGESIZE);
}

HeapTrimResult TrimFreeHeap() {
  HeapTrimResult result;
  result.resident_before = ResidentBytes();
  const int64_t start = NowMicros();
  malloc_trim(0);
  result.micros = NowMicros() - start;
  const struct mallinfo2 info = mallinfo2();
  // uordblks leaves out blocks mapped on their own; hblkhd adds them.
  result.in_use = static_cast<int64_t>(info.uordblks + info.hblkhd);
  result.resident_after = ResidentBytes();
  return result;
}

}  // namespace platform
