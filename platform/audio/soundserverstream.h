// A stream of 16-bit samples between a client and one device of the sound
// server (soundserver.h), as the device interfaces use an endpoint stream.
//
// The client side never waits for the server: frames pass through a ring of
// the stream's own, which the server's event thread fills (capture: at least
// 200 ms, for a client that runs late) or empties into the server's buffer
// as soon as the client writes (render: the client's buffer). The server is
// asked for buffers of 10 ms periods (soundserverlatency.h): a speaker's
// stream keeps the client's buffer and what its latency step adds, a
// microphone's stream takes fragments of a period. Both are opened corked
// and start with the client's Start (a speaker's once the client's first
// buffer is in). What the server grants is what the stream runs on; a grant
// beyond what was asked, or a request the server refuses, is one line.
//
// Render: Queued() counts the ring and what the server holds unplayed, less
// what the latency step keeps beyond the client's buffer, and falls only as
// audio plays (a client finds at least the room it was told of); position()
// is what has been heard, from the server's timing, and never goes back. The
// tick callback runs when a period of the client's buffer has played, as a
// device's clock would tell it, and at least every period. A run of
// underruns that starts raises the stream's latency a period (the first of a
// spell in one line), a minute without one lowers it a period again (a line
// each). A stream that ran dry plays again once a period is in.
// EndpointLatencyNanos() is what the stream keeps beyond the frames
// Queued() counts. Capture: the tick runs each time audio comes, and at
// least every period; EndpointLatencyNanos() is the server's figure for how
// long captured audio took to reach the ring (below 0 on a monitor, which
// hears audio before it is played). Audio that comes out of step with the
// client's periods, so that part of a period always waits in the ring, is
// brought in step by a few frames of silence.
//
// Runs of underruns (the server ran out of audio to play, and was given more)
// and of overruns (captured audio dropped because the ring or the server's
// buffer was full) are counted, and each is told by one line as it starts
// and one as it ends. One line tells when the stream starts (a render
// stream: when the server starts playing it), one when it stops, with the
// counts and the latency its audio met (render: from the client's write of
// a block to the playing of its first frame; capture: from the capture of
// the first frame of a block the client read to its read); a render stream
// that ran dry just before its stop had played out all it was given, which
// is no underrun. A device that goes, or a server that is lost, fails the
// stream: one line, and the client is woken once to see it.
#ifndef PLATFORM_AUDIO_SOUNDSERVERSTREAM_H_
#define PLATFORM_AUDIO_SOUNDSERVERSTREAM_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/audiolatencymeter.h"
#include "platform/audio/audioendpointstream.h"
#include "platform/audio/soundserverlatency.h"
#include "platform/audio/virtualaudio.h"

struct pa_context;
struct pa_stream;
struct pa_io_event;
struct pa_time_event;
struct pa_operation;

namespace platform {

class SoundServer;

class SoundServerStream : public AudioEndpointStream {
 public:
  static std::unique_ptr<SoundServerStream> Open(SoundServer* server,
                                                 AudioFlow flow,
                                                 const std::string& device,
                                                 uint32_t rate,
                                                 uint16_t channels,
                                                 uint32_t buffer_frames,
                                                 std::string* error);
  ~SoundServerStream() override;
  SoundServerStream(const SoundServerStream&) = delete;
  SoundServerStream& operator=(const SoundServerStream&) = delete;

  uint32_t ring_frames() const override { return capacity_; }
  uint32_t Write(const int16_t* samples, uint32_t frames) override;
  uint32_t Read(int16_t* samples, uint32_t frames) override;
  uint32_t Queued() const override;
  void SetTickCallback(std::function<void()> callback) override;
  bool Start() override;
  void Stop() override;
  bool running() const override { return running_; }
  uint64_t position() const override;
  // Render: position() up to the end of the period (of the client's
  // stream) being played.
  uint64_t device_position() const override;
  // The server pauses a stream that runs dry rather than playing silence
  // into its position: nothing to count here.
  uint64_t underrun_frames() const override { return 0; }
  uint64_t overrun_frames() const override { return droppedFrames_; }
  int64_t EndpointLatencyNanos() const override;
  bool Failed() const override { return failed_; }

  uint32_t rate() const { return rate_; }
  uint16_t channels() const { return channels_; }
  // Runs of underruns (render) or overruns (capture) so far.
  uint64_t underruns() const { return underruns_; }
  uint64_t overruns() const { return overruns_; }
  // Render: the frames the stream keeps written and not yet played, and
  // the steps its latency was raised by.
  uint32_t kept_frames() const { return keptFrames_; }
  uint32_t latency_steps() const { return steps_; }
  // The latencies the stream's audio met since its start.
  const AudioLatencyMeter& meter() const { return meter_; }

 private:
  SoundServerStream(SoundServer* server, AudioFlow flow,
                    const std::string& device, uint32_t rate,
                    uint16_t channels, uint32_t buffer_frames);
  bool Connect(std::string* error);
  pa_stream* NewStream(std::string* error);
  // 0 once connected; else |*error|, and 1 when the server did not answer.
  int ConnectStream(bool asked, std::string* error);
  void ReleaseStream();
  std::string Who() const;
  // On the server's event thread, with its lock held.
  void OnState();
  void OnWritable();
  void OnReadable();
  void OnUnderflow();
  void OnOverflow();
  void OnStarted();
  void OnTimer();
  uint64_t PeriodUsec() const;
  void Flush();
  void UpdateTiming();
  // The server's buffer as it stands; with |tell|, a grant beyond what was
  // asked is a line.
  void ReadGrant(bool tell);
  void AskServer();
  void OnAsked(bool success);
  void Apply(SoundServerLatency::Change change);
  void ScheduleTick();
  // Before the first |coming| frames of an arrival go into the ring.
  void AlignCapture(uint32_t coming);
  uint64_t UnplayedFrames() const;
  // Render: the frames waiting in the ring, read together with those the
  // server holds unplayed (|at_server|).
  uint32_t Unplayed(uint64_t* at_server) const;
  void Tick();
  void OverrunRun(bool dropped);
  void LogStop();
  // How long the underrun or overrun under way has lasted, as "N ms".
  std::string RunLasted() const;
  void RefreshTiming();
  uint32_t RingPush(const int16_t* samples, uint32_t frames);

  SoundServer* server_;
  const AudioFlow flow_;
  const std::string device_;
  const uint32_t rate_;
  const uint16_t channels_;
  const uint32_t capacity_;
  const uint32_t period_;
  pa_stream* stream_ = nullptr;
  pa_io_event* wakeEvent_ = nullptr;
  int wakeFd_ = -1;
  pa_context* context_ = nullptr;
  pa_time_event* timer_ = nullptr;
  std::function<void()> tick_;  // under the server's lock
  std::vector<int16_t> scratch_;

  // The ring, between the client and the event thread.
  mutable std::mutex ringMutex_;
  std::vector<int16_t> ring_;
  uint32_t ringHead_ = 0;
  uint32_t ringCount_ = 0;

  std::atomic<bool> running_{false};
  std::atomic<bool> failed_{false};
  std::atomic<int64_t> latencyNs_{0};
  // The latency steps and the server's buffer (event thread), and what the
  // client is not told of (render).
  SoundServerLatency latency_;
  SoundServerLatency::Attributes told_;  // the last grant told in a line
  bool asking_ = false;                  // a change of buffer under way
  pa_operation* askOp_ = nullptr;
  bool toldRefusal_ = false;
  std::atomic<uint32_t> hidden_{0};
  std::atomic<uint32_t> keptFrames_{0};
  std::atomic<uint32_t> steps_{0};
  AudioLatencyMeter meter_;
  // Capture: when audio last came, and the server's latency for it; the
  // least the client left in the ring as audio came, over a window.
  std::atomic<uint64_t> arrivalNs_{0};
  std::atomic<int64_t> arrivalLatencyNs_{0};
  uint32_t leastLeft_ = 0;
  uint32_t arrivals_ = 0;
  uint32_t alignWindows_ = 0;  // watched since the start
  // Render: the frames heard at the instant of the last timing reading,
  // and whether the server was playing then; frames sent to the server.
  std::atomic<uint64_t> heardFrames_{0};
  std::atomic<uint64_t> heardAtNs_{0};
  std::atomic<bool> playing_{false};
  std::atomic<uint64_t> sentFrames_{0};
  mutable std::atomic<uint64_t> positionSeen_{0};  // what position() said
  // Capture: frames put into the ring.
  std::atomic<uint64_t> capturedFrames_{0};

  std::atomic<uint64_t> underruns_{0};
  std::atomic<uint64_t> overruns_{0};
  std::atomic<uint64_t> droppedFrames_{0};
  bool inUnderrun_ = false;  // event thread
  bool underrunToRaise_ = false;
  bool inOverrun_ = false;
  uint64_t runStartNs_ = 0;  // when the run under way started
  bool started_ = false;
  bool opened_ = false;
};

}  // namespace platform

#endif  // PLATFORM_AUDIO_SOUNDSERVERSTREAM_H_
