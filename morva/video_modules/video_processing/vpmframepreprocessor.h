// The encoder path's preprocessing of a frame: decimation to the target
// frame rate, resampling to the target size, content analysis.
#ifndef MORVA_VIDEO_MODULES_VIDEO_PROCESSING_VPMFRAMEPREPROCESSOR_H_
#define MORVA_VIDEO_MODULES_VIDEO_PROCESSING_VPMFRAMEPREPROCESSOR_H_

#include <cstdint>
#include <memory>

#include "morva/video_modules/video_processing/videoprocessingmodule.h"
#include "morva/video_modules/video_processing/vpmcontentanalysis.h"
#include "morva/video_modules/video_processing/vpmspatialresampler.h"
#include "morva/video_modules/video_processing/vpmvideodecimator.h"

namespace morva {

// Owns the decimator, the resampler and the content analysis, and runs a frame through them in
// that order. Mode, size and rates are set first, then PreprocessFrame is called once per frame.
// The processed frame and the metrics remain the property of this object, so callers should finish
// with them before the next frame or a Reset.
class VPMFramePreprocessor {
 public:
  VPMFramePreprocessor();
  ~VPMFramePreprocessor();

  void ChangeUniqueId(int32_t id) { id_ = id; }
  void Reset();
  void EnableTemporalDecimation(bool enable);
  void SetInputFrameResampleMode(VideoFrameResampling mode);
  int32_t SetMaxFrameRate(uint32_t maxFrameRate);
  int32_t SetTargetResolution(uint32_t width, uint32_t height,
                              uint32_t frameRate);
  uint32_t DecimatedFrameRate();
  uint32_t DecimatedWidth() const;
  uint32_t DecimatedHeight() const;
  void EnableContentAnalysis(bool enable);
  int32_t PreprocessFrame(const VideoFrame* frame, VideoFrame** processedFrame);
  VideoContentMetrics* ContentMetrics() const { return contentMetrics_; }

 private:
  int32_t id_;
  VideoContentMetrics* contentMetrics_;  // the analysis's, or null
  uint32_t maxFrameRate_;
  // Reused for each resized frame, so the next resize overwrites what an earlier *processedFrame
  // points to.
  VideoFrame resampledFrame_;
  std::unique_ptr<VPMSpatialResampler> spatialResampler_;
  std::unique_ptr<VPMContentAnalysis> contentAnalysis_;
  std::unique_ptr<VPMVideoDecimator> videoDecimator_;
  bool enableContentAnalysis_;
  // Advances only while the analysis is enabled; even values select the frames to analyse.
  uint32_t frameCount_;
};

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_PROCESSING_VPMFRAMEPREPROCESSOR_H_
