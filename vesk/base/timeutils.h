// The system's millisecond clock and its wrap-safe arithmetic.
//
// Stamps are unsigned 32-bit milliseconds that wrap every 2^32 ms (about
// 49.7 days). Compare them only through TimeDiff/TimeIsLater, which stay
// right across the wrap while two stamps are less than 2^31 ms apart.
#ifndef VESK_BASE_TIMEUTILS_H_
#define VESK_BASE_TIMEUTILS_H_

#include <cstdint>

namespace vesk_base {

// Monotonic nanoseconds (64 bits; does not wrap in practice).
uint64_t TimeNanos();
// The current millisecond stamp: TimeNanos() / 1,000,000 truncated to 32 bits.
uint32_t Time();
// The stamp |elapsed| ms from now (wrapping).
uint32_t TimeAfter(int32_t elapsed);
// later - earlier as a signed 32-bit value.
int32_t TimeDiff(uint32_t later, uint32_t earlier);
// True only when |later| is strictly after |earlier|.
bool TimeIsLater(uint32_t earlier, uint32_t later);

}  // namespace vesk_base

#endif  // VESK_BASE_TIMEUTILS_H_
