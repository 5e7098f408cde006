// Averages of the content metrics of the frames: a recursive one over the
// long term and a uniform one since its last reset.
#ifndef MORVA_VIDEO_MODULES_VIDEO_CODING_VCMCONTENTMETRICSPROCESSING_H_
#define MORVA_VIDEO_MODULES_VIDEO_CODING_VCMCONTENTMETRICSPROCESSING_H_

#include <cstdint>

#include "morva/video_modules/video_coding/videocontentmetrics.h"

namespace morva {

class VCMContentMetricsProcessing {
 public:
  VCMContentMetricsProcessing();

  // Zeroes both averages; the averaging factor stays.
  void Reset();
  // The recursive average forgets at this frame rate; 0 keeps the factor.
  void UpdateFrameRate(uint32_t frameRate);
  // Null is ignored.
  void UpdateContentData(const VideoContentMetrics* contentMetrics);
  const VideoContentMetrics* LongTermAvgData() const { return &recursiveAvg_; }
  // Null while no frame was counted since the last short-term reset.
  const VideoContentMetrics* ShortTermAvgData();
  void ResetShortTermAvgData();

  float RecursiveAvgFactor() const { return recursiveAvgFactor_; }

 private:
  VideoContentMetrics recursiveAvg_;
  VideoContentMetrics uniformAvg_;
  float recursiveAvgFactor_;
  uint32_t frameCntUniformAvg_;
  float avgMotionLevelUniformAvg_;
  float avgSpatialLevelUniformAvg_;
};

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CODING_VCMCONTENTMETRICSPROCESSING_H_
