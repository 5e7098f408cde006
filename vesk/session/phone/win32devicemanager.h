// The machine's device manager: microphones and speakers from the audio
// endpoints (or the wave devices on older systems), cameras from the capture
// devices, each camera checked for the vendor reset as it is enumerated.
// Endpoints, wave devices and capture devices are those of the platform
// layer, which stands in for the system interfaces of those names on this
// platform.

#ifndef VESK_SESSION_PHONE_WIN32DEVICEMANAGER_H_
#define VESK_SESSION_PHONE_WIN32DEVICEMANAGER_H_

#include <string>
#include <vector>

#include "vesk/session/phone/devicemanager.h"

namespace phone {

class Win32DeviceManager : public DeviceManager {
 public:
  Win32DeviceManager();
  ~Win32DeviceManager() override;

  bool Init() override;
  void Terminate() override;
  bool GetVideoCaptureDevices(std::vector<Device>* devices) override;

  // The system's major version as the enumeration reads it (6 here); a
  // test sets 5 to reach the wave devices. 0 restores the default.
  static void SetOsMajorVersionForTesting(int major);

 protected:
  bool GetAudioDevices(bool input, std::vector<Device>* devices) override;
  bool GetDefaultVideoCaptureDevice(Device* device) override;

 private:
  bool GetCoreAudioDevices(bool input, std::vector<Device>* devices);
  bool GetWaveDevices(bool input, std::vector<Device>* devices);

  bool need_couninitialize_ = false;
};

}  // namespace phone

#endif  // VESK_SESSION_PHONE_WIN32DEVICEMANAGER_H_
