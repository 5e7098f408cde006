/*
 * Supplies the kit's current time by casting MonotonicNanos() to signed 64 bits.
 */
#include "platform/deztimer.h"

#include "platform/clock.h"

namespace platform {

int64_t DezTimeGetCurrentMonotonicTime() { return static_cast<int64_t>(MonotonicNanos()); }

}  // namespace platform
