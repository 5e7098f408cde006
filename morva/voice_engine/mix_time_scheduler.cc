/*
 * Keeps a steady cadence by moving a mark in whole periods, so a late call does not shift later
 * ones. The caller waits for the time from TimeToNextUpdate, then calls UpdateScheduler once a
 * round.
 */
#include "morva/voice_engine/mix_time_scheduler.h"

#include <algorithm>

#include "morva/system/ticktime.h"

namespace morva {

// The minimum of 1 keeps UpdateScheduler from dividing by zero.
MixTimeScheduler::MixTimeScheduler(int64_t period_ms)
    : lock_(CriticalSectionWrapper::CreateCriticalSection()),
      period_ms_(std::max<int64_t>(period_ms, 1)) {}

MixTimeScheduler::~MixTimeScheduler() = default;

int32_t MixTimeScheduler::UpdateScheduler() {
  CriticalSectionScoped lock(lock_.get());
  const int64_t now = TickTime::Now();
  if (!started_) {
    started_ = true;
    last_period_mark_ms_ = now;
    return 0;
  }
  if (missed_periods_ > 0) {
    --missed_periods_;
    return 0;
  }
  // With period 10, mark 0 and now 35, three periods passed: the mark moves to 30 and two count as
  // missed.
  const int64_t periods = std::max<int64_t>((now - last_period_mark_ms_) / period_ms_, 1);
  last_period_mark_ms_ += periods * period_ms_;
  missed_periods_ = static_cast<int32_t>(std::min<int64_t>(periods - 1, INT32_MAX));
  return 0;
}

int32_t MixTimeScheduler::TimeToNextUpdate(int32_t& update_time_ms) const {
  CriticalSectionScoped lock(lock_.get());
  if (missed_periods_ > 0) {
    update_time_ms = 0;
    return 0;
  }
  const int64_t left = last_period_mark_ms_ + period_ms_ - TickTime::Now();
  update_time_ms = static_cast<int32_t>(std::clamp<int64_t>(left, 0, INT32_MAX));
  return 0;
}

}  // namespace morva
