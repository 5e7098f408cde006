// The application's channel manager: the media layer's ChannelManager run on
// the helper's media thread. It starts the media engine only when a call
// needs it (the first voice or video channel, sound clip, local monitor or
// capture) and stops it once nothing uses it, with the idle monitor's
// keep-awake on meanwhile; and it keeps the user's device choices in the
// settings store.

#ifndef VESK_VERNOSTIN_OSTINCHANNELMANAGER_H_
#define VESK_VERNOSTIN_OSTINCHANNELMANAGER_H_

#include <string>

#include "vesk/session/phone/channelmanager.h"

namespace vesk_base {
class Thread;
}

namespace ostin {

class IdleMonitor;
class SettingsStore;

class OstinChannelManager : public phone::ChannelManager {
 public:
  // The page's name of the default device.
  static constexpr const char* kDefaultDeviceName = "__default_device";

  // |media_thread| and |settings| are not owned; |idle_monitor| (not owned)
  // may be null.
  OstinChannelManager(vesk_base::Thread* media_thread, SettingsStore* settings,
                      IdleMonitor* idle_monitor);
  // Takes the three engines (for tests).
  OstinChannelManager(phone::MediaEngineInterface* media_engine,
                      phone::DataEngineInterface* data_engine,
                      phone::DeviceManager* device_manager,
                      vesk_base::Thread* media_thread, SettingsStore* settings,
                      IdleMonitor* idle_monitor);
  ~OstinChannelManager() override;

  bool EnsureInitialized();
  void TerminateIfIdle();

  phone::VoiceChannel* CreateVoiceChannel(p2p::BaseSession* session,
                                          const std::string& content_name,
                                          bool rtcp);
  phone::VideoChannel* CreateVideoChannel(p2p::BaseSession* session,
                                          const std::string& content_name,
                                          bool rtcp,
                                          phone::VoiceChannel* voice_channel);
  phone::Soundclip* CreateSoundclip();
  void DestroyVoiceChannel(phone::VoiceChannel* channel);
  void DestroyVideoChannel(phone::VideoChannel* channel);
  void DestroySoundclip(phone::Soundclip* clip);
  bool SetLocalMonitor(bool enable);
  phone::CaptureResult SetVideoCaptureState(bool capture);

  // |mask| names the option bits the caller decides; the others keep their
  // value. With |save| the choice goes to the settings store.
  bool SetAudioOptions(const std::string& in_name, const std::string& out_name,
                       int options, int mask, int delay_offset, bool save);
  bool SetDeviceState(const std::string& in_name, const std::string& out_name,
                      int options, int mask, bool save);
  bool SetOutputVolume(int level, bool save);
  bool SetCaptureDevice(const std::string& cam_name, bool save);
  // Applies the choice saved in the settings store.
  bool LoadDeviceState();

 private:
  SettingsStore* settings_;
  IdleMonitor* idle_monitor_;
};

}  // namespace ostin

#endif  // VESK_VERNOSTIN_OSTINCHANNELMANAGER_H_
