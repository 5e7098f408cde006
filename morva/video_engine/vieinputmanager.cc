/*
 * Owns the engine's capture devices, gives each an id and finds them again by id or by a callback
 * registered with them. Questions about hardware go to a device-info object, which may be absent.
 * The create calls differ in how they build a capturer but share one routine that reserves an id,
 * builds the object and enters it in the provider map. The map and the table of free ids change
 * together under one lock, and destruction undoes both before the object is deleted. Other engine
 * code reaches the lookups through the scoped class at the end.
 */
#include "morva/video_engine/vieinputmanager.h"

#include <cstring>
#include <string>

#include "morva/system/trace.h"
#include "morva/video_engine/viecapturer.h"
#include "morva/video_engine/viedefines.h"
#include "morva/video_modules/video_capture/videocapturefactory.h"

namespace morva {

namespace {
// Codes of the capture API.
constexpr int kViEInputNoDevice = 12301;
// The create calls return these positive codes next to plain -1, so callers must test for non-zero
// and not for negative values.
constexpr int kViEInputAlreadyAllocated = 12306;
constexpr int kViEInputTooManyDevices = 12307;
// Covers a missing process thread, a capturer that could not be built and a failed map insertion
// alike; the trace text tells the last apart from the other two.
constexpr int kViEInputUnknownError = 12310;
// Serves both as the size of the buffer for a found id and as the longest length a caller may
// pass.
constexpr uint32_t kViEInputMaxUniqueIdLength = 1024;
constexpr uint32_t kViEInputDeviceNameLength = 256;
}  // namespace

ViEInputManager::ViEInputManager(int engineId)
    : ViEInputManager(engineId,
                      VideoCaptureFactory::CreateDeviceInfo(
                          ViETraceId(engineId))) {}

// Takes ownership of |deviceInfo|, which may be null; the device queries then report no devices or
// failure. The other constructor delegates here with the platform's device info.
ViEInputManager::ViEInputManager(int engineId,
                                 VideoCaptureDeviceInfo* deviceInfo)
    : engineId_(engineId),
      mapCritsect_(CriticalSectionWrapper::CreateCriticalSection()),
      captureDeviceInfo_(deviceInfo) {
  Trace::Add(kTraceMemory, kTraceVideo, ViETraceId(engineId_), "%s",
             "morva::ViEInputManager::ViEInputManager");
  // Every slot starts out free; a slot's index plus kViECaptureIdBase is the capture id.
  for (bool& free : freeCaptureDeviceId_)
    free = true;
}

ViEInputManager::~ViEInputManager() {
  Trace::Add(kTraceMemory, kTraceVideo, ViETraceId(engineId_), "%s",
             "morva::ViEInputManager::~ViEInputManager");
  // Each entry leaves the map before its provider is deleted, so the map never holds a pointer to
  // a dead object. The base class's virtual destructor makes the delete through the base pointer
  // correct.
  while (!vieFrameProviderMap_.empty()) {
    ViEFrameProviderBase* provider = vieFrameProviderMap_.begin()->second;
    vieFrameProviderMap_.erase(vieFrameProviderMap_.begin());
    delete provider;
  }
  // Dropped explicitly once the providers are gone, so it outlives each of them.
  captureDeviceInfo_.reset();
}

// Has to be called before a device is created: without a thread, AddCapturer builds nothing and
// returns 12310. Only the address is stored, so the thread must outlive its use here.
void ViEInputManager::SetModuleProcessThread(
    ProcessThread& moduleProcessThread) {
  moduleProcessThread_ = &moduleProcessThread;
}

int ViEInputManager::NumberOfCaptureDevices() {
  // Without device info the count is 0, while the other queries answer -1.
  if (!captureDeviceInfo_)
    return 0;
  return static_cast<int>(captureDeviceInfo_->NumberOfDevices());
}

int ViEInputManager::GetDeviceName(uint32_t deviceNumber, char* deviceNameUTF8,
                                   uint32_t deviceNameLength,
                                   char* deviceUniqueIdUTF8,
                                   uint32_t deviceUniqueIdUTF8Length) {
  if (!captureDeviceInfo_)
    return -1;
  return captureDeviceInfo_->GetDeviceName(deviceNumber, deviceNameUTF8,
                                           deviceNameLength, deviceUniqueIdUTF8,
                                           deviceUniqueIdUTF8Length);
}

int ViEInputManager::NumberOfCaptureCapabilities(
    const char* deviceUniqueIdUTF8) {
  if (!captureDeviceInfo_)
    return -1;
  return captureDeviceInfo_->NumberOfCapabilities(deviceUniqueIdUTF8);
}

int ViEInputManager::GetCaptureCapability(const char* deviceUniqueIdUTF8,
                                          const uint32_t deviceCapabilityNumber,
                                          CaptureCapability& capability) {
  if (!captureDeviceInfo_)
    return -1;
  // Filled with neutral values first, so no field is indeterminate if the device info leaves some
  // unset.
  VideoCaptureCapability moduleCapability;
  moduleCapability.width = 0;
  moduleCapability.height = 0;
  moduleCapability.maxFPS = 0;
  moduleCapability.expectedCaptureDelay = 0;
  moduleCapability.rawType = kVideoUnknown;
  moduleCapability.codecType = kVideoCodecUnknown;
  moduleCapability.interlaced = false;
  const int result = captureDeviceInfo_->GetCapability(
      deviceUniqueIdUTF8, deviceCapabilityNumber, moduleCapability);
  // On failure the caller's |capability| stays as it was.
  if (result != 0)
    return result;
  capability.width = static_cast<unsigned int>(moduleCapability.width);
  capability.height = static_cast<unsigned int>(moduleCapability.height);
  capability.maxFPS = static_cast<unsigned int>(moduleCapability.maxFPS);
  capability.rawType = moduleCapability.rawType;
  capability.codecType = moduleCapability.codecType;
  capability.expectedCaptureDelay =
      static_cast<unsigned int>(moduleCapability.expectedCaptureDelay);
  capability.interlaced = moduleCapability.interlaced;
  return 0;
}

int ViEInputManager::GetOrientation(const char* deviceUniqueIdUTF8,
                                    int& orientation) {
  if (!captureDeviceInfo_)
    return -1;
  // Preset so that the switch below has a defined value even when the query fails; |orientation|
  // is written in either case, and the result tells whether to believe it.
  VideoCaptureRotation moduleOrientation = kCameraRotate0;
  const int result =
      captureDeviceInfo_->GetOrientation(deviceUniqueIdUTF8, moduleOrientation);
  switch (moduleOrientation) {
    case kCameraRotate90:
      orientation = 90;
      break;
    case kCameraRotate180:
      orientation = 180;
      break;
    case kCameraRotate270:
      orientation = 270;
      break;
    default:
      orientation = 0;
      break;
  }
  return result;
}

int ViEInputManager::DisplayCaptureSettingsDialogBox(
    const char* deviceUniqueIdUTF8, const char* dialogTitleUTF8,
    void* parentWindow, uint32_t positionX, uint32_t positionY) {
  if (!captureDeviceInfo_)
    return -1;
  return captureDeviceInfo_->DisplayCaptureSettingsDialogBox(
      deviceUniqueIdUTF8, dialogTitleUTF8, parentWindow, positionX, positionY);
}

// Opens a device by its unique id: refuses one already in use, confirms that the device info lists
// it, then lets AddCapturer build it. |captureId| is set only when 0 is returned.
int ViEInputManager::CreateCaptureDevice(
    const char* deviceUniqueIdUTF8, const uint32_t deviceUniqueIdUTF8Length,
    int& captureId) {
  const char* fn = "morva::ViEInputManager::CreateCaptureDevice";
  Trace::Add(kTraceDebugInfo, kTraceVideo, ViETraceId(engineId_),
             "%s(deviceUniqueId: %s)", fn,
             deviceUniqueIdUTF8 ? deviceUniqueIdUTF8 : "");
  if (!deviceUniqueIdUTF8)
    return -1;
  // Held until the return, so two threads cannot both find the device unused and then both add it.
  CriticalSectionScoped cs(mapCritsect_.get());
  for (const auto& entry : vieFrameProviderMap_) {
    // The map stores base-class pointers, and only ids in the capture range belong to capturers;
    // the cast below relies on this.
    if (entry.first < kViECaptureIdBase || entry.first > kViECaptureIdMax)
      continue;
    ViECapturer* capturer = static_cast<ViECapturer*>(entry.second);
    const char* name = capturer->CurrentDeviceName();
    // A capturer may have no device name, so null is tested before the comparison.
    if (name && std::strncmp(name, deviceUniqueIdUTF8, std::strlen(name)) == 0) {
      return kViEInputAlreadyAllocated;
    }
  }
  if (!captureDeviceInfo_)
    return kViEInputNoDevice;
  // The scan for the terminator is bounded: it stops after 1025 characters.
  const uint32_t requestedLength =
      static_cast<uint32_t>(strnlen(deviceUniqueIdUTF8,
                                    kViEInputMaxUniqueIdLength + 1));
  // Compares no further than the smaller of the stated and the actual length. With an 8-character
  // id, a stated length of 20 still compares 8 characters.
  const uint32_t compareLength =
      deviceUniqueIdUTF8Length < requestedLength ? deviceUniqueIdUTF8Length
                                                 : requestedLength;
  bool foundDevice = false;
  const uint32_t devices = captureDeviceInfo_->NumberOfDevices();
  for (uint32_t deviceIndex = 0; deviceIndex < devices; ++deviceIndex) {
    // Sits inside the loop, so an overlong length gives -1 only if at least one device is listed;
    // with none, the result is 12301.
    if (deviceUniqueIdUTF8Length > kViEInputMaxUniqueIdLength)
      return -1;
    // Both buffers are cleared on each pass, so a query that writes nothing cannot leave the
    // previous device's id to be compared.
    char foundName[kViEInputDeviceNameLength] = {};
    char foundUniqueName[kViEInputMaxUniqueIdLength] = {};
    captureDeviceInfo_->GetDeviceName(deviceIndex, foundName,
                                      kViEInputDeviceNameLength,
                                      foundUniqueName,
                                      kViEInputMaxUniqueIdLength);
    if (std::strncmp(deviceUniqueIdUTF8, foundUniqueName, compareLength) == 0) {
      Trace::Add(kTraceDebug, kTraceVideo, ViETraceId(engineId_),
                 "%s:%d Capture device was found by unique ID: %s. Returning",
                 fn, __LINE__, deviceUniqueIdUTF8);
      foundDevice = true;
      break;
    }
  }
  if (!foundDevice) {
    Trace::Add(kTraceDebug, kTraceVideo, ViETraceId(engineId_),
               "%s:%d Capture device NOT found by unique ID: %s. Returning", fn,
               __LINE__, deviceUniqueIdUTF8);
    return kViEInputNoDevice;
  }
  const std::string uniqueId(deviceUniqueIdUTF8);
  // The message strings are temporaries that last until this call ends, which is enough because
  // AddCapturer uses them only while it runs. The same holds for the lambda and what it captures
  // by reference.
  const int result = AddCapturer(
      fn,
      [&](int newcaptureId) {
        return ViECapturer::CreateViECapture(newcaptureId, engineId_,
                                             deviceUniqueIdUTF8,
                                             deviceUniqueIdUTF8Length,
                                             *moduleProcessThread_);
      },
      ("Could not create capture module for " + uniqueId).c_str(),
      ("Could not insert capture module for " + uniqueId).c_str(), captureId);
  if (result == 0) {
    Trace::Add(kTraceDebugInfo, kTraceVideo, ViETraceId(engineId_),
               "%s(device_unique_id: %s, capture_id: %d)", fn,
               deviceUniqueIdUTF8, captureId);
  }
  return result;
}

// Shared tail of the create calls; the caller must already hold mapCritsect_. The id is reserved
// first because the capturer is built with it, and every later failure gives it back. |captureId|
// is written only after the map has accepted the capturer, which the manager owns from then on.
int ViEInputManager::AddCapturer(
    const char* function,
    const std::function<ViECapturer*(int captureId)>& makeCapturer,
    const char* createError, const char* insertError, int& captureId) {
  int newcaptureId = 0;
  if (!GetFreeCaptureId(newcaptureId)) {
    Trace::Add(kTraceError, kTraceVideo, ViETraceId(engineId_),
               "%s: Maximum supported number of capture devices already in use",
               function);
    return kViEInputTooManyDevices;
  }
  ViECapturer* vieCapture =
      moduleProcessThread_ ? makeCapturer(newcaptureId) : nullptr;
  if (!vieCapture) {
    ReturnCaptureId(newcaptureId);
    Trace::Add(kTraceError, kTraceVideo, ViETraceId(engineId_), "%s: %s",
               function, createError);
    return kViEInputUnknownError;
  }
  // If the id is already in the map, emplace leaves the old entry alone, so the new capturer still
  // belongs to this function and has to be deleted here.
  if (!vieFrameProviderMap_.emplace(newcaptureId, vieCapture).second) {
    ReturnCaptureId(newcaptureId);
    delete vieCapture;
    Trace::Add(kTraceError, kTraceVideo, ViETraceId(engineId_), "%s: %s",
               function, insertError);
    return kViEInputUnknownError;
  }
  captureId = newcaptureId;
  return 0;
}

// Wraps a capture module supplied by the caller, so no device is searched for and the device info
// is not needed.
int ViEInputManager::CreateCaptureDevice(VideoCaptureModule& captureModule,
                                         int& captureId) {
  const char* fn = "morva::ViEInputManager::CreateCaptureDevice";
  Trace::Add(kTraceDebugInfo, kTraceVideo, ViETraceId(engineId_), "%s", fn);
  CriticalSectionScoped cs(mapCritsect_.get());
  return AddCapturer(
      fn,
      [&](int newcaptureId) {
        return ViECapturer::CreateViECapture(newcaptureId, engineId_,
                                             captureModule,
                                             *moduleProcessThread_);
      },
      "Could attach capture module.", "Could not insert capture module",
      captureId);
}

int ViEInputManager::CreateExternalCaptureDevice(
    ExternalCapture*& externalCapture, int& captureId) {
  const char* fn = "morva::ViEInputManager::CreateExternalCaptureDevice";
  Trace::Add(kTraceDebugInfo, kTraceVideo, ViETraceId(engineId_), "%s", fn);
  CriticalSectionScoped cs(mapCritsect_.get());
  // AddCapturer hands back only an id, so the lambda also keeps the pointer that the caller will
  // feed frames through.
  ViECapturer* made = nullptr;
  const int result = AddCapturer(
      fn,
      [&](int newcaptureId) {
        // A null device id of length 0 stands for a capturer with no hardware behind it.
        made = ViECapturer::CreateViECapture(newcaptureId, engineId_, nullptr,
                                             0, *moduleProcessThread_);
        return made;
      },
      "Could not create capture module for external capture.",
      "Could not insert capture module for external capture.", captureId);
  // Only on success: after a failed insertion |made| points to an object that is already deleted.
  if (result == 0)
    externalCapture = made;
  return result;
}

// Takes the capturer out of the map under write access and the map lock, then deletes it once both
// are released. An unknown id gives -1 and changes nothing.
int ViEInputManager::DestroyCaptureDevice(int captureId) {
  const char* fn = "morva::ViEInputManager::DestroyCaptureDevice";
  Trace::Add(kTraceDebugInfo, kTraceVideo, ViETraceId(engineId_),
             "%s(capture_id: %d)", fn, captureId);
  ViECapturer* vieCapture = nullptr;
  {
    ViEScopedWriteAccess writeAccess(*this);
    CriticalSectionScoped cs(mapCritsect_.get());
    // ViECapturePtr takes mapCritsect_ again on the same thread, so the lock has to be re-entrant.
    vieCapture = ViECapturePtr(captureId);
    if (!vieCapture) {
      Trace::Add(kTraceError, kTraceVideo, ViETraceId(engineId_),
                 "%s(capture_id: %d) - No such capture device id", fn,
                 captureId);
      return -1;
    }
    const int numCallbacks = vieCapture->NumberOfRegisteredFrameCallbacks();
    // Remaining callbacks cause a warning but do not stop the destruction; the provider tells
    // those still registered that it is going away.
    if (numCallbacks > 0) {
      Trace::Add(kTraceWarning, kTraceVideo, ViETraceId(engineId_),
                 "%s(capture_id: %d) - %u registered callbacks when destroying "
                 "capture device",
                 fn, captureId, numCallbacks);
    }
    vieFrameProviderMap_.erase(captureId);
    ReturnCaptureId(captureId);
  }
  // Outside the block, so the capturer's destructor runs without the map lock, and a new lookup
  // can no longer find the object.
  delete vieCapture;
  return 0;
}

// Hands out the lowest free slot and marks it taken at once. With slot 0 in use and slot 1 free,
// the id is kViECaptureIdBase + 1. Ids are reused after ReturnCaptureId, so an old id may later
// name another device. The caller must hold the map lock.
bool ViEInputManager::GetFreeCaptureId(int& freecaptureId) {
  for (int id = 0; id < kViEMaxCaptureDevices; ++id) {
    if (freeCaptureDeviceId_[id]) {
      freeCaptureDeviceId_[id] = false;
      freecaptureId = id + kViECaptureIdBase;
      Trace::Add(kTraceDebugInfo, kTraceVideo, ViETraceId(engineId_),
                 "%s: new id: %d", "morva::ViEInputManager::GetFreeCaptureId",
                 freecaptureId);
      return true;
    }
  }
  return false;
}

// Inverse of GetFreeCaptureId; an id outside the table's range is ignored, which keeps the index
// within bounds.
void ViEInputManager::ReturnCaptureId(int captureId) {
  if (captureId >= kViECaptureIdBase &&
      captureId < kViEMaxCaptureDevices + kViECaptureIdBase) {
    freeCaptureDeviceId_[captureId - kViECaptureIdBase] = true;
  }
}

// Asks each provider in turn whether it knows the callback, and returns the first that does or
// null. The map lock is held throughout, so providers cannot leave the map during the search.
ViEFrameProviderBase* ViEInputManager::ViEFrameProvider(
    const ViEFrameCallback* captureObserver) const {
  CriticalSectionScoped cs(mapCritsect_.get());
  for (const auto& entry : vieFrameProviderMap_) {
    if (entry.second->IsFrameCallbackRegistered(captureObserver))
      return entry.second;
  }
  return nullptr;
}

// Accepts any provider id and returns the base type, so it needs no range check, unlike
// ViECapturePtr.
ViEFrameProviderBase* ViEInputManager::ViEFrameProvider(int providerId) const {
  CriticalSectionScoped cs(mapCritsect_.get());
  auto it = vieFrameProviderMap_.find(providerId);
  return it == vieFrameProviderMap_.end() ? nullptr : it->second;
}

ViECapturer* ViEInputManager::ViECapturePtr(int captureId) const {
  // Rejects ids outside the capture range before the lookup, because the cast below is only valid
  // for capturers.
  if (captureId < kViECaptureIdBase ||
      captureId >= kViECaptureIdBase + kViEMaxCaptureDevices)
    return nullptr;
  // Protects the lookup alone; the returned pointer is still the manager's property and ends with
  // DestroyCaptureDevice.
  CriticalSectionScoped cs(mapCritsect_.get());
  auto it = vieFrameProviderMap_.find(captureId);
  return it == vieFrameProviderMap_.end()
             ? nullptr
             : static_cast<ViECapturer*>(it->second);
}

ViEInputManagerScoped::ViEInputManagerScoped(
    const ViEInputManager& vieInputManager)
    : ViEManagerScopedBase(vieInputManager) {}

ViECapturer* ViEInputManagerScoped::Capture(int captureId) const {
  // The base class keeps the manager under a more general type; the cast back is right because the
  // constructor accepts nothing but a ViEInputManager.
  return static_cast<const ViEInputManager*>(viEManager_)
      ->ViECapturePtr(captureId);
}

ViEFrameProviderBase* ViEInputManagerScoped::FrameProvider(
    const ViEFrameCallback* captureObserver) const {
  return static_cast<const ViEInputManager*>(viEManager_)
      ->ViEFrameProvider(captureObserver);
}

ViEFrameProviderBase* ViEInputManagerScoped::FrameProvider(
    int providerId) const {
  return static_cast<const ViEInputManager*>(viEManager_)
      ->ViEFrameProvider(providerId);
}

}  // namespace morva
