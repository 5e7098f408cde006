// Drops frames to bring the incoming frame rate down to a target.
#ifndef MORVA_VIDEO_MODULES_VIDEO_PROCESSING_VPMVIDEODECIMATOR_H_
#define MORVA_VIDEO_MODULES_VIDEO_PROCESSING_VPMVIDEODECIMATOR_H_

#include <cstdint>

namespace morva {

class VPMVideoDecimator {
 public:
  static constexpr int kFrameCountHistorySize = 90;

  VPMVideoDecimator();
  void Reset();
  void EnableTemporalDecimation(bool enable) { enableTemporalDecimation_ = enable; }
  // -3 for 0.
  int32_t SetMaxFrameRate(uint32_t maxFrameRate);
  int32_t SetTargetFrameRate(uint32_t frameRate);
  // Records the arrival of a frame now.
  void UpdateIncomingFrameRate();
  bool DropFrame();
  uint32_t DecimatedFrameRate();
  uint32_t InputFrameRate();

 private:
  void ProcessIncomingFrameRate(int64_t now);

  int32_t overShootModifier_;
  uint32_t dropCount_;
  uint32_t keepCount_;
  uint32_t targetFrameRate_;
  float incomingFrameRate_;
  uint32_t maxFrameRate_;
  int64_t incomingFrameTimes_[kFrameCountHistorySize];  // ms, newest first
  bool enableTemporalDecimation_;
};

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_PROCESSING_VPMVIDEODECIMATOR_H_
