// The multimedia clock and the performance counter of the wave audio
// backend.
#ifndef PLATFORM_MMTIME_H_
#define PLATFORM_MMTIME_H_

#include <cstdint>

namespace platform {

// Milliseconds of the monotonic clock (platform/clock.h, so its fake moves
// it too), truncated to 32 bits.
uint32_t timeGetTime();

// Counts per second of QueryPerformanceCounter; 0 means the machine has no
// counter (then the counter reads 0).
int64_t QueryPerformanceFrequency();
int64_t QueryPerformanceCounter();
// Test hook: the frequency answered from now on (-1: the real one, 10^9).
void SetPerformanceFrequencyForTesting(int64_t frequency);

}  // namespace platform

#endif  // PLATFORM_MMTIME_H_
