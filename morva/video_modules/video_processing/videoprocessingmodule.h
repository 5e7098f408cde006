// The video processing module: frame statistics, brightness warnings, a
// fixed colour enhancement, deflickering and denoising of captured I420
// frames, and the preprocessor of the encoder path (frame-rate decimation,
// resampling to a target size, content analysis).
#ifndef MORVA_VIDEO_MODULES_VIDEO_PROCESSING_VIDEOPROCESSINGMODULE_H_
#define MORVA_VIDEO_MODULES_VIDEO_PROCESSING_VIDEOPROCESSINGMODULE_H_

#include <cstdint>

#include "morva/system/module.h"
#include "morva/video_modules/video_coding/videocontentmetrics.h"
#include "morva/video_modules/video_coding/videoframe.h"

namespace morva {

// A luminance histogram over a sub-sampled grid of one frame.
struct FrameStats {
  uint32_t hist[256] = {};
  uint32_t mean = 0;
  uint32_t sum = 0;
  uint32_t numPixels = 0;  // 0: not valid
  uint8_t subSamplWidth = 0;  // exponents of two
  uint8_t subSamplHeight = 0;
};

enum BrightnessWarning { kNoWarning = 0, kDarkWarning = 1, kBrightWarning = 2 };

// How the spatial resampler works: 0 leaves frames at their size.
enum VideoFrameResampling { kNoRescaling = 0, kFastRescaling = 1 };

class VideoProcessingModule : public Module {
 public:
  static VideoProcessingModule* Create(int32_t id);

  // The statistics of |frame|: 0, or -3 for no buffer or a zero size.
  static int32_t GetFrameStats(FrameStats* stats, const VideoFrame& frame);
  static void ClearFrameStats(FrameStats* stats);
  static bool ValidFrameStats(const FrameStats& stats);
  // Raises the chroma saturation mildly: 0, or -1 for no buffer or a zero
  // size.
  static int32_t ColorEnhancement(VideoFrame* frame);

  int32_t TimeUntilNextProcess() override { return -1; }
  int32_t Process() override { return -1; }
  ~VideoProcessingModule() override {}

  virtual void Reset() = 0;
  virtual int32_t Deflickering(VideoFrame* frame, FrameStats* stats) = 0;
  virtual int32_t Deflickering(uint8_t* frame, uint32_t width, uint32_t height,
                               uint32_t timestamp, FrameStats* stats) = 0;
  // The number of pixels replaced, or -1.
  virtual int32_t Denoising(VideoFrame* frame) = 0;
  virtual int32_t Denoising(uint8_t* frame, uint32_t width,
                            uint32_t height) = 0;
  // A BrightnessWarning, or -3.
  virtual int32_t BrightnessDetection(const VideoFrame& frame,
                                      const FrameStats& stats) = 0;
  virtual int32_t BrightnessDetection(const uint8_t* frame, uint32_t width,
                                      uint32_t height,
                                      const FrameStats& stats) = 0;
  virtual void EnableTemporalDecimation(bool enable) = 0;
  virtual int32_t SetTargetResolution(uint32_t width, uint32_t height,
                                      uint32_t frameRate) = 0;
  virtual int32_t SetMaxFrameRate(uint32_t maxFrameRate) = 0;
  virtual uint32_t DecimatedFrameRate() = 0;
  virtual uint32_t DecimatedWidth() const = 0;
  virtual uint32_t DecimatedHeight() const = 0;
  virtual void SetInputFrameResampleMode(VideoFrameResampling mode) = 0;
  // 0 with |*processedFrame| the resampled frame or null (the input is to
  // be used), 1 for a frame dropped to hold the frame rate, -3 for bad
  // input, or the resampler's error.
  virtual int32_t PreprocessFrame(const VideoFrame* frame,
                                  VideoFrame** processedFrame) = 0;
  // The metrics of the last analysed frame, or null.
  virtual VideoContentMetrics* ContentMetrics() const = 0;
  virtual void EnableContentAnalysis(bool enable) = 0;
};

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_PROCESSING_VIDEOPROCESSINGMODULE_H_
