// Decides whether units may still be spent in the current period.

#ifndef VESK_BASE_RATELIMITER_H_
#define VESK_BASE_RATELIMITER_H_

#include <stdint.h>

namespace vesk_base {

class RateLimiter {
 public:
  // At most |max| units per period of |period| seconds.
  RateLimiter(uint32_t max, double period);

  // True when |desired| units fit what is left of the current period, or
  // when the period has ended (|time| past its end, in seconds) and they fit
  // a whole period.
  bool CanUse(uint32_t desired, double time) const;
  // Counts |used| units; a |time| past the period's end starts a new period
  // at |time| first.
  void Use(uint32_t used, double time);

  uint32_t used_in_period() const { return used_in_period_; }

 private:
  uint32_t max_per_period_;
  double period_length_;
  uint32_t used_in_period_;
  double period_start_;
  double period_end_;
};

}  // namespace vesk_base

#endif  // VESK_BASE_RATELIMITER_H_
