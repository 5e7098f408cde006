// The capture interface inside the engine object.
#ifndef MORVA_VIDEO_ENGINE_VIECAPTUREIMPL_H_
#define MORVA_VIDEO_ENGINE_VIECAPTUREIMPL_H_

#include "morva/video_engine/viecapture.h"
#include "morva/video_engine/vierefcount.h"

namespace morva {

class ViECapturer;
class ViEInputManagerScoped;
class ViESharedData;

// Callers get 0 or a count on success and -1 on failure. The tests then read the reason from
// ViEBase::LastError(), so a new failure path needs a code set there as well as the -1.
class ViECaptureImpl : public ViECapture {
 public:
  explicit ViECaptureImpl(ViESharedData* sharedData);
  ~ViECaptureImpl() override;

  int Release() override;
  int NumberOfCaptureDevices() override;
  int GetCaptureDevice(unsigned int listNumber, char* deviceNameUTF8,
                       const unsigned int deviceNameUTF8Length,
                       char* uniqueIdUTF8,
                       const unsigned int uniqueIdUTF8Length) override;
  // ViECapturer::Init takes its own reference on a module passed in this way and drops it in its
  // destructor.
  int AllocateCaptureDevice(VideoCaptureModule& captureModule,
                            int& captureId) override;
  int AllocateCaptureDevice(const char* uniqueIdUTF8,
                            const unsigned int uniqueIdUTF8Length,
                            int& captureId) override;
  // The device has no camera behind it: the application pushes frames in through the
  // ExternalCapture handed back here.
  int AllocateExternalCaptureDevice(int& captureId,
                                    ExternalCapture*& externalCapture) override;
  int ReleaseCaptureDevice(const int captureId) override;
  int ConnectCaptureDevice(const int captureId,
                           const int videoChannel) override;
  // This takes the channel and not the capture id, unlike its counterpart ConnectCaptureDevice.
  int DisconnectCaptureDevice(const int videoChannel) override;
  // If width, height or maxFPS is 0, ViECapturer::Start ignores the requested format and picks one
  // itself.
  int StartCapture(const int captureId,
                   const CaptureCapability& captureCapability) override;
  int StopCapture(const int captureId) override;
  // ViECapturer acts on 90, 180 and 270, and turns other values into no rotation.
  int SetRotateCapturedFrames(const int captureId,
                              const int rotationDegrees) override;
  int SetCaptureDelay(const int captureId,
                      const unsigned int captureDelayMs) override;
  int NumberOfCapabilities(const char* uniqueIdUTF8,
                           const unsigned int uniqueIdUTF8Length) override;
  int GetCaptureCapability(const char* uniqueIdUTF8,
                           const unsigned int uniqueIdUTF8Length,
                           const unsigned int capabilityNumber,
                           CaptureCapability& capability) override;
  int ShowCaptureSettingsDialogBox(const char* uniqueIdUTF8,
                                   const unsigned int uniqueIdUTF8Length,
                                   const char* dialogTitle, void* parentWindow,
                                   const unsigned int x,
                                   const unsigned int y) override;
  int GetOrientation(const char* uniqueIdUTF8, int& orientation) override;
  int EnableBrightnessAlarm(const int captureId, const bool enable) override;
  int RegisterObserver(const int captureId,
                       ViECaptureObserver& observer) override;
  int DeregisterObserver(const int captureId) override;

  // This hands out the counter itself and not a copy, so a caller can change the count.
  ViERefCount& RefCount() { return refCount_; }

 private:
  // The capturer, or null with 12301 and its line.
  ViECapturer* CapturerOrError(const ViEInputManagerScoped& scoped,
                               int captureId, const char* function);

  // This is a plain pointer from the constructor, so the shared data has to outlive this object.
  ViESharedData* sharedData_;
  ViERefCount refCount_;
};

}  // namespace morva

#endif  // MORVA_VIDEO_ENGINE_VIECAPTUREIMPL_H_
