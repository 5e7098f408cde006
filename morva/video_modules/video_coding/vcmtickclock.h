// The module's own clock: the engines' tick.
#ifndef MORVA_VIDEO_MODULES_VIDEO_CODING_VCMTICKCLOCK_H_
#define MORVA_VIDEO_MODULES_VIDEO_CODING_VCMTICKCLOCK_H_

#include "morva/video_modules/video_coding/vcmclock.h"

namespace morva {

class VCMTickClock : public VCMClock {
 public:
  int64_t MillisecondTimestamp() override;
  // The milliseconds times 1000.
  int64_t MicrosecondTimestamp() override;
};

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CODING_VCMTICKCLOCK_H_
