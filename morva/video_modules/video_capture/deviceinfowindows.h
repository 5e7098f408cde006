// The device information over the capture-graph layer: the cameras of the
// system device enumerator with their names, unique ids and product ids,
// their capture filters, and the capability map read from a camera's
// stream configuration and frame-rate lists. The system's device
// enumerator, filters and pins are platform/camera's stand-ins for them,
// with the same interfaces and results, since this system has no such
// graph layer of its own.
#ifndef MORVA_VIDEO_MODULES_VIDEO_CAPTURE_DEVICEINFOWINDOWS_H_
#define MORVA_VIDEO_MODULES_VIDEO_CAPTURE_DEVICEINFOWINDOWS_H_

#include <cstdint>

#include "morva/video_modules/video_capture/deviceinfoimpl.h"
#include "platform/camera/dshow.h"

namespace morva {
namespace videocapturemodule {

class DeviceInfoWindows : public DeviceInfoImpl {
 public:
  explicit DeviceInfoWindows(const int32_t id);
  ~DeviceInfoWindows() override;

  // Creates the system device enumerator; 0, or -1.
  int32_t Init();

  uint32_t NumberOfDevices() override;
  int32_t GetDeviceName(uint32_t deviceNumber, char* deviceNameUTF8,
                        uint32_t deviceNameLength, char* deviceUniqueIdUTF8,
                        uint32_t deviceUniqueIdUTF8Length,
                        char* productUniqueIdUTF8,
                        uint32_t productUniqueIdUTF8Length) override;
  int32_t DisplayCaptureSettingsDialogBox(const char* deviceUniqueIdUTF8,
                                          const char* dialogTitleUTF8,
                                          void* parentWindow,
                                          uint32_t positionX,
                                          uint32_t positionY) override;

  // The capture filter of the camera whose unique id starts with
  // |deviceUniqueIdUTF8| (one reference), or null.
  platform::IBaseFilter* GetDeviceFilter(const char* deviceUniqueIdUTF8,
                                         char* productUniqueIdUTF8 = nullptr,
                                         uint32_t productUniqueIdUTF8Length = 0);

  // The product id cut from a unique id ("\\?\" up to the second '&'),
  // empty when there is none or it does not fit.
  void GetProductId(const char* devicePath, char* productUniqueIdUTF8,
                    uint32_t productUniqueIdUTF8Length);

 protected:
  int32_t CreateCapabilityMap(const char* deviceUniqueIdUTF8) override;

 private:
  int32_t GetDeviceInfo(uint32_t deviceNumber, char* deviceNameUTF8,
                        uint32_t deviceNameLength, char* deviceUniqueIdUTF8,
                        uint32_t deviceUniqueIdUTF8Length,
                        char* productUniqueIdUTF8,
                        uint32_t productUniqueIdUTF8Length);
  // A new moniker enumerator of the video input devices, reset; false
  // (traced) when there is none.
  bool RestartEnumeration();

  platform::ICreateDevEnum* _dsDevEnum;
  platform::IEnumMoniker* _dsMonikerDevEnum;
  bool _CoUninitializeIsRequired;
};

}  // namespace videocapturemodule
}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CAPTURE_DEVICEINFOWINDOWS_H_
