/*
 * Forwards each request to VideoCaptureImpl, so that callers need no implementation header.
 * Nothing is checked or kept here: a null result goes back as it is, and externalCapture is filled
 * in through the same reference.
 */
#include "morva/video_modules/video_capture/videocapturefactory.h"

#include "morva/video_modules/video_capture/videocaptureimpl.h"

namespace morva {

VideoCaptureModule* VideoCaptureFactory::Create(const int32_t id,
                                                const char* deviceUniqueIdUTF8) {
  return videocapturemodule::VideoCaptureImpl::Create(id, deviceUniqueIdUTF8);
}

VideoCaptureModule* VideoCaptureFactory::Create(
    const int32_t id, VideoCaptureInput*& externalCapture) {
  return videocapturemodule::VideoCaptureImpl::Create(id, externalCapture);
}

VideoCaptureDeviceInfo* VideoCaptureFactory::CreateDeviceInfo(const int32_t id) {
  return videocapturemodule::VideoCaptureImpl::CreateDeviceInfo(id);
}

}  // namespace morva
