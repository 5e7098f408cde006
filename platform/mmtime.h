// The multimedia clock and the performance counter the audio backends time
// themselves with.
#ifndef PLATFORM_MMTIME_H_
#define PLATFORM_MMTIME_H_

#include <cstdint>

namespace platform {

// Milliseconds of the monotonic clock (platform/clock.h, so its fake moves
// it too), truncated to 32 bits.
uint32_t timeGetTime();

// The performance counter: monotonic nanoseconds (the fake clock applies),
// frequency 10^9. A machine without a counter answers frequency 0 and count
// 0, and both calls fail; so does a null out-parameter.
bool QueryPerformanceCounter(int64_t* count);
bool QueryPerformanceFrequency(int64_t* frequency);
// Test hook: the frequency answered from now on (-1: the real one, 10^9;
// 0: no counter).
void SetPerformanceFrequencyForTesting(int64_t frequency);

}  // namespace platform

#endif  // PLATFORM_MMTIME_H_
