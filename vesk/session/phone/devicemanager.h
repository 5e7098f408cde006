// Lists the microphones, speakers and cameras, resolves a device chosen by
// name (or the default device), reports which media directions the machine
// can serve, creates the capturer of a chosen camera and tells its owner
// when devices come or go.

#ifndef VESK_SESSION_PHONE_DEVICEMANAGER_H_
#define VESK_SESSION_PHONE_DEVICEMANAGER_H_

#include <memory>
#include <string>
#include <vector>

#include "vesk/base/signals.h"
#include "vesk/session/phone/mediaengine.h"

namespace phone {

class DeviceManager;

class DeviceWatcher {
 public:
  explicit DeviceWatcher(DeviceManager* /*manager*/) {}
  virtual ~DeviceWatcher() = default;
  virtual bool Start() { return true; }
  virtual void Stop() {}
};

class DeviceManager {
 public:
  // The id of the default audio device.
  static constexpr const char* kDefaultAudioDeviceId = "-1";

  DeviceManager();
  virtual ~DeviceManager();

  virtual bool Init();
  virtual void Terminate();
  bool initialized() const { return initialized_; }
  // MediaCapabilities bits.
  virtual int GetCapabilities();
  virtual bool GetAudioInputDevices(std::vector<Device>* devices);
  virtual bool GetAudioOutputDevices(std::vector<Device>* devices);
  virtual bool GetAudioInputDevice(const std::string& name, Device* out);
  virtual bool GetAudioOutputDevice(const std::string& name, Device* out);
  virtual bool GetVideoCaptureDevices(std::vector<Device>* devices);
  virtual bool GetVideoCaptureDevice(const std::string& name, Device* out);
  // An initialised capturer, owned by the caller, or null.
  virtual VideoCapturer* CreateVideoCapturer(const Device& device);

  sig::signal0<> SignalDevicesChange;

 protected:
  virtual bool GetAudioDevices(bool input, std::vector<Device>* devices);
  virtual bool GetAudioDevice(bool input, const std::string& name, Device* out);
  virtual bool GetDefaultVideoCaptureDevice(Device* device);

  void set_initialized(bool initialized) { initialized_ = initialized; }
  DeviceWatcher* watcher() const { return watcher_.get(); }
  void set_watcher(DeviceWatcher* watcher) { watcher_.reset(watcher); }

 private:
  bool initialized_ = false;
  std::unique_ptr<DeviceWatcher> watcher_;
};

// Removes each device whose name begins, ignoring case, with one of
// |exclusions| (logging "Ignoring device " + name).
void FilterDevices(std::vector<Device>* devices,
                   const std::vector<std::string>& exclusions);

class DeviceManagerFactory {
 public:
  // The machine's device manager, owned by the caller.
  static DeviceManager* Create();
};

}  // namespace phone

#endif  // VESK_SESSION_PHONE_DEVICEMANAGER_H_
