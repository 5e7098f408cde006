// The capture module of one camera: a capture graph with the camera's
// capture filter, a DV decoder for camcorders, and the sink filter that
// hands samples to the module's frame input. The graph, the camera's filter
// and the DV decoder are platform/camera's stand-ins with the system's
// graph interfaces, as for the device information.
#ifndef MORVA_VIDEO_MODULES_VIDEO_CAPTURE_VIDEOCAPTUREDS_H_
#define MORVA_VIDEO_MODULES_VIDEO_CAPTURE_VIDEOCAPTUREDS_H_

#include <cstdint>

#include "morva/video_modules/video_capture/deviceinfowindows.h"
#include "morva/video_modules/video_capture/videocaptureimpl.h"
#include "platform/camera/dshow.h"

namespace morva {
namespace videocapturemodule {

class CaptureSinkFilter;

class VideoCaptureDS : public VideoCaptureImpl {
 public:
  explicit VideoCaptureDS(const int32_t id);
  ~VideoCaptureDS() override;

  // Opens the camera whose unique id starts with |deviceUniqueIdUTF8|,
  // connects it with the default capability and pauses the graph; 0, or -1.
  virtual int32_t Init(const int32_t id, const char* deviceUniqueIdUTF8);

  int32_t StartCapture(const VideoCaptureCapability& capability) override;
  int32_t StopCapture() override;
  bool CaptureStarted() override;
  int32_t CaptureSettings(VideoCaptureCapability& settings) override;

 protected:
  int32_t SetCameraOutput(const VideoCaptureCapability& requestedCapability);
  int32_t DisconnectGraph();
  platform::HRESULT ConnectDVCamera();

  DeviceInfoWindows _dsInfo;
  platform::IBaseFilter* _captureFilter;
  platform::IGraphBuilder* _graphBuilder;
  platform::IMediaControl* _mediaControl;
  CaptureSinkFilter* _sinkFilter;
  platform::IPin* _inputSendPin;
  platform::IPin* _outputCapturePin;
  platform::IBaseFilter* _dvFilter;
  platform::IPin* _inputDvPin;
  platform::IPin* _outputDvPin;
};

}  // namespace videocapturemodule
}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CAPTURE_VIDEOCAPTUREDS_H_
