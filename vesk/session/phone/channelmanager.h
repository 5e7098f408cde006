// The media layer's front door: it owns the media engine, the data engine and
// the device manager; it creates, keeps and destroys every voice, video and
// data channel and every sound clip; it holds the user's device choices, the
// audio options, the output volume, the default encoder configuration and
// the local preview renderer, and applies them whenever the engine starts.
//
// It is used from the thread that built it; every engine and channel
// operation runs on the worker thread through a synchronous send.

#ifndef VESK_SESSION_PHONE_CHANNELMANAGER_H_
#define VESK_SESSION_PHONE_CHANNELMANAGER_H_

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "vesk/base/messagehandler.h"
#include "vesk/base/signals.h"
#include "vesk/session/phone/codec.h"
#include "vesk/session/phone/mediaengine.h"

namespace vesk_base {
class Thread;
}

namespace p2p {
class BaseSession;
}

namespace phone {

class DataChannel;
class DataEngineInterface;
class DeviceManager;
class Soundclip;
class VideoChannel;
class VoiceChannel;

// Media capability bits of GetCapabilities.
enum MediaCapabilities {
  AUDIO_RECV = 1 << 0,
  AUDIO_SEND = 1 << 1,
  VIDEO_RECV = 1 << 2,
  VIDEO_SEND = 1 << 3,
};

class ChannelManager : public vesk_base::MessageHandler,
                       public sig::has_slots<> {
 public:
  // The audio options word before any is set.
  static constexpr int kDefaultAudioOptions = 15;

  // |worker_thread| is not owned and must outlive the manager (null gives a
  // manager that never initialises).
  explicit ChannelManager(vesk_base::Thread* worker_thread);
  // Takes the three engines (for tests and other builds).
  ChannelManager(MediaEngineInterface* media_engine,
                 DataEngineInterface* data_engine,
                 DeviceManager* device_manager,
                 vesk_base::Thread* worker_thread);
  ~ChannelManager() override;

  vesk_base::Thread* worker_thread() const { return worker_thread_; }
  bool initialized() const { return initialized_; }

  // False when already initialised, without a running worker or when the
  // engine does not start; re-applies the remembered preferences.
  bool Init();
  // Nothing when not initialised.
  void Terminate();

  // MediaCapabilities bits: the devices' ANDed with the engine's.
  virtual int GetCapabilities();
  // Clear the list, then fill it in the engine's order.
  virtual void GetSupportedAudioCodecs(std::vector<AudioCodec>* codecs);
  virtual void GetSupportedVideoCodecs(std::vector<VideoCodec>* codecs);

  VoiceChannel* CreateVoiceChannel(p2p::BaseSession* session,
                                   const std::string& content_name, bool rtcp);
  void DestroyVoiceChannel(VoiceChannel* channel);
  VideoChannel* CreateVideoChannel(p2p::BaseSession* session,
                                   const std::string& content_name, bool rtcp,
                                   VoiceChannel* voice_channel);
  void DestroyVideoChannel(VideoChannel* channel);
  DataChannel* CreateDataChannel(p2p::BaseSession* session,
                                 const std::string& content_name, bool rtcp);
  void DestroyDataChannel(DataChannel* channel);
  Soundclip* CreateSoundclip();
  void DestroySoundclip(Soundclip* clip);

  // Clear |names|, then fill it in the device order; the device manager's
  // result.
  virtual bool GetAudioInputDevices(std::vector<std::string>* names);
  virtual bool GetAudioOutputDevices(std::vector<std::string>* names);
  virtual bool GetVideoCaptureDevices(std::vector<std::string>* names);

  bool GetAudioOptions(std::string* in_name, std::string* out_name,
                       int* options);
  bool SetAudioOptions(const std::string& in_name, const std::string& out_name,
                       int options, int delay_offset);
  // 0..255.
  bool SetOutputVolume(int level);
  bool SetLocalMonitor(bool enable);
  bool SetLocalRenderer(VideoRenderer* renderer);
  CaptureResult SetVideoCapture(bool capture);
  // The camera by name ("" for the default one).
  bool SetVideoOptions(const std::string& cam_device);
  bool GetVideoOptions(std::string* cam_device);
  // The same two under the names the application uses.
  bool SetCaptureDevice(const std::string& cam_device) {
    return SetVideoOptions(cam_device);
  }
  virtual bool GetCaptureDevice(std::string* cam_device) {
    return GetVideoOptions(cam_device);
  }
  bool SetDefaultVideoEncoderConfig(const VideoEncoderConfig& config);
  bool RegisterVideoProcessor(uint32_t ssrc, VideoProcessor* processor);
  bool UnregisterVideoProcessor(uint32_t ssrc, VideoProcessor* processor);
  bool RegisterVoiceProcessor(uint32_t ssrc, VoiceProcessor* processor,
                              MediaProcessorDirection direction);
  bool UnregisterVoiceProcessor(uint32_t ssrc, VoiceProcessor* processor,
                                MediaProcessorDirection direction);

  // Level and filter text of the engines' own logging.
  void SetVoiceLogging(int level, const std::string& filter);
  void SetVideoLogging(int level, const std::string& filter);
  int voice_log_level() const { return voice_log_level_; }
  const std::string& voice_log_filter() const { return voice_log_filter_; }
  int video_log_level() const { return video_log_level_; }
  const std::string& video_log_filter() const { return video_log_filter_; }

  DeviceManager* device_manager() const { return device_manager_.get(); }
  MediaEngineInterface* media_engine() const { return media_engine_.get(); }

  // Raised when the set of audio or video devices changed.
  sig::signal0<> SignalDevicesChange;
  // The outcome of starting or stopping the camera, on the constructing
  // thread.
  sig::signal1<CaptureResult> SignalVideoCaptureResult;

  void OnMessage(vesk_base::Message* msg) override;

 protected:
  // What the application's manager reads.
  bool has_voice_channels() const { return !voice_channels_.empty(); }
  bool has_video_channels() const { return !video_channels_.empty(); }
  bool has_soundclips() const { return !soundclips_.empty(); }
  bool capturing() const { return capturing_; }
  bool monitoring() const { return monitoring_; }
  int audio_options() const { return audio_options_; }
  int audio_delay_offset() const { return audio_delay_offset_; }

 private:
  void Construct(MediaEngineInterface* me, DataEngineInterface* dme,
                 DeviceManager* dm, vesk_base::Thread* worker_thread);
  bool Ready() const { return initialized_ && worker_thread_; }
  bool GetDeviceNames(bool (DeviceManager::*list)(std::vector<Device>*),
                      std::vector<std::string>* names);
  VoiceChannel* CreateVoiceChannel_w(p2p::BaseSession* session,
                                     const std::string& content_name,
                                     bool rtcp);
  void DestroyVoiceChannel_w(VoiceChannel* channel);
  VideoChannel* CreateVideoChannel_w(p2p::BaseSession* session,
                                     const std::string& content_name,
                                     bool rtcp, VoiceChannel* voice_channel);
  void DestroyVideoChannel_w(VideoChannel* channel);
  DataChannel* CreateDataChannel_w(p2p::BaseSession* session,
                                   const std::string& content_name, bool rtcp);
  void DestroyDataChannel_w(DataChannel* channel);
  Soundclip* CreateSoundclip_w();
  void DestroySoundclip_w(Soundclip* clip);
  bool SetAudioOptions_w(int options, int delay, const Device* in_dev,
                         const Device* out_dev);
  bool SetCaptureDevice_w(const Device* cam_device);
  void Terminate_w();
  void SetMediaLogging(bool video, int level, const std::string& filter);
  void OnVideoCaptureResult(CaptureResult result);
  void OnDevicesChange();

  std::unique_ptr<MediaEngineInterface> media_engine_;
  std::unique_ptr<DataEngineInterface> data_media_engine_;
  std::unique_ptr<DeviceManager> device_manager_;
  bool initialized_ = false;
  vesk_base::Thread* main_thread_ = nullptr;
  vesk_base::Thread* worker_thread_ = nullptr;

  std::vector<VoiceChannel*> voice_channels_;
  std::vector<VideoChannel*> video_channels_;
  std::vector<DataChannel*> data_channels_;
  std::vector<Soundclip*> soundclips_;

  std::string audio_in_device_;
  std::string audio_out_device_;
  int audio_options_ = kDefaultAudioOptions;
  int audio_delay_offset_ = 0;
  int audio_output_volume_ = -1;
  std::string camera_device_;
  VideoEncoderConfig default_video_encoder_config_;
  VideoRenderer* local_renderer_ = nullptr;
  // The camera as SetVideoCapture asked for it: a call's channels start
  // and stop the camera on their own, and their start results (which the
  // engine reports on its capture thread) are not this capture.
  std::atomic<bool> capture_requested_{false};
  std::atomic<bool> capturing_{false};
  bool monitoring_ = false;
  std::unique_ptr<VideoCapturer> video_capturer_;
  std::string capturer_device_name_;

  int voice_log_level_ = -1;
  std::string voice_log_filter_;
  int video_log_level_ = -1;
  std::string video_log_filter_;
};

}  // namespace phone

#endif  // VESK_SESSION_PHONE_CHANNELMANAGER_H_
