// The engine's capture devices: hands out capture ids 4097 to 4106, creates
// and destroys the capturers, and answers device questions through the
// capture module's device information.
#ifndef MORVA_VIDEO_ENGINE_VIEINPUTMANAGER_H_
#define MORVA_VIDEO_ENGINE_VIEINPUTMANAGER_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "morva/system/criticalsectionwrapper.h"
#include "morva/video_engine/viecapture.h"
#include "morva/video_engine/viemanagerbase.h"
#include "morva/video_modules/video_capture/videocapture.h"

namespace morva {

class ProcessThread;
class ViECapturer;
class ViEFrameCallback;
class ViEFrameProviderBase;

// Capture ids, and the ids that count as capture devices.
constexpr int kViECaptureIdBase = 0x1001;
constexpr int kViEMaxCaptureDevices = 10;
constexpr int kViECaptureIdMax = 0x10FF;

class ViEInputManager : public ViEManagerBase {
 public:
  explicit ViEInputManager(int engineId);
  // With the device information given (the manager owns it).
  ViEInputManager(int engineId, VideoCaptureDeviceInfo* deviceInfo);
  ~ViEInputManager();

  void SetModuleProcessThread(ProcessThread& moduleProcessThread);

  int NumberOfCaptureDevices();
  int GetDeviceName(uint32_t deviceNumber, char* deviceNameUTF8,
                    uint32_t deviceNameLength, char* deviceUniqueIdUTF8,
                    uint32_t deviceUniqueIdUTF8Length);
  int NumberOfCaptureCapabilities(const char* deviceUniqueIdUTF8);
  int GetCaptureCapability(const char* deviceUniqueIdUTF8,
                           const uint32_t deviceCapabilityNumber,
                           CaptureCapability& capability);
  int GetOrientation(const char* deviceUniqueIdUTF8, int& orientation);
  int DisplayCaptureSettingsDialogBox(const char* deviceUniqueIdUTF8,
                                      const char* dialogTitleUTF8,
                                      void* parentWindow, uint32_t positionX,
                                      uint32_t positionY);

  // 0, or 12306 (already allocated), 12301 (no such device), 12307 (no free
  // id), 12310 (the capturer could not be made), -1 (an id too long).
  int CreateCaptureDevice(const char* deviceUniqueIdUTF8,
                          const uint32_t deviceUniqueIdUTF8Length,
                          int& captureId);
  int CreateCaptureDevice(VideoCaptureModule& captureModule, int& captureId);
  int CreateExternalCaptureDevice(ExternalCapture*& externalCapture,
                                  int& captureId);
  int DestroyCaptureDevice(int captureId);

 private:
  friend class ViEInputManagerScoped;

  // Takes a free id, makes the capturer with it and puts it into the map;
  // the codes of the creation operations. Under the map lock.
  int AddCapturer(const char* function,
                  const std::function<ViECapturer*(int captureId)>& makeCapturer,
                  const char* createError, const char* insertError,
                  int& captureId);
  bool GetFreeCaptureId(int& freecaptureId);
  void ReturnCaptureId(int captureId);
  ViEFrameProviderBase* ViEFrameProvider(
      const ViEFrameCallback* captureObserver) const;
  ViEFrameProviderBase* ViEFrameProvider(int providerId) const;
  ViECapturer* ViECapturePtr(int captureId) const;

  const int engineId_;
  std::unique_ptr<CriticalSectionWrapper> mapCritsect_;
  std::map<int, ViEFrameProviderBase*> vieFrameProviderMap_;
  std::unique_ptr<VideoCaptureDeviceInfo> captureDeviceInfo_;
  bool freeCaptureDeviceId_[kViEMaxCaptureDevices];
  ProcessThread* moduleProcessThread_ = nullptr;
};

// The lookups of the input manager for one API call, under its shared lock.
class ViEInputManagerScoped : public ViEManagerScopedBase {
 public:
  explicit ViEInputManagerScoped(const ViEInputManager& vieInputManager);
  ViECapturer* Capture(int captureId) const;
  ViEFrameProviderBase* FrameProvider(
      const ViEFrameCallback* captureObserver) const;
  ViEFrameProviderBase* FrameProvider(int providerId) const;
};

}  // namespace morva

#endif  // MORVA_VIDEO_ENGINE_VIEINPUTMANAGER_H_
