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
// Capture: the arrivals over which the client's leftovers are watched. The
// stream comes in step as early as it can, before a call's far end has set
// its playout by the packets' pace: coming in step later sends each packet
// up to a period earlier, which the far end's jitter buffer then holds as
// that much more audio. So the first audio is brought in step as it comes,
// and the first window, from the second arrival on, is short.
constexpr uint32_t kAlignArrivals = 50;
constexpr uint32_t kFirstAlignArrivals = 5;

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

std::string Ms(uint64_t frames, uint32_t rate) {
  return std::to_string((frames * 1000 + rate / 2) / rate) + " ms";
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
      ring_(size_t{buffer_frames} * channels),
      latency_(flow, rate, buffer_frames) {
  keptFrames_ = latency_.KeptFrames();
}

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

pa_stream* SoundServerStream::NewStream(std::string* error) {
  pa_context* context = server_->context();
  const pa_sample_spec spec = {PA_SAMPLE_S16LE, rate_,
                               static_cast<uint8_t>(channels_)};
  pa_channel_map map;
  Pulse().pa_channel_map_init_extend(&map, channels_, PA_CHANNEL_MAP_DEFAULT);
  pa_proplist* props = Pulse().pa_proplist_new();
  Pulse().pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "phone");
  pa_stream* stream = Pulse().pa_stream_new_with_proplist(
      context, flow_ == AudioFlow::kRender ? "vesk voice playback"
                                           : "vesk voice capture",
      &spec, &map, props);
  Pulse().pa_proplist_free(props);
  if (stream == nullptr) {
    *error = Pulse().pa_strerror(Pulse().pa_context_errno(context));
    return nullptr;
  }
  Pulse().pa_stream_set_state_callback(
      stream, [](pa_stream*, void* s) { StreamOf(s)->OnState(); }, this);
  Pulse().pa_stream_set_latency_update_callback(
      stream, [](pa_stream*, void* s) { StreamOf(s)->UpdateTiming(); }, this);
  // The server changed the buffer under the stream: it runs on the new one.
  Pulse().pa_stream_set_buffer_attr_callback(
      stream, [](pa_stream*, void* s) { StreamOf(s)->RefreshTiming(); }, this);
  if (flow_ == AudioFlow::kRender) {
    Pulse().pa_stream_set_write_callback(
        stream, [](pa_stream*, size_t, void* s) { StreamOf(s)->OnWritable(); },
        this);
    Pulse().pa_stream_set_underflow_callback(
        stream, [](pa_stream*, void* s) { StreamOf(s)->OnUnderflow(); }, this);
    Pulse().pa_stream_set_started_callback(
        stream, [](pa_stream*, void* s) { StreamOf(s)->OnStarted(); }, this);
  } else {
    Pulse().pa_stream_set_read_callback(
        stream, [](pa_stream*, size_t, void* s) { StreamOf(s)->OnReadable(); },
        this);
    Pulse().pa_stream_set_overflow_callback(
        stream, [](pa_stream*, void* s) { StreamOf(s)->OnOverflow(); }, this);
  }
  return stream;
}

namespace {

// |a| in the server's bytes; what is not asked for is the server's choice.
pa_buffer_attr ServerAttributes(AudioFlow flow,
                                const SoundServerLatency::Attributes& a,
                                uint32_t frame_bytes) {
  pa_buffer_attr attr;
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = static_cast<uint32_t>(-1);
  attr.prebuf = static_cast<uint32_t>(-1);
  attr.minreq = static_cast<uint32_t>(-1);
  attr.fragsize = static_cast<uint32_t>(-1);
  if (flow == AudioFlow::kRender) {
    attr.tlength = a.target * frame_bytes;
    attr.minreq = a.request * frame_bytes;
    attr.prebuf = a.prebuffer * frame_bytes;
  } else {
    attr.fragsize = a.target * frame_bytes;
  }
  return attr;
}

}  // namespace

int SoundServerStream::ConnectStream(bool asked, std::string* error) {
  // The server splits a speaker's target between its queue and its device,
  // and holds a microphone's fragments on its device as long.
  const pa_stream_flags_t flags = static_cast<pa_stream_flags_t>(
      PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY |
      PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE |
      PA_STREAM_DONT_MOVE);
  const pa_buffer_attr attr =
      ServerAttributes(flow_, latency_.Asked(), channels_ * 2u);
  const pa_buffer_attr* with = asked ? &attr : nullptr;
  int result =
      flow_ == AudioFlow::kRender
          ? Pulse().pa_stream_connect_playback(stream_, device_.c_str(), with,
                                               flags, nullptr, nullptr)
          : Pulse().pa_stream_connect_record(stream_, device_.c_str(), with,
                                             flags);
  if (result < 0) {
    *error = Pulse().pa_strerror(-result);
    return result;
  }
  server_->WaitLocked(
      [this] {
        const pa_stream_state_t st = Pulse().pa_stream_get_state(stream_);
        return st == PA_STREAM_READY || st == PA_STREAM_FAILED ||
               st == PA_STREAM_TERMINATED;
      },
      kStreamTimeoutMs);
  const pa_stream_state_t st = Pulse().pa_stream_get_state(stream_);
  if (st == PA_STREAM_READY)
    return 0;
  if (st == PA_STREAM_CREATING) {
    *error = "the server did not answer";
    return 1;
  }
  *error = Pulse().pa_strerror(Pulse().pa_context_errno(server_->context()));
  return -1;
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
  stream_ = NewStream(error);
  if (stream_ == nullptr) {
    Pulse().pa_threaded_mainloop_unlock(loop);
    return false;
  }
  std::string refused;
  int result = ConnectStream(true, &refused);
  if (result < 0 &&
      Pulse().pa_context_get_state(context) == PA_CONTEXT_READY) {
    // The server would not take the buffer asked for: the stream runs on
    // the server's own, told with the refusal below.
    ReleaseStream();
    stream_ = NewStream(error);
    if (stream_ == nullptr) {
      Pulse().pa_threaded_mainloop_unlock(loop);
      return false;
    }
    result = ConnectStream(false, error);
    toldRefusal_ = result == 0;
  }
  if (result != 0) {
    Pulse().pa_threaded_mainloop_unlock(loop);
    return false;
  }
  // What the server granted, with its device's latency from a first timing.
  bool timed = false;
  struct Timing {
    bool* done;
    pa_threaded_mainloop* loop;
  } timing{&timed, loop};
  if (pa_operation* op = Pulse().pa_stream_update_timing_info(
          stream_,
          [](pa_stream*, int, void* t) {
            Timing* timing = static_cast<Timing*>(t);
            *timing->done = true;
            Pulse().pa_threaded_mainloop_signal(timing->loop, 0);
          },
          &timing)) {
    server_->WaitLocked([&timed] { return timed; }, kStreamTimeoutMs);
    if (!timed)
      Pulse().pa_operation_cancel(op);
    Pulse().pa_operation_unref(op);
  }
  ReadGrant(!toldRefusal_);
  if (toldRefusal_) {
    told_ = latency_.granted();
    SoundServerLog(Who() + ": the server refused " +
                   latency_.Describe(latency_.Asked()) + " (" + refused +
                   "): it runs on " + latency_.Describe(told_));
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
  if (askOp_ != nullptr) {
    Pulse().pa_operation_cancel(askOp_);
    Pulse().pa_operation_unref(askOp_);
  }
  if (timer_ != nullptr)
    Pulse().pa_threaded_mainloop_get_api(loop)->time_free(timer_);
  if (wakeEvent_ != nullptr)
    Pulse().pa_threaded_mainloop_get_api(loop)->io_free(wakeEvent_);
  ReleaseStream();
  if (context_ != nullptr)
    Pulse().pa_context_unref(context_);
  Pulse().pa_threaded_mainloop_unlock(loop);
  if (wakeFd_ >= 0)
    close(wakeFd_);
}

void SoundServerStream::ReleaseStream() {
  if (stream_ == nullptr)
    return;
  Pulse().pa_stream_set_state_callback(stream_, nullptr, nullptr);
  Pulse().pa_stream_set_latency_update_callback(stream_, nullptr, nullptr);
  Pulse().pa_stream_set_buffer_attr_callback(stream_, nullptr, nullptr);
  Pulse().pa_stream_set_write_callback(stream_, nullptr, nullptr);
  Pulse().pa_stream_set_read_callback(stream_, nullptr, nullptr);
  Pulse().pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
  Pulse().pa_stream_set_overflow_callback(stream_, nullptr, nullptr);
  Pulse().pa_stream_set_started_callback(stream_, nullptr, nullptr);
  if (Pulse().pa_stream_get_state(stream_) == PA_STREAM_READY)
    Pulse().pa_stream_disconnect(stream_);
  Pulse().pa_stream_unref(stream_);
  stream_ = nullptr;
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
    // How long the first of these frames waits to be played.
    if (running_ && playing_) {
      const uint64_t unplayed = UnplayedFrames();
      const uint64_t ahead = unplayed > n ? unplayed - n : 0;
      meter_.Add(static_cast<int64_t>(ahead * 1000000000u / rate_));
    }
  }
  return n;
}

uint32_t SoundServerStream::Read(int16_t* samples, uint32_t frames) {
  if (flow_ != AudioFlow::kCapture)
    return 0;
  uint32_t n, left;
  {
    std::lock_guard<std::mutex> lock(ringMutex_);
    n = std::min(frames, ringCount_);
    const uint32_t first = std::min(n, capacity_ - ringHead_);
    memcpy(samples, ring_.data() + size_t{ringHead_} * channels_,
           size_t{first} * channels_ * 2);
    memcpy(samples + size_t{first} * channels_, ring_.data(),
           size_t{n - first} * channels_ * 2);
    ringHead_ = (ringHead_ + n) % capacity_;
    ringCount_ -= n;
    left = ringCount_;
  }
  // How long ago the first of these frames was captured: the frames from
  // it to the newest that came, and the server's latency for those.
  if (n > 0 && running_) {
    const uint64_t now = StreamNowNs();
    const uint64_t came = arrivalNs_;
    meter_.Add(static_cast<int64_t>(uint64_t{left + n} * 1000000000u / rate_ +
                                    (now > came ? now - came : 0)) +
               arrivalLatencyNs_);
  }
  return n;
}

uint64_t SoundServerStream::UnplayedFrames() const {
  uint64_t at_server = 0;
  const uint32_t ring = Unplayed(&at_server);
  return ring + at_server;
}

uint32_t SoundServerStream::Unplayed(uint64_t* at_server) const {
  uint32_t ring;
  uint64_t sent;
  {
    std::lock_guard<std::mutex> lock(ringMutex_);
    ring = ringCount_;
    sent = sentFrames_;
  }
  const uint64_t heard = position();
  *at_server = sent > heard ? sent - heard : 0;
  return ring;
}

uint32_t SoundServerStream::Queued() const {
  if (flow_ == AudioFlow::kCapture) {
    std::lock_guard<std::mutex> lock(ringMutex_);
    return ringCount_;
  }
  // What the stream keeps beyond the client's buffer is not the client's.
  uint64_t at_server = 0;
  const uint32_t ring = Unplayed(&at_server);
  return SoundServerLatency::ClientQueued(ring, at_server, hidden_, capacity_);
}

int64_t SoundServerStream::EndpointLatencyNanos() const {
  if (flow_ == AudioFlow::kCapture)
    return latencyNs_;
  return static_cast<int64_t>(uint64_t{hidden_} * 1000000000u / rate_);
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
      meter_.Clear();
      leastLeft_ = UINT32_MAX;
      arrivals_ = 0;
      alignWindows_ = 0;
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
  underrunToRaise_ = false;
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
  // And the latency the stream's audio met (render: with what it keeps).
  std::string latency = meter_.Summary();
  if (flow_ == AudioFlow::kRender)
    latency += (latency.empty() ? "kept " : ", kept ") + Ms(keptFrames_, rate_);
  SoundServerLog(Who() + " stops at " + std::to_string(StreamNowNs()) +
                 " ns monotonic: " +
                 (flow_ == AudioFlow::kRender
                      ? std::to_string(underruns_) + " underruns" +
                            (played_out ? " (it ran dry as it stopped: played "
                                          "out, no underrun)"
                                        : "")
                      : std::to_string(overruns_) + " overruns, " +
                            std::to_string(droppedFrames_) + " frames dropped") +
                 (latency.empty() ? "" : "; " + latency));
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

uint64_t SoundServerStream::device_position() const {
  const uint64_t heard = position();
  if (flow_ == AudioFlow::kCapture)
    return heard;
  // The server plays on continuously; a device's clock counts the period
  // it plays from the period's start (as the virtual devices do).
  const uint64_t period = period_;
  return std::min<uint64_t>((heard + period - 1) / period * period, sentFrames_);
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
    // the ring, and a busy server whose requests come late still has the
    // audio (it takes beyond its target).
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
  if (take > 0) {
    Pulse().pa_stream_write(stream_, scratch_.data(), size_t{take} * frame_bytes,
                            nullptr, 0, PA_SEEK_RELATIVE);
    if (underrunToRaise_ && running_) {
      underrunToRaise_ = false;
      Apply(latency_.OnUnderrun(runStartNs_));
    }
    // The client hears again when a period of what it wrote has played.
    ScheduleTick();
  }
}

void SoundServerStream::ReadGrant(bool tell) {
  if (stream_ == nullptr || failed_ ||
      Pulse().pa_stream_get_state(stream_) != PA_STREAM_READY)
    return;
  const pa_buffer_attr* attr = Pulse().pa_stream_get_buffer_attr(stream_);
  if (attr == nullptr)
    return;
  const uint32_t frame_bytes = channels_ * 2u;
  SoundServerLatency::Attributes granted;
  if (flow_ == AudioFlow::kRender) {
    // The server's queue, and what its device plays ahead of it.
    const pa_timing_info* t = Pulse().pa_stream_get_timing_info(stream_);
    const uint64_t device =
        t ? uint64_t{t->configured_sink_usec} * rate_ / 1000000u : 0;
    granted.target = static_cast<uint32_t>(
        std::min<uint64_t>(attr->tlength / frame_bytes + device, UINT32_MAX));
    granted.request = attr->minreq / frame_bytes;
    granted.prebuffer = attr->prebuf / frame_bytes;
  } else {
    granted.target = attr->fragsize / frame_bytes;
  }
  latency_.Grant(granted);
  hidden_ = latency_.HiddenFrames();
  keptFrames_ = latency_.KeptFrames();
  // One line for each grant beyond what was asked that the stream runs on
  // (none while a change is under way: its grant is still the old one).
  if (tell && !asking_ && latency_.GrantDiffers() &&
      latency_.Describe(granted) != latency_.Describe(told_)) {
    told_ = granted;
    SoundServerLog(Who() + " runs on what the server granted: " +
                   latency_.Describe(granted) + " (asked for " +
                   latency_.Describe(latency_.Asked()) + ")");
  }
}

void SoundServerStream::AskServer() {
  if (stream_ == nullptr || failed_ ||
      Pulse().pa_stream_get_state(stream_) != PA_STREAM_READY)
    return;
  if (askOp_ != nullptr) {
    // The answer to the last request no longer counts.
    Pulse().pa_operation_cancel(askOp_);
    Pulse().pa_operation_unref(askOp_);
    askOp_ = nullptr;
  }
  const pa_buffer_attr attr =
      ServerAttributes(flow_, latency_.Asked(), channels_ * 2u);
  asking_ = true;
  askOp_ = Pulse().pa_stream_set_buffer_attr(
      stream_, &attr,
      [](pa_stream*, int success, void* s) {
        StreamOf(s)->OnAsked(success != 0);
      },
      this);
  if (askOp_ == nullptr)
    OnAsked(false);
}

void SoundServerStream::OnAsked(bool success) {
  if (askOp_ != nullptr) {
    Pulse().pa_operation_unref(askOp_);
    askOp_ = nullptr;
  }
  asking_ = false;
  if (!success) {
    // It runs on what it had; what the stream keeps follows the step still.
    if (!toldRefusal_) {
      toldRefusal_ = true;
      SoundServerLog(Who() + ": the server refused " +
                     latency_.Describe(latency_.Asked()) + ": it runs on " +
                     latency_.Describe(latency_.granted()));
    }
    ReadGrant(true);
    return;
  }
  // The grant is read with the timing that tells the device's share.
  RefreshTiming();
}

void SoundServerStream::Apply(SoundServerLatency::Change change) {
  if (change == SoundServerLatency::Change::kNone)
    return;
  hidden_ = latency_.HiddenFrames();
  keptFrames_ = latency_.KeptFrames();
  steps_ = latency_.step();
  AskServer();
  if (change == SoundServerLatency::Change::kRaised) {
    SoundServerLog(Who() + " raises its latency to " +
                   Ms(keptFrames_, rate_) + " as underruns start, at " +
                   std::to_string(StreamNowNs()) + " ns monotonic");
  } else if (change == SoundServerLatency::Change::kLowered) {
    SoundServerLog(Who() + " lowers its latency to " + Ms(keptFrames_, rate_) +
                   " after a minute without underruns");
  }
}

void SoundServerStream::UpdateTiming() {
  if (stream_ == nullptr || failed_ ||
      Pulse().pa_stream_get_state(stream_) != PA_STREAM_READY)
    return;
  // (While the stream opens, its opening tells the grant.)
  ReadGrant(opened_);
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

void SoundServerStream::ScheduleTick() {
  if (timer_ == nullptr || failed_)
    return;
  uint64_t usec = PeriodUsec();
  if (flow_ == AudioFlow::kRender && running_ && playing_) {
    // Render ticks come as a device's would: when a period of the client's
    // buffer has played (a little after, so that the client finds it).
    const uint64_t unplayed = UnplayedFrames();
    const uint64_t kept = uint64_t{capacity_} + hidden_;
    if (unplayed + period_ > kept) {
      usec = std::min<uint64_t>(
          usec, (unplayed + period_ - kept) * 1000000u / rate_ + 500);
    } else {
      // The client was told of a period and wrote none yet: soon again.
      usec /= 4;
    }
  }
  Pulse().pa_context_rttime_restart(context_, timer_,
                                    Pulse().pa_rtclock_now() + usec);
}

void SoundServerStream::OnTimer() {
  // The client hears from the stream every period at least, whether or not
  // the server moved audio: a render client refills what the server
  // played, a render stream that ran dry is fed again.
  if (failed_)
    return;
  if (!running_) {
    Pulse().pa_context_rttime_restart(context_, timer_,
                                      Pulse().pa_rtclock_now() + PeriodUsec());
    return;
  }
  if (flow_ == AudioFlow::kRender) {
    Flush();
    Apply(latency_.OnTime(StreamNowNs()));
  }
  UpdateTiming();
  Tick();
  ScheduleTick();
}

void SoundServerStream::OnWritable() {
  // The server's requests are not the client's periods: what the client
  // wrote goes at once, and its ticks come from its buffer's playing.
  Flush();
  UpdateTiming();
}

void SoundServerStream::AlignCapture(uint32_t coming) {
  // The client takes whole periods. Audio that comes out of step with them
  // leaves part of a period waiting in the ring, each time, for the next to
  // come: a few frames of silence, once, bring it in step, where they are
  // no more than what waited.
  if (!running_)
    return;
  uint32_t left;
  {
    std::lock_guard<std::mutex> lock(ringMutex_);
    left = ringCount_;
  }
  if (alignWindows_ == 0 && arrivals_ == 0) {
    // The first audio after the start: short of whole periods by a little
    // (a resampler's first fragment), it starts after that much silence.
    ++arrivals_;
    const uint32_t short_by = (period_ - (left + coming) % period_) % period_;
    if (short_by > 0 && short_by <= period_ / 2)
      capturedFrames_ += RingPush(nullptr, short_by);
    return;
  }
  leastLeft_ = std::min(leastLeft_, left);
  if (++arrivals_ < (alignWindows_ == 0 ? kFirstAlignArrivals + 1 : kAlignArrivals))
    return;
  const uint32_t least = leastLeft_;
  leastLeft_ = UINT32_MAX;
  arrivals_ = 0;
  ++alignWindows_;
  if (least >= period_ - period_ / 2 && least < period_)
    capturedFrames_ += RingPush(nullptr, period_ - least);
}

void SoundServerStream::OnReadable() {
  const uint32_t frame_bytes = channels_ * 2u;
  bool dropped = false;
  bool first = true;
  for (;;) {
    const void* data = nullptr;
    size_t bytes = 0;
    if (Pulse().pa_stream_peek(stream_, &data, &bytes) < 0 || bytes == 0)
      break;
    const uint32_t frames = static_cast<uint32_t>(bytes / frame_bytes);
    if (first) {
      first = false;
      AlignCapture(frames);
    }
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
  if (!first) {
    arrivalLatencyNs_ = latencyNs_.load();
    arrivalNs_ = StreamNowNs();
  }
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
                   std::to_string(underruns_) + ", at " +
                   std::to_string(runStartNs_) + " ns monotonic)");
    // More is kept once the client writes again: a client that stopped
    // writing, to let the stream play out before its stop, raises nothing.
    underrunToRaise_ = true;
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
