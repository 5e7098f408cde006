// The media layer's channel manager: owns the media engine and its devices
// and runs their work on a worker thread given at construction.
//
// This build has no media engine and no devices yet: the manager keeps its
// initialised state and the logging settings, reports no capabilities, no
// codecs and no devices. The queries a capability reply makes are virtual so
// that tests can supply engines and devices.

#ifndef VESK_SESSION_PHONE_CHANNELMANAGER_H_
#define VESK_SESSION_PHONE_CHANNELMANAGER_H_

#include <string>
#include <vector>

#include "vesk/base/signals.h"
#include "vesk/session/phone/codec.h"

namespace vesk_base {
class Thread;
}

namespace phone {

// Media capability bits of GetCapabilities.
enum MediaCapabilities {
  AUDIO_RECV = 1 << 0,
  AUDIO_SEND = 1 << 1,
  VIDEO_RECV = 1 << 2,
  VIDEO_SEND = 1 << 3,
};

class ChannelManager : public sig::has_slots<> {
 public:
  // |worker_thread| is not owned and must outlive the manager.
  explicit ChannelManager(vesk_base::Thread* worker_thread);
  ~ChannelManager() override;

  vesk_base::Thread* worker_thread() const { return worker_thread_; }
  bool initialized() const { return initialized_; }

  // False when already initialised or when the worker thread is not running.
  bool Init();
  // Nothing when not initialised.
  void Terminate();

  // MediaCapabilities bits: the engine's capabilities ANDed with the
  // devices'.
  virtual int GetCapabilities();
  // Clear |codecs|, then fill it in the engine's order.
  virtual void GetSupportedAudioCodecs(std::vector<AudioCodec>* codecs);
  virtual void GetSupportedVideoCodecs(std::vector<VideoCodec>* codecs);

  // The current camera; with none chosen the default camera, which then
  // becomes the current one. False (with a warning) when there is none.
  virtual bool GetCaptureDevice(std::string* name);

  // Clear |names|, then fill it in the device order; false when the devices
  // cannot be listed.
  virtual bool GetAudioInputDevices(std::vector<std::string>* names);
  virtual bool GetAudioOutputDevices(std::vector<std::string>* names);
  virtual bool GetVideoCaptureDevices(std::vector<std::string>* names);

  // Level and filter text of the engines' own logging.
  void SetVoiceLogging(int level, const std::string& filter);
  void SetVideoLogging(int level, const std::string& filter);
  int voice_log_level() const { return voice_log_level_; }
  const std::string& voice_log_filter() const { return voice_log_filter_; }
  int video_log_level() const { return video_log_level_; }
  const std::string& video_log_filter() const { return video_log_filter_; }

  // Raised when the set of audio or video devices changed.
  sig::signal0<> SignalDevicesChange;

 private:
  vesk_base::Thread* worker_thread_;
  bool initialized_ = false;
  std::string camera_device_;
  int voice_log_level_ = -1;
  std::string voice_log_filter_;
  int video_log_level_ = -1;
  std::string video_log_filter_;
};

}  // namespace phone

#endif  // VESK_SESSION_PHONE_CHANNELMANAGER_H_
