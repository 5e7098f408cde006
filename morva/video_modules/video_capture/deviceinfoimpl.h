// The platform-free half of the device information: the capability map of
// one camera with its same-device check, the best-match choice of a format
// and the capture-delay table.
#ifndef MORVA_VIDEO_MODULES_VIDEO_CAPTURE_DEVICEINFOIMPL_H_
#define MORVA_VIDEO_MODULES_VIDEO_CAPTURE_DEVICEINFOIMPL_H_

#include <cstdint>

#include "morva/system/mapwrapper.h"
#include "morva/system/rwlockwrapper.h"
#include "morva/video_modules/video_capture/videocapture.h"

namespace morva {
namespace videocapturemodule {

// One camera format with where the camera lists it.
struct VideoCaptureCapabilityWindows : public VideoCaptureCapability {
  int32_t directShowCapabilityIndex = 0;
  bool supportFrameRateControl = false;
};

// The capture delays of known camera models.
constexpr int kNoOfDelayValues = 40;
struct DelayValue {
  int32_t width;
  int32_t height;
  int32_t delay;
};
struct DelayValues {
  const char* deviceName;
  const char* productId;
  DelayValue delayValues[kNoOfDelayValues];
};
constexpr int32_t kDefaultCaptureDelay = 120;
constexpr int32_t kMaxCaptureDelay = 270;

class DeviceInfoImpl : public VideoCaptureDeviceInfo {
 public:
  explicit DeviceInfoImpl(const int32_t id);
  ~DeviceInfoImpl() override;

  int32_t NumberOfCapabilities(const char* deviceUniqueIdUTF8) override;
  int32_t GetCapability(const char* deviceUniqueIdUTF8,
                        const uint32_t deviceCapabilityNumber,
                        VideoCaptureCapability& capability) override;
  int32_t GetBestMatchedCapability(const char* deviceUniqueIdUTF8,
                                   const VideoCaptureCapability& requested,
                                   VideoCaptureCapability& resulting) override;
  int32_t GetOrientation(const char* deviceUniqueIdUTF8,
                         VideoCaptureRotation& orientation) override;

  // The record under |key| (0 .. count - 1); -1 when there is none.
  int32_t GetWindowsCapability(const int32_t key,
                               VideoCaptureCapabilityWindows& capability);

  // The table delay for the product |productId| at |width| x |height|.
  int32_t GetExpectedCaptureDelay(const DelayValues delayValues[],
                                  const uint32_t sizeOfDelayValues,
                                  const char* productId, const uint32_t width,
                                  const uint32_t height);

 protected:
  // Fills the map with the formats of the device; their number, or -1.
  // Called with the exclusive lock held.
  virtual int32_t CreateCapabilityMap(const char* deviceUniqueIdUTF8) = 0;
  // Frees the records and empties the map.
  void ClearCapabilityMap();
  // Rebuilds the map unless it holds |deviceUniqueIdUTF8|'s formats. Taken
  // with the shared lock held, which it keeps on success (0) and releases
  // on failure (-1).
  int32_t EnsureCapabilityMap(const char* deviceUniqueIdUTF8);
  // Remembers |deviceUniqueIdUTF8| as the device the map holds.
  void SetLastUsedDevice(const char* deviceUniqueIdUTF8);

  int32_t _id;
  MapWrapper _captureCapabilities;  // key -> owned record
  RWLockWrapper& _apiLock;
  char* _lastUsedDeviceName;
  uint32_t _lastUsedDeviceNameLength;
};

// The built-in table of camera delays.
extern const DelayValues kCaptureDelayTable[];
extern const uint32_t kCaptureDelayTableSize;

}  // namespace videocapturemodule
}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CAPTURE_DEVICEINFOIMPL_H_
