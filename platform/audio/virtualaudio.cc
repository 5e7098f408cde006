/*
 * Emulates audio endpoints whose clock ticks once per period, either in real time with a thread
 * per running stream or by hand through Step. A render tick moves a period from the stream's ring
 * to the endpoint's sink and its history; a capture tick fills a period from silence, a tone, a
 * WAV file or a render endpoint's history and puts it into the ring. Tick k covers the same frames
 * on an endpoint in both modes, counted from the engine's epoch or from step 0. Engine, endpoint
 * and stream have a mutex each, and a stream has to be destroyed before its engine.
 */
#include "platform/audio/virtualaudio.h"

#include "platform/audio/audiolatencymeter.h"

#include <errno.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/threads.h"
#include "platform/wavfile.h"

namespace platform {

namespace {

// The ticks whose lateness a stream keeps: the last minute at 10 ms.
constexpr size_t kMaxLatenessRecords = 6000;
// How much render audio an endpoint keeps for loopback captures.
constexpr uint32_t kHistoryExtraMs = 500;
// Longest ring a client may ask for.
constexpr uint32_t kMaxRingSeconds = 10;

// Atomic because clock threads log while another thread may set the handler.
std::atomic<VirtualAudioLogHandler> g_vaudio_log{nullptr};

// Nanoseconds on CLOCK_MONOTONIC, the clock that the tick deadlines, the sleeps and the log lines
// all use, so their values can be compared directly.
uint64_t VaudioNow() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u +
         static_cast<uint64_t>(ts.tv_nsec);
}

// Rounds before it compares, so 32767.4 stays 32767 and the peak of a 0 dBFS tone, 32768, is cut
// to 32767 instead of wrapping to a negative sample.
int16_t VaudioSaturate(double v) {
  const double r = std::nearbyint(v);
  if (r > 32767.0)
    return 32767;
  if (r < -32768.0)
    return -32768;
  return static_cast<int16_t>(r);
}

// Copies |frames| frames from |in_channels| to |out_channels| (mono goes to
// both sides; stereo to mono is the mean of the two).
void VaudioConvertChannels(const int16_t* in, uint16_t in_channels,
                           int16_t* out, uint16_t out_channels,
                           size_t frames) {
  for (size_t f = 0; f < frames; ++f) {
    if (in_channels == out_channels) {
      for (uint16_t c = 0; c < out_channels; ++c)
        out[f * out_channels + c] = in[f * in_channels + c];
    } else if (in_channels == 1) {
      for (uint16_t c = 0; c < out_channels; ++c)
        out[f * out_channels + c] = in[f];
    } else {
      // The sum is formed in int, so two loud samples do not overflow. The division rounds toward
      // zero: 3 and 0 give 1, -3 and 0 give -1.
      out[f] = static_cast<int16_t>((in[2 * f] + in[2 * f + 1]) / 2);
    }
  }
}

// Copies |frames| frames out of / into a ring of |ring_frames| frames at
// the absolute frame |pos|, in at most two pieces.
void VaudioRingOut(const std::vector<int16_t>& ring, uint64_t ring_frames,
                   uint16_t channels, uint64_t pos, int16_t* out,
                   uint64_t frames) {
  // Positions are absolute and never wrap; only the place in the ring does. With a ring of 1000
  // frames, position 900 and 480 frames, the first piece is 100 frames from index 900 and the
  // second 380 from index 0. The caller must not ask for more frames than the ring holds.
  const uint64_t at = pos % ring_frames;
  const uint64_t first = std::min(frames, ring_frames - at);
  memcpy(out, ring.data() + at * channels, first * channels * 2);
  memcpy(out + first * channels, ring.data(),
         (frames - first) * channels * 2);
}

void VaudioRingIn(std::vector<int16_t>* ring, uint64_t ring_frames,
                  uint16_t channels, uint64_t pos, const int16_t* in,
                  uint64_t frames) {
  const uint64_t at = pos % ring_frames;
  const uint64_t first = std::min(frames, ring_frames - at);
  // Overwrites what lies there without a check, so the caller has to make room first.
  memcpy(ring->data() + at * channels, in, first * channels * 2);
  memcpy(ring->data(), in + first * channels, (frames - first) * channels * 2);
}

// |out| = |in| scaled by |gain_q15| (Q15), rounded and saturated.
void VaudioScale(const int16_t* in, int16_t* out, size_t count,
                 int64_t gain_q15) {
  // 32768 is a gain of 1.0, which does not fit the 16-bit gain of the next branch; a plain copy
  // serves it.
  if (gain_q15 == 32768) {
    memcpy(out, in, count * 2);
  } else if (gain_q15 < 32768) {
    // |in * gain| < 2^30: no saturation needed, and a 16-bit gain lets the
    // compiler use widening 16-bit multiplies.
    const int16_t g = static_cast<int16_t>(gain_q15);
    for (size_t i = 0; i < count; ++i)
      out[i] = static_cast<int16_t>((in[i] * g + 16384) >> 15);
  } else {
    for (size_t i = 0; i < count; ++i) {
      // Adding 16384, half of a Q15 unit, rounds to nearest. At +20 dB the gain is 327680 and a
      // full-scale product exceeds 32 bits, hence the 64-bit arithmetic and the clamp.
      const int64_t v = (in[i] * gain_q15 + 16384) >> 15;
      out[i] = static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767));
    }
  }
}

// Returns false so that a caller can log, report and fail in one return statement. AddEndpoints
// calls it with the engine's lock held, so a log handler must not call back into the engine.
bool VaudioRefuse(std::string* error, const std::string& why) {
  VirtualAudioLog(why);
  if (error)
    *error = why;
  return false;
}

}  // namespace

void SetVirtualAudioLogHandler(VirtualAudioLogHandler handler) {
  g_vaudio_log = handler;
}

void VirtualAudioLog(const std::string& line) {
  // The handler is loaded once, so a change between the test and the call cannot turn it into
  // null.
  VirtualAudioLogHandler handler = g_vaudio_log.load();
  if (handler != nullptr)
    handler(line);
  else
    fprintf(stderr, "virtual audio: %s\n", line.c_str());
}

// What a capture endpoint plays from, with the place it has reached. The cursor and the tone
// position stay when a stream stops, so a new stream on the endpoint goes on from there.
struct VirtualSourceState {
  AudioSourceConfig config;
  WavAudio wav;  // converted to the endpoint's channels
  size_t cursor = 0;
  double amplitude = 0.0;
  uint64_t tonePosition = 0;
  int64_t gainQ15 = 32768;
  uint64_t delayFrames = 0;
  // Not owned. Endpoints are held by unique_ptr and no engine method removes one, so the pointer
  // holds as long as the engine.
  VirtualEndpointState* render = nullptr;
  // Loopback: the render frames heard, and those in our channels.
  std::vector<int16_t> scratch;
  std::vector<int16_t> converted;
};

// An endpoint outlives the streams opened on it. Its mutex guards the history, the sink and the
// sources, which its own clock shares with loopback captures and with the engine's queries.
struct VirtualEndpointState {
  VirtualEndpointConfig config;
  std::mutex mutex;
  std::condition_variable historyChanged;
  bool streamOpen = false;  // guarded by the engine's lock

  // Render side.
  bool rendering = false;
  // A ring indexed by the absolute endpoint frame. The frames from historyBegin up to historyEnd
  // are valid, and that span never exceeds historyFrames.
  std::vector<int16_t> history;
  uint64_t historyFrames = 0;  // capacity
  uint64_t historyBegin = 0;   // first valid endpoint frame
  uint64_t historyEnd = 0;     // one past the last played frame
  uint64_t startFrame = 0;     // the first frame of the last stream started
  bool everStarted = false;    // the stalls count from the first start
  uint64_t firstTick = 0;
  uint64_t lostFrames = 0;     // silence played or frames dropped, stopped streams
  WavWriter wavSink;
  std::vector<int16_t> memorySink;

  // Capture side.
  VirtualSourceState source;
  bool hasMix = false;
  VirtualSourceState mix;
};

struct VirtualAudioEngine::Impl {
  std::mutex mutex;
  std::vector<std::unique_ptr<VirtualEndpointState>> endpoints;
  std::vector<VirtualAudioStream*> running;
  std::vector<VirtualAudioStream*> stepping;  // Step's copy of |running|
  uint64_t step = 0;
  // Tick k of an endpoint is due k periods after this instant, whenever its stream was started, so
  // endpoints with the same period tick at the same instants.
  uint64_t epoch = VaudioNow();

  VirtualEndpointState* Find(const std::string& id) {
    for (auto& e : endpoints) {
      if (e->config.id == id)
        return e.get();
    }
    return nullptr;
  }
};

// The ring and its counters are shared by the client and the clock under |mutex|. The queued
// frames are writePos - readPos, which stays between 0 and the ring's size.
struct VirtualAudioStream::Impl {
  mutable std::mutex mutex;
  std::vector<int16_t> ring;
  uint64_t readPos = 0;
  uint64_t writePos = 0;
  uint64_t position = 0;
  uint64_t underruns = 0;
  uint64_t overruns = 0;
  uint64_t stalled = 0;
  // Underruns and overruns run on over restarts; this remembers how much of them Stop has passed
  // on, so no frame is counted twice.
  uint64_t lostReported = 0;  // of the two, added to the endpoint's count
  // Ticks the client was told of, and of those the last one it answered
  // with a write (render) or a read (capture).
  uint64_t notified = 0;
  uint64_t answered = 0;
  // The last tick that moved audio (real time), and the latencies the
  // client's audio met (audiolatencymeter.h).
  uint64_t lastTick = 0;
  bool ticked = false;
  AudioLatencyMeter meter;
  // The last kMaxLatenessRecords ticks' lateness, a ring from
  // |latenessNext| on once full.
  std::vector<int64_t> lateness;
  size_t latenessNext = 0;

  // Held while the callback runs, so SetTickCallback returns only when a call in progress is over.
  // The callback must therefore not set the callback itself.
  std::mutex callbackMutex;
  std::function<void()> callback;

  std::mutex controlMutex;  // Start and Stop
  std::atomic<bool> running{false};
  std::thread thread;
  // A clock standing still sleeps on this, so that Stop need not wait for
  // the stall's end.
  std::mutex sleepMutex;
  std::condition_variable sleepChanged;
  // Set by StartTogether before the clock thread exists, and from then on used by that thread.
  uint64_t nextTick = 0;
  std::vector<int16_t> scratch;
  std::vector<int16_t> mixScratch;
};

// ---------------------------------------------------------------------------
// The ticks.

namespace {

// Fills |out| with |frames| frames of |source| for the endpoint frames that
// start at |base|. Called with the capture endpoint's lock held.
void VaudioRenderSource(VirtualSourceState* source,
                        const VirtualEndpointConfig& endpoint, uint64_t base,
                        bool real_time, int16_t* out, uint32_t frames) {
  const uint16_t channels = endpoint.channels;
  switch (source->config.kind) {
    case AudioSourceConfig::Kind::kSilence:
      std::fill(out, out + frames * channels, 0);
      return;
    case AudioSourceConfig::Kind::kTone: {
      const double step = 2.0 * M_PI * source->config.toneHz / endpoint.rate;
      for (uint32_t f = 0; f < frames; ++f) {
        // The phase from the frame count keeps the tone exact over hours.
        const uint64_t n = (source->tonePosition + f) % endpoint.rate;
        const int16_t v = VaudioSaturate(source->amplitude *
                                         std::sin(step * static_cast<double>(n)));
        for (uint16_t c = 0; c < channels; ++c)
          out[f * channels + c] = v;
      }
      source->tonePosition += frames;
      return;
    }
    case AudioSourceConfig::Kind::kWav: {
      const size_t total = source->wav.frames();
      uint32_t f = 0;
      // The test for an empty file matters: with looping on and no frames this loop would never
      // end. A looping file of 1000 frames at cursor 960 gives 40 frames to a period of 480, then
      // wraps and gives 440 from its start.
      while (f < frames && total > 0) {
        if (source->cursor >= total) {
          if (!source->config.loop)
            break;
          source->cursor = 0;
        }
        const size_t n = std::min<size_t>(frames - f, total - source->cursor);
        std::copy_n(source->wav.samples.data() + source->cursor * channels,
                    n * channels, out + f * channels);
        source->cursor += n;
        f += static_cast<uint32_t>(n);
      }
      // A file that does not loop leaves the rest of the period silent, and the whole of each
      // later one.
      std::fill(out + f * channels, out + frames * channels, 0);
      return;
    }
    case AudioSourceConfig::Kind::kLoopback: {
      VirtualEndpointState* render = source->render;
      const uint16_t rc = render->config.channels;
      // The capture endpoint's lock is held already, so the order is capture first, render second.
      // A loopback can name only a render endpoint, and a render tick takes no other endpoint's
      // lock, so the two cannot block each other for good.
      std::unique_lock<std::mutex> lock(render->mutex);
      const uint64_t last = base + frames;  // one past, before the delay
      if (real_time && render->rendering && last > source->delayFrames) {
        // The render clock may be a little behind ours: give it up to one
        // period to play what we need.
        const uint64_t need = last - source->delayFrames;
        render->historyChanged.wait_for(
            lock, std::chrono::milliseconds(endpoint.periodMs),
            [&] { return !render->rendering || render->historyEnd >= need; });
      }
      // Frames f of this period whose render frame base + f - delay lies
      // in the history: lo <= f < hi.
      const uint64_t delay = source->delayFrames;
      // The delay is added to the history instead of taken from |base|, which would wrap below
      // zero in the first ticks. With a delay of 960 frames and |base| 2400, a period of 480 needs
      // render frames 1440 to 1919. At |base| 480 the first audible frame would be 960, past the
      // period, so it is silent.
      const uint64_t first = std::max(render->historyBegin + delay, base);
      const uint64_t end = std::min(render->historyEnd + delay, last);
      if (end <= first) {
        std::fill(out, out + frames * channels, 0);
        return;
      }
      const uint64_t lo = first - base;
      const uint64_t count = end - first;
      // Silence goes before and after the part the history covers, for a render stream that has
      // just started or has stopped.
      std::fill(out, out + lo * channels, 0);
      std::fill(out + (lo + count) * channels, out + frames * channels, 0);
      const uint64_t from = first - delay;
      if (rc == channels) {
        // Straight from the history ring, in at most two pieces.
        const uint64_t at = from % render->historyFrames;
        const uint64_t piece = std::min(count, render->historyFrames - at);
        VaudioScale(render->history.data() + at * rc, out + lo * channels,
                    piece * channels, source->gainQ15);
        VaudioScale(render->history.data(), out + (lo + piece) * channels,
                    (count - piece) * channels, source->gainQ15);
        return;
      }
      std::vector<int16_t>& heard = source->scratch;
      // The scratch vectors keep their capacity between ticks, so after the first ticks this
      // seldom allocates.
      heard.resize(count * rc);
      VaudioRingOut(render->history, render->historyFrames, rc, from,
                    heard.data(), count);
      source->converted.resize(count * channels);
      VaudioConvertChannels(heard.data(), rc, source->converted.data(),
                            channels, count);
      VaudioScale(source->converted.data(), out + lo * channels,
                  count * channels, source->gainQ15);
      return;
    }
  }
}

}  // namespace

// Whether tick |k| of endpoint |e| lies in one of its stalls.
static bool VaudioStalled(const VirtualEndpointState* e, uint64_t k) {
  const VirtualEndpointConfig& cfg = e->config;
  if (cfg.stalls.empty() || !e->everStarted || k < e->firstTick)
    return false;
  // Stall times count from the endpoint's first start, so a restart does not shift them. With 10
  // ms periods, a stall at 1000 ms for 50 ms covers the ticks 100 to 104 after the first one.
  const uint64_t ms = (k - e->firstTick) * cfg.periodMs;
  for (const VirtualStall& stall : cfg.stalls) {
    if (ms >= stall.atMs && ms < uint64_t{stall.atMs} + stall.forMs)
      return true;
  }
  return false;
}

// One tick |k| of |stream|: covers endpoint frames [k * P, (k + 1) * P).
// The client hears of it when |notify|. A |stalled| tick moves nothing
// between the ring and the endpoint: the sink gets silence, the source's
// audio is lost.
static void VaudioTick(VirtualAudioStream::Impl* s, VirtualEndpointState* e,
                       uint64_t k, bool real_time, bool notify, bool stalled) {
  const VirtualEndpointConfig& cfg = e->config;
  const uint32_t period = cfg.PeriodFrames();
  const uint16_t channels = cfg.channels;
  const uint64_t ringFrames = s->ring.size() / channels;
  const uint64_t base = k * period;
  int16_t* buf = s->scratch.data();
  if (cfg.flow == AudioFlow::kRender) {
    {
      std::lock_guard<std::mutex> lock(s->mutex);
      if (stalled) {
        std::fill(buf, buf + period * channels, 0);
        s->stalled += period;
      } else {
        const uint64_t queued = s->writePos - s->readPos;
        // A client that is late leaves fewer frames than a period: with 300 queued of 480, these
        // play and the other 180 are silence counted as underruns. The position still moves by the
        // whole period, since the endpoint's clock ran on.
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(queued, period));
        VaudioRingOut(s->ring, ringFrames, channels, s->readPos, buf, n);
        std::fill(buf + n * channels, buf + period * channels, 0);
        s->readPos += n;
        s->underruns += period - n;
        s->position += period;
      }
      s->lastTick = k;
      // Only a real-time tick has an instant from which a latency can be measured, so Write and
      // Read skip the meter in stepped mode.
      s->ticked = real_time;
    }
    {
      // The stream's lock is released before the endpoint's is taken, so a client's Write is not
      // held up by the sink's file output.
      std::lock_guard<std::mutex> lock(e->mutex);
      if (cfg.sink.kind == AudioSinkConfig::Kind::kWav)
        e->wavSink.Write(buf, period);
      else if (cfg.sink.kind == AudioSinkConfig::Kind::kMemory)
        e->memorySink.insert(e->memorySink.end(), buf, buf + period * channels);
      // After a pause between streams the new frames do not join the old ones. The history then
      // starts afresh, so a loopback hears silence for the gap and not stale audio.
      if (base != e->historyEnd)
        e->historyBegin = base;  // a gap: what came before is not audible
      VaudioRingIn(&e->history, e->historyFrames, channels, base, buf, period);
      e->historyEnd = base + period;
      if (e->historyEnd - e->historyBegin > e->historyFrames)
        e->historyBegin = e->historyEnd - e->historyFrames;
    }
    e->historyChanged.notify_all();
  } else {
    {
      // A stalled tick runs the source on without waiting for a loopback's
      // render clock: what it makes is lost anyway.
      std::lock_guard<std::mutex> lock(e->mutex);
      VaudioRenderSource(&e->source, cfg, base, real_time && !stalled, buf, period);
      if (e->hasMix) {
        int16_t* mix = s->mixScratch.data();
        VaudioRenderSource(&e->mix, cfg, base, real_time && !stalled, mix, period);
        // The sum is formed in int and clamped, so two loud sources clip instead of wrapping.
        for (uint32_t i = 0; i < period * channels; ++i)
          buf[i] = static_cast<int16_t>(
              std::clamp<int32_t>(buf[i] + mix[i], -32768, 32767));
      }
    }
    std::lock_guard<std::mutex> lock(s->mutex);
    if (stalled) {
      s->stalled += period;
    } else {
      // A full ring gives up its oldest frames: a client that comes late
      // reads the newest audio, not a backlog.
      const uint64_t queued = s->writePos - s->readPos;
      const uint64_t room = ringFrames - queued;
      if (room < period) {
        // With a ring of 1000 frames, 900 queued and a period of 480, there is room for 100, so
        // 380 old frames go. That leaves 520, and the new period fills the ring exactly.
        const uint64_t drop = std::min<uint64_t>(period - room, queued);
        s->readPos += drop;
        s->overruns += drop;
      }
      VaudioRingIn(&s->ring, ringFrames, channels, s->writePos, buf, period);
      s->writePos += period;
      s->position += period;
    }
    s->lastTick = k;
    s->ticked = real_time;
  }
  if (!notify)
    return;
  std::lock_guard<std::mutex> lock(s->callbackMutex);
  if (s->callback) {
    {
      std::lock_guard<std::mutex> counts(s->mutex);
      // Counted before the call, so a Write or Read made inside the callback already answers this
      // tick. The lock is released again because those two take it. Without a callback nothing is
      // counted, and WaitForClients does not wait for that stream.
      ++s->notified;
    }
    s->callback();
  }
}

// ---------------------------------------------------------------------------
// The stream.

VirtualAudioStream::VirtualAudioStream(VirtualAudioEngine* engine,
                                       VirtualEndpointState* state,
                                       uint32_t ring_frames)
    : engine_(engine),
      state_(state),
      ring_frames_(ring_frames),
      impl_(std::make_unique<Impl>()) {
  const uint16_t channels = state->config.channels;
  const uint32_t period = state->config.PeriodFrames();
  impl_->ring.assign(static_cast<size_t>(ring_frames) * channels, 0);
  // One period of working space for each tick, allocated here so that the clock thread need not do
  // it.
  impl_->scratch.assign(static_cast<size_t>(period) * channels, 0);
  impl_->mixScratch.assign(static_cast<size_t>(period) * channels, 0);
}

VirtualAudioStream::~VirtualAudioStream() {
  // The clock has to be stopped before the endpoint is marked free, or a new stream could open on
  // it while the old one still ticks.
  Stop();
  std::lock_guard<std::mutex> lock(engine_->impl_->mutex);
  state_->streamOpen = false;
}

const VirtualEndpointConfig& VirtualAudioStream::endpoint() const {
  return state_->config;
}

int64_t VirtualAudioStream::TickNanos(uint64_t tick) const {
  const VirtualEndpointConfig& cfg = state_->config;
  return static_cast<int64_t>(
      engine_->impl_->epoch +
      static_cast<uint64_t>(static_cast<unsigned __int128>(tick) *
                            cfg.PeriodFrames() * 1000000000u / cfg.rate));
}

// Takes what fits and returns that count, which is 0 when the ring is full; the caller keeps the
// rest.
uint32_t VirtualAudioStream::Write(const int16_t* samples, uint32_t frames) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  const uint16_t channels = state_->config.channels;
  const uint64_t queued = impl_->writePos - impl_->readPos;
  const uint64_t room = ring_frames_ - queued;
  const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(room, frames));
  VaudioRingIn(&impl_->ring, ring_frames_, channels, impl_->writePos, samples,
               n);
  impl_->writePos += n;
  // A call that moves no frames counts as an answer too, so a client with nothing to write does
  // not hold up WaitForClients.
  impl_->answered = impl_->notified;
  // The first of these frames plays from the next tick on, after what was
  // queued before it.
  if (n > 0 && impl_->ticked) {
    // With 960 frames queued at 48 kHz, the first new frame plays 20 ms after the next tick.
    const int64_t plays = TickNanos(impl_->lastTick + 1) +
                          static_cast<int64_t>(queued * 1000000000u /
                                               state_->config.rate);
    impl_->meter.Add(plays - static_cast<int64_t>(VaudioNow()));
  }
  return n;
}

uint32_t VirtualAudioStream::Read(int16_t* samples, uint32_t frames) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  const uint16_t channels = state_->config.channels;
  const uint64_t queued = impl_->writePos - impl_->readPos;
  const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(queued, frames));
  VaudioRingOut(impl_->ring, ring_frames_, channels, impl_->readPos, samples,
                n);
  impl_->readPos += n;
  impl_->answered = impl_->notified;
  // The last tick's period starts at its instant; the first of these frames
  // lies |queued| frames before that period's end.
  if (n > 0 && impl_->ticked) {
    const VirtualEndpointConfig& cfg = state_->config;
    // With a period of 480 and 960 frames queued at 48 kHz, the first frame read lies 480 frames
    // before the last tick, so it was captured 10 ms earlier. The difference can be negative,
    // hence the signed arithmetic.
    const int64_t captured =
        TickNanos(impl_->lastTick) +
        (static_cast<int64_t>(cfg.PeriodFrames()) - static_cast<int64_t>(queued)) *
            1000000000 / cfg.rate;
    impl_->meter.Add(static_cast<int64_t>(VaudioNow()) - captured);
  }
  return n;
}

uint32_t VirtualAudioStream::Queued() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return static_cast<uint32_t>(impl_->writePos - impl_->readPos);
}

void VirtualAudioStream::SetTickCallback(std::function<void()> callback) {
  std::lock_guard<std::mutex> lock(impl_->callbackMutex);
  impl_->callback = std::move(callback);
}

bool VirtualAudioStream::Start() {
  return engine_->StartTogether({this});
}

// Ends the clock first and settles the counts afterwards. In real-time mode it joins the clock
// thread, so the tick callback must not call it.
void VirtualAudioStream::Stop() {
  std::lock_guard<std::mutex> control(impl_->controlMutex);
  {
    // The flag changes under the sleep lock, so a clock about to sleep through a stall either sees
    // it or gets the notification that follows. The exchange lets just one call do the work below;
    // on a stream that is not running, Stop does nothing.
    std::lock_guard<std::mutex> sleep(impl_->sleepMutex);
    if (!impl_->running.exchange(false))
      return;
  }
  impl_->sleepChanged.notify_all();
  if (impl_->thread.joinable())
    impl_->thread.join();
  {
    std::lock_guard<std::mutex> lock(engine_->impl_->mutex);
    auto& running = engine_->impl_->running;
    running.erase(std::remove(running.begin(), running.end(), this),
                  running.end());
  }
  uint64_t lost = 0;
  uint64_t stalled = 0;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // If 300 frames were lost up to the last Stop and 500 are lost by now, this run adds 200 to
    // the endpoint's count.
    lost = impl_->underruns + impl_->overruns - impl_->lostReported;
    impl_->lostReported += lost;
    stalled = impl_->stalled;
  }
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->lostFrames += lost;
  }
  if (engine_->clock() == VirtualAudioEngine::Clock::kRealTime) {
    const std::string latency = impl_->meter.Summary();
    VirtualAudioLog("\"" + state_->config.id + "\" stops at " + std::to_string(VaudioNow()) +
                    " ns monotonic, " + std::to_string(lost) +
                    (state_->config.flow == AudioFlow::kRender ? " frames played as silence"
                                                               : " frames dropped") +
                    (stalled ? ", " + std::to_string(stalled) + " frames stood still" : "") +
                    (latency.empty() ? "" : "; " + latency));
  }
  if (state_->config.flow == AudioFlow::kRender) {
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      state_->rendering = false;
      // What was played is a whole file now, also while the engine lives
      // on (the process-wide one is never destroyed).
      if (state_->config.sink.kind == AudioSinkConfig::Kind::kWav)
        state_->wavSink.Flush();
    }
    // Wakes a loopback capture that waits for frames this endpoint will no longer play.
    state_->historyChanged.notify_all();
  }
}

bool VirtualAudioStream::running() const { return impl_->running; }

uint64_t VirtualAudioStream::position() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->position;
}

uint64_t VirtualAudioStream::underrun_frames() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->underruns;
}

uint64_t VirtualAudioStream::overrun_frames() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->overruns;
}

uint64_t VirtualAudioStream::stalled_frames() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->stalled;
}

std::vector<int64_t> VirtualAudioStream::TickLateness() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  const std::vector<int64_t>& ring = impl_->lateness;
  // Once the ring is full, latenessNext points at the oldest record, so the part from there on
  // goes first and the result runs from oldest to newest. Until then it is 0 and the whole ring is
  // in order as it stands.
  std::vector<int64_t> out(ring.begin() + static_cast<std::ptrdiff_t>(impl_->latenessNext),
                           ring.end());
  out.insert(out.end(), ring.begin(),
             ring.begin() + static_cast<std::ptrdiff_t>(impl_->latenessNext));
  return out;
}

// ---------------------------------------------------------------------------
// The engine.

VirtualAudioEngine::VirtualAudioEngine(Clock clock)
    : clock_(clock), impl_(std::make_unique<Impl>()) {}

VirtualAudioEngine::~VirtualAudioEngine() {
  // Streams must be gone by now: their destructors use the engine's lock and list.
  for (auto& e : impl_->endpoints)
    e->wavSink.Close();
}

namespace {

bool VaudioCheckSource(const AudioSourceConfig& s,
                       const VirtualEndpointConfig& c, std::string* why) {
  switch (s.kind) {
    case AudioSourceConfig::Kind::kSilence:
      return true;
    case AudioSourceConfig::Kind::kTone:
      // The range is tested as a negated "inside", so a NaN, for which both comparisons are false,
      // is refused as well. The upper limit is half the sample rate.
      if (!(s.toneHz >= 0 && s.toneHz <= c.rate / 2.0)) {
        *why = "tone frequency out of range";
        return false;
      }
      if (!(s.toneDbfs >= -120 && s.toneDbfs <= 0)) {
        *why = "tone level out of range (-120..0 dBFS)";
        return false;
      }
      return true;
    case AudioSourceConfig::Kind::kWav:
      if (s.wavPath.empty()) {
        *why = "WAV source without a path";
        return false;
      }
      return true;
    case AudioSourceConfig::Kind::kLoopback:
      if (s.delayMs > kVirtualAudioMaxDelayMs) {
        *why = "loopback delay over " + std::to_string(kVirtualAudioMaxDelayMs) +
               " ms";
        return false;
      }
      if (!(s.gainDb >= -100 && s.gainDb <= 20)) {
        *why = "loopback gain out of range (-100..20 dB)";
        return false;
      }
      return true;
  }
  *why = "unknown source";
  return false;
}

bool VaudioCheckConfig(const VirtualEndpointConfig& c, std::string* why) {
  if (c.id.empty() || c.id.size() > kVirtualAudioMaxNameBytes) {
    *why = "endpoint id must have 1 to 127 bytes";
    return false;
  }
  if (c.name.size() > kVirtualAudioMaxNameBytes) {
    *why = "endpoint name over 127 bytes";
    return false;
  }
  if (c.rate < kVirtualAudioMinRate || c.rate > kVirtualAudioMaxRate) {
    *why = "rate " + std::to_string(c.rate) + " outside 8000-96000";
    return false;
  }
  if (c.channels < 1 || c.channels > 2) {
    *why = "channels must be 1 or 2";
    return false;
  }
  if (c.periodMs < 1 || c.periodMs > kVirtualAudioMaxPeriodMs ||
      (static_cast<uint64_t>(c.rate) * c.periodMs) % 1000 != 0) {
    *why = "period must be 1-100 ms and a whole number of frames";
    return false;
  }
  if (c.stalls.size() > kVirtualAudioMaxStalls) {
    *why = "more than " + std::to_string(kVirtualAudioMaxStalls) + " stalls";
    return false;
  }
  for (const VirtualStall& stall : c.stalls) {
    if (stall.forMs < 1 || stall.forMs > kVirtualAudioMaxStallMs ||
        stall.atMs > kVirtualAudioMaxStallAtMs) {
      *why = "a stall must last 1-" + std::to_string(kVirtualAudioMaxStallMs) +
             " ms and begin within a day";
      return false;
    }
  }
  // A render endpoint is checked for its sink alone, a capture endpoint for its sources alone; the
  // settings of the other side are ignored.
  if (c.flow == AudioFlow::kRender) {
    if (c.sink.kind == AudioSinkConfig::Kind::kWav && c.sink.wavPath.empty()) {
      *why = "WAV sink without a path";
      return false;
    }
    return true;
  }
  if (!VaudioCheckSource(c.source, c, why))
    return false;
  return !c.hasMix || VaudioCheckSource(c.mix, c, why);
}

// Reads the WAV file of a source and brings it to the endpoint's channels.
bool VaudioLoadSource(VirtualSourceState* state, const AudioSourceConfig& s,
                      const VirtualEndpointConfig& c, std::string* why) {
  state->config = s;
  // The values are in range already, since AddEndpoints checks the configuration first. A level of
  // -20 dBFS gives an amplitude of 3276.8.
  if (s.kind == AudioSourceConfig::Kind::kTone)
    state->amplitude = 32768.0 * std::pow(10.0, s.toneDbfs / 20.0);
  if (s.kind == AudioSourceConfig::Kind::kLoopback) {
    // A gain of +20 dB becomes 327680 and 0 dB becomes 32768; -100 dB rounds to 0, which is
    // silence.
    state->gainQ15 = static_cast<int64_t>(
        std::nearbyint(32768.0 * std::pow(10.0, s.gainDb / 20.0)));
    state->delayFrames = static_cast<uint64_t>(c.rate) * s.delayMs / 1000;
  }
  if (s.kind != AudioSourceConfig::Kind::kWav)
    return true;
  WavAudio file;
  if (!ReadWavFile(s.wavPath, &file, why))
    return false;
  // Channels are converted but rates are not, so a file at another rate is refused.
  if (file.rate != c.rate) {
    *why = s.wavPath + ": rate " + std::to_string(file.rate) +
           " differs from the endpoint's " + std::to_string(c.rate);
    return false;
  }
  state->wav.rate = c.rate;
  state->wav.channels = c.channels;
  state->wav.samples.resize(file.frames() * c.channels);
  VaudioConvertChannels(file.samples.data(), file.channels,
                        state->wav.samples.data(), c.channels, file.frames());
  return true;
}

}  // namespace

bool VirtualAudioEngine::AddEndpoint(const VirtualEndpointConfig& config,
                                     std::string* error) {
  return AddEndpoints({config}, error);
}

// Adds all the endpoints or none. They are built in a list of their own, and only when the last
// check has passed do they join the engine's.
bool VirtualAudioEngine::AddEndpoints(
    const std::vector<VirtualEndpointConfig>& configs, std::string* error) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  std::vector<std::unique_ptr<VirtualEndpointState>> made;
  // Looks in the engine and in this call's own list, so an id given twice in one call is refused
  // like one that exists already.
  auto findAny = [&](const std::string& id) -> VirtualEndpointState* {
    if (VirtualEndpointState* e = impl_->Find(id))
      return e;
    for (auto& e : made) {
      if (e->config.id == id)
        return e.get();
    }
    return nullptr;
  };
  for (const VirtualEndpointConfig& c : configs) {
    std::string why;
    if (!VaudioCheckConfig(c, &why))
      return VaudioRefuse(error, "endpoint \"" + c.id + "\": " + why);
    if (findAny(c.id) != nullptr)
      return VaudioRefuse(error, "endpoint \"" + c.id + "\" exists already");
    auto state = std::make_unique<VirtualEndpointState>();
    state->config = c;
    if (c.flow == AudioFlow::kRender) {
      // Holds the longest delay a loopback may ask for, half a second more and two periods, so
      // delayed frames are still there when a capture clock runs a little late.
      state->historyFrames = static_cast<uint64_t>(c.rate) *
                                 (kVirtualAudioMaxDelayMs + kHistoryExtraMs) /
                                 1000 +
                             2 * c.PeriodFrames();
      state->history.assign(state->historyFrames * c.channels, 0);
    } else {
      if (!VaudioLoadSource(&state->source, c.source, c, &why))
        return VaudioRefuse(error, "endpoint \"" + c.id + "\": " + why);
      state->hasMix = c.hasMix;
      if (c.hasMix && !VaudioLoadSource(&state->mix, c.mix, c, &why))
        return VaudioRefuse(error, "endpoint \"" + c.id + "\": " + why);
    }
    made.push_back(std::move(state));
  }
  // Loopbacks may name render endpoints made in the same call.
  for (auto& state : made) {
    for (VirtualSourceState* s : {&state->source, &state->mix}) {
      // A render endpoint has no source to resolve, and the mix counts only when it is switched
      // on.
      if (state->config.flow != AudioFlow::kCapture ||
          s->config.kind != AudioSourceConfig::Kind::kLoopback ||
          (s == &state->mix && !state->hasMix)) {
        continue;
      }
      VirtualEndpointState* render = findAny(s->config.loopbackOf);
      if (render == nullptr || render->config.flow != AudioFlow::kRender) {
        return VaudioRefuse(error, "endpoint \"" + state->config.id +
                                       "\": no render endpoint \"" +
                                       s->config.loopbackOf + "\" to loop back");
      }
      if (render->config.rate != state->config.rate) {
        return VaudioRefuse(error, "endpoint \"" + state->config.id +
                                       "\": loopback of \"" +
                                       s->config.loopbackOf +
                                       "\" at another rate");
      }
      s->render = render;
    }
  }
  // Sinks last, so a refused call leaves no file behind.
  for (auto& state : made) {
    const VirtualEndpointConfig& c = state->config;
    if (c.flow == AudioFlow::kRender &&
        c.sink.kind == AudioSinkConfig::Kind::kWav) {
      std::string why;
      if (!state->wavSink.Open(c.sink.wavPath, c.rate, c.channels, &why))
        return VaudioRefuse(error, "endpoint \"" + c.id + "\": " + why);
    }
  }
  for (auto& state : made)
    impl_->endpoints.push_back(std::move(state));
  return true;
}

// Returns copies in the order in which the endpoints were added, so the result does not depend on
// the lock after the return.
std::vector<VirtualEndpointConfig> VirtualAudioEngine::Endpoints(
    AudioFlow flow) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  std::vector<VirtualEndpointConfig> out;
  for (auto& e : impl_->endpoints) {
    if (e->config.flow == flow)
      out.push_back(e->config);
  }
  return out;
}

bool VirtualAudioEngine::HasEndpoint(const std::string& id) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->Find(id) != nullptr;
}

std::unique_ptr<VirtualAudioStream> VirtualAudioEngine::OpenStream(
    const std::string& id, uint32_t ring_frames, std::string* error) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  VirtualEndpointState* e = impl_->Find(id);
  if (e == nullptr) {
    if (error)
      *error = "no endpoint \"" + id + "\"";
    return nullptr;
  }
  if (e->streamOpen) {
    if (error)
      *error = "endpoint \"" + id + "\" has a stream already";
    return nullptr;
  }
  const uint32_t period = e->config.PeriodFrames();
  const uint32_t most = e->config.rate * kMaxRingSeconds;
  // A tick moves one period, so a ring shorter than that could not hold what a capture tick
  // writes.
  if (ring_frames < period || ring_frames > most) {
    if (error)
      *error = "ring of " + std::to_string(ring_frames) + " frames out of range";
    return nullptr;
  }
  e->streamOpen = true;
  return std::unique_ptr<VirtualAudioStream>(
      new VirtualAudioStream(this, e, ring_frames));
}

// The real-time clock of one stream. It sleeps until the next tick's deadline, runs the ticks that
// are due and repeats until Stop clears |running|. It never takes the engine's lock, so a call
// that holds that lock does not delay a tick.
static void VaudioClockThread(VirtualAudioStream::Impl* s,
                              VirtualEndpointState* e, uint64_t epoch) {
  SetCurrentThreadName("vaudio " + e->config.id);
  SetThreadPriority(CurrentThreadId(), ThreadPriority::kHigh);
  const uint64_t period = e->config.PeriodFrames();
  const uint32_t rate = e->config.rate;
  auto deadline_of = [&](uint64_t k) {
    const unsigned __int128 offset =
        static_cast<unsigned __int128>(k) * period * 1000000000u / rate;
    return epoch + static_cast<uint64_t>(offset);
  };
  while (s->running) {
    const uint64_t k = s->nextTick;
    if (VaudioStalled(e, k)) {
      // The clock stands still until the first tick after the stall.
      uint64_t end = k;
      // Stalls that touch or overlap are passed as one.
      while (VaudioStalled(e, end))
        ++end;
      const uint64_t resume = deadline_of(end);
      {
        std::unique_lock<std::mutex> lock(s->sleepMutex);
        s->sleepChanged.wait_until(
            lock,
            std::chrono::steady_clock::time_point(std::chrono::nanoseconds(resume)),
            [&] { return !s->running || VaudioNow() >= resume; });
      }
      if (!s->running)
        break;
      // The stalled ticks are made up in one go after the stall, with the last argument set and
      // the client not notified, so the frame count stays in step with real time.
      for (uint64_t j = k; j < end; ++j)
        VaudioTick(s, e, j, true, false, true);
      VirtualAudioLog("\"" + e->config.id + "\" stood still for " +
                      std::to_string((end - k) * e->config.periodMs) + " ms until " +
                      std::to_string(resume) + " ns monotonic");
      s->nextTick = end;
      continue;
    }
    const uint64_t deadline = deadline_of(k);
    timespec ts;
    ts.tv_sec = static_cast<time_t>(deadline / 1000000000u);
    ts.tv_nsec = static_cast<long>(deadline % 1000000000u);
    // The deadline is absolute, so a late wakeup does not push the later ticks back and a sleep
    // broken by a signal simply resumes. Stop does not interrupt this sleep and waits until the
    // tick is due.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) ==
           EINTR) {
    }
    if (!s->running)
      break;
    // Every tick whose deadline has passed runs now. A capture client hears
    // of the last one only; a render stream's client (a driver that feeds it
    // from queued buffers) hears of each, so that what was queued plays on.
    const uint64_t now = VaudioNow();
    const unsigned __int128 frames_now =
        static_cast<unsigned __int128>(now - epoch) * rate / 1000000000u;
    // If tick 100 of a 10 ms clock was due at 1000 ms and the thread wakes at 1034 ms, ticks 100
    // to 103 run now, late by 34, 24, 14 and 4 ms. The maximum makes tick k run in any case, so
    // the loop moves on.
    const uint64_t last = std::max(k, static_cast<uint64_t>(frames_now / period));
    uint64_t j = k;
    for (; j <= last; ++j) {
      // A stall beginning within the backlog ends it; the outer loop then starts at that tick and
      // sleeps through the stall.
      if (j > k && VaudioStalled(e, j))
        break;
      const int64_t late = static_cast<int64_t>(now - deadline_of(j));
      {
        std::lock_guard<std::mutex> lock(s->mutex);
        if (s->lateness.size() < kMaxLatenessRecords) {
          s->lateness.push_back(late);
        } else {
          s->lateness[s->latenessNext] = late;
          s->latenessNext = (s->latenessNext + 1) % kMaxLatenessRecords;
        }
      }
      // The second condition tells a capture client of the audio before a stall, since the loop
      // ends there without reaching |last|.
      const bool notify = e->config.flow == AudioFlow::kRender || j == last ||
                          VaudioStalled(e, j + 1);
      VaudioTick(s, e, j, true, notify, false);
    }
    s->nextTick = j;
  }
}

bool VirtualAudioEngine::StartTogether(
    const std::vector<VirtualAudioStream*>& streams) {
  // All are checked before any is changed, so a refused call starts nothing.
  for (VirtualAudioStream* s : streams) {
    if (s->impl_->running)
      return false;
  }
  // Read once for all the streams, so those with the same period get the same first tick.
  const uint64_t now = VaudioNow() - impl_->epoch;
  // One line per stream with its first tick on CLOCK_MONOTONIC and where
  // that tick lies in the endpoint's WAV file, written outside the locks:
  // a call's latency is measured from these instants.
  std::vector<std::string> starts;
  std::unique_lock<std::mutex> lock(impl_->mutex);
  for (VirtualAudioStream* s : streams) {
    VirtualEndpointState* e = s->state_;
    const uint64_t period = e->config.PeriodFrames();
    if (clock_ == Clock::kStepped) {
      s->impl_->nextTick = impl_->step;
    } else {
      // The first tick whose deadline lies after |now|.
      const unsigned __int128 frames_now =
          static_cast<unsigned __int128>(now) * e->config.rate / 1000000000u;
      // At 25 ms after the epoch with periods of 480 frames at 48 kHz, 1200 frames have passed,
      // which is 2 whole periods, so the first tick is number 3, due at 30 ms.
      s->impl_->nextTick = static_cast<uint64_t>(frames_now / period) + 1;
    }
    {
      std::lock_guard<std::mutex> state_lock(e->mutex);
      if (!e->everStarted) {
        e->everStarted = true;
        e->firstTick = s->impl_->nextTick;
      }
      e->startFrame = s->impl_->nextTick * period;
      if (e->config.flow == AudioFlow::kRender)
        e->rendering = true;
      if (clock_ == Clock::kRealTime) {
        const unsigned __int128 offset = static_cast<unsigned __int128>(e->startFrame) *
                                         1000000000u / e->config.rate;
        const uint64_t file_frame = e->config.flow == AudioFlow::kRender
                                        ? e->wavSink.frames_written()
                                        : static_cast<uint64_t>(e->source.cursor);
        starts.push_back("\"" + e->config.id + "\" starts at " +
                         std::to_string(impl_->epoch + static_cast<uint64_t>(offset)) +
                         " ns monotonic, file frame " + std::to_string(file_frame));
      }
    }
    {
      std::lock_guard<std::mutex> ring_lock(s->impl_->mutex);
      // The last tick of an earlier run says nothing about this one, so no latency is measured
      // until the new clock has ticked.
      s->impl_->ticked = false;
      s->impl_->meter.Clear();
    }
    s->impl_->running = true;
    impl_->running.push_back(s);
  }
  // Threads start only when all the streams are set up, so a loopback capture started together
  // with its render endpoint finds that endpoint rendering at its first tick.
  if (clock_ == Clock::kRealTime) {
    for (VirtualAudioStream* s : streams) {
      s->impl_->thread =
          std::thread(VaudioClockThread, s->impl_.get(), s->state_, impl_->epoch);
    }
  }
  lock.unlock();
  for (const std::string& line : starts) VirtualAudioLog(line);
  return true;
}

void VirtualAudioEngine::Step() {
  // Steps come from one thread at a time; the copy keeps its capacity.
  std::vector<VirtualAudioStream*>& streams = impl_->stepping;
  uint64_t k;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (clock_ != Clock::kStepped)
      return;
    streams.assign(impl_->running.begin(), impl_->running.end());
    k = impl_->step++;
  }
  // Render endpoints go first, so a loopback without delay hears the frames of the same step.
  for (AudioFlow flow : {AudioFlow::kRender, AudioFlow::kCapture}) {
    for (VirtualAudioStream* s : streams) {
      if (s->state_->config.flow == flow) {
        const bool stalled = VaudioStalled(s->state_, k);
        VaudioTick(s->impl_.get(), s->state_, k, false, !stalled, stalled);
      }
    }
  }
}

// Meant to follow a Step: waits until each running stream's client has answered its latest tick
// with a Write or Read. The timeout covers all the streams together. With a real-time clock there
// is nothing to wait for and it returns true at once.
bool VirtualAudioEngine::WaitForClients(std::chrono::milliseconds timeout) {
  std::vector<VirtualAudioStream*> streams;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (clock_ != Clock::kStepped)
      return true;
    streams.assign(impl_->running.begin(), impl_->running.end());
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (VirtualAudioStream* s : streams) {
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(s->impl_->mutex);
        if (s->impl_->answered >= s->impl_->notified)
          break;
      }
      if (std::chrono::steady_clock::now() >= deadline)
        return false;
      // The counters have no condition variable, so this polls; the stream's lock is released
      // before the sleep so that the client can get in.
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  return true;
}

uint64_t VirtualAudioEngine::step() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->step;
}

// Counts what Stop has handed over, so losses of a stream still running are not in it. An unknown
// id gives 0, just like an endpoint that lost nothing.
uint64_t VirtualAudioEngine::LostFrames(const std::string& id) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  VirtualEndpointState* e = impl_->Find(id);
  if (e == nullptr)
    return 0;
  std::lock_guard<std::mutex> state_lock(e->mutex);
  return e->lostFrames;
}

// The frame is absolute: a start at tick 3 with periods of 480 frames gives 1440. An endpoint that
// was never started gives 0.
uint64_t VirtualAudioEngine::StartFrame(const std::string& id) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  VirtualEndpointState* e = impl_->Find(id);
  if (e == nullptr)
    return 0;
  std::lock_guard<std::mutex> state_lock(e->mutex);
  return e->startFrame;
}

std::vector<int16_t> VirtualAudioEngine::MemorySink(const std::string& id) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  VirtualEndpointState* e = impl_->Find(id);
  if (e == nullptr)
    return {};
  std::lock_guard<std::mutex> state_lock(e->mutex);
  // A copy made under the endpoint's lock, since a running clock may append to the sink at the
  // same time.
  return e->memorySink;
}

}  // namespace platform
