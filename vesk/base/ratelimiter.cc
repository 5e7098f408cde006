#include "vesk/base/ratelimiter.h"

#include <limits>

namespace vesk_base {

RateLimiter::RateLimiter(uint32_t max, double period)
    : max_per_period_(max),
      period_length_(period),
      used_in_period_(0),
      period_start_(0.0),
      period_end_(period) {}

bool RateLimiter::CanUse(uint32_t desired, double time) const {
  // Sums in 64 bits, so that a large request cannot wrap into "fits".
  return (time > period_end_ && desired <= max_per_period_) ||
         static_cast<uint64_t>(used_in_period_) + desired <= max_per_period_;
}

void RateLimiter::Use(uint32_t used, double time) {
  if (time > period_end_) {
    period_start_ = time;
    period_end_ = time + period_length_;
    used_in_period_ = 0;
  }
  // Held at the 32-bit limit rather than wrapped: a wrapped count would
  // read as a period almost unused and let far more through.
  const uint64_t total = static_cast<uint64_t>(used_in_period_) + used;
  used_in_period_ = total > std::numeric_limits<uint32_t>::max()
                        ? std::numeric_limits<uint32_t>::max()
                        : static_cast<uint32_t>(total);
}

}  // namespace vesk_base
