// Virtual audio devices for the audio backends: endpoints that play into a
// sink and capture from a source, paced by a clock of their own.
//
// An endpoint has a flow (render or capture), a rate, 1 or 2 channels and a
// period (10 ms by default). A client opens a stream on an endpoint and
// starts it; every tick of the stream's clock moves one period between the
// stream's ring and the endpoint:
//  - render: the period is taken from the ring (frames the client did not
//    write are silence, and counted) and played into the endpoint's sink
//    (a WAV file, memory, or nothing);
//  - capture: one period is made by the endpoint's source (silence, a tone,
//    a WAV file once or looped, or the loopback of a render endpoint of the
//    same rate delayed by D ms and scaled by G dB), optionally mixed with a
//    second source, and put into the ring; a full ring drops its oldest
//    frames (counted), so what a late client reads is the newest audio.
// Tick k of a stream covers the endpoint frames [k * period, (k + 1) *
// period) of one time line shared by all endpoints of the engine, so a
// loopback capture started on the same tick as its render stream hears the
// render audio exactly D ms later.
//
// In real time each running stream has a clock thread that wakes on absolute
// CLOCK_MONOTONIC deadlines; a stepped engine runs the same ticks on Step()
// (render streams before capture streams) without sleeping. A clock thread
// that wakes a period or more late (the process was held up) runs the ticks
// it missed at once, as the device would have run them on time. A capture
// stream tells its client only after the last (a late client gets one
// wake-up, never a burst of them); a render stream tells it after each, so
// that a client that feeds it from queued buffers keeps it fed.
#ifndef PLATFORM_AUDIO_VIRTUALAUDIO_H_
#define PLATFORM_AUDIO_VIRTUALAUDIO_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/audioendpointstream.h"

namespace platform {

enum class AudioFlow { kRender, kCapture };

// Limits on what an endpoint may be configured with.
constexpr uint32_t kVirtualAudioMinRate = 8000;
constexpr uint32_t kVirtualAudioMaxRate = 96000;
constexpr uint32_t kVirtualAudioMaxPeriodMs = 100;
constexpr uint32_t kVirtualAudioMaxDelayMs = 2000;
constexpr size_t kVirtualAudioMaxNameBytes = 127;

struct AudioSourceConfig {
  enum class Kind { kSilence, kTone, kWav, kLoopback };
  Kind kind = Kind::kSilence;
  // kTone
  double toneHz = 440.0;
  double toneDbfs = -20.0;
  // kWav: played once (then silence) or looped.
  std::string wavPath;
  bool loop = false;
  // kLoopback: the render endpoint's id, its delay and gain (applied in
  // Q15: g = round(32768 * 10^(gainDb / 20)), y = (x * g + 2^14) >> 15).
  std::string loopbackOf;
  uint32_t delayMs = 0;
  double gainDb = 0.0;
};

struct AudioSinkConfig {
  enum class Kind { kNone, kWav, kMemory };
  Kind kind = Kind::kNone;
  std::string wavPath;
};

// A stretch of time in which an endpoint's clock stands still, from
// |atMs| after the first start of a stream on the endpoint, for |forMs|:
// no period is played or captured and the client hears nothing from the
// device. Render endpoints play silence into their sink meanwhile; a capture
// source runs on (what it said then is lost). The ticks after it run on the
// time line as before.
struct VirtualStall {
  uint32_t atMs = 0;
  uint32_t forMs = 0;
};
constexpr size_t kVirtualAudioMaxStalls = 16;
constexpr uint32_t kVirtualAudioMaxStallAtMs = 24u * 3600 * 1000;
constexpr uint32_t kVirtualAudioMaxStallMs = 60000;

struct VirtualEndpointConfig {
  std::string id;
  std::string name;
  AudioFlow flow = AudioFlow::kRender;
  uint32_t rate = 48000;
  uint16_t channels = 2;
  uint32_t periodMs = 10;
  AudioSinkConfig sink;      // render endpoints
  AudioSourceConfig source;  // capture endpoints
  bool hasMix = false;       // capture: a second source added to the first
  AudioSourceConfig mix;
  std::vector<VirtualStall> stalls;

  uint32_t PeriodFrames() const { return rate / 1000 * periodMs; }
};

class VirtualAudioEngine;
struct VirtualEndpointState;

// A client's stream on one endpoint. Made by VirtualAudioEngine::OpenStream;
// must be destroyed before the engine.
class VirtualAudioStream : public AudioEndpointStream {
 public:
  ~VirtualAudioStream() override;
  VirtualAudioStream(const VirtualAudioStream&) = delete;
  VirtualAudioStream& operator=(const VirtualAudioStream&) = delete;

  const VirtualEndpointConfig& endpoint() const;
  uint32_t ring_frames() const override { return ring_frames_; }

  // Render: queues up to |frames| interleaved frames; returns those taken.
  uint32_t Write(const int16_t* samples, uint32_t frames) override;
  // Capture: takes up to |frames| frames; returns those read.
  uint32_t Read(int16_t* samples, uint32_t frames) override;
  // Frames in the ring (render: not yet played; capture: ready to read).
  uint32_t Queued() const override;

  // Called on the clock thread after every tick, outside all locks of the
  // stream. After SetTickCallback returns, the old callback is not running
  // and is not called again.
  void SetTickCallback(std::function<void()> callback) override;

  // Starts the clock on the next tick (real time) or at the engine's current
  // step; false when already running.
  bool Start() override;
  // Stops the clock; the ring keeps its content.
  void Stop() override;
  bool running() const override;

  // Frames moved by ticks since the stream was opened.
  uint64_t position() const override;
  // Render: frames played as silence because the ring was empty.
  uint64_t underrun_frames() const override;
  // Capture: frames dropped because the ring was full.
  uint64_t overrun_frames() const override;
  // Frames of the time line the stream's clock stood still for (stalls).
  uint64_t stalled_frames() const;
  // Real time: how late each tick ran, in nanoseconds, oldest first: the
  // last 6000 ticks at most (a minute of 10 ms periods), so that a stream
  // that runs for hours keeps no more.
  std::vector<int64_t> TickLateness() const;

  // The stream's state, shared with its clock thread (internal).
  struct Impl;

 private:
  friend class VirtualAudioEngine;
  VirtualAudioStream(VirtualAudioEngine* engine, VirtualEndpointState* state,
                     uint32_t ring_frames);
  // The CLOCK_MONOTONIC instant of tick |tick| (real time).
  int64_t TickNanos(uint64_t tick) const;

  VirtualAudioEngine* engine_;
  VirtualEndpointState* state_;
  uint32_t ring_frames_;
  std::unique_ptr<Impl> impl_;
};

class VirtualAudioEngine {
 public:
  enum class Clock { kRealTime, kStepped };

  explicit VirtualAudioEngine(Clock clock = Clock::kRealTime);
  // Closes the sinks (WAV files get their sizes). Streams must be gone.
  ~VirtualAudioEngine();
  VirtualAudioEngine(const VirtualAudioEngine&) = delete;
  VirtualAudioEngine& operator=(const VirtualAudioEngine&) = delete;

  Clock clock() const { return clock_; }

  // Adds the endpoints all together, or none: every config is checked,
  // every WAV source read and every WAV sink created first. False with
  // |*error| (also written to the log) when one is refused.
  bool AddEndpoints(const std::vector<VirtualEndpointConfig>& configs,
                    std::string* error);
  bool AddEndpoint(const VirtualEndpointConfig& config, std::string* error);

  // Endpoints of one flow, in the order they were added.
  std::vector<VirtualEndpointConfig> Endpoints(AudioFlow flow) const;
  bool HasEndpoint(const std::string& id) const;

  // A stream on endpoint |id| with a ring of |ring_frames| frames (at least
  // one period). Null when the endpoint does not exist or already has a
  // stream.
  std::unique_ptr<VirtualAudioStream> OpenStream(const std::string& id,
                                                 uint32_t ring_frames,
                                                 std::string* error = nullptr);

  // Starts |streams| on one and the same tick.
  bool StartTogether(const std::vector<VirtualAudioStream*>& streams);

  // Stepped clock: one tick of every running stream (from one thread at a
  // time).
  void Step();
  uint64_t step() const;
  // Stepped clock: waits until the client of every running stream answered
  // the last tick it was told of with a write (render) or a read
  // (capture), as a device thread that keeps up does before the next
  // tick. False when one had not by |timeout|.
  bool WaitForClients(std::chrono::milliseconds timeout);

  // The frame of the shared time line at which the last stream started on
  // endpoint |id| (0 before any): where a WAV sink's first frame, or a WAV
  // source's first sample, lies on it.
  uint64_t StartFrame(const std::string& id) const;

  // The frames endpoint |id|'s stopped streams played as silence because
  // their client wrote too little (render) or dropped because it read too
  // little (capture): the glitches a late client thread leaves.
  uint64_t LostFrames(const std::string& id) const;

  // What a memory sink has received so far.
  std::vector<int16_t> MemorySink(const std::string& id) const;

 private:
  friend class VirtualAudioStream;
  struct Impl;
  Clock clock_;
  std::unique_ptr<Impl> impl_;
};

// Where the engine's refusals go (the default writes them to stderr). A
// null handler restores the default.
using VirtualAudioLogHandler = void (*)(const std::string& line);
void SetVirtualAudioLogHandler(VirtualAudioLogHandler handler);
void VirtualAudioLog(const std::string& line);

}  // namespace platform

#endif  // PLATFORM_AUDIO_VIRTUALAUDIO_H_
