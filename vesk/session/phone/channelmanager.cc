#include "vesk/session/phone/channelmanager.h"

#include "vesk/base/logging.h"
#include "vesk/base/thread.h"

namespace phone {

ChannelManager::ChannelManager(vesk_base::Thread* worker_thread)
    : worker_thread_(worker_thread) {}

ChannelManager::~ChannelManager() {
  if (initialized_) Terminate();
}

bool ChannelManager::Init() {
  if (initialized_) return false;
  if (!worker_thread_ || !worker_thread_->started()) return false;
  initialized_ = true;
  return true;
}

void ChannelManager::Terminate() {
  if (!initialized_) return;
  initialized_ = false;
}

int ChannelManager::GetCapabilities() {
  // No media engine is linked in yet, so nothing can be sent or received.
  return 0;
}

void ChannelManager::GetSupportedAudioCodecs(std::vector<AudioCodec>* codecs) {
  codecs->clear();
}

void ChannelManager::GetSupportedVideoCodecs(std::vector<VideoCodec>* codecs) {
  codecs->clear();
}

bool ChannelManager::GetCaptureDevice(std::string* name) {
  if (camera_device_.empty()) {
    std::vector<std::string> cameras;
    if (!GetVideoCaptureDevices(&cameras) || cameras.empty()) {
      LOG(LS_WARNING) << "Device manager can't find default camera: ";
      return false;
    }
    camera_device_ = cameras.front();
  }
  *name = camera_device_;
  return true;
}

bool ChannelManager::GetAudioInputDevices(std::vector<std::string>* names) {
  names->clear();
  return true;
}

bool ChannelManager::GetAudioOutputDevices(std::vector<std::string>* names) {
  names->clear();
  return true;
}

bool ChannelManager::GetVideoCaptureDevices(std::vector<std::string>* names) {
  names->clear();
  return true;
}

void ChannelManager::SetVoiceLogging(int level, const std::string& filter) {
  voice_log_level_ = level;
  voice_log_filter_ = filter;
}

void ChannelManager::SetVideoLogging(int level, const std::string& filter) {
  video_log_level_ = level;
  video_log_filter_ = filter;
}

}  // namespace phone
