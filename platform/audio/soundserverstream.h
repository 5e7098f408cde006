// A stream of 16-bit samples between a client and one device of the sound
// server (soundserver.h), as the device interfaces use an endpoint stream.
//
// The client side never waits for the server: frames pass through a ring of
// the stream's own, which the server's event thread fills (capture: at least
// 200 ms, for a client that runs late) or empties into the server's buffer
// as soon as the client writes (render: the client's buffer, which bounds
// the ring and the server's part together). The server is asked for a
// buffer of at most 20 ms (render: requests every half period of 10 ms,
// though it takes all the client wrote; capture: handed over every
// period), and the tick
// callback runs each time audio moves and at least every period while the
// stream runs.
//
// Render: Queued() counts the ring and what the server holds unplayed, and
// falls only as audio plays (a client finds at least the room it was told
// of); position() is what has been heard, from the server's timing, and
// never goes back. A stream that ran dry plays again from the first frame
// written. EndpointLatencyNanos() is the device's latency and the
// transport's. Capture: EndpointLatencyNanos() is the server's figure for
// how long captured audio took to reach the ring (below 0 on a monitor,
// which hears audio before it is played).
//
// Runs of underruns (the server ran out of audio to play, and was given more)
// and of overruns (captured audio dropped because the ring or the server's
// buffer was full) are counted, and each is told by one line as it starts
// and one as it ends. One line tells when the stream starts (a render
// stream: when the server starts playing it), one when it stops, with the
// counts; a render stream that ran dry just before its stop had played out
// all it was given, which is no underrun. A device that goes, or a server that is lost, fails the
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

#include "platform/audio/audioendpointstream.h"
#include "platform/audio/virtualaudio.h"

struct pa_context;
struct pa_stream;
struct pa_io_event;
struct pa_time_event;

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
  // The server pauses a stream that runs dry rather than playing silence
  // into its position: nothing to count here.
  uint64_t underrun_frames() const override { return 0; }
  uint64_t overrun_frames() const override { return droppedFrames_; }
  int64_t EndpointLatencyNanos() const override { return latencyNs_; }
  bool Failed() const override { return failed_; }

  uint32_t rate() const { return rate_; }
  uint16_t channels() const { return channels_; }
  // Runs of underruns (render) or overruns (capture) so far.
  uint64_t underruns() const { return underruns_; }
  uint64_t overruns() const { return overruns_; }

 private:
  SoundServerStream(SoundServer* server, AudioFlow flow,
                    const std::string& device, uint32_t rate,
                    uint16_t channels, uint32_t buffer_frames);
  bool Connect(std::string* error);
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
  bool inOverrun_ = false;
  uint64_t runStartNs_ = 0;  // when the run under way started
  bool started_ = false;
  bool opened_ = false;
};

}  // namespace platform

#endif  // PLATFORM_AUDIO_SOUNDSERVERSTREAM_H_
