/*
 * Lists the system's cameras, finds the capture filter behind a unique id and builds the
 * capability map of a camera from its stream configuration. Init has to succeed first: until the
 * device enumerator exists, the lists are empty and no filter is found. Device queries and filter
 * lookups both walk a fresh moniker enumerator held in one shared member, so each walk replaces
 * the previous one. The capability map goes through the filter lookup, then its output pin, and
 * reads the formats twice: once to choose a format type, once to record the entries of that type.
 */
#include "morva/video_modules/video_capture/deviceinfowindows.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "morva/system/trace.h"
#include "morva/video_modules/video_capture/capturepins.h"
#include "platform/camera/cameraclasses.h"
#include "platform/threads.h"

namespace morva {
namespace videocapturemodule {

using platform::HRESULT;

namespace {

constexpr HRESULT kRpcEChangedMode = static_cast<HRESULT>(0x80010106u);
// Wrapper devices that are not cameras of their own.
constexpr char kVfwMarker[] = "(VFW)";
constexpr char kAdapterName[] = "Orvane Camera Adapter";
// Bytes of a name or path read while looking for a device.
constexpr uint32_t kDeviceFilterNameBytes = 256;

// A VARIANT that frees its string.
struct DeviceInfoVariant {
  // Initialised first, so that VariantClear in the destructor and before a read is valid even if
  // nothing was ever stored.
  DeviceInfoVariant() { platform::VariantInit(&value); }
  ~DeviceInfoVariant() { platform::VariantClear(&value); }
  platform::VARIANT value;
};

// Used only to compare names, not to hand them out: each UTF-16 unit from 0x80 up becomes one '?',
// so the result is lossy. A null pointer gives an empty string.
std::string DeviceInfoNarrow(const char16_t* wide) {
  std::string out;
  for (; wide && *wide; ++wide)
    out.push_back(*wide < 0x80 ? static_cast<char>(*wide) : '?');
  return out;
}

// Reads the first of |names| that |bag| has.
bool DeviceInfoReadFirst(platform::IPropertyBag* bag,
                         std::initializer_list<const char16_t*> names,
                         DeviceInfoVariant* out) {
  for (const char16_t* name : names) {
    // Frees what the previous name left behind before the variant is read into again. When the
    // function returns true, the value is a non-null string, which callers use without another
    // check.
    platform::VariantClear(&out->value);
    if (platform::Succeeded(bag->Read(name, &out->value, nullptr)) &&
        out->value.vt == platform::VT_BSTR && out->value.bstrVal != nullptr) {
      return true;
    }
  }
  return false;
}

}  // namespace

DeviceInfoWindows::DeviceInfoWindows(const int32_t id)
    : DeviceInfoImpl(id),
      _dsDevEnum(nullptr),
      _dsMonikerDevEnum(nullptr),
      _CoUninitializeIsRequired(false) {
  platform::RegisterCameraClasses();
  const HRESULT hr = platform::ComInitializeMultithreaded();
  if (platform::Succeeded(hr)) {
    // Set only when this call succeeded, because each successful initialisation needs its own
    // ComUninitialize. With RPC_E_CHANGED_MODE the object goes on using the COM set up by someone
    // else and must not close it. COM initialisation belongs to a thread, so the object should be
    // destroyed on the thread that created it.
    _CoUninitializeIsRequired = true;
  } else if (hr == kRpcEChangedMode) {
    Trace::Add(kTraceWarning, kTraceVideoCapture, _id,
               "COM is already initialised with another threading model on "
               "this thread (RPC_E_CHANGED_MODE), error 0x%x",
               static_cast<unsigned int>(hr));
  }
}

// The order matters: both interfaces are released while COM is still initialised, and COM is
// closed last.
DeviceInfoWindows::~DeviceInfoWindows() {
  if (_dsMonikerDevEnum)
    _dsMonikerDevEnum->Release();
  if (_dsDevEnum)
    _dsDevEnum->Release();
  if (_CoUninitializeIsRequired)
    platform::ComUninitialize();
}

// Separate from the constructor so that failure can be reported. After a failure the object can
// still be called; queries see the null enumerator and report no devices.
int32_t DeviceInfoWindows::Init() {
  const HRESULT hr = platform::CoCreateInstance(
      platform::CLSID_SystemDeviceEnum, nullptr, platform::CLSCTX_INPROC_SERVER,
      platform::IID_ICreateDevEnum, reinterpret_cast<void**>(&_dsDevEnum));
  if (hr != platform::S_OK) {
    Trace::Add(kTraceError, kTraceVideoCapture, _id,
               "Failed to create CLSID_SystemDeviceEnum, error 0x%x",
               static_cast<unsigned int>(hr));
    return -1;
  }
  return 0;
}

// Asks with null buffers and zero lengths, so nothing is converted or copied and only the final
// count of the walk is used.
uint32_t DeviceInfoWindows::NumberOfDevices() {
  _apiLock.AcquireLockShared();
  const int32_t count = GetDeviceInfo(0, nullptr, 0, nullptr, 0, nullptr, 0);
  _apiLock.ReleaseLockShared();
  return count < 0 ? 0 : static_cast<uint32_t>(count);
}

int32_t DeviceInfoWindows::GetDeviceName(
    uint32_t deviceNumber, char* deviceNameUTF8, uint32_t deviceNameLength,
    char* deviceUniqueIdUTF8, uint32_t deviceUniqueIdUTF8Length,
    char* productUniqueIdUTF8, uint32_t productUniqueIdUTF8Length) {
  _apiLock.AcquireLockShared();
  const int32_t result = GetDeviceInfo(
      deviceNumber, deviceNameUTF8, deviceNameLength, deviceUniqueIdUTF8,
      deviceUniqueIdUTF8Length, productUniqueIdUTF8, productUniqueIdUTF8Length);
  _apiLock.ReleaseLockShared();
  // The walk returns the number of listed devices, so a number is valid only when it is below
  // that. With two devices, number 1 gives 2 > 1 and succeeds, while number 2 gives 2 > 2 and
  // returns -1. A failed conversion returns -1, which fails the same test.
  return result > static_cast<int32_t>(deviceNumber) ? 0 : -1;
}

// Builds a new enumerator for every walk, so cameras plugged in or removed since the last one are
// taken into account. It uses _dsDevEnum without a check; both callers test it for null first.
bool DeviceInfoWindows::RestartEnumeration() {
  if (_dsMonikerDevEnum) {
    _dsMonikerDevEnum->Release();
    _dsMonikerDevEnum = nullptr;
  }
  const HRESULT hr = _dsDevEnum->CreateClassEnumerator(
      platform::CLSID_VideoInputDeviceCategory, &_dsMonikerDevEnum, 0);
  // Compared with S_OK rather than tested for success: an empty device category is reported as
  // S_FALSE, a success code, with no enumerator.
  if (hr != platform::S_OK || _dsMonikerDevEnum == nullptr) {
    Trace::Add(kTraceError, kTraceVideoCapture, _id,
               "Failed to enumerate CLSID_SystemDeviceEnum, error 0x%x. No "
               "webcam exist?",
               static_cast<unsigned int>(hr));
    return false;
  }
  _dsMonikerDevEnum->Reset();
  return true;
}

// One walk serves both the count and the lookup. It copies the strings of the device at
// deviceNumber on the way and still goes on to the end, so the result is the total number of
// listed devices, or -1 when a string of the chosen device can't be converted.
int32_t DeviceInfoWindows::GetDeviceInfo(
    uint32_t deviceNumber, char* deviceNameUTF8, uint32_t deviceNameLength,
    char* deviceUniqueIdUTF8, uint32_t deviceUniqueIdUTF8Length,
    char* productUniqueIdUTF8, uint32_t productUniqueIdUTF8Length) {
  if (_dsDevEnum == nullptr)
    return 0;
  if (!RestartEnumeration())
    return 0;
  // Counts listed devices only; a device that can't be bound, has no name or is filtered out takes
  // no number. For a camera, a (VFW) wrapper and a second camera, the second camera is number 1
  // and the result is 2.
  uint32_t index = 0;
  platform::IMoniker* pM = nullptr;
  while (_dsMonikerDevEnum->Next(1, &pM, nullptr) == platform::S_OK) {
    platform::IPropertyBag* pBag = nullptr;
    if (platform::Failed(pM->BindToStorage(
            nullptr, nullptr, platform::IID_IPropertyBag,
            reinterpret_cast<void**>(&pBag)))) {
      pM->Release();
      continue;
    }
    DeviceInfoVariant name;
    if (!DeviceInfoReadFirst(pBag, {u"Description", u"FriendlyName"}, &name)) {
      pBag->Release();
      pM->Release();
      continue;
    }
    const std::u16string wideName(name.value.bstrVal);
    const std::string narrow = DeviceInfoNarrow(name.value.bstrVal);
    // The marker is matched anywhere in the name and with its case, whereas the adapter name below
    // must start the name and is matched without regard to case. The sizeof counts the terminating
    // zero, hence the minus one: 21 characters are compared.
    const bool isVfw = narrow.find(kVfwMarker) != std::string::npos;
    const bool isAdapter =
        narrow.size() >= sizeof(kAdapterName) - 1 &&
        strncasecmp(narrow.c_str(), kAdapterName, sizeof(kAdapterName) - 1) ==
            0;
    if (isVfw || isAdapter) {
      pBag->Release();
      pM->Release();
      continue;
    }
    if (index == deviceNumber) {
      // Stays 0 when the caller wants no name. The unique id falls back on this value below, so a
      // camera without a path then gets an empty id.
      int32_t convResult = 0;
      if (deviceNameLength > 0 && deviceNameUTF8 != nullptr) {
        uint32_t error = 0;
        convResult = platform::WideToUtf8(wideName.c_str(), deviceNameUTF8,
                                          static_cast<int>(deviceNameLength),
                                          &error);
        if (convResult == 0) {
          Trace::Add(kTraceError, kTraceVideoCapture, _id,
                     "Failed to convert device name to UTF8. %d",
                     static_cast<int>(error));
          pBag->Release();
          pM->Release();
          return -1;
        }
      }
      if (deviceUniqueIdUTF8Length > 0 && deviceUniqueIdUTF8 != nullptr) {
        DeviceInfoVariant path;
        if (!DeviceInfoReadFirst(pBag, {u"DevicePath"}, &path)) {
          // No path: the name stands for the unique id.
          const uint32_t bytes =
              std::min<uint32_t>(static_cast<uint32_t>(convResult),
                                 deviceUniqueIdUTF8Length - 1);
          // A count above zero means the name was converted into deviceNameUTF8, so a null name
          // buffer is not read here. The count was cut to leave room for the zero: a count of 20
          // with a 16-byte id buffer copies 15 bytes and puts the zero at index 15.
          if (bytes > 0)
            std::memcpy(deviceUniqueIdUTF8, deviceNameUTF8, bytes);
          deviceUniqueIdUTF8[bytes] = '\0';
          Trace::Add(kTraceError, kTraceVideoCapture, _id,
                     "Failed to get deviceUniqueIdUTF8 using deviceNameUTF8");
        } else {
          uint32_t error = 0;
          if (platform::WideToUtf8(path.value.bstrVal, deviceUniqueIdUTF8,
                                   static_cast<int>(deviceUniqueIdUTF8Length),
                                   &error) == 0) {
            Trace::Add(kTraceError, kTraceVideoCapture, _id,
                       "Failed to convert device name to UTF8. %d",
                       static_cast<int>(error));
            pBag->Release();
            pM->Release();
            return -1;
          }
          // Cut from the unique id just written, so it is filled only when the caller also asked
          // for the unique id and the camera has a DevicePath. In other cases the buffer is left
          // as it was.
          if (productUniqueIdUTF8Length > 0 && productUniqueIdUTF8 != nullptr) {
            GetProductId(deviceUniqueIdUTF8, productUniqueIdUTF8,
                         productUniqueIdUTF8Length);
          }
        }
      }
    }
    ++index;
    pBag->Release();
    pM->Release();
  }
  if (deviceNameLength && deviceNameUTF8) {
    Trace::Add(kTraceDebug, kTraceVideoCapture, _id, "%s %s",
               "morva::videocapturemodule::DeviceInfoWindows::GetDeviceInfo",
               deviceNameUTF8);
  }
  return static_cast<int32_t>(index);
}

// Walks the devices until the first whose id starts with the given text; an empty text matches the
// first device with a readable property. The caller owns the returned reference and must release
// it.
platform::IBaseFilter* DeviceInfoWindows::GetDeviceFilter(
    const char* deviceUniqueIdUTF8, char* productUniqueIdUTF8,
    uint32_t productUniqueIdUTF8Length) {
  if (deviceUniqueIdUTF8 == nullptr || _dsDevEnum == nullptr)
    return nullptr;
  const size_t deviceUniqueIdUTF8Length = std::strlen(deviceUniqueIdUTF8);
  if (deviceUniqueIdUTF8Length > kVideoCaptureUniqueNameLength) {
    Trace::Add(kTraceError, kTraceVideoCapture, _id, "Device name too long");
    return nullptr;
  }
  if (!RestartEnumeration())
    return nullptr;

  platform::IBaseFilter* captureFilter = nullptr;
  bool deviceFound = false;
  platform::IMoniker* pM = nullptr;
  // The flag is tested before Next, so once a device matched, no further moniker is fetched that
  // would need releasing.
  while (!deviceFound &&
         _dsMonikerDevEnum->Next(1, &pM, nullptr) == platform::S_OK) {
    platform::IPropertyBag* pBag = nullptr;
    if (platform::Succeeded(pM->BindToStorage(
            nullptr, nullptr, platform::IID_IPropertyBag,
            reinterpret_cast<void**>(&pBag)))) {
      DeviceInfoVariant v;
      // The same order as when the ids are handed out: the path if there is one, otherwise the
      // name, Description before FriendlyName. If the two orders differed, a camera without a path
      // could not be found again by its id.
      if (DeviceInfoReadFirst(pBag, {u"DevicePath", u"Description",
                                     u"FriendlyName"},
                              &v)) {
        char tempDevicePathUTF8[kDeviceFilterNameBytes];
        // Keeps the comparison below on a valid string if the conversion writes nothing.
        tempDevicePathUTF8[0] = '\0';
        uint32_t error = 0;
        platform::WideToUtf8(v.value.bstrVal, tempDevicePathUTF8,
                             sizeof(tempDevicePathUTF8), &error);
        // The unique id selects among the listed devices only: a prefix
        // of a listed id, never a path of its own.
        if (std::strncmp(tempDevicePathUTF8, deviceUniqueIdUTF8,
                         deviceUniqueIdUTF8Length) == 0) {
          // Set before binding, so a matching device that fails to bind ends the search with null
          // instead of letting a later device with the same prefix take its place.
          deviceFound = true;
          const HRESULT bound = pM->BindToObject(
              nullptr, nullptr, platform::IID_IBaseFilter,
              reinterpret_cast<void**>(&captureFilter));
          if (platform::Failed(bound)) {
            captureFilter = nullptr;
            Trace::Add(kTraceError, kTraceVideoCapture, _id,
                       "Failed to bind to the selected capture device %d",
                       static_cast<int>(bound));
          }
          // Cut from the caller's id, not from the device's full path, so a shortened id can yield
          // an empty product id. It is written whether or not the bind succeeded, so a caller that
          // receives a filter can rely on the buffer being set.
          if (productUniqueIdUTF8 && productUniqueIdUTF8Length > 0) {
            GetProductId(deviceUniqueIdUTF8, productUniqueIdUTF8,
                         productUniqueIdUTF8Length);
          }
        }
      }
      pBag->Release();
    }
    pM->Release();
  }
  return captureFilter;
}

void DeviceInfoWindows::GetProductId(const char* devicePath,
                                     char* productUniqueIdUTF8,
                                     uint32_t productUniqueIdUTF8Length) {
  if (productUniqueIdUTF8 == nullptr || productUniqueIdUTF8Length == 0)
    return;
  *productUniqueIdUTF8 = '\0';
  const char* startPos = std::strstr(devicePath, "\\\\?\\");
  if (startPos) {
    startPos += 4;
    const char* pos = std::strchr(startPos, '&');
    if (pos)
      pos = std::strchr(pos + 1, '&');
    if (pos) {
      const uint32_t bytesToCopy = static_cast<uint32_t>(pos - startPos);
      // Room for the terminating zero.
      if (bytesToCopy < productUniqueIdUTF8Length &&
          bytesToCopy <= kVideoCaptureProductIdLength) {
        std::memcpy(productUniqueIdUTF8, startPos, bytesToCopy);
        productUniqueIdUTF8[bytesToCopy] = '\0';
        return;
      }
    }
  }
  // Reached when the prefix or the second '&' is missing, or when the text does not fit. The
  // buffer then holds the empty string set at the start; an id is not cut short, since a partial
  // one could match the wrong product.
  Trace::Add(kTraceError, kTraceVideoCapture, -1, "Failed to get the product Id");
}

// Replaces the map with the formats of one camera and returns their number, or -1. The old map is
// cleared before anything can fail, so a failed call does not keep the previous camera's entries.
// The id must not be null, as its length is taken at once.
int32_t DeviceInfoWindows::CreateCapabilityMap(const char* deviceUniqueIdUTF8) {
  ClearCapabilityMap();
  const size_t deviceUniqueIdUTF8Length = std::strlen(deviceUniqueIdUTF8);
  if (deviceUniqueIdUTF8Length > kVideoCaptureUniqueNameLength) {
    Trace::Add(kTraceError, kTraceVideoCapture, _id, "Device name too long");
    return -1;
  }
  Trace::Add(kTraceDebugInfo, kTraceVideoCapture, _id,
             "CreateCapabilityMap called for device %s", deviceUniqueIdUTF8);

  // Set by GetDeviceFilter whenever it returns a filter, possibly to an empty string. It is used
  // at the end to look up the expected capture delay.
  char productId[kVideoCaptureProductIdLength];
  platform::IBaseFilter* captureDevice = GetDeviceFilter(
      deviceUniqueIdUTF8, productId, sizeof(productId));
  if (!captureDevice)
    return -1;
  platform::IPin* outputCapturePin =
      GetOutputPin(captureDevice, platform::GUID_NULL);
  if (!outputCapturePin) {
    Trace::Add(kTraceError, kTraceVideoCapture, _id,
               "Failed to get capture device output pin");
    captureDevice->Release();
    return -1;
  }
  // Asked for only to trace that the camera is external; the reference is dropped at once and the
  // result changes nothing else.
  platform::IAMExtDevice* extDevice = nullptr;
  if (platform::Succeeded(captureDevice->QueryInterface(
          platform::IID_IAMExtDevice, reinterpret_cast<void**>(&extDevice)))) {
    Trace::Add(kTraceDebugInfo, kTraceVideoCapture, _id,
               "This is an external device");
    extDevice->Release();
  }
  platform::IAMStreamConfig* streamConfig = nullptr;
  if (platform::Failed(outputCapturePin->QueryInterface(
          platform::IID_IAMStreamConfig,
          reinterpret_cast<void**>(&streamConfig)))) {
    Trace::Add(kTraceError, kTraceVideoCapture, _id,
               "Failed to get IID_IAMStreamConfig interface from capture "
               "device");
    outputCapturePin->Release();
    captureDevice->Release();
    return -1;
  }
  // Optional, unlike the stream configuration: without it the frame rates come from the format
  // headers.
  platform::IAMVideoControl* videoControlConfig = nullptr;
  if (platform::Failed(captureDevice->QueryInterface(
          platform::IID_IAMVideoControl,
          reinterpret_cast<void**>(&videoControlConfig)))) {
    videoControlConfig = nullptr;
    Trace::Add(kTraceWarning, kTraceVideoCapture, _id,
               "IID_IAMVideoControl Interface NOT SUPPORTED");
  }
  // Captures by reference, so it sees the later change when videoControlConfig is released early
  // and set to null, and does not release it a second time. Every exit from here on has to call it
  // once.
  auto releaseAll = [&]() {
    if (videoControlConfig)
      videoControlConfig->Release();
    streamConfig->Release();
    outputCapturePin->Release();
    captureDevice->Release();
  };

  int32_t count = 0;
  int32_t size = 0;
  // GetStreamCaps writes size bytes into the fixed caps buffer below, so a device that reports a
  // larger structure is refused before it can write past the end.
  if (platform::Failed(streamConfig->GetNumberOfCapabilities(&count, &size)) ||
      size > platform::kVideoStreamConfigCapsSize || count < 0) {
    Trace::Add(kTraceError, kTraceVideoCapture, _id,
               "Failed to GetNumberOfCapabilities");
    releaseAll();
    return -1;
  }
  uint8_t caps[platform::kVideoStreamConfigCapsSize];

  // Which format type to read: VideoInfo2 when the device offers it and
  // either offers nothing else or is interlaced.
  bool supportFORMAT_VideoInfo2 = false;
  bool supportFORMAT_VideoInfo = false;
  bool foundInterlacedFormat = false;
  // First pass, only to learn which format types exist. An entry that can't be read is skipped
  // here, but the same failure in the second pass gives up the whole map.
  for (int32_t tmp = 0; tmp < count; ++tmp) {
    platform::AM_MEDIA_TYPE* pmt = nullptr;
    if (streamConfig->GetStreamCaps(tmp, &pmt, caps) != platform::S_OK || !pmt)
      continue;
    if (pmt->majortype == platform::MEDIATYPE_Video &&
        pmt->formattype == platform::FORMAT_VideoInfo2) {
      Trace::Add(kTraceDebug, kTraceVideoCapture, _id,
                 " Device support FORMAT_VideoInfo2");
      supportFORMAT_VideoInfo2 = true;
      // The block's length is checked before the cast, since the header fields are read straight
      // from memory supplied by the device.
      if (pmt->pbFormat && pmt->cbFormat >= sizeof(platform::VIDEOINFOHEADER2)) {
        const auto* h =
            reinterpret_cast<const platform::VIDEOINFOHEADER2*>(pmt->pbFormat);
        foundInterlacedFormat |=
            (h->dwInterlaceFlags & platform::AMINTERLACE_IsInterlaced) != 0;
      }
    }
    if (pmt->majortype == platform::MEDIATYPE_Video &&
        pmt->formattype == platform::FORMAT_VideoInfo) {
      supportFORMAT_VideoInfo = true;
    }
    platform::DeleteMediaType(pmt);
  }
  // One type is chosen for the whole device, so a format offered under both headers enters the map
  // once. Both types without interlacing give VideoInfo; both with a single interlaced entry give
  // VideoInfo2.
  const platform::GUID preferedVideoFormat =
      supportFORMAT_VideoInfo2 &&
              (!supportFORMAT_VideoInfo || foundInterlacedFormat)
          ? platform::FORMAT_VideoInfo2
          : platform::FORMAT_VideoInfo;

  // Numbers the map entries without gaps, while tmp is the device's own index, kept in
  // directShowCapabilityIndex. If entry 1 of 0, 1 and 2 is skipped, keys 0 and 1 hold device
  // indexes 0 and 2.
  int32_t index = 0;
  for (int32_t tmp = 0; tmp < count; ++tmp) {
    platform::AM_MEDIA_TYPE* pmt = nullptr;
    if (streamConfig->GetStreamCaps(tmp, &pmt, caps) != platform::S_OK || !pmt) {
      Trace::Add(kTraceError, kTraceVideoCapture, _id,
                 "Failed to GetStreamCaps");
      releaseAll();
      return -1;
    }
    const platform::BITMAPINFOHEADER* bitmap = nullptr;
    platform::REFERENCE_TIME avgTimePerFrame = 0;
    bool interlaced = false;
    if (pmt->majortype == platform::MEDIATYPE_Video &&
        pmt->formattype == preferedVideoFormat && pmt->pbFormat) {
      if (preferedVideoFormat == platform::FORMAT_VideoInfo &&
          pmt->cbFormat >= sizeof(platform::VIDEOINFOHEADER)) {
        const auto* h =
            reinterpret_cast<const platform::VIDEOINFOHEADER*>(pmt->pbFormat);
        bitmap = &h->bmiHeader;
        avgTimePerFrame = h->AvgTimePerFrame;
      } else if (preferedVideoFormat == platform::FORMAT_VideoInfo2 &&
                 pmt->cbFormat >= sizeof(platform::VIDEOINFOHEADER2)) {
        const auto* h =
            reinterpret_cast<const platform::VIDEOINFOHEADER2*>(pmt->pbFormat);
        bitmap = &h->bmiHeader;
        avgTimePerFrame = h->AvgTimePerFrame;
        interlaced = (h->dwInterlaceFlags & platform::AMINTERLACE_IsInterlaced) != 0;
      }
    }
    // Still null for an entry that is not video, is of the other format type or has too short a
    // header; it is skipped without an error.
    if (bitmap == nullptr) {
      platform::DeleteMediaType(pmt);
      continue;
    }
    VideoCaptureCapabilityWindows* capability = new VideoCaptureCapabilityWindows();
    capability->directShowCapabilityIndex = tmp;
    capability->width = bitmap->biWidth;
    // Keeps its sign, which in a bitmap header tells the row order. The delay lookup further down
    // uses the absolute value.
    capability->height = bitmap->biHeight;
    capability->interlaced = interlaced;

    bool frameRateKnown = false;
    if (videoControlConfig) {
      int32_t listSize = 0;
      platform::REFERENCE_TIME* frameDurationList = nullptr;
      platform::SIZE dimensions;
      dimensions.cx = capability->width;
      dimensions.cy = capability->height;
      const HRESULT hrVC = videoControlConfig->GetFrameRateList(
          outputCapturePin, tmp, dimensions, &listSize, &frameDurationList);
      if (hrVC == platform::S_OK && listSize > 0 && frameDurationList) {
        // Holds a frame duration in units of 100 ns, not a rate, so the smallest entry of the list
        // is the highest rate. From 400000 and 333333 the loop keeps 333333, and 10000000 / 333333
        // gives 30.
        platform::REFERENCE_TIME maxFPS = frameDurationList[0];
        for (int32_t i = 1; i < listSize; ++i) {
          if (frameDurationList[i] < maxFPS)
            maxFPS = frameDurationList[i];
        }
        // Guards the division. With a zero or negative duration the rate stays unknown and is
        // taken from the header below.
        if (maxFPS > 0) {
          capability->maxFPS = static_cast<int32_t>(10000000 / maxFPS);
          capability->supportFrameRateControl = true;
          frameRateKnown = true;
        }
      } else {
        Trace::Add(kTraceError, kTraceVideoCapture, _id,
                   "GetMaxAvailableFrameRate NOT SUPPORTED");
        // Only a real failure stops the asking. A success code with an empty list leaves the
        // interface in place for the next format.
        if (platform::Failed(hrVC)) {
          // Not asked again for the other formats.
          videoControlConfig->Release();
          videoControlConfig = nullptr;
        }
      }
      // The list is allocated for the caller and must be freed here, also when its contents were
      // not used.
      if (frameDurationList)
        platform::CoTaskMemFree(frameDurationList);
    }
    if (!frameRateKnown) {
      // The division drops the fraction: a duration of 333667 gives 29. A header without a
      // duration gives 0, and supportFrameRateControl is not set on this path.
      capability->maxFPS =
          avgTimePerFrame > 0 ? static_cast<int32_t>(10000000 / avgTimePerFrame)
                              : 0;
    }

    const uint32_t fourcc = platform::SubtypeFourcc(pmt->subtype);
    bool known = true;
    // The RGB subtypes are GUIDs of their own, not built from a four-character code, so they are
    // compared whole before the switch.
    if (pmt->subtype == platform::MEDIASUBTYPE_RGB24) {
      capability->rawType = kVideoRGB24;
    } else if (pmt->subtype == platform::MEDIASUBTYPE_RGB565) {
      capability->rawType = kVideoRGB565;
    } else {
      switch (fourcc) {
        case platform::MakeFourcc('I', '4', '2', '0'):
          capability->rawType = kVideoI420;
          break;
        case platform::MakeFourcc('I', 'Y', 'U', 'V'):
          capability->rawType = kVideoIYUV;
          break;
        case platform::MakeFourcc('Y', 'U', 'Y', '2'):
        case platform::MakeFourcc('d', 'v', 's', 'l'):
        case platform::MakeFourcc('d', 'v', 's', 'd'):
        case platform::MakeFourcc('d', 'v', 'h', 'd'):
          capability->rawType = kVideoYUY2;  // DV through the DV decoder
          break;
        case platform::MakeFourcc('M', 'J', 'P', 'G'):
          capability->rawType = kVideoMJPEG;
          break;
        case platform::MakeFourcc('U', 'Y', 'V', 'Y'):
          capability->rawType = kVideoUYVY;
          break;
        case platform::MakeFourcc('H', 'D', 'Y', 'C'):
          Trace::Add(kTraceWarning, kTraceVideoCapture, _id,
                     "Device support HDYC.");
          // HDYC has the byte layout of UYVY and differs in its colour space, so it is recorded as
          // the same raw type.
          capability->rawType = kVideoUYVY;
          break;
        default:
          known = false;
          break;
      }
    }
    if (!known) {
      Trace::Add(kTraceWarning, kTraceVideoCapture, _id,
                 "Device support unknown media type %s, width %d, height %d",
                 platform::GuidToString(pmt->subtype).c_str(),
                 static_cast<int>(capability->width),
                 static_cast<int>(capability->height));
      // Not yet in the map, so it has to be deleted here. The index has not moved either, which
      // keeps the keys consecutive.
      delete capability;
      platform::DeleteMediaType(pmt);
      continue;
    }

    const int32_t absHeight =
        capability->height < 0 ? -capability->height : capability->height;
    capability->expectedCaptureDelay = GetExpectedCaptureDelay(
        kCaptureDelayTable, kCaptureDelayTableSize, productId,
        static_cast<uint32_t>(capability->width),
        static_cast<uint32_t>(absHeight));
    // From here the map holds the pointer, and this function no longer deletes it. The index
    // advances only for entries really stored.
    _captureCapabilities.Insert(index++, capability);
    Trace::Add(kTraceDebugInfo, kTraceVideoCapture, _id,
               "Camera capability, width:%d height:%d type:%d fps:%d",
               static_cast<int>(capability->width),
               static_cast<int>(capability->height),
               static_cast<int>(capability->rawType),
               static_cast<int>(capability->maxFPS));
    platform::DeleteMediaType(pmt);
  }
  releaseAll();

  // Reached only after all formats were read, so a failed call does not record this camera as the
  // last one used.
  SetLastUsedDevice(deviceUniqueIdUTF8);
  Trace::Add(kTraceDebugInfo, kTraceVideoCapture, _id,
             "CreateCapabilityMap %d", _captureCapabilities.Size());
  return _captureCapabilities.Size();
}

// Returns -1 whether or not the camera is found or offers property pages. The lock covers only the
// search, since the filter found carries its own reference and is released here.
int32_t DeviceInfoWindows::DisplayCaptureSettingsDialogBox(
    const char* deviceUniqueIdUTF8, const char*, void*, uint32_t, uint32_t) {
  _apiLock.AcquireLockShared();
  platform::IBaseFilter* filter = GetDeviceFilter(deviceUniqueIdUTF8);
  _apiLock.ReleaseLockShared();
  if (!filter)
    return -1;
  // No camera offers property pages: there is no screen to show them on.
  platform::IUnknown* pages = nullptr;
  if (platform::Succeeded(filter->QueryInterface(
          platform::IID_ISpecifyPropertyPages,
          reinterpret_cast<void**>(&pages)))) {
    pages->Release();
  }
  filter->Release();
  return -1;
}

}  // namespace videocapturemodule
}  // namespace morva
