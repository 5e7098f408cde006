// The video half of the media engine over the video engine: the VP8 codec
// list with RED and ULPFEC, the conversions between the media layer's
// codec records and the engine's, the send sizes a requested codec allows,
// engine traces in the log (through the trace router), lip sync with the
// voice engine adapter, and the video media channels.
#ifndef VESK_SESSION_PHONE_MORVAVIDEOENGINE_H_
#define VESK_SESSION_PHONE_MORVAVIDEOENGINE_H_

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "morva/video_engine/viebaseobserver.h"
#include "vesk/base/signals.h"
#include "vesk/session/phone/codec.h"
#include "vesk/session/phone/videocapturer.h"
#include "vesk/session/phone/videocommon.h"
#include "vesk/session/phone/vieinterfaceset.h"

namespace morva {
struct VideoCodec;
}

namespace phone {

class MorvaPassthroughRender;
class MorvaVideoMediaChannel;
class MorvaVoiceEngine;
class VideoFrame;
class VideoProcessor;
class VoiceMediaChannel;

class MorvaVideoEngine : public sig::has_slots<>, public morva::ViEBaseObserver {
 public:
  MorvaVideoEngine();
  // Over the given engine interfaces.
  explicit MorvaVideoEngine(std::unique_ptr<ViEInterfaceSet> vie);
  ~MorvaVideoEngine() override;
  MorvaVideoEngine(const MorvaVideoEngine&) = delete;
  MorvaVideoEngine& operator=(const MorvaVideoEngine&) = delete;

  bool Init();
  void Terminate();
  // Only before Init.
  bool SetVoiceEngine(MorvaVoiceEngine* voice_engine);
  // A channel with its default engine channel, or null.
  MorvaVideoMediaChannel* CreateChannel(VoiceMediaChannel* voice_channel);
  bool SetDefaultEncoderConfig(const VideoEncoderConfig& config);
  // Rebuilds the codec list from |codec|'s name on; false, keeping the old
  // list, for a codec this engine cannot use.
  bool SetDefaultCodec(const VideoCodec& codec);
  const std::vector<VideoCodec>& codecs() const { return codecs_; }
  const VideoFormat& default_capture_format() const { return default_capture_format_; }
  // A codec of the preference table at a supported size (or 0x0).
  bool FindCodec(const VideoCodec& codec);
  // The codec to send for |requested| (id, name, preference, frame rate and
  // a supported size no larger than asked, of the aspect ratio of
  // |current| when it has a size, else the closest to |requested|'s).
  bool CanSendCodec(const VideoCodec& requested, const VideoCodec& current, VideoCodec* out);
  static void ConvertToVeskVideoCodec(const morva::VideoCodec& in, VideoCodec* out);
  // The engine's codec of that name (any case) with the record's id, size
  // and frame rate where they are set, at 50, 300 and 2000 kbit/s.
  bool ConvertFromVeskVideoCodec(const VideoCodec& in, morva::VideoCodec* out);
  // |min_severity| below 0 keeps the current one; |filter| may name a
  // "tracefile".
  void SetLogging(int min_severity, const char* filter);
  int GetCapabilities();
  bool SetOptions(int options);
  bool RegisterVideoProcessor(VideoProcessor* processor);
  bool UnregisterVideoProcessor(VideoProcessor* processor);
  void RegisterChannel(MorvaVideoMediaChannel* channel);
  void UnregisterChannel(MorvaVideoMediaChannel* channel);
  CaptureResult UpdateCapturingState();
  // Sending channels without a capturer of their own count themselves here.
  void AddFrameListener() { ++frame_listeners_; }
  void RemoveFrameListener() { --frame_listeners_; }
  int frame_listeners() const { return frame_listeners_; }

  // The engine's performance alarm, on its monitor thread.
  void PerformanceAlarm(const unsigned int cpu_load) override;

  ViEInterfaceSet* vie() { return vie_.get(); }
  MorvaVoiceEngine* voice_engine() const { return voice_engine_; }
  MorvaPassthroughRender* render_module() { return render_module_.get(); }
  bool initialised() const { return initialised_; }
  int trace_severity() const { return trace_severity_.load(); }
  size_t channel_count();

  // The engine trace filter of a log severity.
  static uint32_t TraceFilterForSeverity(int severity);

  sig::signal2<VideoCapturer*, CaptureResult> SignalCaptureStateChange;

 private:
  bool InitVideoEngine();
  void SetTraceOptions(const std::string& options);

  // (SSRC, frame, drop) to the registered processors; never fired here.
  sig::signal3<uint32_t, VideoFrame*, bool*> SignalMediaFrame;
  std::unique_ptr<ViEInterfaceSet> vie_;
  bool vie_base_initialised_ = false;
  std::unique_ptr<ViETraceControl> trace_control_;
  MorvaVoiceEngine* voice_engine_ = nullptr;
  std::atomic<int> trace_severity_{3};
  std::unique_ptr<MorvaPassthroughRender> render_module_;
  std::vector<VideoCodec> codecs_;
  VideoFormat default_capture_format_;
  bool initialised_ = false;
  std::mutex channels_mutex_;
  std::vector<MorvaVideoMediaChannel*> channels_;
  VideoCapturer* video_capturer_ = nullptr;
  int frame_listeners_ = 0;
  bool capture_wanted_ = false;
  std::mutex processor_mutex_;
};

}  // namespace phone

#endif  // VESK_SESSION_PHONE_MORVAVIDEOENGINE_H_
