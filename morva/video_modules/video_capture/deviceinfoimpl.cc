/*
 * Keeps the formats of one camera at a time in a map and answers questions about them: how many
 * there are, which one has a given number, and which one suits a request best. A query takes the
 * shared lock and calls EnsureCapabilityMap, which has the subclass rebuild the map under the
 * exclusive lock when the device name differs from the remembered one. GetWindowsCapability reads
 * the map as it stands, without naming a device. The capture delay comes from a separate table and
 * touches neither the map nor the lock.
 */
#include "morva/video_modules/video_capture/deviceinfoimpl.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "morva/system/trace.h"

namespace morva {
namespace videocapturemodule {

// The camera lists 11 of the 40 rows and the rest are zero-filled. For a positive size those
// cannot win, because the search in GetExpectedCaptureDelay starts from 0x0 itself.
const DelayValues kCaptureDelayTable[] = {
    {"Microsoft LifeCam Cinema",
     "usb#vid_045e&pid_075d",
     {{640, 480, 125},
      {640, 360, 117},
      {424, 240, 111},
      {352, 288, 111},
      {320, 240, 116},
      {176, 144, 101},
      {160, 120, 109},
      {1280, 720, 166},
      {960, 544, 126},
      {800, 448, 120},
      {800, 600, 127}}},
};
const uint32_t kCaptureDelayTableSize =
    sizeof(kCaptureDelayTable) / sizeof(kCaptureDelayTable[0]);

DeviceInfoImpl::DeviceInfoImpl(const int32_t id)
    : _id(id),
      _apiLock(*RWLockWrapper::CreateRWLock()),
      _lastUsedDeviceName(nullptr),
      _lastUsedDeviceNameLength(0) {}

DeviceInfoImpl::~DeviceInfoImpl() {
  _apiLock.AcquireLockExclusive();
  ClearCapabilityMap();
  delete[] _lastUsedDeviceName;
  _apiLock.ReleaseLockExclusive();
  // The reference owns the lock made in the constructor. It goes last, once it has been released.
  delete &_apiLock;
}

// The map stores untyped pointers, so records are deleted through the type they were created with;
// CreateCapabilityMap has to insert exactly that type. The first item is fetched anew each round
// because the previous one has been erased.
void DeviceInfoImpl::ClearCapabilityMap() {
  for (MapItem* item = _captureCapabilities.First(); item;
       item = _captureCapabilities.First()) {
    delete static_cast<VideoCaptureCapabilityWindows*>(item->GetItem());
    _captureCapabilities.Erase(item);
  }
}

void DeviceInfoImpl::SetLastUsedDevice(const char* deviceUniqueIdUTF8) {
  const size_t length = std::strlen(deviceUniqueIdUTF8);
  // The copy is made before the old name is freed, so the argument may even be the stored name.
  char* copy = new char[length + 1];
  std::memcpy(copy, deviceUniqueIdUTF8, length + 1);
  delete[] _lastUsedDeviceName;
  _lastUsedDeviceName = copy;
  _lastUsedDeviceNameLength = static_cast<uint32_t>(length);
}

int32_t DeviceInfoImpl::EnsureCapabilityMap(const char* deviceUniqueIdUTF8) {
  const size_t length = std::strlen(deviceUniqueIdUTF8);
  // The lengths are compared first, since strncasecmp looks at no more than length characters and
  // would otherwise take a stored "camera" for "cam".
  if (_lastUsedDeviceNameLength == length && _lastUsedDeviceName &&
      strncasecmp(_lastUsedDeviceName, deviceUniqueIdUTF8, length) == 0) {
    return 0;
  }
  // The shared lock is given up first: an exclusive request waits for the readers to leave, and
  // this thread is one of them.
  _apiLock.ReleaseLockShared();
  _apiLock.AcquireLockExclusive();
  const int32_t ret = CreateCapabilityMap(deviceUniqueIdUTF8);
  _apiLock.ReleaseLockExclusive();
  if (ret == -1)
    return -1;
  _apiLock.AcquireLockShared();
  return 0;
}

int32_t DeviceInfoImpl::NumberOfCapabilities(const char* deviceUniqueIdUTF8) {
  if (!deviceUniqueIdUTF8)
    return -1;
  _apiLock.AcquireLockShared();
  // There is nothing to release on this path, as EnsureCapabilityMap has already dropped the lock
  // when it fails.
  if (EnsureCapabilityMap(deviceUniqueIdUTF8) != 0)
    return -1;
  const int32_t size = _captureCapabilities.Size();
  _apiLock.ReleaseLockShared();
  return size;
}

int32_t DeviceInfoImpl::GetCapability(const char* deviceUniqueIdUTF8,
                                      const uint32_t deviceCapabilityNumber,
                                      VideoCaptureCapability& capability) {
  if (!deviceUniqueIdUTF8) {
    Trace::Add(kTraceError, kTraceVideoCapture, _id,
               "deviceUniqueIdUTF8 parameter not set in call to GetCapability");
    return -1;
  }
  _apiLock.AcquireLockShared();
  if (EnsureCapabilityMap(deviceUniqueIdUTF8) != 0)
    return -1;
  int32_t result = -1;
  if (deviceCapabilityNumber >=
      static_cast<uint32_t>(_captureCapabilities.Size())) {
    Trace::Add(kTraceError, kTraceVideoCapture, _id,
               "deviceCapabilityNumber %d is invalid in call to GetCapability",
               static_cast<int>(deviceCapabilityNumber));
  } else if (MapItem* item = _captureCapabilities.Find(
                 static_cast<int>(deviceCapabilityNumber))) {
    // Seen through the base type, so just the common fields are copied out. GetWindowsCapability
    // returns the full record, with the DirectShow index, under the same number.
    const VideoCaptureCapability& record =
        *static_cast<VideoCaptureCapabilityWindows*>(item->GetItem());
    capability = record;
    result = 0;
  } else {
    Trace::Add(kTraceError, kTraceVideoCapture, _id,
               "Failed to find capability number %d of %d possible",
               static_cast<int>(deviceCapabilityNumber),
               _captureCapabilities.Size());
  }
  _apiLock.ReleaseLockShared();
  return result;
}

// Goes through the records once and keeps the best so far, ranking height first, then width, then
// frame rate, then pixel format. A later criterion counts only when the earlier ones tie, so a
// closer height wins even with a worse width. The result is the record's key in the map, which
// also fits GetWindowsCapability as long as the map is not rebuilt.
int32_t DeviceInfoImpl::GetBestMatchedCapability(
    const char* deviceUniqueIdUTF8, const VideoCaptureCapability& requested,
    VideoCaptureCapability& resulting) {
  if (!deviceUniqueIdUTF8)
    return -1;
  _apiLock.AcquireLockShared();
  if (EnsureCapabilityMap(deviceUniqueIdUTF8) != 0)
    return -1;

  int32_t bestformatIndex = -1;
  // Starting from 0x0 at rate 0 puts the initial best below a positive request, so a first record
  // of positive height beats it on height.
  int32_t bestWidth = 0;
  int32_t bestHeight = 0;
  int32_t bestFrameRate = 0;
  RawVideoType bestRawType = kVideoUnknown;
  VideoCodecType bestCodecType = kVideoCodecUnknown;

  const int32_t numberOfCapabilies = _captureCapabilities.Size();
  for (int32_t tmp = 0; tmp < numberOfCapabilies; ++tmp) {
    MapItem* item = _captureCapabilities.Find(tmp);
    if (!item)
      continue;
    const VideoCaptureCapability& capability =
        *static_cast<VideoCaptureCapabilityWindows*>(item->GetItem());

    // A negative difference means the record, or the best so far, falls short of the request.
    const int32_t diffWidth = capability.width - requested.width;
    const int32_t diffHeight = capability.height - requested.height;
    const int32_t diffFrameRate = capability.maxFPS - requested.maxFPS;
    const int32_t currentbestDiffWith = bestWidth - requested.width;
    const int32_t currentbestDiffHeight = bestHeight - requested.height;
    const int32_t currentbestDiffFrameRate = bestFrameRate - requested.maxFPS;

    bool take = false;
    // A height stays in the running if it reaches the request and is no farther from it than the
    // best, or if the best falls short and this one is at least as tall. With 480 wanted and 720
    // held (+240), 600 (+120) wins and 360 (-120) is passed over.
    if ((diffHeight >= 0 && diffHeight <= std::abs(currentbestDiffHeight)) ||
        (currentbestDiffHeight < 0 && diffHeight >= currentbestDiffHeight)) {
      if (diffHeight != currentbestDiffHeight) {
        take = true;  // a better height
      } else if ((diffWidth >= 0 &&
                  diffWidth <= std::abs(currentbestDiffWith)) ||
                 (currentbestDiffWith < 0 && diffWidth >= currentbestDiffWith)) {
        if (diffWidth != currentbestDiffWith) {
          take = true;  // the same height, a better width
        } else if ((diffFrameRate >= 0 &&
                    diffFrameRate <= currentbestDiffFrameRate) ||
                   (currentbestDiffFrameRate < 0 &&
                    diffFrameRate >= currentbestDiffFrameRate)) {
          // The rate decides only while the best is too slow: with 30 wanted, 20 (-10) replaces 10
          // (-20). Once the best reaches the wanted rate, a record that gets this far can win on
          // its format alone.
          if (currentbestDiffFrameRate != diffFrameRate &&
              currentbestDiffFrameRate < 0) {
            take = true;  // the same size, a better frame rate
          } else {
            // Only the format can change.
            if (bestRawType != requested.rawType &&
                requested.rawType != kVideoUnknown &&
                (capability.rawType == requested.rawType ||
                 capability.rawType == kVideoI420 ||
                 capability.rawType == kVideoYUY2 ||
                 capability.rawType == kVideoYV12)) {
              // The best does not have the requested type yet, so that type or one of the three
              // uncompressed fall-backs may replace it. When the requested type is held, this step
              // makes no more changes.
              bestRawType = capability.rawType;
              bestCodecType = capability.codecType;
              bestformatIndex = tmp;
            }
            // A record of exactly the requested size, fast enough and with the requested codec,
            // takes over from a best that has another codec.
            if (capability.height == requested.height &&
                capability.width == requested.width &&
                capability.maxFPS >= requested.maxFPS &&
                capability.codecType == requested.codecType &&
                bestCodecType != requested.codecType) {
              bestCodecType = capability.codecType;
              bestformatIndex = tmp;
            }
          }
        }
      }
    }
    // A record with another codec cannot win on size or rate. The format steps above set the index
    // themselves and leave take false.
    if (take && capability.codecType == requested.codecType) {
      bestHeight = capability.height;
      bestWidth = capability.width;
      bestFrameRate = capability.maxFPS;
      bestCodecType = capability.codecType;
      bestRawType = capability.rawType;
      bestformatIndex = tmp;
    }
  }

  Trace::Add(kTraceDebugInfo, kTraceVideoCapture, _id,
             "Best camera format: Width %d, Height %d, Frame rate %d, Color "
             "format %d",
             static_cast<int>(bestWidth), static_cast<int>(bestHeight),
             static_cast<int>(bestFrameRate), static_cast<int>(bestRawType));

  MapItem* item =
      bestformatIndex < 0 ? nullptr : _captureCapabilities.Find(bestformatIndex);
  if (!item) {
    _apiLock.ReleaseLockShared();
    return -1;
  }
  resulting = *static_cast<VideoCaptureCapabilityWindows*>(item->GetItem());
  _apiLock.ReleaseLockShared();
  return bestformatIndex;
}

// Has no device argument and builds nothing, so a key means something only after a query by device
// name has filled the map.
int32_t DeviceInfoImpl::GetWindowsCapability(
    const int32_t key, VideoCaptureCapabilityWindows& capability) {
  _apiLock.AcquireLockShared();
  int32_t result = -1;
  if (key >= 0 && key < _captureCapabilities.Size()) {
    if (MapItem* item = _captureCapabilities.Find(key)) {
      capability = *static_cast<VideoCaptureCapabilityWindows*>(item->GetItem());
      result = 0;
    }
  }
  _apiLock.ReleaseLockShared();
  return result;
}

// Finds the product's entry, then picks the row closest to the wanted size by the same
// height-then-width rule as the format choice. An unknown product gets the default delay. The id
// comparison is case-sensitive, unlike the device name check.
int32_t DeviceInfoImpl::GetExpectedCaptureDelay(
    const DelayValues delayValues[], const uint32_t sizeOfDelayValues,
    const char* productId, const uint32_t width, const uint32_t height) {
  int32_t bestDelay = kDefaultCaptureDelay;
  for (uint32_t device = 0; device < sizeOfDelayValues; ++device) {
    if (std::strncmp(delayValues[device].productId, productId,
                     kVideoCaptureProductIdLength) != 0) {
      continue;
    }
    // The row closest in size, the height first.
    int32_t bestWidth = 0;
    int32_t bestHeight = 0;
    const int32_t wantedWidth = static_cast<int32_t>(width);
    const int32_t wantedHeight = static_cast<int32_t>(height);
    for (int delayIndex = 0; delayIndex < kNoOfDelayValues; ++delayIndex) {
      const DelayValue& currentValue = delayValues[device].delayValues[delayIndex];
      const int32_t diffWidth = currentValue.width - wantedWidth;
      const int32_t diffHeight = currentValue.height - wantedHeight;
      const int32_t currentbestDiffWith = bestWidth - wantedWidth;
      const int32_t currentbestDiffHeight = bestHeight - wantedHeight;
      // For 1920x1080 no row is tall enough, so the tallest one, 1280x720, wins with 166. For
      // 100x100 the choice moves down through 480, 360, 240 and 144 to 160x120, the lowest height
      // that still covers the request, with 109.
      if ((diffHeight >= 0 && diffHeight <= std::abs(currentbestDiffHeight)) ||
          (currentbestDiffHeight < 0 && diffHeight >= currentbestDiffHeight)) {
        if (diffHeight != currentbestDiffHeight) {
          bestHeight = currentValue.height;
          bestWidth = currentValue.width;
          bestDelay = currentValue.delay;
        } else if ((diffWidth >= 0 &&
                    diffWidth <= std::abs(currentbestDiffWith)) ||
                   (currentbestDiffWith < 0 &&
                    diffWidth >= currentbestDiffWith)) {
          if (diffWidth != currentbestDiffWith) {
            bestHeight = currentValue.height;
            bestWidth = currentValue.width;
            bestDelay = currentValue.delay;
          }
        }
      }
    }
    // The first entry with this product id settles the answer; later ones are not looked at.
    break;
  }
  if (bestDelay > kMaxCaptureDelay) {
    Trace::Add(kTraceWarning, kTraceVideoCapture, _id,
               "Expected capture delay too high. %dms, will use %d",
               static_cast<int>(bestDelay), static_cast<int>(kMaxCaptureDelay));
    bestDelay = kMaxCaptureDelay;
  }
  return bestDelay;
}

int32_t DeviceInfoImpl::GetOrientation(const char*,
                                       VideoCaptureRotation& orientation) {
  // The rotation is set even though the call reports failure, so the caller's variable has a
  // defined value.
  orientation = kCameraRotate0;
  return -1;
}

}  // namespace videocapturemodule
}  // namespace morva
