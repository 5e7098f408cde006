// The common capture module: frame input and conversion to I420, delivery
// with the frame history, the frame rate and the no-picture alarm, the start
// image, rotation and the capture delay. A camera module derives from it;
// an external module (CreateExternal) is this class alone.
#ifndef MORVA_VIDEO_MODULES_VIDEO_CAPTURE_VIDEOCAPTUREIMPL_H_
#define MORVA_VIDEO_MODULES_VIDEO_CAPTURE_VIDEOCAPTUREIMPL_H_

#include <cstdint>

#include "morva/system/criticalsectionwrapper.h"
#include "morva/video_modules/video_capture/videocapture.h"

namespace morva {
namespace videocapturemodule {

// Frame times kept for the frame rate.
constexpr int kFrameRateCountHistorySize = 90;
// Frames older than this do not count toward the frame rate.
constexpr int64_t kFrameRateHistoryWindowMs = 2000;
// The process interval.
constexpr int32_t kProcessIntervalMs = 300;
constexpr int64_t kFrameRateCallbackIntervalMs = 1000;

class VideoCaptureImpl : public VideoCaptureModule, public VideoCaptureInput {
 public:
  // A camera module over the device whose unique id starts with
  // |deviceUniqueIdUTF8|, one reference for the caller to take; null when
  // it cannot be opened.
  static VideoCaptureModule* Create(const int32_t id,
                                    const char* deviceUniqueIdUTF8);
  // A module without a device; its frame input goes to |externalCapture|.
  static VideoCaptureModule* Create(const int32_t id,
                                    VideoCaptureInput*& externalCapture);
  static VideoCaptureModule* CreateExternal(const int32_t id,
                                            VideoCaptureInput*& input) {
    return Create(id, input);
  }
  static VideoCaptureDeviceInfo* CreateDeviceInfo(const int32_t id);

  explicit VideoCaptureImpl(const int32_t id);
  ~VideoCaptureImpl() override;

  // Module
  int32_t ChangeUniqueId(const int32_t id) override;
  int32_t TimeUntilNextProcess() override;
  int32_t Process() override;

  // Counted by the wrapper the factories make.
  int32_t AddRef() override { return 1; }
  int32_t Release() override { return 1; }

  int32_t RegisterCaptureDataCallback(
      CaptureDataCallback& dataCallback) override;
  int32_t DeRegisterCaptureDataCallback() override;
  int32_t RegisterCaptureCallback(CaptureFeedbackCallback& callBack) override;
  int32_t DeRegisterCaptureCallback() override;

  int32_t StartCapture(const VideoCaptureCapability& capability) override;
  int32_t StopCapture() override { return -1; }
  int32_t StartSendImage(const VideoFrame& videoFrame,
                         int32_t frameRate = 1) override;
  int32_t StopSendImage() override;
  const char* CurrentDeviceName() const override { return _deviceUniqueId; }
  bool CaptureStarted() override { return false; }
  int32_t CaptureSettings(VideoCaptureCapability&) override { return -1; }
  int32_t SetCaptureDelay(int32_t delayMS) override;
  int32_t CaptureDelay() override;
  int32_t SetCaptureRotation(VideoCaptureRotation rotation) override;
  VideoEncoder* GetEncodeInterface(const VideoCodec&) override {
    return nullptr;
  }
  int32_t EnableFrameRateCallback(const bool enable) override;
  int32_t EnableNoPictureAlarm(const bool enable) override;

  // VideoCaptureInput
  int32_t IncomingFrame(uint8_t* videoFrame, int32_t videoFrameLength,
                        const VideoCaptureCapability& frameInfo,
                        int64_t captureTime = 0) override;
  int32_t IncomingFrameI420(const VideoFrameI420& videoFrame,
                            int64_t captureTime = 0) override;

 protected:
  int32_t DeliverCapturedFrame(VideoFrame& captureFrame, int32_t width,
                               int32_t height, int64_t capture_time,
                               VideoCodecType codec_type);
  void UpdateFrameCount();
  uint32_t CalculateFrameRate(int64_t now);

  int32_t _id;
  char* _deviceUniqueId;  // owned; null for an external module
  CriticalSectionWrapper& _apiCs;
  int32_t _captureDelay;  // current expected delay
  VideoCaptureCapability _requestedCapability;

 private:
  CriticalSectionWrapper& _callBackCs;
  int64_t _lastProcessTime;
  int64_t _lastFrameRateCallbackTime;
  bool _frameRateCallBack;
  bool _noPictureAlarmCallBack;
  VideoCaptureAlarm _captureAlarm;
  int32_t _setCaptureDelay;  // the delay last reported
  CaptureDataCallback* _dataCallBack;
  CaptureFeedbackCallback* _captureCallBack;
  VideoFrame _startImage;
  int32_t _startImageFrameIntervall;
  int64_t _lastSentStartImageTime;
  int64_t _lastProcessFrameCount;
  int64_t _incomingFrameTimes[kFrameRateCountHistorySize];
  int32_t _rotateFrame;  // degrees
  VideoFrame _captureFrame;
  int64_t _lastRenderTime;
};

}  // namespace videocapturemodule
}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CAPTURE_VIDEOCAPTUREIMPL_H_
