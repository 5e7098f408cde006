// One capture device of the engine: owns its capture module (a camera, a
// module the application made, or an external module fed by the
// application), takes the module's frames on the module's thread and
// delivers the newest one on its own thread, after optional deflickering,
// denoising, brightness detection and an effect filter.
#ifndef MORVA_VIDEO_ENGINE_VIECAPTURER_H_
#define MORVA_VIDEO_ENGINE_VIECAPTURER_H_

#include <cstdint>
#include <memory>

#include "morva/system/criticalsectionwrapper.h"
#include "morva/video_engine/viecapture.h"
#include "morva/video_engine/vieframeproviderbase.h"
#include "morva/video_modules/video_capture/videocapture.h"
#include "morva/video_modules/video_coding/videoframe.h"
#include "morva/video_modules/video_processing/videoprocessingmodule.h"

namespace morva {

class EventWrapper;
class ProcessThread;
class ThreadWrapper;
class ViEEffectFilter;
class ViEEncoder;

class ViECapturer : public ViEFrameProviderBase,
                    public ExternalCapture,
                    protected CaptureDataCallback,
                    protected CaptureFeedbackCallback {
 public:
  // A capturer over the camera |deviceUniqueIdUTF8|, or over a new external
  // module when the id is null; null when the module cannot be made.
  static ViECapturer* CreateViECapture(int captureId, int engineId,
                                       const char* deviceUniqueIdUTF8,
                                       uint32_t deviceUniqueIdUTF8Length,
                                       ProcessThread& moduleProcessThread);
  // A capturer around a module the application made.
  static ViECapturer* CreateViECapture(int captureId, int engineId,
                                       VideoCaptureModule& captureModule,
                                       ProcessThread& moduleProcessThread);
  ~ViECapturer() override;

  // ViEFrameProviderBase.
  int FrameCallbackChanged() override;
  virtual int32_t PreEncodeToViEEncoder(const VideoCodec& codec,
                                        ViEEncoder& vieEncoder,
                                        int32_t vieEncoderId);
  virtual int32_t Reset();

  // ExternalCapture.
  int IncomingFrame(unsigned char* videoFrame, unsigned int videoFrameLength,
                    unsigned short width, unsigned short height,
                    RawVideoType videoType,
                    unsigned long long captureTime = 0) override;
  int IncomingFrameI420(const ViEVideoFrameI420& videoFrame,
                        unsigned long long captureTime = 0) override;

  int32_t Start(const CaptureCapability& captureCapability =
                    CaptureCapability());
  int32_t Stop();
  bool Started();
  int32_t SetCaptureDelay(int32_t delayMs);
  int32_t SetRotateCapturedFrames(int rotationDegrees);
  const char* CurrentDeviceName() const;

  int32_t RegisterEffectFilter(ViEEffectFilter* effectFilter);
  int32_t EnableDenoising(bool enable);
  int32_t EnableDeflickering(bool enable);
  int32_t EnableBrightnessAlarm(bool enable);
  int32_t RegisterObserver(ViECaptureObserver& observer);
  int32_t DeRegisterObserver();
  bool IsObserverRegistered();

  // Whether the processing module exists (it lives while a feature needs it).
  bool HasProcessingModule();

 protected:
  ViECapturer(int captureId, int engineId, ProcessThread& moduleProcessThread);
  int32_t Init(VideoCaptureModule& captureModule);
  int32_t Init(const char* deviceUniqueIdUTF8,
               uint32_t deviceUniqueIdUTF8Length);

  // CaptureDataCallback.
  void OnIncomingCapturedFrame(const int32_t id, VideoFrame& videoFrame,
                               VideoCodecType codecType) override;
  void OnCaptureDelayChanged(const int32_t id, const int32_t delay) override;
  // CaptureFeedbackCallback.
  void OnCaptureFrameRate(const int32_t id, const uint32_t frameRate) override;
  void OnNoPictureAlarm(const int32_t id,
                        const VideoCaptureAlarm alarm) override;

  static bool ViECaptureThreadFunction(void* obj);
  bool ViECaptureProcess();
  void DeliverI420Frame(VideoFrame& videoFrame);
  int32_t IncImageProcRefCount();
  int32_t DecImageProcRefCount();
  int32_t Id() const;

 private:
  std::unique_ptr<CriticalSectionWrapper> captureCritsect_;
  std::unique_ptr<CriticalSectionWrapper> deliverCritsect_;
  VideoCaptureModule* captureModule_ = nullptr;
  VideoCaptureInput* externalCaptureModule_ = nullptr;
  ProcessThread& moduleProcessThread_;
  const int captureId_;
  ThreadWrapper& captureThread_;
  EventWrapper& captureEvent_;
  EventWrapper& deliverEvent_;
  VideoFrame capturedFrame_;
  VideoFrame deliverFrame_;
  ViEEffectFilter* effectFilter_ = nullptr;
  std::unique_ptr<VideoProcessingModule> imageProcModule_;
  int imageProcModuleRefCounter_ = 0;
  std::unique_ptr<FrameStats> deflickerFrameStats_;
  std::unique_ptr<FrameStats> brightnessFrameStats_;
  Brightness currentBrightnessLevel_ = Normal;
  Brightness reportedBrightnessLevel_ = Normal;
  bool denoisingEnabled_ = false;
  std::unique_ptr<CriticalSectionWrapper> observerCritsect_;
  ViECaptureObserver* observer_ = nullptr;
  CaptureCapability requestedCapability_;
  std::unique_ptr<CriticalSectionWrapper> encodingCritsect_;
  ViEEncoder* vieEncoder_ = nullptr;
};

}  // namespace morva

#endif  // MORVA_VIDEO_ENGINE_VIECAPTURER_H_
