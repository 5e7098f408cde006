/*
 * Answers questions about devices on top of a few virtual listing calls, which in this class give
 * an empty list and false, so real devices come from a subclass that overrides them.
 * GetCapabilities and the lookups by name go through those calls and so work on a subclass's lists
 * unchanged. In the lookups an empty name stands for the default device. Init starts the watcher
 * and Terminate or the destructor stops it, with initialized_ keeping the two paired.
 */
#include "vesk/session/phone/devicemanager.h"

#include <strings.h>
#include <sys/stat.h>

#include "vesk/base/logging.h"
#include "vesk/session/phone/channelmanager.h"
#include "vesk/session/phone/filevideocapturer.h"
#include "vesk/session/phone/veskdezvideocapturer.h"
#include "vesk/session/phone/win32devicemanager.h"

namespace phone {

DeviceManager::DeviceManager() : watcher_(new DeviceWatcher(this)) {}

DeviceManager::~DeviceManager() {
  if (initialized_ && watcher_) watcher_->Stop();
}

bool DeviceManager::Init() {
  if (initialized_) return true;
  // A watcher that fails to start leaves initialized_ false, so Init can be tried again and
  // neither Terminate nor the destructor stops it. Without a watcher Init succeeds.
  if (watcher_ && !watcher_->Start()) return false;
  initialized_ = true;
  return true;
}

void DeviceManager::Terminate() {
  if (!initialized_) return;
  if (watcher_) watcher_->Stop();
  initialized_ = false;
}

int DeviceManager::GetCapabilities() {
  std::vector<Device> devices;
  // Receiving video needs no device, so this bit is always set. Each other bit needs a listing
  // that both succeeds and is not empty.
  int caps = VIDEO_RECV;
  if (GetAudioInputDevices(&devices) && !devices.empty()) caps |= AUDIO_SEND;
  if (GetAudioOutputDevices(&devices) && !devices.empty()) caps |= AUDIO_RECV;
  if (GetVideoCaptureDevices(&devices) && !devices.empty()) caps |= VIDEO_SEND;
  return caps;
}

bool DeviceManager::GetAudioInputDevices(std::vector<Device>* devices) {
  return GetAudioDevices(true, devices);
}

bool DeviceManager::GetAudioOutputDevices(std::vector<Device>* devices) {
  return GetAudioDevices(false, devices);
}

bool DeviceManager::GetAudioInputDevice(const std::string& name, Device* out) {
  return GetAudioDevice(true, name, out);
}

bool DeviceManager::GetAudioOutputDevice(const std::string& name,
                                         Device* out) {
  return GetAudioDevice(false, name, out);
}

bool DeviceManager::GetVideoCaptureDevices(std::vector<Device>* devices) {
  devices->clear();
  return false;
}

bool DeviceManager::GetAudioDevices(bool /*input*/,
                                    std::vector<Device>* devices) {
  devices->clear();
  return false;
}

bool DeviceManager::GetAudioDevice(bool input, const std::string& name,
                                   Device* out) {
  // The default device is resolved without a listing, so this succeeds even where GetAudioDevices
  // fails.
  if (name.empty()) {
    *out = Device(name, kDefaultAudioDeviceId);
    return true;
  }
  std::vector<Device> devices;
  if (!(input ? GetAudioInputDevices(&devices)
              : GetAudioOutputDevices(&devices))) {
    return false;
  }
  for (const Device& d : devices) {
    // The match is exact, case included, and the first of several devices with the same name wins.
    if (d.name == name) {
      *out = d;
      return true;
    }
  }
  return false;
}

bool DeviceManager::GetVideoCaptureDevice(const std::string& name,
                                          Device* out) {
  if (name.empty()) {
    LOG(LS_INFO) << "Creating default VideoCapturer";
    return GetDefaultVideoCaptureDevice(out);
  }
  std::vector<Device> devices;
  if (!GetVideoCaptureDevices(&devices)) return false;
  for (const Device& d : devices) {
    if (d.name == name) {
      LOG(LS_INFO) << "Creating VideoCapturer for " << name;
      *out = d;
      return true;
    }
  }
  // A name is tried as a path only when no listed camera bears it, so a camera wins over a file of
  // the same name. A failed listing has already returned false and never gets here. S_ISREG keeps
  // out directories.
  struct stat st;
  if (stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    LOG(LS_INFO) << "Creating FileVideoCapturer";
    *out = Device(name, FileVideoCapturer::kVideoFileDevicePrefix);
    return true;
  }
  return false;
}

bool DeviceManager::GetDefaultVideoCaptureDevice(Device* device) {
  std::vector<Device> devices;
  if (!GetVideoCaptureDevices(&devices) || devices.empty()) return false;
  *device = devices.front();
  return true;
}

VideoCapturer* DeviceManager::CreateVideoCapturer(const Device& device) {
  // GetVideoCaptureDevice gives a file this id, which is what leads to the file capturer here;
  // other ids go to the kit's camera capturer. A capturer whose Init fails is freed by its
  // unique_ptr.
  if (device.id == FileVideoCapturer::kVideoFileDevicePrefix) {
    auto capturer = std::make_unique<FileVideoCapturer>();
    if (!capturer->Init(device)) return nullptr;
    capturer->set_repeat(-1);
    return capturer.release();
  }
  auto capturer = std::make_unique<VeskDezVideoCapturer>();
  return capturer->Init(device) ? capturer.release() : nullptr;
}

void FilterDevices(std::vector<Device>* devices,
                   const std::vector<std::string>& exclusions) {
  for (auto it = devices->begin(); it != devices->end();) {
    bool excluded = false;
    for (const std::string& prefix : exclusions) {
      // The prefix's length bounds the comparison: "cam" removes "Camera 1" but not "Webcam". An
      // empty exclusion compares no characters and so removes every device.
      if (strncasecmp(it->name.c_str(), prefix.c_str(), prefix.size()) == 0) {
        excluded = true;
        break;
      }
    }
    if (excluded) {
      LOG(LS_INFO) << "Ignoring device " << it->name;
      // erase returns the element after the removed one, so the iterator must not be advanced as
      // well.
      it = devices->erase(it);
    } else {
      ++it;
    }
  }
}

DeviceManager* DeviceManagerFactory::Create() {
  return new Win32DeviceManager();
}

}  // namespace phone
