#include "platform/clock.h"

#include <time.h>

#include <atomic>

namespace platform {

namespace {

constexpr uint64_t kNanosPerMs = 1000000;

// The fake reading and whether it is in force. Readers see either the real
// clock or a complete fake value; both are plain atomics.
std::atomic<bool> g_fake_set{false};
std::atomic<uint64_t> g_fake_nanos{0};

uint64_t RealMonotonicNanos() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u +
         static_cast<uint64_t>(ts.tv_nsec);
}

}  // namespace

int64_t RealMonotonicMillis() {
  return static_cast<int64_t>(RealMonotonicNanos() / 1000000u);
}

uint64_t MonotonicNanos() {
  if (g_fake_set.load(std::memory_order_acquire))
    return g_fake_nanos.load(std::memory_order_acquire);
  return RealMonotonicNanos();
}

void SetFakeClockMs(uint32_t ms) {
  g_fake_nanos.store(static_cast<uint64_t>(ms) * kNanosPerMs,
                     std::memory_order_release);
  g_fake_set.store(true, std::memory_order_release);
}

void AdvanceFakeClockMs(int32_t delta_ms) {
  if (!g_fake_set.load(std::memory_order_acquire)) {
    g_fake_nanos.store(RealMonotonicNanos(), std::memory_order_release);
    g_fake_set.store(true, std::memory_order_release);
  }
  // Two's-complement addition also moves the clock backwards for a negative
  // delta.
  g_fake_nanos.fetch_add(
      static_cast<uint64_t>(static_cast<int64_t>(delta_ms) *
                            static_cast<int64_t>(kNanosPerMs)),
      std::memory_order_acq_rel);
}

void ClearFakeClock() { g_fake_set.store(false, std::memory_order_release); }

bool IsFakeClockSet() { return g_fake_set.load(std::memory_order_acquire); }

}  // namespace platform
