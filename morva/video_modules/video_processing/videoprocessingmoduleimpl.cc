/*
 * Puts several frame processors behind one object and one lock. The overloads that take a
 * VideoFrame unpack it into a luminance pointer and its dimensions and call the overload for raw
 * values, which takes the lock and forwards to the processor. Settings, decimation queries and
 * PreprocessFrame go to the frame preprocessor under the same lock. Return values come back
 * unchanged, so their meaning is set by the processor.
 */
#include "morva/video_modules/video_processing/videoprocessingmoduleimpl.h"

#include "morva/system/trace.h"
#include "morva/video_modules/common_video/conversions.h"

namespace morva {

namespace {

// A frame whose buffer holds its luminance plane: its buffer, else null.
uint8_t* VpmImplLuma(const VideoFrame& frame) {
  // The product is formed in 64 bits, so a large width and height can't wrap to a small number and
  // pass. A 176x144 frame needs at least 25344 bytes; chroma isn't counted. A zero side gives 0
  // and passes, which leaves the size check to the processor.
  if (frame.Length() < uint64_t{frame.Width()} * frame.Height()) return nullptr;
  return frame.Buffer();
}

}  // namespace

VideoProcessingModuleImpl::VideoProcessingModuleImpl(int32_t id)
    : id_(id), mutex_(CriticalSectionWrapper::CreateCriticalSection()) {
  // The initialiser list sets the id for this object alone; this call hands it to the processors.
  // It locks mutex_, which therefore has to be created before the body runs.
  ChangeUniqueId(id);
  Trace::Add(kTraceMemory, kTraceVideoProcessing, id_, "Created");
}

VideoProcessingModuleImpl::~VideoProcessingModuleImpl() {
  Trace::Add(kTraceMemory, kTraceVideoProcessing, id_, "Destroyed");
}

int32_t VideoProcessingModuleImpl::ChangeUniqueId(const int32_t id) {
  // Held over the whole series, so no other locked call finds the new id in some processors and
  // the old one in others.
  CriticalSectionScoped lock(mutex_.get());
  id_ = id;
  brightnessDetection_.ChangeUniqueId(id);
  deflickering_.ChangeUniqueId(id);
  denoising_.ChangeUniqueId(id);
  framePreProcessor_.ChangeUniqueId(id);
  return 0;
}

void VideoProcessingModuleImpl::Reset() {
  // One lock spans the four resets, so no frame is processed between them.
  CriticalSectionScoped lock(mutex_.get());
  deflickering_.Reset();
  denoising_.Reset();
  brightnessDetection_.Reset();
  framePreProcessor_.Reset();
}

int32_t VideoProcessingModuleImpl::Deflickering(VideoFrame* frame,
                                                FrameStats* stats) {
  // Null is passed on, not answered here, so the processor chooses the error code. This overload
  // takes no lock itself; the one it calls does.
  if (frame == nullptr) return Deflickering(nullptr, 0, 0, 0, stats);
  return Deflickering(VpmImplLuma(*frame), frame->Width(), frame->Height(),
                      frame->TimeStamp(), stats);
}

int32_t VideoProcessingModuleImpl::Deflickering(uint8_t* frame, uint32_t width,
                                                uint32_t height,
                                                uint32_t timestamp,
                                                FrameStats* stats) {
  CriticalSectionScoped lock(mutex_.get());
  return deflickering_.ProcessFrame(frame, width, height, timestamp, stats);
}

int32_t VideoProcessingModuleImpl::Denoising(VideoFrame* frame) {
  if (frame == nullptr) return Denoising(nullptr, 0, 0);
  // A frame too short for its luminance plane reaches the processor as a null pointer, just as a
  // null frame does.
  return Denoising(VpmImplLuma(*frame), frame->Width(), frame->Height());
}

int32_t VideoProcessingModuleImpl::Denoising(uint8_t* frame, uint32_t width,
                                             uint32_t height) {
  CriticalSectionScoped lock(mutex_.get());
  return denoising_.ProcessFrame(frame, width, height);
}

int32_t VideoProcessingModuleImpl::BrightnessDetection(
    const VideoFrame& frame, const FrameStats& stats) {
  // For a frame that is too short the detector gets null, traces an error and returns -3.
  return BrightnessDetection(VpmImplLuma(frame), frame.Width(), frame.Height(),
                             stats);
}

int32_t VideoProcessingModuleImpl::BrightnessDetection(
    const uint8_t* frame, uint32_t width, uint32_t height,
    const FrameStats& stats) {
  CriticalSectionScoped lock(mutex_.get());
  return brightnessDetection_.ProcessFrame(frame, width, height, stats);
}

void VideoProcessingModuleImpl::EnableTemporalDecimation(bool enable) {
  CriticalSectionScoped lock(mutex_.get());
  framePreProcessor_.EnableTemporalDecimation(enable);
}

int32_t VideoProcessingModuleImpl::SetTargetResolution(uint32_t width,
                                                       uint32_t height,
                                                       uint32_t frameRate) {
  CriticalSectionScoped lock(mutex_.get());
  return framePreProcessor_.SetTargetResolution(width, height, frameRate);
}

int32_t VideoProcessingModuleImpl::SetMaxFrameRate(uint32_t maxFrameRate) {
  CriticalSectionScoped lock(mutex_.get());
  return framePreProcessor_.SetMaxFrameRate(maxFrameRate);
}

uint32_t VideoProcessingModuleImpl::DecimatedFrameRate() {
  CriticalSectionScoped lock(mutex_.get());
  return framePreProcessor_.DecimatedFrameRate();
}

uint32_t VideoProcessingModuleImpl::DecimatedWidth() const {
  CriticalSectionScoped lock(mutex_.get());
  return framePreProcessor_.DecimatedWidth();
}

uint32_t VideoProcessingModuleImpl::DecimatedHeight() const {
  CriticalSectionScoped lock(mutex_.get());
  return framePreProcessor_.DecimatedHeight();
}

void VideoProcessingModuleImpl::SetInputFrameResampleMode(
    VideoFrameResampling mode) {
  CriticalSectionScoped lock(mutex_.get());
  framePreProcessor_.SetInputFrameResampleMode(mode);
}

int32_t VideoProcessingModuleImpl::PreprocessFrame(
    const VideoFrame* frame, VideoFrame** processedFrame) {
  // Held for the whole of the preprocessing: a setter called from another thread waits until this
  // frame is done.
  CriticalSectionScoped lock(mutex_.get());
  return framePreProcessor_.PreprocessFrame(frame, processedFrame);
}

VideoContentMetrics* VideoProcessingModuleImpl::ContentMetrics() const {
  CriticalSectionScoped lock(mutex_.get());
  return framePreProcessor_.ContentMetrics();
}

void VideoProcessingModuleImpl::EnableContentAnalysis(bool enable) {
  CriticalSectionScoped lock(mutex_.get());
  framePreProcessor_.EnableContentAnalysis(enable);
}

}  // namespace morva
