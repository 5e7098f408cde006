// The extra delay with which a frame arrived after the previous one, beyond
// what their RTP time stamps tell.
#ifndef MORVA_VIDEO_MODULES_VIDEO_CODING_VCMINTERFRAMEDELAY_H_
#define MORVA_VIDEO_MODULES_VIDEO_CODING_VCMINTERFRAMEDELAY_H_

#include <cstdint>

namespace morva {

class VCMInterFrameDelay {
 public:
  explicit VCMInterFrameDelay(int64_t currentWallClockMs = 0);

  void Reset(int64_t currentWallClockMs);

  // Writes the delay of the frame of |timestamp| that arrived at
  // |currentWallClockMs| against the previous frame; false (delay 0) for a
  // frame older than the previous one.
  bool CalculateDelay(uint32_t timestamp, int64_t* delay,
                      int64_t currentWallClockMs);

 private:
  void CheckForWrapArounds(uint32_t timestamp);

  int64_t zeroWallClock_;
  int32_t wrapArounds_;
  uint32_t prevTimestamp_;
  int64_t prevWallClock_;  // 0: none
  int64_t dTS_;
};

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CODING_VCMINTERFRAMEDELAY_H_
