/*
 * Averages the content metrics of frames in two ways. UpdateContentData feeds both: the recursive
 * average is updated in place, while the uniform one is kept as sums and a frame count, which
 * ShortTermAvgData divides when asked.
 */
#include "morva/video_modules/video_coding/vcmcontentmetricsprocessing.h"

namespace morva {

// The starting factor of 1/150 is what UpdateFrameRate gives for 15 frames per second.
VCMContentMetricsProcessing::VCMContentMetricsProcessing()
    : recursiveAvgFactor_(1.0f / 150.0f),
      frameCntUniformAvg_(0),
      avgMotionLevelUniformAvg_(0.0f),
      avgSpatialLevelUniformAvg_(0.0f) {}

void VCMContentMetricsProcessing::Reset() {
  recursiveAvg_.Reset();
  uniformAvg_.Reset();
  ResetShortTermAvgData();
}

void VCMContentMetricsProcessing::UpdateFrameRate(uint32_t frameRate) {
  // A rate of 0 would make the factor infinite and the averages NaN.
  if (frameRate == 0) return;
  // This equals 1 / (10 x rate): 30 frames per second give 1/300, so the average reaches back over
  // about 10 s at any rate.
  recursiveAvgFactor_ = 1000.0f / (static_cast<float>(frameRate) * 10000.0f);
}

void VCMContentMetricsProcessing::UpdateContentData(
    const VideoContentMetrics* contentMetrics) {
  if (contentMetrics == nullptr) return;
  const float a = recursiveAvgFactor_;
  // A new frame weighs a and the past 1 - a. After a Reset the average climbs slowly: a first
  // motion of 1.0 with a = 1/150 gives only about 0.0067.
  recursiveAvg_.motion_magnitude = (1 - a) * recursiveAvg_.motion_magnitude +
                                   a * contentMetrics->motion_magnitude;
  recursiveAvg_.spatial_pred_err = (1 - a) * recursiveAvg_.spatial_pred_err +
                                   a * contentMetrics->spatial_pred_err;
  recursiveAvg_.spatial_pred_err_h =
      (1 - a) * recursiveAvg_.spatial_pred_err_h +
      a * contentMetrics->spatial_pred_err_h;
  recursiveAvg_.spatial_pred_err_v =
      (1 - a) * recursiveAvg_.spatial_pred_err_v +
      a * contentMetrics->spatial_pred_err_v;
  frameCntUniformAvg_++;
  avgMotionLevelUniformAvg_ += contentMetrics->motion_magnitude;
  avgSpatialLevelUniformAvg_ += contentMetrics->spatial_pred_err;
}

// The result points to a member that the next call rewrites, so a caller that needs the values
// longer must copy them.
const VideoContentMetrics* VCMContentMetricsProcessing::ShortTermAvgData() {
  if (frameCntUniformAvg_ == 0) return nullptr;
  const float count = static_cast<float>(frameCntUniformAvg_);
  uniformAvg_.motion_magnitude = avgMotionLevelUniformAvg_ / count;
  uniformAvg_.spatial_pred_err = avgSpatialLevelUniformAvg_ / count;
  return &uniformAvg_;
}

void VCMContentMetricsProcessing::ResetShortTermAvgData() {
  frameCntUniformAvg_ = 0;
  avgMotionLevelUniformAvg_ = 0.0f;
  avgSpatialLevelUniformAvg_ = 0.0f;
}

}  // namespace morva
