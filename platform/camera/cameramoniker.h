// One enumerated camera as the capture-device enumeration hands it out: its
// properties and the vendor extension-unit requests a camera reset makes.
// The virtual cameras have no extension unit; tests give a fake device.
#ifndef PLATFORM_CAMERA_CAMERAMONIKER_H_
#define PLATFORM_CAMERA_CAMERAMONIKER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/com.h"

namespace platform {

class CameraMoniker {
 public:
  virtual ~CameraMoniker() = default;
  // The "DevicePath" property; a failure code when it cannot be read.
  virtual HRESULT ReadDevicePath(std::string* path) = 0;
  // Opens the device path for reading and writing (shared); false when it
  // cannot be opened.
  virtual bool OpenDevice(const std::string& path) = 0;
  virtual void CloseDevice() = 0;
  // The node of the vendor's extension unit in the capture filter's
  // topology; false when there is none.
  virtual bool FindExtensionUnitNode(uint32_t* node) = 0;
  // One kernel-streaming "set" request of the extension-unit set on |node|;
  // 0 on success, else the system error number.
  virtual uint32_t SetExtensionProperty(uint32_t node, uint32_t property,
                                        const std::vector<uint8_t>& value) = 0;
};

// A moniker of a virtual camera: its path is the camera's id; it has no
// extension unit.
class VirtualCameraMoniker : public CameraMoniker {
 public:
  explicit VirtualCameraMoniker(const std::string& path) : path_(path) {}
  HRESULT ReadDevicePath(std::string* path) override {
    *path = path_;
    return S_OK;
  }
  bool OpenDevice(const std::string&) override { return false; }
  void CloseDevice() override {}
  bool FindExtensionUnitNode(uint32_t*) override { return false; }
  uint32_t SetExtensionProperty(uint32_t, uint32_t,
                                const std::vector<uint8_t>&) override {
    return 1;  // ERROR_INVALID_FUNCTION
  }

 private:
  std::string path_;
};

}  // namespace platform

#endif  // PLATFORM_CAMERA_CAMERAMONIKER_H_
