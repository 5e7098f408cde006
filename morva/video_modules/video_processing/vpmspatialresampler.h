// Resizes frames to a target size before they are encoded.
#ifndef MORVA_VIDEO_MODULES_VIDEO_PROCESSING_VPMSPATIALRESAMPLER_H_
#define MORVA_VIDEO_MODULES_VIDEO_PROCESSING_VPMSPATIALRESAMPLER_H_

#include <cstdint>

#include "morva/video_modules/video_processing/videoprocessingmodule.h"

namespace morva {

// Lets the preprocessor set a target size, ask through ApplyResample whether a frame needs
// resizing, and only then have ResampleFrame write the result into a second frame.
class VPMSpatialResampler {
 public:
  // Virtual because the preprocessor deletes its resampler through a pointer to this base.
  virtual ~VPMSpatialResampler() {}
  virtual int32_t SetTargetFrameSize(uint32_t width, uint32_t height) = 0;
  virtual void SetInputFrameResampleMode(VideoFrameResampling mode) = 0;
  virtual void Reset() = 0;
  virtual int32_t ResampleFrame(const VideoFrame& inFrame,
                                VideoFrame& outFrame) = 0;
  virtual uint32_t TargetWidth() const = 0;
  virtual uint32_t TargetHeight() const = 0;
  virtual bool ApplyResample(uint32_t width, uint32_t height) const = 0;
};

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_PROCESSING_VPMSPATIALRESAMPLER_H_
