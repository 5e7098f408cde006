/*
 * Plays a camera as a PipeWire stream that drives the graph from its own timer. Start connects the
 * stream and offers the formats; PwSourceParam then stores the agreed format and asks for buffers,
 * and PwSourceState arms the timer once streaming begins. Each tick triggers a graph cycle, whose
 * process event calls Fill to write and queue one frame. These callbacks share Impl on the loop
 * thread, so only what other threads read, the format text and the sent count, is a mutex or
 * atomic matter.
 */
#include "platform/pipewire/pwcamerasource.h"

#include <time.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/buffers.h>
#include <spa/param/param.h>
#include <spa/pod/builder.h>

// The client library's call macros compare its unsigned version numbers
// with plain ones.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"

namespace platform {

namespace {

int64_t PwSourceNowNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

constexpr uint32_t kPwSourceLoop = 600;  // frame numbers start again after

// The stride of the first plane of a compact frame (0 for MJPG).
int32_t PwSourceStride(const PwVideoFormat& f) {
  if (f.pixels == PwPixels::kMJPG || f.height <= 0) return 0;
  // The size of these formats also counts the chroma planes, so dividing it by the height would
  // give more than the first plane's row.
  if (f.pixels == PwPixels::kI420 || f.pixels == PwPixels::kNV12) return f.width;
  // A packed frame of 614400 bytes with 480 rows gives 1280 bytes a row.
  return static_cast<int32_t>(PwCompactSize(f) / static_cast<size_t>(f.height));
}

}  // namespace

struct PwCameraSource::Impl {
  PwCameraSource* owner = nullptr;
  std::string remote;
  Options options;
  pw_thread_loop* loop = nullptr;
  pw_context* context = nullptr;
  pw_core* core = nullptr;
  pw_stream* stream = nullptr;
  // Linked into the stream's listener list, so it must be removed before the stream is destroyed.
  spa_hook listener{};
  spa_source* timer = nullptr;
  PwVideoFormat agreed;
  bool agreed_known = false;
  std::string agreed_text;
  // Guards |agreed_text| alone, which the loop thread writes and Agreed() reads from the caller's
  // thread.
  mutable std::mutex text_mu;
  uint32_t number = 0;
  // Both buffers are kept between frames so that their storage can be reused.
  std::vector<uint8_t> picture;
  std::vector<uint8_t> frame;

  void Arm(bool on) {
    // A zero first expiry disarms the timer, which is what Arm(false) relies on.
    timespec value{0, 0}, interval{0, 0};
    if (on) {
      // The period is the inverse of the rate: 30/1 gives 33333333 ns. Without a rate the same
      // period is used. The first tick comes one period after arming.
      const int64_t ns = agreed.rate_num > 0
                             ? 1000000000LL * agreed.rate_den / agreed.rate_num
                             : 33333333;
      value = {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
      interval = value;
    }
    pw_loop_update_timer(pw_thread_loop_get_loop(loop), timer, &value, &interval, false);
  }
  void Fill();
};

namespace {

void PwSourceParam(void* data, uint32_t id, const spa_pod* param) {
  auto* impl = static_cast<PwCameraSource::Impl*>(data);
  if (id != SPA_PARAM_Format) return;
  // A null format means the agreement was withdrawn, so the frames stop until a new one arrives.
  if (param == nullptr) {
    impl->agreed_known = false;
    impl->Arm(false);
    return;
  }
  PwVideoFormat f;
  if (!PwParseFormat(param, &f)) {
    pw_stream_set_error(impl->stream, -EINVAL, "a format this source does not make");
    return;
  }
  // Refusing before |agreed_known| is set keeps Fill and the timer idle for this fault.
  if (impl->options.fault == PwCameraSource::Fault::kRefuseFormat) {
    pw_stream_set_error(impl->stream, -EINVAL, "the test source refuses every format");
    return;
  }
  impl->agreed = f;
  impl->agreed_known = true;
  {
    std::lock_guard<std::mutex> lock(impl->text_mu);
    impl->agreed_text = f.ToString();
  }
  // The size of an MJPG frame is not known ahead, so room is asked for by picture area: 640x480
  // gives 614400 + 4096 = 618496 bytes. Other formats have a fixed size.
  const size_t size = f.pixels == PwPixels::kMJPG
                          ? static_cast<size_t>(f.width) * static_cast<size_t>(f.height) * 2 + 4096
                          : PwCompactSize(f);
  uint8_t buffer[1024];
  spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
  const spa_pod* params[2];
  // Asks for 4 buffers, accepting 2 to 8, each with one block: planar pictures go into it as one
  // run of bytes.
  params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers,
      SPA_PARAM_BUFFERS_buffers, SPA_POD_CHOICE_RANGE_Int(4, 2, 8),
      SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
      SPA_PARAM_BUFFERS_size, SPA_POD_Int(static_cast<int32_t>(size)),
      SPA_PARAM_BUFFERS_stride, SPA_POD_Int(PwSourceStride(f)),
      SPA_PARAM_BUFFERS_dataType,
      SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
  // Asks for a header with each buffer; Fill puts the capture time and frame number there.
  params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
      SPA_POD_Id(SPA_META_Header), SPA_PARAM_META_size,
      SPA_POD_Int(static_cast<int32_t>(sizeof(spa_meta_header)))));
  pw_stream_update_params(impl->stream, params, 2);
}

void PwSourceState(void* data, pw_stream_state, pw_stream_state state, const char*) {
  auto* impl = static_cast<PwCameraSource::Impl*>(data);
  // Any state other than streaming stops the timer, errors and pauses included.
  impl->Arm(state == PW_STREAM_STATE_STREAMING && impl->agreed_known);
}

void PwSourceProcess(void* data) { static_cast<PwCameraSource::Impl*>(data)->Fill(); }

void PwSourceTimer(void* data, uint64_t) {
  auto* impl = static_cast<PwCameraSource::Impl*>(data);
  // The stream is the graph's driver, so a cycle starts only when asked for. The frame is made
  // later, in the process event.
  pw_stream_trigger_process(impl->stream);
}

// Only the members set here, the rest of the library's table empty.
pw_stream_events PwSourceEventTable() {
  pw_stream_events e{};
  e.version = PW_VERSION_STREAM_EVENTS;
  e.state_changed = PwSourceState;
  e.param_changed = PwSourceParam;
  e.process = PwSourceProcess;
  return e;
}

// The library keeps a pointer to this table, so it must outlive every stream.
const pw_stream_events kPwSourceEvents = PwSourceEventTable();

}  // namespace

void PwCameraSource::Impl::Fill() {
  // Returning before |number| moves on, here and when no buffer is free, leaves no gap in the
  // frame numbers.
  if (!agreed_known) return;
  pw_buffer* b = pw_stream_dequeue_buffer(stream);
  if (b == nullptr) return;
  spa_buffer* buf = b->buffer;
  spa_data& d = buf->datas[0];
  const int64_t at = PwSourceNowNs() - options.stamp_age_ns;
  // Frame 599 is followed by 0.
  const uint32_t n = number++ % kPwSourceLoop;
  PwVideoFormat made = agreed;
  if (options.fault == Fault::kOtherSizeJpeg) {
    // Only the made picture shrinks, 640x480 to 320x240; |agreed| keeps the size the consumer
    // expects.
    made.width = std::max(2, agreed.width / 2);
    made.height = std::max(2, agreed.height / 2);
  }
  PwTestPicture(made.width, made.height, n, &picture);
  size_t size = 0;
  // When this fails, |size| stays 0 and the buffer still goes out, as an empty frame, so that it
  // returns to the stream's pool.
  if (d.data != nullptr && PwPictureToFrame(made, picture, &frame)) {
    size = frame.size();
    if (options.fault == Fault::kShortFrames ||
        (options.fault == Fault::kTruncatedJpeg && made.pixels == PwPixels::kMJPG)) {
      size /= 2;
    }
    // The buffer's own capacity has the last word, or the copy could run past its end.
    size = std::min<size_t>(size, d.maxsize);
    std::memcpy(d.data, frame.data(), size);
  }
  d.chunk->offset = 0;
  d.chunk->size = static_cast<uint32_t>(size);
  d.chunk->stride = PwSourceStride(made);
  d.chunk->flags = 0;
  if (auto* h = static_cast<spa_meta_header*>(
          spa_buffer_find_meta_data(buf, SPA_META_Header, sizeof(spa_meta_header)))) {
    h->pts = at;
    h->flags = 0;
    h->seq = n;
    h->dts_offset = 0;
  }
  // Called before the buffer is queued, so a consumer that receives frame |n| can already find its
  // stamp.
  if (options.on_frame != nullptr) options.on_frame(options.context, n, at);
  pw_stream_queue_buffer(stream, b);
  owner->sent_.fetch_add(1);
}

void PwFrameStamps::Record(void* context, uint32_t number, int64_t capture_ns) {
  auto* stamps = static_cast<PwFrameStamps*>(context);
  std::lock_guard<std::mutex> lock(stamps->mu);
  // Numbers repeat after 600 frames, so a later frame replaces the older stamp and one source
  // fills at most 600 entries.
  stamps->at[number] = capture_ns;
}

// Only prepares: the loop does not run yet and the timer is unarmed until streaming. A context
// that could not be made is reported by Start.
PwCameraSource::PwCameraSource(const std::string& remote, const Options& options)
    : impl_(new Impl()) {
  pw_init(nullptr, nullptr);
  impl_->owner = this;
  impl_->remote = remote;
  impl_->options = options;
  impl_->loop = pw_thread_loop_new("pw-source", nullptr);
  impl_->context = pw_context_new(pw_thread_loop_get_loop(impl_->loop), nullptr, 0);
  impl_->timer = pw_loop_add_timer(pw_thread_loop_get_loop(impl_->loop), PwSourceTimer,
                                   impl_.get());
}

PwCameraSource::~PwCameraSource() {
  // Stopping the thread first means no callback can run while its objects are taken down. The loop
  // lock must not be held here, as the call waits for the thread.
  pw_thread_loop_stop(impl_->loop);
  if (impl_->stream != nullptr) {
    // Removed first so that destroying the stream does not call back into PwSourceState. The rest
    // goes in order of dependence: stream, core, timer and context, then the loop they use.
    spa_hook_remove(&impl_->listener);
    pw_stream_destroy(impl_->stream);
  }
  if (impl_->core != nullptr) pw_core_disconnect(impl_->core);
  pw_loop_destroy_source(pw_thread_loop_get_loop(impl_->loop), impl_->timer);
  if (impl_->context != nullptr) pw_context_destroy(impl_->context);
  pw_thread_loop_destroy(impl_->loop);
}

// Expects one call per object, since the core and stream made here are freed only by the
// destructor. That also holds after a failure, so the early returns release just the lock.
bool PwCameraSource::Start(std::string* why) {
  Impl* impl = impl_.get();
  if (impl->context == nullptr) {
    *why = "no client context";
    return false;
  }
  if (impl->options.formats.empty()) {
    *why = "a source without formats";
    return false;
  }
  pw_thread_loop_lock(impl->loop);
  pw_properties* props = impl->remote.empty()
                             ? nullptr
                             : pw_properties_new(PW_KEY_REMOTE_NAME, impl->remote.c_str(), nullptr);
  // Takes over |props|, so they are not freed here; null leaves the choice of daemon to the
  // environment.
  impl->core = pw_context_connect(impl->context, props, 0);
  if (impl->core == nullptr) {
    *why = std::string("no daemon answers (") + strerror(errno) + ")";
    pw_thread_loop_unlock(impl->loop);
    return false;
  }
  impl->stream = pw_stream_new(
      impl->core, impl->options.description.c_str(),
      pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_MEDIA_TYPE, "Video",
                        PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE, "Camera",
                        PW_KEY_NODE_NAME, impl->options.name.c_str(), PW_KEY_NODE_DESCRIPTION,
                        impl->options.description.c_str(), nullptr));
  if (impl->stream == nullptr) {
    *why = std::string("no stream (") + strerror(errno) + ")";
    pw_thread_loop_unlock(impl->loop);
    return false;
  }
  // Added before connecting so that no state or format event is missed.
  pw_stream_add_listener(impl->stream, &impl->listener, &kPwSourceEvents, impl);
  // Allows 1024 bytes per format and 1024 spare, so three formats get 4096. The pods in |params|
  // point into this buffer, which must live until the connect call returns.
  std::vector<uint8_t> buffer(1024 * (impl->options.formats.size() + 1));
  spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer.data(), static_cast<uint32_t>(buffer.size()));
  std::vector<const spa_pod*> params;
  for (const PwVideoFormat& f : impl->options.formats) {
    if (const spa_pod* p = PwBuildFormat(&b, SPA_PARAM_EnumFormat, f)) params.push_back(p);
  }
  // The driver flag lets the timer trigger cycles, and mapped buffers give Fill a pointer to write
  // through.
  const int r = pw_stream_connect(
      impl->stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
      static_cast<pw_stream_flags>(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS),
      params.data(), static_cast<uint32_t>(params.size()));
  pw_thread_loop_unlock(impl->loop);
  if (r < 0) {
    *why = std::string("the stream did not connect (") + strerror(-r) + ")";
    return false;
  }
  // Started last, once the stream is fully set up.
  pw_thread_loop_start(impl->loop);
  return true;
}

std::string PwCameraSource::Agreed() const {
  std::lock_guard<std::mutex> lock(impl_->text_mu);
  return impl_->agreed_text;
}

}  // namespace platform

#pragma GCC diagnostic pop
