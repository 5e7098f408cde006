// The engines' monotonic 64-bit millisecond clock.
#ifndef MORVA_SYSTEM_TICKTIME_H_
#define MORVA_SYSTEM_TICKTIME_H_

#include <cstdint>

namespace morva {

class TickTime {
 public:
  // Milliseconds of the 32-bit system tick, extended by a process-wide wrap
  // count. Tests move the tick with platform::SetFakeClockMs
  // (platform/clock.h).
  static int64_t Now();

  // The 32-bit tick count itself (milliseconds, wraps after ~49.7 days).
  static uint32_t TickCount32();
};

}  // namespace morva

#endif  // MORVA_SYSTEM_TICKTIME_H_
