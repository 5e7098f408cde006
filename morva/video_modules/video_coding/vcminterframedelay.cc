/*
 * Measures how much later or earlier a frame arrives than its time stamp's distance to the
 * previous frame would have it, across 32-bit wraps.
 */
#include "morva/video_modules/video_coding/vcminterframedelay.h"

namespace morva {

VCMInterFrameDelay::VCMInterFrameDelay(int64_t currentWallClockMs) {
  Reset(currentWallClockMs);
}

void VCMInterFrameDelay::Reset(int64_t currentWallClockMs) {
  zeroWallClock_ = currentWallClockMs;
  wrapArounds_ = 0;
  prevWallClock_ = 0;
  prevTimestamp_ = 0;
  dTS_ = 0;
}

bool VCMInterFrameDelay::CalculateDelay(uint32_t timestamp, int64_t* delay,
                                        int64_t currentWallClockMs) {
  if (prevWallClock_ == 0) {
    // The first frame: nothing to compare with.
    prevWallClock_ = currentWallClockMs;
    prevTimestamp_ = timestamp;
    *delay = 0;
    return true;
  }
  const int32_t prevWrapArounds = wrapArounds_;
  CheckForWrapArounds(timestamp);
  const int32_t wrapAroundsSincePrev = wrapArounds_ - prevWrapArounds;
  // An older frame gives no delay and leaves the previous values alone, so the next one is
  // compared with the last frame in order.
  if ((wrapAroundsSincePrev == 0 && timestamp < prevTimestamp_) ||
      wrapAroundsSincePrev < 0) {
    *delay = 0;
    return false;
  }
  // 90 ticks make a millisecond and 0.5 rounds: 3000 ticks give 33, so an arrival 40 ms later is a
  // delay of 7. After a wrap, 4294967000 to 2704 is also 3000 ticks.
  dTS_ = static_cast<int64_t>(
      (timestamp + wrapAroundsSincePrev * (int64_t{1} << 32) - prevTimestamp_) /
          90.0 +
      0.5);
  *delay = (currentWallClockMs - prevWallClock_) - dTS_;
  prevTimestamp_ = timestamp;
  prevWallClock_ = currentWallClockMs;
  return true;
}

void VCMInterFrameDelay::CheckForWrapArounds(uint32_t timestamp) {
  if (timestamp < prevTimestamp_) {
    // A forward wrap shows as a lower number a little later.
    if (static_cast<int32_t>(timestamp - prevTimestamp_) > 0) wrapArounds_++;
  } else if (static_cast<int32_t>(prevTimestamp_ - timestamp) > 0) {
    // A late frame from before the wrap: previous 100, now 4294967290, difference 106.
    wrapArounds_--;
  }
}

}  // namespace morva
