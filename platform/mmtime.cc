#include "platform/mmtime.h"

#include <atomic>

#include "platform/clock.h"

namespace platform {

namespace {
std::atomic<int64_t> g_mm_perf_frequency{-1};
}  // namespace

uint32_t timeGetTime() {
  return static_cast<uint32_t>(MonotonicNanos() / 1000000u);
}

int64_t QueryPerformanceFrequency() {
  const int64_t f = g_mm_perf_frequency.load();
  return f < 0 ? 1000000000 : f;
}

int64_t QueryPerformanceCounter() {
  if (QueryPerformanceFrequency() == 0)
    return 0;
  return static_cast<int64_t>(MonotonicNanos());
}

void SetPerformanceFrequencyForTesting(int64_t frequency) {
  g_mm_perf_frequency = frequency;
}

}  // namespace platform
