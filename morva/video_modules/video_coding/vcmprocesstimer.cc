/*
 * Counts a period from construction or the latest Processed call, not on a fixed grid: a duty done
 * 200 ms late moves the next one by 200 ms.
 */
#include "morva/video_modules/video_coding/vcmprocesstimer.h"

namespace morva {

VCMProcessTimer::VCMProcessTimer(uint32_t periodMs, VCMClock* clock)
    : clock_(clock),
      periodMs_(periodMs),
      latestMs_(clock->MillisecondTimestamp()) {}

uint32_t VCMProcessTimer::TimeUntilProcess() const {
  // Signed, so an overdue duty turns negative instead of wrapping.
  const int64_t left = latestMs_ + periodMs_ - clock_->MillisecondTimestamp();
  return left <= 0 ? 0 : static_cast<uint32_t>(left);
}

void VCMProcessTimer::Processed() {
  latestMs_ = clock_->MillisecondTimestamp();
}

}  // namespace morva
