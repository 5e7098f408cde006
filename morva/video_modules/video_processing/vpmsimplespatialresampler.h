// The resampler of the preprocessor: the colour layer's scaler, box
// filtered.
#ifndef MORVA_VIDEO_MODULES_VIDEO_PROCESSING_VPMSIMPLESPATIALRESAMPLER_H_
#define MORVA_VIDEO_MODULES_VIDEO_PROCESSING_VPMSIMPLESPATIALRESAMPLER_H_

#include <cstdint>

#include "morva/video_modules/common_video/scaler.h"
#include "morva/video_modules/video_processing/vpmspatialresampler.h"

namespace morva {

class VPMSimpleSpatialResampler : public VPMSpatialResampler {
 public:
  VPMSimpleSpatialResampler();
  ~VPMSimpleSpatialResampler() override = default;
  // Nothing to do (0) without resampling; -3 for a zero size.
  int32_t SetTargetFrameSize(uint32_t width, uint32_t height) override;
  void SetInputFrameResampleMode(VideoFrameResampling mode) override;
  void Reset() override;
  // Copies the frame, or scales it to the target size: 0, the scaler's
  // setting error, or -4 when scaling fails.
  int32_t ResampleFrame(const VideoFrame& inFrame,
                        VideoFrame& outFrame) override;
  uint32_t TargetWidth() const override { return targetWidth_; }
  uint32_t TargetHeight() const override { return targetHeight_; }
  // Whether a frame of this size is to be resampled: not before a target
  // was set.
  bool ApplyResample(uint32_t width, uint32_t height) const override;

 private:
  VideoFrameResampling resamplingMode_;
  uint32_t targetWidth_;
  uint32_t targetHeight_;
  Scaler scaler_;
};

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_PROCESSING_VPMSIMPLESPATIALRESAMPLER_H_
