#include "morva/system/ticktime.h"

#include <atomic>

#include "platform/clock.h"

namespace morva {

namespace {

// The last 32-bit reading and the number of wraps seen, process-wide.
std::atomic<uint32_t> g_last_tick{0};
std::atomic<int64_t> g_wraps{0};

}  // namespace

uint32_t TickTime::TickCount32() {
  return static_cast<uint32_t>(platform::MonotonicNanos() / 1000000u);
}

int64_t TickTime::Now() {
  const uint32_t now = TickCount32();
  const uint32_t previous = g_last_tick.exchange(now);
  // A smaller reading away from the ends of the range is a race between two
  // callers, not a wrap.
  if (now < previous && previous > 0xF0000000u && now < 0x0FFFFFFFu) {
    g_wraps.fetch_add(1);
  }
  return static_cast<int64_t>(now) + (g_wraps.load() << 32);
}

}  // namespace morva
