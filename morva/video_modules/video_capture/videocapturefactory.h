// The video engine's way to capture modules and device information.
#ifndef MORVA_VIDEO_MODULES_VIDEO_CAPTURE_VIDEOCAPTUREFACTORY_H_
#define MORVA_VIDEO_MODULES_VIDEO_CAPTURE_VIDEOCAPTUREFACTORY_H_

#include <cstdint>

#include "morva/video_modules/video_capture/videocapture.h"

namespace morva {

class VideoCaptureFactory {
 public:
  // A camera module for the device whose unique id starts with
  // |deviceUniqueIdUTF8|; null for a null id or a device that cannot be
  // opened.
  static VideoCaptureModule* Create(const int32_t id,
                                    const char* deviceUniqueIdUTF8);
  // A module without a device, its frame input in |externalCapture|.
  static VideoCaptureModule* Create(const int32_t id,
                                    VideoCaptureInput*& externalCapture);
  static VideoCaptureDeviceInfo* CreateDeviceInfo(const int32_t id);
};

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CAPTURE_VIDEOCAPTUREFACTORY_H_
