// A leaky bucket of encoded kilobits drained at the target rate: decides
// frame by frame whether an incoming frame is dropped before encoding. Key
// frames add only what they exceed their average by, and that average is
// paid back over the frames after them.
#ifndef MORVA_VIDEO_MODULES_VIDEO_CODING_FRAMEDROPPER_H_
#define MORVA_VIDEO_MODULES_VIDEO_CODING_FRAMEDROPPER_H_

#include <cstdint>

#include "morva/video_modules/video_coding/vcmexpfilter.h"

namespace morva {

class FrameDropper {
 public:
  explicit FrameDropper(int32_t vcmId = 0);

  void Reset();
  void Enable(bool enable) { enabled_ = enable; }
  // An encoded frame of |frameSizeBytes| goes into the bucket.
  void Fill(uint32_t frameSizeBytes, bool deltaFrame);
  // One frame interval of draining at |inputFrameRate|.
  void Leak(uint32_t inputFrameRate);
  // True: drop the next frame.
  bool DropFrame();
  // kbit/s and frames per second; a frame rate of 0 keeps the old one.
  void SetRates(float bitRate, float incomingFrameRate);
  // |inputFrameRate| less the share dropped.
  float ActualFrameRate(uint32_t inputFrameRate) const;

  float DropRatio() const { return dropRatio_.Value(); }
  float Accumulator() const { return accumulator_; }
  float AccumulatorMax() const { return accumulatorMax_; }

 private:
  void UpdateRatio();

  int32_t vcmId_;
  VCMExpFilter keyFrameSizeAvgKbits_;
  VCMExpFilter keyFrameRatio_;
  float keyFrameSpreadFrames_;
  int32_t keyFrameCount_;  // frames still paying back a key frame
  float accumulator_;      // kbit
  float accumulatorMax_;
  float targetBitRate_;
  bool dropNext_;
  VCMExpFilter dropRatio_;
  int32_t dropCount_;  // drops (> 0) or kept frames (< 0) in the pattern
  float windowSize_;   // seconds of the target the bucket holds
  float incomingFrameRate_;
  bool wasBelowMax_;
  bool enabled_;
};

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CODING_FRAMEDROPPER_H_
