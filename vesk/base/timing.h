// Wall-clock and monotonic time in seconds.

#ifndef VESK_BASE_TIMING_H_
#define VESK_BASE_TIMING_H_

namespace vesk_base {

class Timing {
 public:
  Timing();
  virtual ~Timing();

  // Seconds since 1 January 1970, to the millisecond.
  virtual double WallClockSeconds();
  // Seconds of the system's monotonic clock (TimeNanos).
  virtual double MonotonicSeconds();
};

}  // namespace vesk_base

#endif  // VESK_BASE_TIMING_H_
