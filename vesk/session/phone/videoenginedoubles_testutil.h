// Test support: doubles of the voice engine adapter and of the two video
// engines that the composite and hybrid engines hold by value. The doubles
// are built by those engines, so they share one script (what to refuse,
// which codecs to report) and one call log; a test resets both first.

#ifndef VESK_SESSION_PHONE_VIDEOENGINEDOUBLES_TESTUTIL_H_
#define VESK_SESSION_PHONE_VIDEOENGINEDOUBLES_TESTUTIL_H_

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "vesk/base/signals.h"
#include "vesk/session/phone/codec.h"
#include "vesk/session/phone/mediaengine.h"
#include "vesk/session/phone/nullmediaengine_testutil.h"
#include "vesk/session/phone/videocapturer.h"

namespace phone {

// Kept apart from the script so that Reset can restore every default with one assignment; the
// script itself holds a mutex and cannot be assigned.
struct EngineDoubleSettings {
  bool fail_voice_init = false;
  bool fail_video1_init = false;
  bool fail_video2_init = false;
  bool fail_video1_channel = false;
  bool fail_video2_channel = false;
  bool refuse_video1_config = false;
  bool refuse_video2_config = false;
  bool refuse_video1_processor = false;
  bool refuse_video1_options = false;
  // Both lists hold "red" at 101, so an engine that joins them meets a duplicate. Each double
  // copies its list when built, so a test must change these before it constructs the engine.
  std::vector<VideoCodec> codecs1{VideoCodec(100, "VP8", 640, 400, 30, 0),
                                  VideoCodec(101, "red", 0, 0, 0, 0),
                                  VideoCodec(102, "ulpfec", 0, 0, 0, 0)};
  std::vector<VideoCodec> codecs2{VideoCodec(97, "H264", 640, 480, 30, 0),
                                  VideoCodec(34, "H263", 352, 288, 30, 0),
                                  VideoCodec(101, "red", 0, 0, 0, 0)};
};

struct EngineDoubleScript : EngineDoubleSettings {
  // What the engines were called with, in order.
  std::vector<std::string> calls;
  std::vector<VideoEncoderConfig> configs;
  std::mutex calls_mutex;

  void Reset() {
    std::lock_guard<std::mutex> lock(calls_mutex);
    // Assigns only the base part, so the mutex held here is untouched. A setting added to
    // EngineDoubleSettings is reset without further work.
    static_cast<EngineDoubleSettings&>(*this) = EngineDoubleSettings();
    calls.clear();
    configs.clear();
  }
  // Takes the lock because calls may be logged from more than one thread.
  void Add(const std::string& call) {
    std::lock_guard<std::mutex> lock(calls_mutex);
    calls.push_back(call);
  }
  // Joins the log with single blanks and none at the front, for example "voice.Init video1.Init",
  // so a test can compare a whole sequence at once.
  std::string Calls() {
    std::lock_guard<std::mutex> lock(calls_mutex);
    std::string text;
    for (const std::string& c : calls) text += (text.empty() ? "" : " ") + c;
    return text;
  }
  // Drops the log alone; refusals and recorded configs stay, which lets a test skip the setup
  // calls and check only what follows.
  void ClearCalls() {
    std::lock_guard<std::mutex> lock(calls_mutex);
    calls.clear();
  }
};

inline EngineDoubleScript& EngineDoubles() {
  // A local static in an inline function is one object for the whole program, so doubles built
  // deep inside an engine reach the same script as the test.
  static EngineDoubleScript script;
  return script;
}

// A video media channel that logs its calls under its name ("c1", "c2").
class LoggingVideoMediaChannel : public NullVideoMediaChannel {
 public:
  explicit LoggingVideoMediaChannel(const std::string& name) : name_(name) {}
  // Puts the deletion into the log, so a test can check that the channel was freed and when.
  ~LoggingVideoMediaChannel() override { EngineDoubles().Add(name_ + ".destroyed"); }

  void SetInterface(NetworkInterface* iface) override {
    EngineDoubles().Add(name_ + ".SetInterface");
    NullVideoMediaChannel::SetInterface(iface);
  }
  // Packets are only logged; the buffer is neither read nor handed to the base class.
  void OnPacketReceived(vesk_base::Buffer*) override { EngineDoubles().Add(name_ + ".rtp"); }
  void OnRtcpReceived(vesk_base::Buffer*) override { EngineDoubles().Add(name_ + ".rtcp"); }
  bool AddSendStream(const StreamParams& s) override {
    EngineDoubles().Add(name_ + ".AddSendStream");
    return NullVideoMediaChannel::AddSendStream(s);
  }
  bool AddRecvStream(const StreamParams& s) override {
    EngineDoubles().Add(name_ + ".AddRecvStream");
    return NullVideoMediaChannel::AddRecvStream(s);
  }
  bool SetRecvCodecs(const std::vector<VideoCodec>& c) override {
    EngineDoubles().Add(name_ + ".SetRecvCodecs");
    return NullVideoMediaChannel::SetRecvCodecs(c);
  }
  bool SetSendCodecs(const std::vector<VideoCodec>& c) override {
    EngineDoubles().Add(name_ + ".SetSendCodecs");
    return NullVideoMediaChannel::SetSendCodecs(c);
  }
  bool SetSend(bool s) override {
    EngineDoubles().Add(name_ + ".SetSend(" + (s ? "1" : "0") + ")");
    // The attempt is already logged, but the base class keeps its former send state.
    if (refuse_send) return false;
    return NullVideoMediaChannel::SetSend(s);
  }
  bool SetOptions(uint32_t o) override {
    EngineDoubles().Add(name_ + ".SetOptions");
    // The refusal is tested first, so a refused call never reaches the base class and its stored
    // options stay as they were.
    return !refuse_options && NullVideoMediaChannel::SetOptions(o);
  }
  // The engine-wide frame input of an engine-1 channel.
  bool SendFrame(VideoCapturer* capturer, const VideoFrame*) {
    if (capturer) capturer_passed = true;
    // Frames that come while expect_frames is false count as stray as well as in the total: two
    // early frames and three expected ones give frames 5 and stray_frames 2.
    if (!expect_frames) ++stray_frames;
    ++frames;
    return true;
  }
  void RaiseError(uint32_t ssrc) { SignalMediaError(ssrc, ERROR_OTHER); }

  bool refuse_send = false;
  bool refuse_options = false;
  // The counters and this flag are atomic because frames arrive on the capture thread while the
  // test reads and sets them.
  std::atomic<bool> expect_frames{false};
  std::atomic<int> stray_frames{0};
  std::atomic<int> frames{0};
  std::atomic<bool> capturer_passed{false};

 private:
  std::string name_;
};

class FakeVoiceEngineDouble {
 public:
  bool Init() {
    EngineDoubles().Add("voice.Init");
    // The call is logged before the result is chosen, so a failed start still shows up in the log.
    return !EngineDoubles().fail_voice_init;
  }
  void Terminate() { EngineDoubles().Add("voice.Terminate"); }
  int GetCapabilities() { return 3; }
  VoiceMediaChannel* CreateChannel() {
    EngineDoubles().Add("voice.CreateChannel");
    // Nothing here keeps the pointer, so the caller owns the channel.
    return new NullVoiceMediaChannel();
  }
  SoundclipMedia* CreateSoundclip() {
    EngineDoubles().Add("voice.CreateSoundclip");
    return new NullSoundclipMedia();
  }
  bool SetAudioOptions(int) { return Log("voice.SetAudioOptions"); }
  bool SetDelayOffset(int) { return Log("voice.SetDelayOffset"); }
  bool SetDevices(const Device*, const Device*) { return Log("voice.SetDevices"); }
  bool GetOutputVolume(int* level) {
    *level = 7;
    return Log("voice.GetOutputVolume");
  }
  bool SetOutputVolume(int) { return Log("voice.SetOutputVolume"); }
  int GetInputLevel() {
    Log("voice.GetInputLevel");
    // A fixed level, different from the output volume's 7, so mixing up the two getters would
    // show.
    return 5;
  }
  bool SetLocalMonitor(bool) { return Log("voice.SetLocalMonitor"); }
  const std::vector<AudioCodec>& audio_codecs() {
    Log("voice.audio_codecs");
    return codecs_;
  }
  void SetLogging(int, const char*) { Log("voice.SetLogging"); }
  bool RegisterProcessor(uint32_t, VoiceProcessor*, MediaProcessorDirection) {
    return Log("voice.RegisterProcessor");
  }
  bool UnregisterProcessor(uint32_t, VoiceProcessor*, MediaProcessorDirection) {
    return Log("voice.UnregisterProcessor");
  }

 private:
  // Returns true so that each forwarding method can log and succeed in one expression.
  static bool Log(const char* call) {
    EngineDoubles().Add(call);
    return true;
  }
  std::vector<AudioCodec> codecs_{AudioCodec(0, "PCMU", 8000, 64000, 1, 0)};
};

// What both video engine doubles share; |name| is "video1" or "video2".
class FakeVideoEngineDouble {
 public:
  // The engine1 flag picks the codec list here and the refusal settings later. The list is copied
  // once, whereas the refusals are read from the script at each call and can be switched on a
  // living engine.
  explicit FakeVideoEngineDouble(const std::string& name, bool engine1)
      : name_(name),
        engine1_(engine1),
        codecs_(engine1 ? EngineDoubles().codecs1 : EngineDoubles().codecs2) {}

  bool Init() {
    Log("Init");
    return !(engine1_ ? EngineDoubles().fail_video1_init : EngineDoubles().fail_video2_init);
  }
  void Terminate() { Log("Terminate"); }
  // Shares no bits with the voice double's 3. Combined by OR the engines give 15, while adding all
  // three would give 27.
  int GetCapabilities() { return 12; }
  bool SetOptions(int) {
    Log("SetOptions");
    // Only the first engine can be told to refuse; the second accepts, which lets a test see
    // whether it is still called after the first has failed.
    return !(engine1_ && EngineDoubles().refuse_video1_options);
  }
  const std::vector<VideoCodec>& codecs() const { return codecs_; }
  // Changes this engine's own copy; the script's list is unaffected.
  std::vector<VideoCodec>* mutable_codecs() { return &codecs_; }
  bool SetDefaultEncoderConfig(const VideoEncoderConfig& config) {
    Log("SetDefaultEncoderConfig(" + config.max_codec.name + ")");
    // Recorded even if refused, so a config that is tried and later replaced by an earlier one
    // leaves both entries in order.
    EngineDoubles().configs.push_back(config);
    return !(engine1_ ? EngineDoubles().refuse_video1_config : EngineDoubles().refuse_video2_config);
  }
  LoggingVideoMediaChannel* CreateChannel(VoiceMediaChannel*) {
    Log("CreateChannel");
    if (engine1_ ? EngineDoubles().fail_video1_channel : EngineDoubles().fail_video2_channel) {
      // A failed creation leaves last_channel pointing at whatever was created before.
      return nullptr;
    }
    last_channel = new LoggingVideoMediaChannel(engine1_ ? "c1" : "c2");
    return last_channel;
  }
  bool RegisterVideoProcessor(VideoProcessor*) {
    Log("RegisterVideoProcessor");
    return !(engine1_ && EngineDoubles().refuse_video1_processor);
  }
  bool UnregisterVideoProcessor(VideoProcessor*) {
    Log("UnregisterVideoProcessor");
    return !(engine1_ && EngineDoubles().refuse_video1_processor);
  }

  // Not owned and not cleared when the channel is deleted, so use it only while that channel
  // lives.
  LoggingVideoMediaChannel* last_channel = nullptr;

 protected:
  void Log(const std::string& call) { EngineDoubles().Add(name_ + "." + call); }

 private:
  std::string name_;
  bool engine1_;
  std::vector<VideoCodec> codecs_;
};

class FakeVideoEngine1Double : public FakeVideoEngineDouble {
 public:
  FakeVideoEngine1Double() : FakeVideoEngineDouble("video1", true) {}
  void SetVoiceEngine(FakeVoiceEngineDouble* voice) {
    Log("SetVoiceEngine");
    // Kept so a test can check which voice engine was handed over.
    voice_engine = voice;
  }
  void SetLogging(int, const char*) { Log("SetLogging"); }

  FakeVoiceEngineDouble* voice_engine = nullptr;
};

class FakeVideoEngine2Double : public FakeVideoEngineDouble {
 public:
  FakeVideoEngine2Double() : FakeVideoEngineDouble("video2", false) {}

  bool SetLogging(int, const char*) {
    Log("SetLogging");
    return true;
  }
  bool SetVideoCapturer(VideoCapturer* capturer) {
    Log("SetVideoCapturer");
    capturer_ = capturer;
    return true;
  }
  VideoCapturer* GetVideoCapturer() const { return capturer_; }
  bool SetLocalRenderer(VideoRenderer*) {
    Log("SetLocalRenderer");
    return false;
  }
  CaptureResult SetCapture(bool) {
    Log("SetCapture");
    // Differs from the CR_SUCCESS that subscribing returns, so a caller's passing on of this
    // result can be recognised.
    return CR_PENDING;
  }

  // The camera's side: subscriptions change and frames go out under one
  // lock, and each change re-evaluates the camera.
  template <class T>
  CaptureResult SubscribeFrames(T* input, void (T::*on_frame)(VideoCapturer*, const VideoFrame*),
                                void (T::*on_format)(VideoCapturer*, const VideoFormat&)) {
    {
      // The inner scope frees the mutex before UpdateCapture takes it again; std::mutex is not
      // recursive, so holding it across that call would deadlock.
      std::lock_guard<std::mutex> lock(capture_mutex_);
      SignalFrame.connect(input, on_frame);
      SignalCaptureFormat.connect(input, on_format);
    }
    Log("SubscribeFrames");
    return UpdateCapture();
  }
  CaptureResult UnsubscribeFrames(sig::has_slots<>* input) {
    {
      // Waits for a frame being sent to finish. Once the input is disconnected, no later frame can
      // reach it, so it may then be destroyed.
      std::lock_guard<std::mutex> lock(capture_mutex_);
      SignalFrame.disconnect(input);
      SignalCaptureFormat.disconnect(input);
    }
    Log("UnsubscribeFrames");
    return UpdateCapture();
  }
  // A camera frame from the capture thread; the capturer is passed on.
  void EmitFrame(VideoCapturer* capturer) {
    // Held through the whole signal, so a frame handler must not subscribe or unsubscribe from
    // inside its callback.
    std::lock_guard<std::mutex> lock(capture_mutex_);
    SignalFrame(capturer, nullptr);
  }
  bool camera_running() const { return camera_running_; }

  sig::signal2<VideoCapturer*, CaptureResult> SignalCaptureStateChange;

 private:
  CaptureResult UpdateCapture() {
    std::lock_guard<std::mutex> lock(capture_mutex_);
    // Derived from the connections rather than counted: with two inputs the camera runs on after
    // the first leaves and stops after the second.
    camera_running_ = !SignalFrame.is_empty();
    return CR_SUCCESS;
  }

  VideoCapturer* capturer_ = nullptr;
  std::mutex capture_mutex_;
  // Atomic because camera_running() reads it without taking the mutex.
  std::atomic<bool> camera_running_{false};
  // Private, so connections are made only through the methods that hold capture_mutex_.
  sig::signal2<VideoCapturer*, const VideoFrame*> SignalFrame;
  sig::signal2<VideoCapturer*, const VideoFormat&> SignalCaptureFormat;
};

}  // namespace phone

#endif  // VESK_SESSION_PHONE_VIDEOENGINEDOUBLES_TESTUTIL_H_
