/*
 * Gives both clocks as seconds in a double: wall time cut to whole milliseconds, monotonic time
 * scaled from nanoseconds.
 */
#include "vesk/base/timing.h"

#include <chrono>
#include <cstdint>

#include "vesk/base/timeutils.h"

namespace vesk_base {

Timing::Timing() = default;

Timing::~Timing() = default;

double Timing::WallClockSeconds() {
  const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  // For example, 1234567 ms gives 1234 + 567 * 0.001 = 1234.567.
  return static_cast<double>(ms / 1000) + static_cast<double>(ms % 1000) * 0.001;
}

double Timing::MonotonicSeconds() {
  return static_cast<double>(TimeNanos()) * 1e-9;
}

}  // namespace vesk_base
