// The clock of the video coding module.
#ifndef MORVA_VIDEO_MODULES_VIDEO_CODING_VCMCLOCK_H_
#define MORVA_VIDEO_MODULES_VIDEO_CODING_VCMCLOCK_H_

#include <cstdint>

namespace morva {

class VCMClock {
 public:
  virtual ~VCMClock() {}
  virtual int64_t MillisecondTimestamp() = 0;
  virtual int64_t MicrosecondTimestamp() = 0;
};

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CODING_VCMCLOCK_H_
