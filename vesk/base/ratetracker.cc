#include "vesk/base/ratetracker.h"

#include "vesk/base/timeutils.h"

namespace vesk_base {

RateTracker::RateTracker()
    : total_units_(0),
      units_second_(0),
      last_units_second_time_(kNoReference),
      last_units_second_calc_(0) {}

RateTracker::~RateTracker() = default;

void RateTracker::Update(uint32_t units) { total_units_ += units; }

uint32_t RateTracker::units_second() {
  const uint32_t now = CurrentTime();
  if (last_units_second_time_ != kNoReference) {
    const int32_t delta = TimeDiff(now, last_units_second_time_);
    if (delta >= 1000) {
      const uint32_t elapsed = static_cast<uint32_t>(delta);
      const uint32_t leftover_ms = elapsed % 1000;
      const uint32_t seconds = elapsed / 1000;
      // Differences of the wrapping total stay right within one interval.
      const uint32_t new_units = total_units_ - last_units_second_calc_;
      // 64 bits: units times milliseconds exceeds 32 bits for busy counters,
      // and the wrapped 32-bit product would give a wrong rate.
      const uint32_t leftover_units = static_cast<uint32_t>(
          static_cast<uint64_t>(new_units) * leftover_ms / elapsed);
      units_second_ = (new_units - leftover_units) / seconds;
      last_units_second_time_ = now - leftover_ms;
      last_units_second_calc_ = total_units_ - leftover_units;
    }
  } else {
    last_units_second_time_ = now;
    last_units_second_calc_ = total_units_;
  }
  return units_second_;
}

uint32_t RateTracker::CurrentTime() const { return Time(); }

}  // namespace vesk_base
