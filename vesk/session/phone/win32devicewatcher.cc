/*
 * Turns file, camera and audio changes into messages that end in the manager's
 * SignalDevicesChange. Start records the calling thread, opens the descriptors and launches
 * WatchLoop on a thread of its own; that loop and the audio callback only Post, and OnMessage
 * passes each notice to OnDeviceChange. Stop wakes the loop through an eventfd and joins it before
 * closing what it polls. The override paths are process-wide, guarded by a mutex and read only in
 * Start.
 */
#include "vesk/session/phone/win32devicewatcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/audio/audiodevicechoice.h"
#include "platform/dez/dez.h"
#include "vesk/base/logging.h"
#include "vesk/base/thread.h"

namespace phone {

namespace {

std::mutex g_watch_files_lock;
// Kept apart from the paths, so an override with empty paths still counts: it watches no file and
// no graph.
bool g_watch_files_set = false;
std::string g_watch_camera_file, g_watch_audio_file;

struct DeviceChangeData : public vesk_base::MessageData {
  DeviceChangeData(uint32_t event, Win32DeviceWatcher::InterfaceClass c)
      : event(event), interface_class(c) {}
  uint32_t event;
  Win32DeviceWatcher::InterfaceClass interface_class;
};

// "/a/b" gives "/a", "/b" gives "/" and a bare "b" gives ".", so the result is never empty for
// inotify.
std::string WatchDirName(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string WatchBaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

Win32DeviceWatcher::Win32DeviceWatcher(DeviceManager* manager)
    : DeviceWatcher(manager), manager_(manager) {}

// A std::thread destroyed while still joinable ends the process, so the loop must be joined here.
Win32DeviceWatcher::~Win32DeviceWatcher() { Stop(); }

void Win32DeviceWatcher::SetWatchedFilesForTesting(
    const std::string& camera_fixture, const std::string& audio_fixture) {
  std::lock_guard<std::mutex> lock(g_watch_files_lock);
  g_watch_files_set = true;
  g_watch_camera_file = camera_fixture;
  g_watch_audio_file = audio_fixture;
}

bool Win32DeviceWatcher::Start() {
  // An open inotify descriptor marks a running watcher; a second Start changes nothing.
  if (inotify_fd_ >= 0) return true;
  thread_ = vesk_base::Thread::Current();
  if (!thread_) return false;
  bool graph = false;
  {
    std::lock_guard<std::mutex> lock(g_watch_files_lock);
    if (g_watch_files_set) {
      camera_file_ = g_watch_camera_file;
      audio_file_ = g_watch_audio_file;
    } else {
      graph = platform::DezCameraFixturePath().empty();
      camera_file_ = platform::DezCameraFixturePath();
      const char* audio = getenv("VESK_AUDIO_FIXTURE");
      audio_file_ = audio ? audio : "";
    }
  }
  inotify_fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  stop_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  // Either call may have succeeded alone; Stop closes whichever is open and resets both.
  if (inotify_fd_ < 0 || stop_fd_ < 0) {
    Stop();
    return false;
  }
  // IN_CLOSE_WRITE reports a file once its writer closes it, and the move events cover files
  // renamed into or out of place.
  const uint32_t mask = IN_DELETE | IN_CLOSE_WRITE | IN_MOVED_TO |
                        IN_MOVED_FROM;
  // A fixture folder that cannot be watched only means no notices for it.
  if (!camera_file_.empty()) {
    // Watching the folder, not the file, lets a fixture be missing now and appear later. If both
    // fixtures share a folder, inotify returns the same descriptor twice and the name tells them
    // apart.
    camera_wd_ = inotify_add_watch(inotify_fd_, WatchDirName(camera_file_).c_str(), mask);
  }
  if (!audio_file_.empty()) {
    audio_wd_ = inotify_add_watch(inotify_fd_, WatchDirName(audio_file_).c_str(), mask);
  }
  // The PipeWire graph's cameras, when no fixture names them.
  graph_fd_ = graph ? platform::DezCameraChangeFd() : -1;
  // Started after the descriptors and paths are set, because the loop reads them without a lock.
  watch_thread_ = std::thread(&Win32DeviceWatcher::WatchLoop, this);
  // The sound server's devices come and go by its events.
  audio_listener_ = platform::AddAudioDeviceListener(
      [this] { Post(kDeviceArrival, kAudioInterface); });
  return true;
}

void Win32DeviceWatcher::Stop() {
  if (audio_listener_ != 0) {
    platform::RemoveAudioDeviceListener(audio_listener_);
    audio_listener_ = 0;
  }
  if (watch_thread_.joinable()) {
    const uint64_t one = 1;
    // Nothing reads this count back, so the eventfd stays readable until the loop sees it.
    ssize_t n = write(stop_fd_, &one, sizeof(one));
    (void)n;
    watch_thread_.join();
  }
  if (inotify_fd_ >= 0) close(inotify_fd_);
  if (stop_fd_ >= 0) close(stop_fd_);
  inotify_fd_ = stop_fd_ = -1;
  camera_wd_ = audio_wd_ = -1;
  graph_fd_ = -1;  // the graph's own
  // Comes after the join, so the watch thread can queue nothing more behind it.
  if (thread_) thread_->Clear(this);
}

void Win32DeviceWatcher::WatchLoop() {
  const std::string camera_name = WatchBaseName(camera_file_);
  const std::string audio_name = WatchBaseName(audio_file_);
  // Aligned because the bytes are read in place as inotify_event records.
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    pollfd fds[3] = {{inotify_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}, {graph_fd_, POLLIN, 0}};
    // The graph sits last so that a count of 2 leaves it out when there is none.
    if (poll(fds, graph_fd_ >= 0 ? 3 : 2, -1) < 0) continue;
    if (fds[1].revents) return;
    if (graph_fd_ >= 0 && (fds[2].revents & POLLIN)) {
      // A camera of the graph came or went (the list tells which).
      uint64_t count = 0;
      if (read(graph_fd_, &count, sizeof(count)) == sizeof(count)) {
        Post(kDeviceArrival, kVideoInterface);
      }
    }
    if (!(fds[0].revents & POLLIN)) continue;
    const ssize_t n = read(inotify_fd_, buffer, sizeof(buffer));
    if (n <= 0) continue;
    // Records vary in length: a 16-byte header with len 16 moves the offset by 32.
    for (ssize_t off = 0; off + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(buffer + off);
      off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      // Events without a name concern the folder itself or a queue overflow, not a fixture.
      if (off > n || ev->len == 0) continue;
      // The name is padded with nulls up to len, so it is cut at the first one.
      const std::string name(ev->name, strnlen(ev->name, ev->len));
      const uint32_t event = (ev->mask & (IN_DELETE | IN_MOVED_FROM))
                                 ? kDeviceRemoveComplete
                                 : kDeviceArrival;
      if (ev->wd == camera_wd_ && name == camera_name) {
        Post(event, kVideoInterface);
      } else if (ev->wd == audio_wd_ && name == audio_name) {
        Post(event, kAudioInterface);
      }
    }
  }
}

void Win32DeviceWatcher::Post(uint32_t event, InterfaceClass interface_class) {
  thread_->Post(this, kDeviceChangeMessage,
                new DeviceChangeData(event, interface_class));
}

int Win32DeviceWatcher::OnDeviceChange(uint32_t event, uint32_t device_type,
                                       InterfaceClass interface_class) {
  if ((event == kDeviceArrival || event == kDeviceRemoveComplete) &&
      device_type == kDeviceTypeInterface &&
      (interface_class == kAudioInterface ||
       interface_class == kVideoInterface)) {
    manager_->SignalDevicesChange();
  }
  return 0;
}

void Win32DeviceWatcher::OnMessage(vesk_base::Message* msg) {
  if (msg->id != kDeviceChangeMessage) return;
  // Takes ownership of the data allocated in Post and frees it on return.
  std::unique_ptr<DeviceChangeData> data(
      static_cast<DeviceChangeData*>(msg->data));
  OnDeviceChange(data->event, kDeviceTypeInterface, data->interface_class);
}

}  // namespace phone
