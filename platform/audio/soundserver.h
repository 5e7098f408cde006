// The machine's sound server through its client library (libpulse): one
// connection with an event thread of its own,
// the server's microphones and speakers, its defaults, the volumes of its
// devices and streams on them (soundserverstream.h).
//
// Sources that are not monitors are the microphones, sinks the speakers. A
// device's id is the server's name of it, its name the server's description.
// The list follows the server's events: listeners hear, on a thread of the
// connection's own, when a device came or went, a default changed, or the
// connection was lost or came back. A lost connection is tried again every
// second.
//
// Volumes are the server's, 0 .. kNormVolume (100 %, 0 dB) per device; the
// server may hold more. Setting one sends it and answers at once: the value
// read back is the one sent until the server reports another.
#ifndef PLATFORM_AUDIO_SOUNDSERVER_H_
#define PLATFORM_AUDIO_SOUNDSERVER_H_

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/virtualaudio.h"

struct pa_context;
struct pa_threaded_mainloop;
struct pa_time_event;

namespace platform {

class SoundServerStream;

class SoundServer {
 public:
  static constexpr uint32_t kNormVolume = 0x10000;
  // How long Connect waits for a server that does not answer.
  static constexpr int kConnectTimeoutMs = 2000;

  struct Device {
    std::string name;         // the server's name: the device's id
    std::string description;  // what the user sees
    AudioFlow flow = AudioFlow::kRender;
    uint32_t rate = 48000;
    uint16_t channels = 2;    // 1 or 2: the server mixes more down
    uint32_t volume = 0;      // of its loudest channel
    bool mute = false;
  };

  // Connects to |server| (a server string; empty: $PULSE_SERVER, or the
  // user's default server) and reads its devices. Null, with |*error|, when
  // no server answers within |timeout_ms|.
  static std::unique_ptr<SoundServer> Connect(const std::string& server,
                                              int timeout_ms,
                                              std::string* error);
  // Streams on the server must be gone.
  ~SoundServer();
  SoundServer(const SoundServer&) = delete;
  SoundServer& operator=(const SoundServer&) = delete;

  // The server string that answered, and what the server calls itself.
  std::string address() const;
  bool connected() const;

  // The devices of |flow|, in the server's order.
  std::vector<Device> Devices(AudioFlow flow) const;
  // |out| may be null.
  bool FindDevice(AudioFlow flow, const std::string& name, Device* out) const;
  // The server's default of |flow| (empty when it names none).
  std::string DefaultDevice(AudioFlow flow) const;

  // |listener| must not block nor remove a listener; RemoveListener waits
  // for a call that is running.
  int AddListener(std::function<void()> listener);
  void RemoveListener(int id);

  // False when the device is unknown or the server not connected.
  bool SetVolume(AudioFlow flow, const std::string& name, uint32_t volume);
  bool SetMute(AudioFlow flow, const std::string& name, bool mute);

  // A stream of |rate| Hz and |channels| (1 or 2) on device |name|, holding
  // up to |buffer_frames| between the client and the server (at least two
  // 10 ms periods; a capture stream 200 ms and more), or null with |*error|
  // (also logged).
  std::unique_ptr<SoundServerStream> OpenStream(AudioFlow flow,
                                                const std::string& name,
                                                uint32_t rate,
                                                uint16_t channels,
                                                uint32_t buffer_frames,
                                                std::string* error);

  // For the streams: the connection's event loop and its lock, and a wait
  // for |done| with the lock held (false on time-out). Not on the loop's
  // own thread.
  pa_threaded_mainloop* loop() const { return loop_; }
  pa_context* context() const { return context_; }
  bool WaitLocked(const std::function<bool()>& done, int timeout_ms);

 private:
  explicit SoundServer(const std::string& server);
  bool Start(int timeout_ms, std::string* error);
  bool ConnectLocked(std::string* error);
  void OnContextState(pa_context* context);
  void OnLost();
  void ScheduleReconnect();
  void Reconnect();
  void Refresh();
  void OnFetched(pa_context* context);
  void Publish();
  void Notify();
  void NotifierLoop();
  Device* FindLocked(AudioFlow flow, const std::string& name);
  static void ContextStateThunk(pa_context* context, void* self);

  struct Fetch;

  const std::string server_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_time_event* retry_ = nullptr;
  // Loop state (under the loop's lock).
  bool ready_ = false;       // the current context is connected
  bool everReady_ = false;   // a context was, so a loss is logged
  bool closing_ = false;
  bool fetching_ = false;
  bool dirty_ = false;
  bool fetched_ = false;
  std::string startError_;  // why the first connection failed
  std::unique_ptr<Fetch> fetch_;

  // What the server reported last, and per device its channel volumes.
  mutable std::mutex mutex_;
  std::string address_;
  bool connected_ = false;
  std::vector<Device> devices_;
  std::map<std::string, std::vector<uint32_t>> channelVolumes_;  // flow/name
  std::string defaults_[2];

  // Listeners, called on the notifier thread.
  std::mutex listenerMutex_;
  std::map<int, std::function<void()>> listeners_;
  int nextListener_ = 1;
  std::mutex notifyMutex_;
  std::condition_variable notifyCv_;
  bool notifyPending_ = false;
  bool notifyStop_ = false;
  std::thread notifier_;
};

// Where the sound server's lines go (the default writes them to stderr
// after "sound server: "). A null handler restores the default.
using SoundServerLogHandler = void (*)(const std::string& line);
void SetSoundServerLogHandler(SoundServerLogHandler handler);
void SoundServerLog(const std::string& line);

}  // namespace platform

#endif  // PLATFORM_AUDIO_SOUNDSERVER_H_
