#include "platform/audio/soundserverstream.h"

#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/audio/soundserver.h"
#include "platform/audio/soundserverlibrary.h"

namespace platform {

namespace {

constexpr int kStreamTimeoutMs = 2000;
// Render: how far position() runs on from the last timing reading.
constexpr uint64_t kMostExtrapolatedNs = 50000000;

// The real clock, whatever a test makes of the platform's.
uint64_t StreamNowNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u +
         static_cast<uint64_t>(ts.tv_nsec);
}

SoundServerStream* StreamOf(void* data) {
  return static_cast<SoundServerStream*>(data);
}

}  // namespace

SoundServerStream::SoundServerStream(SoundServer* server, AudioFlow flow,
                                     const std::string& device, uint32_t rate,
                                     uint16_t channels, uint32_t buffer_frames)
    : server_(server),
      flow_(flow),
      device_(device),
      rate_(rate),
      channels_(channels),
      capacity_(buffer_frames),
      period_(rate / 100),
      scratch_(size_t{buffer_frames} * channels),
      ring_(size_t{buffer_frames} * channels) {}

std::unique_ptr<SoundServerStream> SoundServerStream::Open(
    SoundServer* server, AudioFlow flow, const std::string& device,
    uint32_t rate, uint16_t channels, uint32_t buffer_frames,
    std::string* error) {
  const std::string what = std::string(flow == AudioFlow::kRender
                                           ? "playback to \""
                                           : "capture from \"") +
                           device + "\" at " + std::to_string(rate) + " Hz, " +
                           std::to_string(channels) + " channel" +
                           (channels == 1 ? "" : "s");
  std::string why;
  std::unique_ptr<SoundServerStream> s;
  if (rate < 8000 || rate > 192000 || (channels != 1 && channels != 2) ||
      device.empty()) {
    why = "the format is not one the devices take";
  } else {
    buffer_frames = std::clamp(buffer_frames, 2 * (rate / 100), rate);
    // A capture client that runs late finds what came meanwhile (its
    // packets say how old they are).
    if (flow == AudioFlow::kCapture)
      buffer_frames = std::max(buffer_frames, rate / 5);
    s.reset(new SoundServerStream(server, flow, device, rate, channels,
                                  buffer_frames));
    if (!s->Connect(&why))
      s.reset();
  }
  if (!s) {
    why = "no " + what + ": " + why;
    SoundServerLog(why);
    if (error)
      *error = why;
  }
  return s;
}

std::string SoundServerStream::Who() const {
  return std::string(flow_ == AudioFlow::kRender ? "playback to \""
                                                  : "capture from \"") +
         device_ + "\"";
}

bool SoundServerStream::Connect(std::string* error) {
  pa_threaded_mainloop* loop = server_->loop();
  Pulse().pa_threaded_mainloop_lock(loop);
  pa_context* context = server_->context();
  if (context == nullptr ||
      Pulse().pa_context_get_state(context) != PA_CONTEXT_READY) {
    Pulse().pa_threaded_mainloop_unlock(loop);
    *error = "the sound server is not connected";
    return false;
  }
  const pa_sample_spec spec = {PA_SAMPLE_S16LE, rate_,
                               static_cast<uint8_t>(channels_)};
  pa_channel_map map;
  Pulse().pa_channel_map_init_extend(&map, channels_, PA_CHANNEL_MAP_DEFAULT);
  pa_proplist* props = Pulse().pa_proplist_new();
  Pulse().pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "phone");
  stream_ = Pulse().pa_stream_new_with_proplist(
      context, flow_ == AudioFlow::kRender ? "vesk voice playback"
                                           : "vesk voice capture",
      &spec, &map, props);
  Pulse().pa_proplist_free(props);
  if (stream_ == nullptr) {
    *error = Pulse().pa_strerror(Pulse().pa_context_errno(context));
    Pulse().pa_threaded_mainloop_unlock(loop);
    return false;
  }
  Pulse().pa_stream_set_state_callback(
      stream_, [](pa_stream*, void* s) { StreamOf(s)->OnState(); }, this);
  Pulse().pa_stream_set_latency_update_callback(
      stream_, [](pa_stream*, void* s) { StreamOf(s)->UpdateTiming(); }, this);
  const uint32_t frame_bytes = channels_ * 2u;
  pa_buffer_attr attr;
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = static_cast<uint32_t>(-1);
  attr.prebuf = static_cast<uint32_t>(-1);
  attr.minreq = static_cast<uint32_t>(-1);
  attr.fragsize = static_cast<uint32_t>(-1);
  // One period on the device: the server's side of the latency.
  const pa_stream_flags_t flags = static_cast<pa_stream_flags_t>(
      PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY |
      PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE |
      PA_STREAM_DONT_MOVE);
  int result;
  if (flow_ == AudioFlow::kRender) {
    // A target of at most 20 ms with the server.
    attr.tlength = std::min(capacity_, rate_ / 50) * frame_bytes;
    // Requests every half period leave the device a period of its own.
    attr.minreq = period_ / 2 * frame_bytes;
    // A stream that ran dry plays again from the first frame written: what
    // is written last plays out, however little.
    attr.prebuf = frame_bytes;
    Pulse().pa_stream_set_write_callback(
        stream_, [](pa_stream*, size_t, void* s) { StreamOf(s)->OnWritable(); },
        this);
    Pulse().pa_stream_set_underflow_callback(
        stream_, [](pa_stream*, void* s) { StreamOf(s)->OnUnderflow(); }, this);
    Pulse().pa_stream_set_started_callback(
        stream_, [](pa_stream*, void* s) { StreamOf(s)->OnStarted(); }, this);
    result = Pulse().pa_stream_connect_playback(stream_, device_.c_str(), &attr, flags,
                                        nullptr, nullptr);
  } else {
    attr.fragsize = period_ * frame_bytes;
    Pulse().pa_stream_set_read_callback(
        stream_, [](pa_stream*, size_t, void* s) { StreamOf(s)->OnReadable(); },
        this);
    Pulse().pa_stream_set_overflow_callback(
        stream_, [](pa_stream*, void* s) { StreamOf(s)->OnOverflow(); }, this);
    result = Pulse().pa_stream_connect_record(stream_, device_.c_str(), &attr, flags);
  }
  bool ready = false;
  if (result == 0) {
    server_->WaitLocked(
        [this] {
          const pa_stream_state_t st = Pulse().pa_stream_get_state(stream_);
          return st == PA_STREAM_READY || st == PA_STREAM_FAILED ||
                 st == PA_STREAM_TERMINATED;
        },
        kStreamTimeoutMs);
    ready = Pulse().pa_stream_get_state(stream_) == PA_STREAM_READY;
  }
  if (!ready) {
    *error = result == 0 && Pulse().pa_stream_get_state(stream_) == PA_STREAM_CREATING
                 ? "the server did not answer"
                 : Pulse().pa_strerror(Pulse().pa_context_errno(context));
    Pulse().pa_threaded_mainloop_unlock(loop);
    return false;
  }
  // The stream lets go of its context when it ends; the timer needs it.
  context_ = Pulse().pa_context_ref(context);
  timer_ = Pulse().pa_context_rttime_new(
      context, Pulse().pa_rtclock_now() + PeriodUsec(),
      [](pa_mainloop_api*, pa_time_event*, const timeval*, void* s) {
        StreamOf(s)->OnTimer();
      },
      this);
  if (timer_ == nullptr) {
    *error = "cannot time the stream";
    Pulse().pa_threaded_mainloop_unlock(loop);
    return false;
  }
  if (flow_ == AudioFlow::kRender) {
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ >= 0) {
      pa_mainloop_api* api = Pulse().pa_threaded_mainloop_get_api(loop);
      wakeEvent_ = api->io_new(
          api, wakeFd_, PA_IO_EVENT_INPUT,
          [](pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t,
             void* s) {
            uint64_t count;
            ssize_t n = read(fd, &count, sizeof(count));
            (void)n;
            StreamOf(s)->Flush();
          },
          this);
    }
    if (wakeEvent_ == nullptr) {
      *error = "cannot wake the event thread";
      Pulse().pa_threaded_mainloop_unlock(loop);
      return false;
    }
  }
  opened_ = true;
  Pulse().pa_threaded_mainloop_unlock(loop);
  return true;
}

SoundServerStream::~SoundServerStream() {
  pa_threaded_mainloop* loop = server_->loop();
  Pulse().pa_threaded_mainloop_lock(loop);
  if (running_)
    LogStop();
  tick_ = nullptr;
  if (timer_ != nullptr)
    Pulse().pa_threaded_mainloop_get_api(loop)->time_free(timer_);
  if (wakeEvent_ != nullptr)
    Pulse().pa_threaded_mainloop_get_api(loop)->io_free(wakeEvent_);
  if (stream_ != nullptr) {
    Pulse().pa_stream_set_state_callback(stream_, nullptr, nullptr);
    Pulse().pa_stream_set_latency_update_callback(stream_, nullptr, nullptr);
    Pulse().pa_stream_set_write_callback(stream_, nullptr, nullptr);
    Pulse().pa_stream_set_read_callback(stream_, nullptr, nullptr);
    Pulse().pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
    Pulse().pa_stream_set_overflow_callback(stream_, nullptr, nullptr);
    Pulse().pa_stream_set_started_callback(stream_, nullptr, nullptr);
    if (Pulse().pa_stream_get_state(stream_) == PA_STREAM_READY)
      Pulse().pa_stream_disconnect(stream_);
    Pulse().pa_stream_unref(stream_);
  }
  if (context_ != nullptr)
    Pulse().pa_context_unref(context_);
  Pulse().pa_threaded_mainloop_unlock(loop);
  if (wakeFd_ >= 0)
    close(wakeFd_);
}

uint32_t SoundServerStream::Write(const int16_t* samples, uint32_t frames) {
  if (flow_ != AudioFlow::kRender || failed_)
    return 0;
  uint32_t n;
  {
    std::lock_guard<std::mutex> lock(ringMutex_);
    n = std::min(frames, capacity_ - ringCount_);
    const uint32_t tail = (ringHead_ + ringCount_) % capacity_;
    const uint32_t first = std::min(n, capacity_ - tail);
    memcpy(ring_.data() + size_t{tail} * channels_, samples,
           size_t{first} * channels_ * 2);
    memcpy(ring_.data(), samples + size_t{first} * channels_,
           size_t{n - first} * channels_ * 2);
    ringCount_ += n;
  }
  if (n > 0) {
    const uint64_t one = 1;
    ssize_t w = write(wakeFd_, &one, sizeof(one));
    (void)w;
  }
  return n;
}

uint32_t SoundServerStream::Read(int16_t* samples, uint32_t frames) {
  if (flow_ != AudioFlow::kCapture)
    return 0;
  std::lock_guard<std::mutex> lock(ringMutex_);
  const uint32_t n = std::min(frames, ringCount_);
  const uint32_t first = std::min(n, capacity_ - ringHead_);
  memcpy(samples, ring_.data() + size_t{ringHead_} * channels_,
         size_t{first} * channels_ * 2);
  memcpy(samples + size_t{first} * channels_, ring_.data(),
         size_t{n - first} * channels_ * 2);
  ringHead_ = (ringHead_ + n) % capacity_;
  ringCount_ -= n;
  return n;
}

uint32_t SoundServerStream::Queued() const {
  uint32_t ring;
  uint64_t sent;
  {
    std::lock_guard<std::mutex> lock(ringMutex_);
    if (flow_ == AudioFlow::kCapture)
      return ringCount_;
    ring = ringCount_;
    sent = sentFrames_;
  }
  // And what the server holds and has not played yet.
  const uint64_t heard = position();
  const uint64_t unheard = sent > heard ? sent - heard : 0;
  return static_cast<uint32_t>(std::min<uint64_t>(capacity_, ring + unheard));
}

uint32_t SoundServerStream::RingPush(const int16_t* samples, uint32_t frames) {
  std::lock_guard<std::mutex> lock(ringMutex_);
  const uint32_t n = std::min(frames, capacity_ - ringCount_);
  const uint32_t tail = (ringHead_ + ringCount_) % capacity_;
  const uint32_t first = std::min(n, capacity_ - tail);
  int16_t* at = ring_.data() + size_t{tail} * channels_;
  if (samples == nullptr) {
    memset(at, 0, size_t{first} * channels_ * 2);
    memset(ring_.data(), 0, size_t{n - first} * channels_ * 2);
  } else {
    memcpy(at, samples, size_t{first} * channels_ * 2);
    memcpy(ring_.data(), samples + size_t{first} * channels_,
           size_t{n - first} * channels_ * 2);
  }
  ringCount_ += n;
  return n;
}

void SoundServerStream::SetTickCallback(std::function<void()> callback) {
  // The callbacks run with the loop's lock held: with it, none runs.
  Pulse().pa_threaded_mainloop_lock(server_->loop());
  tick_ = std::move(callback);
  Pulse().pa_threaded_mainloop_unlock(server_->loop());
}

bool SoundServerStream::Start() {
  pa_threaded_mainloop* loop = server_->loop();
  Pulse().pa_threaded_mainloop_lock(loop);
  bool ok = false;
  if (!failed_ && !running_) {
    pa_operation* op = Pulse().pa_stream_cork(stream_, 0, nullptr, nullptr);
    if (op != nullptr) {
      Pulse().pa_operation_unref(op);
      running_ = true;
      ok = true;
      if (flow_ == AudioFlow::kRender)
        Flush();
      else
        SoundServerLog(Who() + " starts at " + std::to_string(StreamNowNs()) +
                       " ns monotonic");
    }
  }
  Pulse().pa_threaded_mainloop_unlock(loop);
  return ok;
}

void SoundServerStream::Stop() {
  pa_threaded_mainloop* loop = server_->loop();
  Pulse().pa_threaded_mainloop_lock(loop);
  if (running_ && !failed_) {
    pa_operation* op = Pulse().pa_stream_cork(stream_, 1, nullptr, nullptr);
    if (op != nullptr)
      Pulse().pa_operation_unref(op);
  }
  if (running_)
    LogStop();
  running_ = false;
  playing_ = false;
  Pulse().pa_threaded_mainloop_unlock(loop);
}

void SoundServerStream::LogStop() {
  // A stream that ran dry and then stopped has played out what it had.
  const bool played_out = inUnderrun_;
  if (inUnderrun_) {
    inUnderrun_ = false;
    --underruns_;
  }
  started_ = false;
  SoundServerLog(Who() + " stops at " + std::to_string(StreamNowNs()) +
                 " ns monotonic: " +
                 (flow_ == AudioFlow::kRender
                      ? std::to_string(underruns_) + " underruns" +
                            (played_out ? " (it ran dry as it stopped: played "
                                          "out, no underrun)"
                                        : "")
                      : std::to_string(overruns_) + " overruns, " +
                            std::to_string(droppedFrames_) + " frames dropped"));
}

std::string SoundServerStream::RunLasted() const {
  const uint64_t now = StreamNowNs();
  return std::to_string((now > runStartNs_ ? now - runStartNs_ : 0) / 1000000) +
         " ms";
}

uint64_t SoundServerStream::position() const {
  if (flow_ == AudioFlow::kCapture)
    return capturedFrames_;
  uint64_t heard = heardFrames_;
  if (playing_ && running_) {
    const uint64_t now = StreamNowNs();
    const uint64_t at = heardAtNs_;
    const uint64_t ran = std::min(now > at ? now - at : 0, kMostExtrapolatedNs);
    heard += ran * rate_ / 1000000000u;
  }
  heard = std::min(heard, sentFrames_.load());
  // Never back: a timing reading may fall behind what was extrapolated, and
  // a client must not find less room than it was told of.
  uint64_t seen = positionSeen_.load();
  while (heard > seen && !positionSeen_.compare_exchange_weak(seen, heard)) {
  }
  return std::max(heard, seen);
}

void SoundServerStream::OnState() {
  Pulse().pa_threaded_mainloop_signal(server_->loop(), 0);
  const pa_stream_state_t state = Pulse().pa_stream_get_state(stream_);
  // A stream refused while it opens is Open's to report.
  if ((state != PA_STREAM_FAILED && state != PA_STREAM_TERMINATED) ||
      failed_ || !opened_) {
    return;
  }
  failed_ = true;
  playing_ = false;
  pa_context* context = Pulse().pa_stream_get_context(stream_);
  SoundServerLog(Who() + " ends: " +
                 Pulse().pa_strerror(context ? Pulse().pa_context_errno(context)
                                     : PA_ERR_UNKNOWN) +
                 " (the device is gone or the server lost)");
  Tick();
}

void SoundServerStream::Flush() {
  if (stream_ == nullptr || failed_ ||
      Pulse().pa_stream_get_state(stream_) != PA_STREAM_READY)
    return;
  const uint32_t frame_bytes = channels_ * 2u;
  if (Pulse().pa_stream_writable_size(stream_) == static_cast<size_t>(-1))
    return;
  uint32_t take;
  {
    std::lock_guard<std::mutex> lock(ringMutex_);
    // All of it, whatever the server asked for: the client's buffer bounds
    // the ring and the server's part together, and a busy server whose
    // requests come late still has the audio (it takes beyond its target).
    take = ringCount_;
    const uint32_t first = std::min(take, capacity_ - ringHead_);
    memcpy(scratch_.data(), ring_.data() + size_t{ringHead_} * channels_,
           size_t{first} * frame_bytes);
    memcpy(scratch_.data() + size_t{first} * channels_, ring_.data(),
           size_t{take - first} * frame_bytes);
    ringHead_ = (ringHead_ + take) % capacity_;
    ringCount_ -= take;
    // With the ring's count: what Queued() adds up never rises by itself.
    sentFrames_ += take;
  }
  if (take > 0)
    Pulse().pa_stream_write(stream_, scratch_.data(), size_t{take} * frame_bytes,
                            nullptr, 0, PA_SEEK_RELATIVE);
}

void SoundServerStream::UpdateTiming() {
  if (stream_ == nullptr || failed_ ||
      Pulse().pa_stream_get_state(stream_) != PA_STREAM_READY)
    return;
  if (flow_ == AudioFlow::kCapture) {
    pa_usec_t latency = 0;
    int negative = 0;
    if (Pulse().pa_stream_get_latency(stream_, &latency, &negative) == 0)
      latencyNs_ = (negative ? -1 : 1) * static_cast<int64_t>(latency) * 1000;
    return;
  }
  pa_usec_t heard = 0;
  if (Pulse().pa_stream_get_time(stream_, &heard) == 0) {
    heardFrames_ = std::min<uint64_t>(heard * rate_ / 1000000u, sentFrames_);
    heardAtNs_ = StreamNowNs();
  }
  if (const pa_timing_info* t = Pulse().pa_stream_get_timing_info(stream_)) {
    latencyNs_ = static_cast<int64_t>(t->sink_usec + t->transport_usec) * 1000;
    playing_ = t->playing != 0 && running_;
    // A stream that is not playing has played out what the server took
    // from it; the server's time stays a device latency short of it.
    if (!t->playing && !t->read_index_corrupt && t->read_index > 0) {
      const uint64_t taken = static_cast<uint64_t>(t->read_index) / (channels_ * 2u);
      heardFrames_ = std::max<uint64_t>(heardFrames_,
                                        std::min<uint64_t>(taken, sentFrames_));
    }
  }
}

uint64_t SoundServerStream::PeriodUsec() const {
  return uint64_t{period_} * 1000000u / rate_;
}

void SoundServerStream::OnTimer() {
  // The client hears from the stream every period, whether or not the
  // server moved audio: a render client refills what the server played, a
  // render stream that ran dry is fed again.
  if (failed_)
    return;
  Pulse().pa_context_rttime_restart(context_, timer_, Pulse().pa_rtclock_now() + PeriodUsec());
  if (!running_)
    return;
  if (flow_ == AudioFlow::kRender)
    Flush();
  UpdateTiming();
  Tick();
}

void SoundServerStream::OnWritable() {
  Flush();
  UpdateTiming();
  Tick();
}

void SoundServerStream::OnReadable() {
  const uint32_t frame_bytes = channels_ * 2u;
  bool dropped = false;
  for (;;) {
    const void* data = nullptr;
    size_t bytes = 0;
    if (Pulse().pa_stream_peek(stream_, &data, &bytes) < 0 || bytes == 0)
      break;
    const uint32_t frames = static_cast<uint32_t>(bytes / frame_bytes);
    // A hole in the server's buffer is silence.
    const uint32_t kept =
        RingPush(static_cast<const int16_t*>(data), frames);
    capturedFrames_ += kept;
    if (kept < frames) {
      droppedFrames_ += frames - kept;
      dropped = true;
    }
    Pulse().pa_stream_drop(stream_);
  }
  OverrunRun(dropped);
  UpdateTiming();
  Tick();
}

void SoundServerStream::OverrunRun(bool dropped) {
  if (dropped == inOverrun_)
    return;
  inOverrun_ = dropped;
  if (dropped) {
    ++overruns_;
    runStartNs_ = StreamNowNs();
    SoundServerLog(Who() + " overruns: captured audio dropped (overrun " +
                   std::to_string(overruns_) + ")");
  } else {
    SoundServerLog(Who() + " flows again after overrun " +
                   std::to_string(overruns_) + " of " + RunLasted() + " (" +
                   std::to_string(droppedFrames_) + " frames dropped in all)");
  }
}

void SoundServerStream::OnOverflow() {
  // The server's own buffer was full: what it held was dropped.
  OverrunRun(true);
}

void SoundServerStream::RefreshTiming() {
  if (pa_operation* op =
          Pulse().pa_stream_update_timing_info(stream_, nullptr, nullptr))
    Pulse().pa_operation_unref(op);
}

void SoundServerStream::OnUnderflow() {
  playing_ = false;
  // The server's timing, fresh, tells what it played out.
  RefreshTiming();
  Tick();
  if (!inUnderrun_ && running_) {
    inUnderrun_ = true;
    ++underruns_;
    runStartNs_ = StreamNowNs();
    SoundServerLog(Who() + " underruns: the server ran out of audio (underrun " +
                   std::to_string(underruns_) + ")");
  }
}

void SoundServerStream::OnStarted() {
  // The server's time runs again from its next timing.
  RefreshTiming();
  if (inUnderrun_) {
    inUnderrun_ = false;
    SoundServerLog(Who() + " plays again after underrun " +
                   std::to_string(underruns_) + " of " + RunLasted());
  }
  if (!started_ && running_) {
    started_ = true;
    SoundServerLog(Who() + " starts playing at " +
                   std::to_string(StreamNowNs()) + " ns monotonic");
  }
}

void SoundServerStream::Tick() {
  if (tick_)
    tick_();
}

}  // namespace platform
