/*
 * Passes video frames on to a registered callback instead of drawing them. Each stream id maps to
 * a MorvaPassthroughStream, which is the callback handed to the source of the frames. A stream
 * must be added first; setting its external callback and starting it can then happen in either
 * order, and frames are dropped until both are done. The renderer's lock guards the map and the
 * window, and each stream's own lock guards its callback and started flag, so delivering a frame
 * never takes the renderer's lock.
 */
#include "vesk/session/phone/morvapassthroughrender.h"

#include "vesk/base/logging.h"

namespace phone {

int32_t MorvaPassthroughStream::RenderFrame(const uint32_t stream_id,
                                            morva::VideoFrame& frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The callback runs under the stream's lock, so once SetCallback or SetStarted returns, no
  // earlier delivery is still running. For the same reason the callback must not stop or change
  // its own stream: the mutex is not recursive and the thread would block itself.
  if (started_ && callback_ != nullptr) callback_->RenderFrame(stream_id, frame);
  return 0;
}

void MorvaPassthroughStream::SetCallback(morva::VideoRenderCallback* callback) {
  std::lock_guard<std::mutex> lock(mutex_);
  callback_ = callback;
}

void MorvaPassthroughStream::SetStarted(bool started) {
  std::lock_guard<std::mutex> lock(mutex_);
  started_ = started;
}

MorvaPassthroughRender::~MorvaPassthroughRender() {
  std::lock_guard<std::mutex> lock(mutex_);
  streams_.clear();
}

void* MorvaPassthroughRender::Window() {
  std::lock_guard<std::mutex> lock(mutex_);
  return window_;
}

int32_t MorvaPassthroughRender::ChangeWindow(void* window) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The window is only remembered for Window(); no frame is drawn into it.
  window_ = window;
  return 0;
}

morva::VideoRenderCallback* MorvaPassthroughRender::AddIncomingRenderStream(
    const uint32_t stream_id, const uint32_t, const float, const float, const float,
    const float) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (streams_.count(stream_id) != 0) {
    LOG(LS_ERROR) << "AddIncomingRenderStream - Stream already exists: " << stream_id;
    return nullptr;
  }
  auto stream = std::make_unique<MorvaPassthroughStream>(stream_id);
  MorvaPassthroughStream* added = stream.get();
  streams_[stream_id] = std::move(stream);
  // The map keeps ownership, so the pointer is valid only until the stream is deleted or the
  // renderer is destroyed.
  return added;
}

// The caller must hold mutex_, which also keeps the returned stream from being deleted while it is
// used. The operation name only serves the log.
MorvaPassthroughStream* MorvaPassthroughRender::FindStream(const char* operation,
                                                           uint32_t stream_id) {
  auto it = streams_.find(stream_id);
  if (it == streams_.end()) {
    LOG(LS_ERROR) << operation << " - Failed to find stream: " << stream_id;
    return nullptr;
  }
  return it->second.get();
}

int32_t MorvaPassthroughRender::DeleteIncomingRenderStream(const uint32_t stream_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (FindStream("DeleteIncomingRenderStream", stream_id) == nullptr) return -1;
  streams_.erase(stream_id);
  return 0;
}

int32_t MorvaPassthroughRender::AddExternalRenderCallback(
    const uint32_t stream_id, morva::VideoRenderCallback* render_object) {
  std::lock_guard<std::mutex> lock(mutex_);
  MorvaPassthroughStream* stream = FindStream("AddExternalRenderCallback", stream_id);
  if (stream == nullptr) return -1;
  stream->SetCallback(render_object);
  return 0;
}

uint32_t MorvaPassthroughRender::GetNumIncomingRenderStreams() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<uint32_t>(streams_.size());
}

bool MorvaPassthroughRender::HasIncomingRenderStream(const uint32_t stream_id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return streams_.count(stream_id) != 0;
}

int32_t MorvaPassthroughRender::StartRender(const uint32_t stream_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  MorvaPassthroughStream* stream = FindStream("StartRender", stream_id);
  if (stream == nullptr) return -1;
  stream->SetStarted(true);
  return 0;
}

int32_t MorvaPassthroughRender::StopRender(const uint32_t stream_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  MorvaPassthroughStream* stream = FindStream("StopRender", stream_id);
  if (stream == nullptr) return -1;
  // The stream and its callback stay in place, so StartRender resumes delivery.
  stream->SetStarted(false);
  return 0;
}

}  // namespace phone
