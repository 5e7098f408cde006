// The conference mixer's 10 ms cadence on the engines' tick clock: how long
// until the next period, and the periods that were missed.
#ifndef MORVA_VOICE_ENGINE_MIX_TIME_SCHEDULER_H_
#define MORVA_VOICE_ENGINE_MIX_TIME_SCHEDULER_H_

#include <cstdint>
#include <memory>

#include "morva/system/criticalsectionwrapper.h"

namespace morva {

class MixTimeScheduler {
 public:
  explicit MixTimeScheduler(int64_t period_ms);
  ~MixTimeScheduler();

  MixTimeScheduler(const MixTimeScheduler&) = delete;
  MixTimeScheduler& operator=(const MixTimeScheduler&) = delete;

  // One round: the first starts the periods; later ones consume a missed
  // period, or advance by the whole periods that have passed (at least
  // one), all but one of which count as missed. 0.
  int32_t UpdateScheduler();
  // 0 while periods are missed, else the ms until the next period (not
  // below 0). Returns 0.
  int32_t TimeToNextUpdate(int32_t& update_time_ms) const;

 private:
  std::unique_ptr<CriticalSectionWrapper> lock_;
  const int64_t period_ms_;
  bool started_ = false;
  int64_t last_period_mark_ms_ = 0;
  int32_t missed_periods_ = 0;
};

}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_MIX_TIME_SCHEDULER_H_
