// The capture module's sink in the capture graph: one input pin that offers
// and accepts the pixel formats the module converts, and hands every sample
// to the module's frame input on the camera's streaming thread.
#ifndef MORVA_VIDEO_MODULES_VIDEO_CAPTURE_SINKFILTER_H_
#define MORVA_VIDEO_MODULES_VIDEO_CAPTURE_SINKFILTER_H_

#include <cstdint>

#include "morva/video_modules/video_capture/videocapture.h"
#include "platform/camera/basefilter.h"
#include "platform/camera/baseinputpin.h"

namespace morva {
namespace videocapturemodule {

// {88CDBBDC-A73B-4AFA-ACBF-15D5E2CE12C3}
extern const platform::CLSID CLSID_SINKFILTER;

class CaptureSinkFilter;

class CaptureInputPin : public platform::CBaseInputPin {
 public:
  CaptureInputPin(int32_t moduleId, const char16_t* objectName,
                  CaptureSinkFilter* filter, platform::CCritSec* lock,
                  platform::HRESULT* hr, const char16_t* name);

  platform::HRESULT GetMediaType(int position,
                                 platform::CMediaType* type) override;
  platform::HRESULT CheckMediaType(const platform::CMediaType* type) override;
  platform::HRESULT Receive(platform::IMediaSample* sample) override;
  platform::HRESULT SetMatchingMediaType(const VideoCaptureCapability& capability);

  const VideoCaptureCapability& ResultingCapability() const {
    return _resultingCapability;
  }

 private:
  // Takes the size of |bitmap| into the resulting capability and, when the
  // rules accept the format, its rawType; that rawType, or -1.
  int TakeBitmap(const platform::GUID& subType,
                 const platform::BITMAPINFOHEADER& bitmap);

  int32_t _moduleId;
  VideoCaptureCapability _requestedCapability;
  VideoCaptureCapability _resultingCapability;
  uint32_t _threadHandle;  // kernel id of the delivering thread, 0 none
};

class CaptureSinkFilter : public platform::CBaseFilter {
 public:
  CaptureSinkFilter(const char16_t* name, platform::HRESULT* hr,
                    VideoCaptureInput& captureObserver, int32_t moduleId);
  int GetPinCount() override { return 1; }
  platform::CBasePin* GetPin(int index) override;
  platform::HRESULT Pause() override;
  platform::HRESULT Stop() override;
  platform::HRESULT SetMatchingMediaType(const VideoCaptureCapability& capability);

  // Hands one sample's bytes to the module (the pin holds the receive lock);
  // |captureTime| in the module's milliseconds, 0 for now.
  void ProcessCapturedFrame(unsigned char* buffer, int32_t length,
                            const VideoCaptureCapability& frameInfo,
                            int64_t captureTime);
  void LockReceive() { m_crtRecv.Lock(); }
  void UnlockReceive() { m_crtRecv.Unlock(); }

 private:
  ~CaptureSinkFilter() override;

  platform::CCritSec m_crtFilter;
  platform::CCritSec m_crtRecv;
  CaptureInputPin* m_pInput;
  VideoCaptureInput& _captureObserver;
  int32_t _moduleId;
};

}  // namespace videocapturemodule
}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CAPTURE_SINKFILTER_H_
