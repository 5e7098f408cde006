// Recent maxima of the decode time: the allowance the timing keeps for
// decoding.
#ifndef MORVA_VIDEO_MODULES_VIDEO_CODING_VCMCODECTIMER_H_
#define MORVA_VIDEO_MODULES_VIDEO_CODING_VCMCODECTIMER_H_

#include <cstdint>

#include "morva/video_modules/video_coding/videocodingdefines.h"

namespace morva {

class VCMCodecTimer {
 public:
  VCMCodecTimer();

  // Forgets the history; the next decode time is ignored.
  void Reset();
  // Takes the decode time now - |startTimeMs| and returns it.
  int32_t StopTimer(int64_t startTimeMs, int64_t nowMs);
  // The largest decode time of the last 20 s (the frame type is not used).
  int32_t RequiredDecodeTimeMs(VideoFrameType frameType) const;

 private:
  static constexpr int kMaxHistory = 20;
  struct MaxDecodeTimeEntry {
    int32_t shortMaxDecodeTimeMs;
    int64_t timeMs;  // start of the window, -1 empty
  };

  void MaxFilter(int32_t decodeTime, int64_t nowMs);
  void UpdateMaxHistory(int32_t decodeTime, int64_t nowMs);
  void ProcessHistory(int64_t nowMs);

  int32_t filteredMax_;
  bool firstDecodeTime_;
  int32_t shortMax_;
  MaxDecodeTimeEntry history_[kMaxHistory];
};

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CODING_VCMCODECTIMER_H_
