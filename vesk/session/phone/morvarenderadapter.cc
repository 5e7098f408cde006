/*
 * Takes decoded frames from the engine's callbacks to one renderer, with a single mutex guarding
 * the renderer, the size and the rate tracker. FrameSizeChange has to announce a size before
 * DeliverFrame can check a buffer against it, and the size is kept for a renderer set later. The
 * mutex is held through the calls into the renderer, so once SetRenderer returns the adapter no
 * longer uses the old one, and a renderer calling back into a locking method on the same thread
 * would deadlock.
 */
#include "vesk/session/phone/morvarenderadapter.h"

#include "vesk/base/logging.h"
#include "vesk/session/phone/morvavideoframe.h"
#include "vesk/session/phone/videorenderer.h"

namespace phone {

namespace {
constexpr int64_t kMorvaNanosPerMs = 1000000;
constexpr uint32_t kMorvaRtpTicksPerMs = 90;
}  // namespace

void MorvaRenderAdapter::SetRenderer(VideoRenderer* renderer) {
  std::lock_guard<std::mutex> lock(mutex_);
  renderer_ = renderer;
  // Zero width or height means that no size was announced yet. A refused size is only logged; the
  // renderer stays set.
  if (width_ > 0 && height_ > 0 && renderer_ != nullptr &&
      !renderer_->SetSize(width_, height_, 0)) {
    LOG(LS_ERROR) << "MorvaRenderAdapter SetRenderer failed to SetSize to: " << width_ << "x"
                  << height_;
  }
}

VideoRenderer* MorvaRenderAdapter::renderer() {
  std::lock_guard<std::mutex> lock(mutex_);
  return renderer_;
}

int MorvaRenderAdapter::FrameSizeChange(unsigned int width, unsigned int height,
                                        unsigned int) {
  std::lock_guard<std::mutex> lock(mutex_);
  width_ = static_cast<int>(width);
  height_ = static_cast<int>(height);
  LOG(LS_INFO) << "MorvaRenderAdapter frame size changed to: " << width << "x" << height;
  if (renderer_ == nullptr) {
    LOG(LS_VERBOSE) << "MorvaRenderAdapter the renderer has not been set. "
                    << "SetSize will be called later in SetRenderer.";
    return 0;
  }
  return renderer_->SetSize(width_, height_, 0) ? 0 : -1;
}

int MorvaRenderAdapter::DeliverFrame(unsigned char* buffer, int buffer_size,
                                     uint32_t time_stamp, int64_t render_time) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Counted before the renderer check, so the rate includes frames that nobody draws.
  frame_rate_tracker_.Update(1);
  if (renderer_ == nullptr) return 0;
  const size_t expected = VideoFrame::SizeOf(static_cast<size_t>(width_),
                                             static_cast<size_t>(height_));
  // A negative size becomes 0, as a direct cast would wrap to a huge value and pass the check
  // below.
  const size_t size = buffer_size > 0 ? static_cast<size_t>(buffer_size) : 0;
  const bool strange = size != expected;
  // A buffer that cannot hold the announced picture would be read past its
  // end by the mark and the renderer.
  if (strange && (buffer == nullptr || size < expected)) {
    LOG(LS_WARNING) << "MorvaRenderAdapter received a strange frame size: " << buffer_size;
    return -1;
  }
  MorvaVideoFrame frame;
  // The RTP stamp is cut to whole milliseconds before scaling: 179 ticks give 1 ms, hence 1000000
  // ns.
  frame.Attach(buffer, size, width_, height_, 1, 1, render_time * kMorvaNanosPerMs,
               static_cast<int64_t>(time_stamp / kMorvaRtpTicksPerMs) * kMorvaNanosPerMs, 0);
  if (!AddWatermark(&frame)) LOG(LS_ERROR) << "Failed to add watermark to decoded frame";
  if (strange) {
    LOG(LS_WARNING) << "MorvaRenderAdapter received a strange frame size: " << buffer_size;
  }
  const bool rendered = renderer_->RenderFrame(&frame);
  uint8_t* pixels = nullptr;
  size_t length = 0;
  // The buffer belongs to the engine, so the frame gives it up before going out of scope.
  frame.Detach(&pixels, &length);
  return rendered ? 0 : -1;
}

int MorvaRenderAdapter::width() {
  std::lock_guard<std::mutex> lock(mutex_);
  return width_;
}

int MorvaRenderAdapter::height() {
  std::lock_guard<std::mutex> lock(mutex_);
  return height_;
}

int MorvaRenderAdapter::framerate() {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(frame_rate_tracker_.units_second());
}

bool MorvaRenderAdapter::AddWatermark(VideoFrame* frame) {
  const size_t width = frame->GetWidth();
  const size_t height = frame->GetHeight();
  if (width < 16 || height < 16 || frame->GetYPlane() == nullptr) return false;
  uint8_t* y_plane = frame->GetYPlane();
  // The 16-pixel minimum keeps height - 16 from wrapping. Luma is only ever lowered: 200 becomes
  // 64, 30 stays.
  for (size_t row = height - 16; row <= height - 9; ++row) {
    uint8_t* line = y_plane + row * frame->GetYPitch();
    for (size_t column = 8; column <= 15; ++column) {
      if (line[column] > 64) line[column] = 64;
    }
  }
  return true;
}

}  // namespace phone
