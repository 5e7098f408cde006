// Tells the device manager when an audio or video device interface arrives
// or goes. The device fixtures' folders are watched (inotify), without a
// camera fixture the PipeWire graph's cameras (platform/dez.h), and the
// sound server's device events are heard (platform/audio/audiodevicechoice.h);
// each change becomes a device-change notice handled on the thread that
// started the watcher, where the manager's SignalDevicesChange fires. These
// sources stand in for the system's device-interface arrival and removal
// messages, which this platform does not have.

#ifndef VESK_SESSION_PHONE_WIN32DEVICEWATCHER_H_
#define VESK_SESSION_PHONE_WIN32DEVICEWATCHER_H_

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "vesk/base/messagehandler.h"
#include "vesk/session/phone/devicemanager.h"

namespace vesk_base {
class Thread;
}

namespace phone {

class Win32DeviceWatcher : public DeviceWatcher,
                           public vesk_base::MessageHandler {
 public:
  // Device-change events and the kinds of device they name.
  static constexpr uint32_t kDeviceChangeMessage = 0x219;
  static constexpr uint32_t kDeviceArrival = 0x8000;
  static constexpr uint32_t kDeviceRemoveComplete = 0x8004;
  static constexpr uint32_t kDeviceTypeInterface = 5;
  static constexpr uint32_t kDeviceTypeVolume = 2;
  enum InterfaceClass { kAudioInterface = 1, kVideoInterface = 2,
                        kOtherInterface = 0 };

  explicit Win32DeviceWatcher(DeviceManager* manager);
  ~Win32DeviceWatcher() override;

  bool Start() override;
  void Stop() override;

  // A device-change notice, on the starting thread; always handled (0).
  int OnDeviceChange(uint32_t event, uint32_t device_type,
                     InterfaceClass interface_class);

  void OnMessage(vesk_base::Message* msg) override;

  // The files watched: the camera and audio fixtures. Tests may name others.
  static void SetWatchedFilesForTesting(const std::string& camera_fixture,
                                        const std::string& audio_fixture);

 private:
  void WatchLoop();
  void Post(uint32_t event, InterfaceClass interface_class);

  DeviceManager* manager_;
  vesk_base::Thread* thread_ = nullptr;
  int inotify_fd_ = -1;
  int stop_fd_ = -1;
  std::thread watch_thread_;
  std::string camera_file_, audio_file_;
  int camera_wd_ = -1, audio_wd_ = -1;
  int graph_fd_ = -1;  // readable when the PipeWire graph's cameras change
  int audio_listener_ = 0;
};

}  // namespace phone

#endif  // VESK_SESSION_PHONE_WIN32DEVICEWATCHER_H_
