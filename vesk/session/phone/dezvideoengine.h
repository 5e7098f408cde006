// The video engine that runs video through the video-conferencing kit with
// the codecs H.264 SVC, H.264 and H.263. It starts the kit's modules, its
// timer thread and the program's packet transport for the kit; it owns the
// process's camera capturer, the local preview renderer and the video
// processors; it crops and converts every camera frame to a kit I420 frame
// and hands it to the channels that send; it keeps the default encoder
// configuration and the codecs it offers, and creates the kit video
// channels.
//
// Every operation runs on the media thread. Camera frames arrive on the
// capturer's thread: the capture lock serialises their delivery with
// subscription changes, the processor lock processor changes with the
// processor signal. The kit calls the log callback on its own threads.

#ifndef VESK_SESSION_PHONE_DEZVIDEOENGINE_H_
#define VESK_SESSION_PHONE_DEZVIDEOENGINE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dez/dezkit.h"
#include "platform/dez/deztransport.h"
#include "vesk/base/criticalsection.h"
#include "vesk/base/signals.h"
#include "vesk/session/phone/codec.h"
#include "vesk/session/phone/dezvideoframe.h"
#include "vesk/session/phone/videocapturer.h"
#include "vesk/session/phone/videocommon.h"

namespace phone {

class DezVideoMediaChannel;
class VideoFrame;
class VideoProcessor;
class VideoRenderer;
class VoiceMediaChannel;

class DezVideoEngine : public sig::has_slots<> {
 public:
  // Capture results the engine adds to the capturer's: no capturer.
  static constexpr int kNoCapturer = CR_NO_DEVICE;
  static constexpr int kCapabilities = 12;

  DezVideoEngine();
  ~DezVideoEngine() override;

  DezVideoEngine(const DezVideoEngine&) = delete;
  DezVideoEngine& operator=(const DezVideoEngine&) = delete;

  bool Init();
  void Terminate();
  int GetCapabilities() const { return kCapabilities; }
  bool SetOptions(int) { return true; }
  const std::vector<VideoCodec>& codecs() const { return codecs_; }
  bool SetDefaultEncoderConfig(const VideoEncoderConfig& config);
  // A copy taken under the configuration lock (kit threads read it).
  VideoEncoderConfig GetDefaultEncoderConfig() const;
  // Null when the channel could not be built.
  DezVideoMediaChannel* CreateChannel(VoiceMediaChannel* voice_channel);

  bool SetVideoCapturer(VideoCapturer* capturer);
  VideoCapturer* GetVideoCapturer() const { return capturer_; }
  bool SetLocalRenderer(VideoRenderer* renderer);
  CaptureResult SetCapture(bool capture);
  bool SetLogging(int min_sev, const char* filter);
  bool RegisterVideoProcessor(VideoProcessor* processor);
  bool UnregisterVideoProcessor(VideoProcessor* processor);

  // True while a channel takes the camera's frames.
  virtual bool HasFrameSubscribers();

  // Connects |channel|'s frame and format handlers and re-evaluates capture.
  template <class T>
  CaptureResult SubscribeFrames(T* channel, void (T::*on_frame)(VideoCapturer*, const VideoFrame*),
                                void (T::*on_format)(VideoCapturer*, const VideoFormat&)) {
    {
      vesk_base::CritScope lock(&capture_crit_);
      SignalFrame.connect(channel, on_frame);
      SignalCaptureFormat.connect(channel, on_format);
    }
    return UpdateCapture();
  }
  // The kit channels' form: also hands the current capture format to the
  // channel's video adapter first.
  CaptureResult SubscribeChannel(DezVideoMediaChannel* channel);
  CaptureResult UnsubscribeFrames(sig::has_slots<>* channel);

  // Fits the current capture size to a send codec's size: within the
  // running camera's format, or as it is while none runs.
  void FitCaptureSize(int width, int height);
  VideoFormat current_capture_format() const;
  VideoFormat default_capture_format() const;
  bool initialized() const { return initialized_; }
  platform::DezTimerManager* timer_manager() { return timers_ok_ ? &timers_ : nullptr; }

  // The crop size of a camera frame for a desired size (Part of the frame
  // path, public for tests).
  static void ComputeCrop(int desired_width, int desired_height, int frame_width, int frame_height,
                          int pixel_width, int pixel_height, int rotation, int* crop_width,
                          int* crop_height);
  // The capture size |current| fitted into |best|.
  static void FitInto(int current_width, int current_height, int best_width, int best_height,
                      int* width, int* height);
  // The kit log configuration for a base-library severity and filter.
  static std::string LogConfiguration(int min_sev, const std::string& filter, bool with_filter);
  // The base-library severity of a kit level.
  static int SeverityOfKitLevel(int level);

  // (capturer, capture result) of the capturer's state signal.
  sig::signal2<VideoCapturer*, CaptureResult> SignalCaptureStateChange;

 private:
  static void OnKitLog(void* user, const platform::DezLogRecord* record);
  bool ApplyLogConfiguration(bool with_filter);
  bool RebuildCodecList(const VideoCodec& codec);
  CaptureResult UpdateCapture();
  void OnFrameCaptured(VideoCapturer* capturer, const CapturedFrame* frame);
  void OnCaptureState(VideoCapturer* capturer, CaptureResult result);
  void DisconnectCapturer(VideoCapturer* capturer);

  sig::signal3<uint32_t, VideoFrame*, bool*> SignalVideoProcessor;
  platform::DezLogger logger_{};
  bool logger_ok_ = false;
  int log_severity_ = 3;
  std::string log_filter_;
  platform::DezTimerManager timers_{};
  bool timers_ok_ = false;
  platform::DezTransport* transport_ = nullptr;
  bool initialized_ = false;
  VideoRenderer* local_renderer_ = nullptr;
  std::vector<VideoCodec> codecs_;
  int channel_counter_ = 1;
  bool capture_requested_ = false;
  sig::signal2<VideoCapturer*, const VideoFrame*> SignalFrame;
  sig::signal2<VideoCapturer*, const VideoFormat&> SignalCaptureFormat;
  vesk_base::CriticalSection capture_crit_;
  vesk_base::CriticalSection processor_crit_;
  // Guards the default configuration and the capture formats, which kit
  // and capture threads read.
  mutable vesk_base::CriticalSection config_crit_;
  VideoFormat default_capture_format_;
  VideoEncoderConfig default_config_;
  VideoFormat current_capture_format_;
  VideoCapturer* capturer_ = nullptr;
  // The converted camera frame, reused from frame to frame.
  vesk_base::CriticalSection frame_crit_;
  DezVideoFrame capture_frame_;
};

}  // namespace phone

#endif  // VESK_SESSION_PHONE_DEZVIDEOENGINE_H_
