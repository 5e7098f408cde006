/*
 * Takes each frame through up to three stages: a drop decision for the frame rate, resizing, and
 * content analysis of the outcome. PreprocessFrame returns 1 for a dropped frame, 0 for one to
 * use, and otherwise -3 or the resampler's error. After a 0, a null *processedFrame means that no
 * resized copy was made and the input itself is to be used. The setters pass their values on to
 * the stage concerned.
 */
#include "morva/video_modules/video_processing/vpmframepreprocessor.h"

#include "morva/system/trace.h"
#include "morva/video_modules/common_video/conversions.h"
#include "morva/video_modules/video_processing/vpmsimplespatialresampler.h"

namespace morva {

VPMFramePreprocessor::VPMFramePreprocessor()
    : id_(0),
      contentMetrics_(nullptr),
      maxFrameRate_(0),
      spatialResampler_(std::make_unique<VPMSimpleSpatialResampler>()),
      contentAnalysis_(std::make_unique<VPMContentAnalysis>(true)),
      videoDecimator_(std::make_unique<VPMVideoDecimator>()),
      enableContentAnalysis_(false),
      frameCount_(0) {}

VPMFramePreprocessor::~VPMFramePreprocessor() = default;

// The resampler and decimator go back to their defaults, so the target size and rates must be set
// again. The metrics pointer is cleared because it belongs to the analysis released here.
void VPMFramePreprocessor::Reset() {
  contentAnalysis_->Release();
  contentMetrics_ = nullptr;
  spatialResampler_->Reset();
  enableContentAnalysis_ = false;
  videoDecimator_->Reset();
  frameCount_ = 0;
}

void VPMFramePreprocessor::EnableTemporalDecimation(bool enable) {
  videoDecimator_->EnableTemporalDecimation(enable);
}

void VPMFramePreprocessor::SetInputFrameResampleMode(
    VideoFrameResampling mode) {
  spatialResampler_->SetInputFrameResampleMode(mode);
}

int32_t VPMFramePreprocessor::SetMaxFrameRate(uint32_t maxFrameRate) {
  if (maxFrameRate == 0) return -3;
  maxFrameRate_ = maxFrameRate;
  return videoDecimator_->SetMaxFrameRate(maxFrameRate);
}

int32_t VPMFramePreprocessor::SetTargetResolution(uint32_t width,
                                                  uint32_t height,
                                                  uint32_t frameRate) {
  if (width == 0 || height == 0 || frameRate == 0) return -3;
  // The resampling mode has to be set before this: under kNoRescaling the size is ignored and the
  // call still gives 0.
  int32_t result = spatialResampler_->SetTargetFrameSize(width, height);
  if (result < 0) return result;
  result = videoDecimator_->SetTargetFrameRate(frameRate);
  return result < 0 ? result : 0;
}

uint32_t VPMFramePreprocessor::DecimatedFrameRate() {
  return videoDecimator_->DecimatedFrameRate();
}

uint32_t VPMFramePreprocessor::DecimatedWidth() const {
  return spatialResampler_->TargetWidth();
}

uint32_t VPMFramePreprocessor::DecimatedHeight() const {
  return spatialResampler_->TargetHeight();
}

void VPMFramePreprocessor::EnableContentAnalysis(bool enable) {
  enableContentAnalysis_ = enable;
}

int32_t VPMFramePreprocessor::PreprocessFrame(const VideoFrame* frame,
                                              VideoFrame** processedFrame) {
  // The design refuses no frame and a zero size. A frame whose buffer is
  // shorter than its picture is refused the same way: the resampler and the
  // content analysis would read past its end.
  if (frame == nullptr || processedFrame == nullptr ||
      frame->Buffer() == nullptr || frame->Width() == 0 ||
      frame->Height() == 0 ||
      frame->Length() < I420FrameLength(frame->Width(), frame->Height())) {
    return -3;
  }
  // The arrival is recorded first because DropFrame decides from the rate measured here. Frames
  // refused above do not count towards it.
  videoDecimator_->UpdateIncomingFrameRate();
  if (videoDecimator_->DropFrame()) {
    Trace::Add(kTraceStream, kTraceVideo, id_, "Drop frame due to frame rate");
    return 1;
  }
  *processedFrame = nullptr;
  if (spatialResampler_->ApplyResample(frame->Width(), frame->Height())) {
    const int32_t result =
        spatialResampler_->ResampleFrame(*frame, resampledFrame_);
    if (result != 0) return result;
    *processedFrame = &resampledFrame_;
  }
  if (enableContentAnalysis_) {
    // Analyses the first and then every second frame that gets this far; in between, the earlier
    // metrics stay in place.
    if (frameCount_ % 2 == 0) {
      contentMetrics_ = contentAnalysis_->ComputeContentMetrics(
          *processedFrame != nullptr ? *processedFrame : frame);
    }
    frameCount_++;
  }
  return 0;
}

}  // namespace morva
