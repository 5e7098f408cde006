/*
 * Keeps the media engine running from the first use to the last release, and device choices in the
 * settings store. Calls that need the engine pass EnsureInitialized before they reach the base
 * class; calls that release something reach the base class first and then TerminateIfIdle, which
 * asks it what is still in use. The setters hand a choice to the base class and store it after it
 * was accepted. LoadDeviceState reads the store and applies the values through the same setters
 * with saving off.
 */
#include "vesk/vernostin/ostinchannelmanager.h"

#include <sstream>

#include "platform/heaptrim.h"
#include "vesk/base/logging.h"
#include "vesk/vernostin/idlemonitor.h"
#include "vesk/vernostin/settingsstore.h"

namespace ostin {

namespace {

constexpr char kAudioInputSetting[] = "audio-input";
constexpr char kAudioOutputSetting[] = "audio-output";
constexpr char kAudioDelayOffsetSetting[] = "audio-delay-offset";
// Both flag words are stored as decimal text, which ReadStoredFlags parses; the volume and the
// delay offset are ints.
constexpr char kAudioFlagsSetting[] = "audio-flags";
constexpr char kKnownAudioFlagsSetting[] = "known-audio-flags";
constexpr char kAudioOutputVolumeSetting[] = "audio-output-volume";
constexpr char kVideoCaptureSetting[] = "video-capture";
constexpr int kAllAudioFlags = 63;
constexpr int kDefaultKnownAudioFlags = 3;

// Maps the page's name for the default device to an empty name, the form that is both applied and
// stored; other names pass unchanged.
std::string DeviceNameOrDefault(const std::string& name) {
  return name == OstinChannelManager::kDefaultDeviceName ? std::string() : name;
}

// The leading decimal number of a stored text, as an input stream reads it.
bool ReadStoredFlags(SettingsStore* settings, const char* key, int* value) {
  std::string text;
  if (!settings->GetString(key, &text)) return false;
  std::istringstream in(text);
  int number = 0;
  // |value| is written on success alone, so callers preset it to the default they want for a
  // missing or unreadable entry. "9 trailing" gives 9, while "junk" fails.
  if (!(in >> number)) return false;
  *value = number;
  return true;
}

}  // namespace

OstinChannelManager::OstinChannelManager(vesk_base::Thread* media_thread,
                                         SettingsStore* settings,
                                         IdleMonitor* idle_monitor)
    : phone::ChannelManager(media_thread),
      settings_(settings),
      idle_monitor_(idle_monitor) {}

OstinChannelManager::OstinChannelManager(
    phone::MediaEngineInterface* media_engine,
    phone::DataEngineInterface* data_engine,
    phone::DeviceManager* device_manager, vesk_base::Thread* media_thread,
    SettingsStore* settings, IdleMonitor* idle_monitor)
    : phone::ChannelManager(media_engine, data_engine, device_manager,
                            media_thread),
      settings_(settings),
      idle_monitor_(idle_monitor) {}

OstinChannelManager::~OstinChannelManager() = default;

bool OstinChannelManager::EnsureInitialized() {
  if (initialized()) return true;
  const bool ok = Init();
  // Reached once per start, since a running engine returns above; a failed Init leaves keep-awake
  // off.
  if (ok && idle_monitor_) idle_monitor_->StartKeepAwake();
  return ok;
}

void OstinChannelManager::TerminateIfIdle() {
  if (!initialized() || has_voice_channels() || has_video_channels() ||
      has_soundclips() || capturing() || monitoring()) {
    return;
  }
  if (idle_monitor_) idle_monitor_->StopKeepAwake();
  Terminate();
  // The engines' buffers and threads are gone with the call: what the
  // allocator kept of them goes back to the system, so that a helper's
  // footprint between calls does not climb with each call.
  const platform::HeapTrimResult trim = platform::TrimFreeHeap();
  LOG(LS_INFO) << "Media engine stopped; resident " << trim.resident_before / 1024
               << " kB, " << trim.resident_after / 1024 << " kB after returning free heap ("
               << trim.in_use / 1024 << " kB in use, " << trim.micros << " us)";
}

phone::VoiceChannel* OstinChannelManager::CreateVoiceChannel(
    p2p::BaseSession* session, const std::string& content_name, bool rtcp) {
  if (!EnsureInitialized()) return nullptr;
  return ChannelManager::CreateVoiceChannel(session, content_name, rtcp);
}

phone::VideoChannel* OstinChannelManager::CreateVideoChannel(
    p2p::BaseSession* session, const std::string& content_name, bool rtcp,
    phone::VoiceChannel* voice_channel) {
  if (!EnsureInitialized()) return nullptr;
  return ChannelManager::CreateVideoChannel(session, content_name, rtcp,
                                            voice_channel);
}

phone::Soundclip* OstinChannelManager::CreateSoundclip() {
  if (!EnsureInitialized()) return nullptr;
  return ChannelManager::CreateSoundclip();
}

void OstinChannelManager::DestroyVoiceChannel(phone::VoiceChannel* channel) {
  ChannelManager::DestroyVoiceChannel(channel);
  // The check has to follow the destruction: a channel that still exists counts as a user and
  // would keep the engine on.
  TerminateIfIdle();
}

void OstinChannelManager::DestroyVideoChannel(phone::VideoChannel* channel) {
  ChannelManager::DestroyVideoChannel(channel);
  TerminateIfIdle();
}

void OstinChannelManager::DestroySoundclip(phone::Soundclip* clip) {
  ChannelManager::DestroySoundclip(clip);
  TerminateIfIdle();
}

bool OstinChannelManager::SetLocalMonitor(bool enable) {
  // Switching off needs no engine, so it must not start one.
  if (enable && !EnsureInitialized()) return false;
  const bool ok = ChannelManager::SetLocalMonitor(enable);
  if (!enable && ok) TerminateIfIdle();
  return ok;
}

phone::CaptureResult OstinChannelManager::SetVideoCaptureState(bool capture) {
  if (capture && !EnsureInitialized()) return phone::CR_FAILURE;
  const phone::CaptureResult result = ChannelManager::SetVideoCapture(capture);
  // Idle is checked after a successful stop alone; after any other result the engine is left as it
  // is.
  if (!capture && result == phone::CR_SUCCESS) TerminateIfIdle();
  return result;
}

bool OstinChannelManager::SetAudioOptions(const std::string& in_name,
                                          const std::string& out_name,
                                          int options, int mask,
                                          int delay_offset, bool save) {
  const std::string in = DeviceNameOrDefault(in_name);
  const std::string out = DeviceNameOrDefault(out_name);
  // Bits outside |mask| come from the current word; |options| itself is not masked. Current 0xC2,
  // options 15 and mask 63 give 15 | 0xC0 = 0xCF.
  const int word = options | (audio_options() & ~mask);
  const bool ok = ChannelManager::SetAudioOptions(in, out, word, delay_offset);
  if (ok && save) {
    settings_->SetString(kAudioFlagsSetting, std::to_string(word));
    // Marks all six low bits as known, so a later load takes a cleared bit as the user's choice
    // and does not turn it on.
    settings_->SetString(kKnownAudioFlagsSetting, std::to_string(kAllAudioFlags));
    settings_->SetString(kAudioInputSetting, in);
    settings_->SetString(kAudioOutputSetting, out);
  }
  return ok;
}

bool OstinChannelManager::SetDeviceState(const std::string& in_name,
                                         const std::string& out_name,
                                         int options, int mask, bool save) {
  // Passes the current delay offset back so that a device change does not alter it.
  return SetAudioOptions(in_name, out_name, options, mask,
                         audio_delay_offset(), save);
}

bool OstinChannelManager::SetOutputVolume(int level, bool save) {
  const bool ok = ChannelManager::SetOutputVolume(level);
  if (ok && save) settings_->SetInt(kAudioOutputVolumeSetting, level);
  return ok;
}

bool OstinChannelManager::SetCaptureDevice(const std::string& cam_name,
                                           bool save) {
  const std::string camera = DeviceNameOrDefault(cam_name);
  const bool ok = ChannelManager::SetCaptureDevice(camera);
  if (ok && save) settings_->SetString(kVideoCaptureSetting, camera);
  return ok;
}

bool OstinChannelManager::LoadDeviceState() {
  std::string in, out;
  int delay = 0;
  settings_->GetString(kAudioInputSetting, &in);
  settings_->GetString(kAudioOutputSetting, &out);
  settings_->GetInt(kAudioDelayOffsetSetting, &delay);
  int flags = phone::ChannelManager::kDefaultAudioOptions;
  ReadStoredFlags(settings_, kAudioFlagsSetting, &flags);
  int known = kDefaultKnownAudioFlags;
  ReadStoredFlags(settings_, kKnownAudioFlagsSetting, &known);
  // Those of the low four bits not marked known are turned on. With flags 1 and no known word
  // stored, ~3 & 15 = 12 and 12 | 1 = 13. With known 63 the first term is 0 and the stored flags
  // stand alone. Saving is off because the values come from the store.
  bool ok = SetAudioOptions(in, out, (~known & 15) | flags, kAllAudioFlags,
                            delay, false);
  int volume = 0;
  if (settings_->GetInt(kAudioOutputVolumeSetting, &volume)) {
    // The setter stands before && so that it runs even when an earlier step failed; the same holds
    // for the camera below.
    ok = SetOutputVolume(volume, false) && ok;
  }
  std::string camera;
  settings_->GetString(kVideoCaptureSetting, &camera);
  ok = SetCaptureDevice(camera, false) && ok;
  return ok;
}

}  // namespace ostin
