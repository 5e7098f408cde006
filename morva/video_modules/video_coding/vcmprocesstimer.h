// A period of the module's process duties on its clock.
#ifndef MORVA_VIDEO_MODULES_VIDEO_CODING_VCMPROCESSTIMER_H_
#define MORVA_VIDEO_MODULES_VIDEO_CODING_VCMPROCESSTIMER_H_

#include <cstdint>

#include "morva/video_modules/video_coding/vcmclock.h"

namespace morva {

class VCMProcessTimer {
 public:
  VCMProcessTimer(uint32_t periodMs, VCMClock* clock);

  uint32_t Period() const { return periodMs_; }
  // Milliseconds until the duty is due; 0 when it is.
  uint32_t TimeUntilProcess() const;
  void Processed();

 private:
  VCMClock* clock_;
  uint32_t periodMs_;
  int64_t latestMs_;
};

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CODING_VCMPROCESSTIMER_H_
