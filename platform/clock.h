// Monotonic clock of the process, with a process-wide fake for tests.
#ifndef PLATFORM_CLOCK_H_
#define PLATFORM_CLOCK_H_

#include <cstdint>

namespace platform {

// Nanoseconds of CLOCK_MONOTONIC, or of the fake clock while one is set.
uint64_t MonotonicNanos();

// Milliseconds of CLOCK_MONOTONIC, never of the fake clock: for the timeouts
// of blocking waits, which a fake clock must not stretch or cut.
int64_t RealMonotonicMillis();

// Test hook: while set, MonotonicNanos() returns the fake reading instead of
// the system clock. The fake starts at |ms| milliseconds and moves only when
// advanced, so tests can place the 32-bit millisecond stamp next to its wrap
// or step over thresholds without sleeping. Safe to call from any thread.
void SetFakeClockMs(uint32_t ms);
// Moves the fake clock by |delta_ms| (may be negative). If no fake clock is
// set, one is started at the current real reading first.
void AdvanceFakeClockMs(int32_t delta_ms);
// Returns to the system clock.
void ClearFakeClock();
bool IsFakeClockSet();

}  // namespace platform

#endif  // PLATFORM_CLOCK_H_
