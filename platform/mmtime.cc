/*
 * Derives a millisecond count and a nanosecond counter from MonotonicNanos, with one atomic that
 * lets tests override the frequency and so switch the counter off.
 */
#include "platform/mmtime.h"

#include <atomic>

#include "platform/clock.h"

namespace platform {

namespace {
std::atomic<int64_t> g_mm_perf_frequency{-1};
}  // namespace

uint32_t timeGetTime() {
  // Wraps to 0 after 2^32 ms, about 49.7 days, so compare readings by unsigned difference.
  return static_cast<uint32_t>(MonotonicNanos() / 1000000u);
}

bool QueryPerformanceFrequency(int64_t* frequency) {
  if (frequency == nullptr)
    return false;
  const int64_t f = g_mm_perf_frequency.load();
  *frequency = f < 0 ? 1000000000 : f;
  return *frequency != 0;
}

bool QueryPerformanceCounter(int64_t* count) {
  if (count == nullptr)
    return false;
  int64_t frequency = 0;
  *count = QueryPerformanceFrequency(&frequency)
               ? static_cast<int64_t>(MonotonicNanos())
               : 0;
  return frequency != 0;
}

void SetPerformanceFrequencyForTesting(int64_t frequency) {
  g_mm_perf_frequency = frequency;
}

}  // namespace platform
