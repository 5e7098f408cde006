#include "vesk/base/timeutils.h"

#include "platform/clock.h"

namespace vesk_base {

// The platform's monotonic clock counts in 64 bits and never wraps, so the
// wrap counter kept over a 32-bit millisecond timer has nothing to count.
uint64_t TimeNanos() { return platform::MonotonicNanos(); }

uint32_t Time() { return static_cast<uint32_t>(TimeNanos() / 1000000u); }

uint32_t TimeAfter(int32_t elapsed) {
  return Time() + static_cast<uint32_t>(elapsed);
}

int32_t TimeDiff(uint32_t later, uint32_t earlier) {
  // Modular conversion (well defined since C++20).
  return static_cast<int32_t>(later - earlier);
}

bool TimeIsLater(uint32_t earlier, uint32_t later) {
  return TimeDiff(later, earlier) > 0;
}

}  // namespace vesk_base
