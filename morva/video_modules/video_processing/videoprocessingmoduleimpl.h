// The video processing module's one implementation: every call under its
// lock.
#ifndef MORVA_VIDEO_MODULES_VIDEO_PROCESSING_VIDEOPROCESSINGMODULEIMPL_H_
#define MORVA_VIDEO_MODULES_VIDEO_PROCESSING_VIDEOPROCESSINGMODULEIMPL_H_

#include <memory>

#include "morva/system/criticalsectionwrapper.h"
#include "morva/video_modules/video_processing/videoprocessingmodule.h"
#include "morva/video_modules/video_processing/vpmbrightnessdetection.h"
#include "morva/video_modules/video_processing/vpmdeflickering.h"
#include "morva/video_modules/video_processing/vpmdenoising.h"
#include "morva/video_modules/video_processing/vpmframepreprocessor.h"

namespace morva {

// Holds its processors by value, so they live and die with the module. They are
// default-constructed first and get the id from the constructor's body.
class VideoProcessingModuleImpl : public VideoProcessingModule {
 public:
  explicit VideoProcessingModuleImpl(int32_t id);
  ~VideoProcessingModuleImpl() override;

  int32_t ChangeUniqueId(const int32_t id) override;
  void Reset() override;
  // The VideoFrame overloads take the size, and here the timestamp, from the frame and then call
  // the raw overloads, so a change to the locking or forwarding belongs in the latter.
  int32_t Deflickering(VideoFrame* frame, FrameStats* stats) override;
  int32_t Deflickering(uint8_t* frame, uint32_t width, uint32_t height,
                       uint32_t timestamp, FrameStats* stats) override;
  int32_t Denoising(VideoFrame* frame) override;
  int32_t Denoising(uint8_t* frame, uint32_t width, uint32_t height) override;
  int32_t BrightnessDetection(const VideoFrame& frame,
                              const FrameStats& stats) override;
  int32_t BrightnessDetection(const uint8_t* frame, uint32_t width,
                              uint32_t height,
                              const FrameStats& stats) override;
  void EnableTemporalDecimation(bool enable) override;
  int32_t SetTargetResolution(uint32_t width, uint32_t height,
                              uint32_t frameRate) override;
  int32_t SetMaxFrameRate(uint32_t maxFrameRate) override;
  uint32_t DecimatedFrameRate() override;
  uint32_t DecimatedWidth() const override;
  uint32_t DecimatedHeight() const override;
  void SetInputFrameResampleMode(VideoFrameResampling mode) override;
  int32_t PreprocessFrame(const VideoFrame* frame,
                          VideoFrame** processedFrame) override;
  VideoContentMetrics* ContentMetrics() const override;
  void EnableContentAnalysis(bool enable) override;

 private:
  // Used in this object's trace lines; the processors hold ids of their own, which ChangeUniqueId
  // replaces together with this one.
  int32_t id_;
  // Declared ahead of the processors: members are destroyed in reverse order, so the lock outlives
  // them. Const methods can lock it too, as a const unique_ptr still gives a pointer to a
  // non-const object.
  std::unique_ptr<CriticalSectionWrapper> mutex_;
  VPMDeflickering deflickering_;
  VPMDenoising denoising_;
  // Counts runs of frames between calls, so two streams sent through one module would be mixed in
  // the same counts.
  VPMBrightnessDetection brightnessDetection_;
  VPMFramePreprocessor framePreProcessor_;
};

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_PROCESSING_VIDEOPROCESSINGMODULEIMPL_H_
