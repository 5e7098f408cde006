/*
 * Lists the machine's audio and camera devices for the device manager base class and starts and
 * stops the watcher that reports device changes. Init brings up COM and then the watcher;
 * Terminate undoes both in reverse order. Audio lists come from the Core Audio endpoints or, for a
 * major version below 6, from the wave devices, and camera lists pass through a reset check and an
 * exclusion list. The choice of default camera builds on the filtered camera list.
 */
#include "vesk/session/phone/win32devicemanager.h"

#include <strings.h>

#include <atomic>

#include "platform/camera/cameramoniker.h"
#include "platform/com/comauto.h"
#include "platform/audio/coreaudio.h"
#include "platform/dez/dez.h"
#include "platform/threads.h"
#include "platform/audio/waveapi.h"
#include "vesk/base/logging.h"
#include "vesk/session/phone/veskdezvideocapturer.h"
#include "vesk/session/phone/win32devicewatcher.h"

namespace phone {

namespace {

std::atomic<int> g_os_major_for_testing{0};

// COM reports this when the thread was already initialised with a different concurrency model. COM
// is usable then, but this call took no reference that would need releasing.
constexpr int32_t kRpcChangedMode = static_cast<int32_t>(0x80010106u);

// The list is allocated once and deliberately not freed, so it stays valid during static
// destruction at exit.
const std::vector<std::string>& CameraExclusions() {
  static const std::vector<std::string>* list =
      new std::vector<std::string>{"Asus virtual Camera", "Bluetooth Video"};
  return *list;
}

// The cast to unsigned gives the usual eight-digit form for negative codes, such as 80004005.
std::string HexCode(int32_t hr) {
  char text[16];
  snprintf(text, sizeof(text), "%08X", static_cast<uint32_t>(hr));
  return text;
}

// A wide property value in UTF-8; false when it is not a string.
bool Win32DeviceString(const platform::PROPVARIANT& value, std::string* out) {
  if (value.vt != platform::VT_LPWSTR || value.pwszVal == nullptr) return false;
  const std::u16string wide(value.pwszVal);
  char buffer[1024];
  uint32_t error = 0;
  const int n = platform::WideToUtf8(wide.c_str(), buffer, sizeof(buffer), &error);
  if (n <= 0) return false;
  // The returned length includes the terminating null, which is left out of the string: "Mic"
  // converts to 4 bytes and 3 are kept. A failed conversion returns earlier and leaves |out|
  // untouched.
  out->assign(buffer, static_cast<size_t>(n - 1));
  return true;
}

}  // namespace

Win32DeviceManager::Win32DeviceManager() {
  set_watcher(new Win32DeviceWatcher(this));
}

Win32DeviceManager::~Win32DeviceManager() {
  // During destruction the call resolves to this class's own Terminate, even if a further class
  // derives from it.
  if (initialized()) Terminate();
}

void Win32DeviceManager::SetOsMajorVersionForTesting(int major) {
  g_os_major_for_testing = major;
}

bool Win32DeviceManager::Init() {
  if (initialized()) return true;
  const int32_t hr = platform::ComInitializeMultithreaded();
  // Any non-negative result counts as success, including the one that says COM was already
  // initialised on this thread; that one also has to be balanced by an uninitialise call.
  if (hr >= 0) {
    need_couninitialize_ = true;
  } else {
    LOG(LS_ERROR) << "CoInitialize failed, hr=" << HexCode(hr);
    if (hr != kRpcChangedMode) return false;
  }
  if (!watcher()->Start()) return false;
  set_initialized(true);
  return true;
}

// The watcher stops before COM is released. COM initialisation belongs to a thread, so this must
// run on the thread that called Init. Without a prior successful Init it does nothing.
void Win32DeviceManager::Terminate() {
  if (!initialized()) return;
  watcher()->Stop();
  if (need_couninitialize_) {
    platform::ComUninitialize();
    need_couninitialize_ = false;
  }
  set_initialized(false);
}

bool Win32DeviceManager::GetAudioDevices(bool input,
                                         std::vector<Device>* devices) {
  devices->clear();
  const int major = g_os_major_for_testing ? g_os_major_for_testing.load() : 6;
  const bool ok = major >= 6 ? GetCoreAudioDevices(input, devices)
                             : GetWaveDevices(input, devices);
  if (!ok) return false;
  FilterDevices(devices, {});
  return true;
}

// Two result codes are kept apart: |hr| covers the enumeration and makes the whole call fail,
// while |item_hr| covers one endpoint, which is logged and skipped. If the enumeration fails
// midway, |devices| can already hold entries, so the list counts only when this returns true.
bool Win32DeviceManager::GetCoreAudioDevices(bool input,
                                             std::vector<Device>* devices) {
  // The process's audio endpoints, made (and their enumerator registered)
  // on first use.
  platform::SharedCoreAudioSystem();
  platform::IMMDeviceEnumerator* enumerator = nullptr;
  platform::HRESULT hr = platform::CoCreateInstance(
      platform::CLSID_MMDeviceEnumerator, nullptr, platform::CLSCTX_ALL,
      platform::IID_IMMDeviceEnumerator, reinterpret_cast<void**>(&enumerator));
  platform::IMMDeviceCollection* collection = nullptr;
  uint32_t count = 0;
  if (hr >= 0) {
    hr = enumerator->EnumAudioEndpoints(
        input ? platform::eCapture : platform::eRender,
        platform::DEVICE_STATE_ACTIVE, &collection);
  }
  if (hr >= 0) hr = collection->GetCount(&count);
  for (uint32_t i = 0; hr >= 0 && i < count; ++i) {
    platform::IMMDevice* device = nullptr;
    hr = collection->Item(i, &device);
    if (hr < 0) break;
    platform::IPropertyStore* props = nullptr;
    platform::HRESULT item_hr = device->OpenPropertyStore(platform::STGM_READ, &props);
    std::string name, id;
    if (item_hr >= 0) {
      platform::PROPVARIANT value;
      platform::PropVariantInit(&value);
      item_hr = props->GetValue(platform::PKEY_Device_FriendlyName, &value);
      if (item_hr >= 0 && !Win32DeviceString(value, &name)) item_hr = platform::E_FAIL;
      // Runs even if the value could not be read or converted, so a string the property store
      // allocated is released on those paths too.
      platform::PropVariantClear(&value);
    }
    if (item_hr >= 0) {
      char16_t* wide_id = nullptr;
      item_hr = device->GetId(&wide_id);
      if (item_hr >= 0) {
        // Wraps the id only to reuse the string conversion. The id is freed by CoTaskMemFree
        // below, so this value must not be cleared as well, or the string would be freed twice.
        platform::PROPVARIANT value;
        value.vt = platform::VT_LPWSTR;
        value.pwszVal = wide_id;
        if (!Win32DeviceString(value, &id)) item_hr = platform::E_FAIL;
        platform::CoTaskMemFree(wide_id);
      }
    }
    // Null when the property store could not be opened. Both releases come before the skip below,
    // so a failing endpoint leaks nothing.
    if (props) props->Release();
    device->Release();
    if (item_hr < 0) {
      LOG(LS_WARNING) << "Unable to query IMM Device, skipping.  HR="
                      << HexCode(item_hr);
      continue;
    }
    devices->emplace_back(name, id);
  }
  if (collection) collection->Release();
  if (enumerator) enumerator->Release();
  if (hr < 0) {
    LOG(LS_WARNING) << "GetCoreAudioDevices failed with hr " << HexCode(hr);
    return false;
  }
  return true;
}

bool Win32DeviceManager::GetWaveDevices(bool input,
                                        std::vector<Device>* devices) {
  const uint32_t count =
      input ? platform::waveInGetNumDevs() : platform::waveOutGetNumDevs();
  for (uint32_t i = 0; i < count; ++i) {
    platform::WaveCaps caps;
    const auto result = input ? platform::waveInGetDevCaps(i, &caps)
                              : platform::waveOutGetDevCaps(i, &caps);
    if (result != 0 || caps.channels == 0) continue;
    // The id is the device's index in the wave API, not its place in the result: if device 1 of
    // three is skipped, the ids are "0" and "2".
    devices->emplace_back(caps.productName, std::to_string(i));
  }
  return true;
}

bool Win32DeviceManager::GetVideoCaptureDevices(std::vector<Device>* devices) {
  devices->clear();
  for (const platform::DezVirtualCamera& cam : platform::DezCameras()) {
    platform::VirtualCameraMoniker moniker(cam.id);
    // The result is ignored, so a camera whose reset fails is still listed. The check also comes
    // before the name test, so it covers nameless cameras that are then left out.
    ResetCameraIfNeeded(&moniker);
    if (cam.name.empty()) continue;
    devices->emplace_back(cam.name, cam.id);
  }
  FilterDevices(devices, CameraExclusions());
  return true;
}

bool Win32DeviceManager::GetDefaultVideoCaptureDevice(Device* device) {
  std::vector<Device> devices;
  if (!GetVideoCaptureDevices(&devices) || devices.empty()) return false;
  for (const Device& d : devices) {
    if (strncasecmp(d.id.c_str(), "\\\\?\\usb", 7) == 0) {
      *device = d;
      return true;
    }
  }
  *device = devices.front();
  return true;
}

}  // namespace phone
