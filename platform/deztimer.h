// The video-conferencing kit's clock and timers. Kit times are signed 64-bit
// monotonic nanoseconds; kDezTimeInfinite stands for an unknown time.
#ifndef PLATFORM_DEZTIMER_H_
#define PLATFORM_DEZTIMER_H_

#include <cstdint>

#include "platform/dezkit.h"

namespace platform {

constexpr int64_t kDezTimeInfinite = INT64_MAX;

// Nanoseconds of the monotonic clock (the process's fake clock while a test
// sets one).
int64_t DezTimeGetCurrentMonotonicTime();

}  // namespace platform

#endif  // PLATFORM_DEZTIMER_H_
