// The capture module interface, its frame input, and the device information
// interface that lists cameras and their formats.
#ifndef MORVA_VIDEO_MODULES_VIDEO_CAPTURE_VIDEOCAPTURE_H_
#define MORVA_VIDEO_MODULES_VIDEO_CAPTURE_VIDEOCAPTURE_H_

#include <cstdint>

#include "morva/system/module.h"
#include "morva/video_modules/video_capture/videocapturedefines.h"

namespace morva {

class VideoEncoder;

class VideoCaptureModule : public Module {
 public:
  virtual int32_t AddRef() = 0;
  virtual int32_t Release() = 0;

  virtual int32_t RegisterCaptureDataCallback(
      CaptureDataCallback& dataCallback) = 0;
  virtual int32_t DeRegisterCaptureDataCallback() = 0;
  virtual int32_t RegisterCaptureCallback(
      CaptureFeedbackCallback& callBack) = 0;
  virtual int32_t DeRegisterCaptureCallback() = 0;

  virtual int32_t StartCapture(const VideoCaptureCapability& capability) = 0;
  virtual int32_t StopCapture() = 0;

  // Repeats |videoFrame| at |frameRate| (1..60) until the first real frame.
  virtual int32_t StartSendImage(const VideoFrame& videoFrame,
                                 int32_t frameRate = 1) = 0;
  virtual int32_t StopSendImage() = 0;

  virtual const char* CurrentDeviceName() const = 0;
  virtual bool CaptureStarted() = 0;
  virtual int32_t CaptureSettings(VideoCaptureCapability& settings) = 0;

  virtual int32_t SetCaptureDelay(int32_t delayMS) = 0;
  // The delay last reported to the data callback.
  virtual int32_t CaptureDelay() = 0;

  virtual int32_t SetCaptureRotation(VideoCaptureRotation rotation) = 0;
  // No capture module encodes: null.
  virtual VideoEncoder* GetEncodeInterface(const VideoCodec& codec) = 0;

  virtual int32_t EnableFrameRateCallback(const bool enable) = 0;
  virtual int32_t EnableNoPictureAlarm(const bool enable) = 0;

 protected:
  ~VideoCaptureModule() override {}
};

// The frame input of every capture module.
class VideoCaptureInput {
 public:
  // A frame in |frameInfo|'s pixel format, or an encoded frame when its
  // codecType is not unknown. |captureTime| 0 means now.
  virtual int32_t IncomingFrame(uint8_t* videoFrame, int32_t videoFrameLength,
                                const VideoCaptureCapability& frameInfo,
                                int64_t captureTime = 0) = 0;
  virtual int32_t IncomingFrameI420(const VideoFrameI420& videoFrame,
                                    int64_t captureTime = 0) = 0;

 protected:
  virtual ~VideoCaptureInput() {}
};

class VideoCaptureDeviceInfo {
 public:
  virtual uint32_t NumberOfDevices() = 0;
  virtual int32_t GetDeviceName(uint32_t deviceNumber, char* deviceNameUTF8,
                                uint32_t deviceNameLength,
                                char* deviceUniqueIdUTF8,
                                uint32_t deviceUniqueIdUTF8Length,
                                char* productUniqueIdUTF8 = nullptr,
                                uint32_t productUniqueIdUTF8Length = 0) = 0;
  virtual int32_t NumberOfCapabilities(const char* deviceUniqueIdUTF8) = 0;
  virtual int32_t GetCapability(const char* deviceUniqueIdUTF8,
                                const uint32_t deviceCapabilityNumber,
                                VideoCaptureCapability& capability) = 0;
  // No rotation known: 0 with -1.
  virtual int32_t GetOrientation(const char* deviceUniqueIdUTF8,
                                 VideoCaptureRotation& orientation) = 0;
  // The key of the chosen capability, or -1.
  virtual int32_t GetBestMatchedCapability(
      const char* deviceUniqueIdUTF8, const VideoCaptureCapability& requested,
      VideoCaptureCapability& resulting) = 0;
  // No camera offers a settings dialog here: -1.
  virtual int32_t DisplayCaptureSettingsDialogBox(
      const char* deviceUniqueIdUTF8, const char* dialogTitleUTF8,
      void* parentWindow, uint32_t positionX, uint32_t positionY) = 0;

  virtual ~VideoCaptureDeviceInfo() {}
};

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CAPTURE_VIDEOCAPTURE_H_
