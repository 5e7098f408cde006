// Counts units (bytes, packets) and reports them per second.

#ifndef VESK_BASE_RATETRACKER_H_
#define VESK_BASE_RATETRACKER_H_

#include <stdint.h>

namespace vesk_base {

class RateTracker {
 public:
  RateTracker();
  virtual ~RateTracker();

  // Adds |units| to the total.
  void Update(uint32_t units);
  // Units per second. The rate is recomputed only when at least one whole
  // second has passed since the last computation; the part of the interval
  // beyond whole seconds, with its share of the units (taken as evenly
  // spread), is carried into the next one. The first call only starts the
  // measurement and gives 0.
  uint32_t units_second();
  uint32_t total_units() const { return total_units_; }

 protected:
  // The millisecond clock the rate is measured on (Time() by default).
  virtual uint32_t CurrentTime() const;

 private:
  static constexpr uint32_t kNoReference = 0xFFFFFFFF;

  uint32_t total_units_;
  uint32_t units_second_;
  uint32_t last_units_second_time_;
  uint32_t last_units_second_calc_;
};

}  // namespace vesk_base

#endif  // VESK_BASE_RATETRACKER_H_
