// A steady bandwidth estimate from a series of measurements: it follows the
// mean of the latest samples down at once, and up only by a fixed factor at a
// time and not more often than a minimum interval.

#ifndef VESK_BASE_BANDWIDTHSMOOTHING_H_
#define VESK_BASE_BANDWIDTHSMOOTHING_H_

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace vesk_base {

// The last |capacity| int samples and their mean.
class SampleWindow {
 public:
  // A capacity of 0 is taken as 1.
  explicit SampleWindow(size_t capacity);

  // Adds |value|; when full it replaces the oldest sample.
  void Add(int value);
  // Mean of the held samples; 0 when empty.
  double Mean() const;
  size_t count() const { return count_; }

 private:
  size_t count_;
  size_t next_index_;
  double sum_;
  std::vector<int> samples_;
};

class SmoothedBandwidth {
 public:
  // |percent_increase| is the factor of one raise (below 1.0 it is taken as
  // 1.0); |time_between_increases| the minimum ms between raises;
  // |samples| the number of measurements averaged.
  SmoothedBandwidth(int initial_bandwidth_guess,
                    uint32_t time_between_increases, double percent_increase,
                    size_t samples);

  // Adds a measurement taken at |sample_time| (the ms clock, compared
  // wrap-safely); true when the estimate changed. A negative bandwidth is
  // refused (false, not added).
  bool AddMeasurement(uint32_t sample_time, int bandwidth);

  int estimate() const { return bandwidth_estimation_; }

 private:
  uint32_t time_between_increases_;
  double percent_increase_;
  uint32_t time_at_last_change_;
  // False until the time of last change is first set: until then a raise
  // need not wait (a stamp of 0 cannot be compared wrap-safely with clock
  // readings that may lie half a wrap away).
  bool last_change_set_;
  int bandwidth_estimation_;
  SampleWindow accumulator_;
};

}  // namespace vesk_base

#endif  // VESK_BASE_BANDWIDTHSMOOTHING_H_
