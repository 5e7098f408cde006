// The media engine of the process: the voice engine adapter and the hybrid
// video engine (VP8 on engine 1, the kit's codecs and the camera on engine
// 2). It does no media work itself: every operation goes to one or more of
// the engines. Audio always goes to the voice engine; the camera, the local
// preview and the capture switch belong to video engine 2 alone.
//
// The engine types are parameters so that tests can put doubles in their
// place; the program's engine is CompositeMediaEngine. All operations run
// on the media thread.

#ifndef VESK_SESSION_PHONE_COMPOSITEMEDIAENGINE_H_
#define VESK_SESSION_PHONE_COMPOSITEMEDIAENGINE_H_

#include <vector>

#include "vesk/base/signals.h"
#include "vesk/session/phone/mediaengine.h"

namespace phone {

class DezVideoEngine;
class MorvaVideoEngine;
class MorvaVoiceEngine;
template <class VIDEO1, class VIDEO2>
class HybridVideoEngine;

template <class VOICE, class VIDEO>
class CompositeMediaEngineBase : public MediaEngineInterface, public sig::has_slots<> {
 public:
  CompositeMediaEngineBase() { video_.video1()->SetVoiceEngine(&voice_); }
  CompositeMediaEngineBase(const CompositeMediaEngineBase&) = delete;
  CompositeMediaEngineBase& operator=(const CompositeMediaEngineBase&) = delete;

  bool Init() override {
    if (!voice_.Init()) return false;
    if (!video_.Init()) {
      voice_.Terminate();
      return false;
    }
    video_.SignalCaptureStateChange.connect(this, &CompositeMediaEngineBase::OnCaptureStateChange);
    return true;
  }
  void Terminate() override {
    video_.video1()->Terminate();
    video_.video2()->Terminate();
    voice_.Terminate();
  }
  int GetCapabilities() override {
    return video_.video2()->GetCapabilities() | video_.video1()->GetCapabilities() |
           voice_.GetCapabilities();
  }
  VoiceMediaChannel* CreateChannel() override { return voice_.CreateChannel(); }
  VideoMediaChannel* CreateVideoChannel(VoiceMediaChannel* voice) override {
    return video_.CreateChannel(voice);
  }
  SoundclipMedia* CreateSoundclip() override { return voice_.CreateSoundclip(); }
  bool SetAudioOptions(int options) override { return voice_.SetAudioOptions(options); }
  bool SetVideoOptions(int options) override {
    return video_.video1()->SetOptions(options) && video_.video2()->SetOptions(options);
  }
  bool SetAudioDelayOffset(int offset) override { return voice_.SetDelayOffset(offset); }
  bool SetDefaultVideoEncoderConfig(const VideoEncoderConfig& config) override {
    return video_.SetDefaultEncoderConfig(config);
  }
  bool SetSoundDevices(const Device* in, const Device* out) override {
    return voice_.SetDevices(in, out);
  }
  bool SetVideoCapturer(VideoCapturer* capturer) override {
    return video_.video2()->SetVideoCapturer(capturer);
  }
  VideoCapturer* GetVideoCapturer() const override {
    return const_cast<VIDEO&>(video_).video2()->GetVideoCapturer();
  }
  bool GetOutputVolume(int* level) override { return voice_.GetOutputVolume(level); }
  bool SetOutputVolume(int level) override { return voice_.SetOutputVolume(level); }
  int GetInputLevel() override { return voice_.GetInputLevel(); }
  bool SetLocalMonitor(bool enable) override { return voice_.SetLocalMonitor(enable); }
  bool SetLocalRenderer(VideoRenderer* renderer) override {
    video_.video2()->SetLocalRenderer(renderer);
    return true;
  }
  CaptureResult SetVideoCapture(bool capture) override {
    return video_.video2()->SetCapture(capture);
  }
  const std::vector<AudioCodec>& audio_codecs() override { return voice_.audio_codecs(); }
  const std::vector<VideoCodec>& video_codecs() override { return video_.codecs(); }
  void SetVoiceLogging(int min_sev, const char* filter) override {
    voice_.SetLogging(min_sev, filter);
  }
  void SetVideoLogging(int min_sev, const char* filter) override {
    video_.video1()->SetLogging(min_sev, filter);
    video_.video2()->SetLogging(min_sev, filter);
  }
  bool RegisterVideoProcessor(uint32_t, VideoProcessor* processor) override {
    return video_.video1()->RegisterVideoProcessor(processor) &&
           video_.video2()->RegisterVideoProcessor(processor);
  }
  bool UnregisterVideoProcessor(uint32_t, VideoProcessor* processor) override {
    return video_.video1()->UnregisterVideoProcessor(processor) &&
           video_.video2()->UnregisterVideoProcessor(processor);
  }
  bool RegisterVoiceProcessor(uint32_t ssrc, VoiceProcessor* processor,
                              MediaProcessorDirection direction) override {
    return voice_.RegisterProcessor(ssrc, processor, direction);
  }
  bool UnregisterVoiceProcessor(uint32_t ssrc, VoiceProcessor* processor,
                                MediaProcessorDirection direction) override {
    return voice_.UnregisterProcessor(ssrc, processor, direction);
  }

  VOICE* voice() { return &voice_; }
  VIDEO* video() { return &video_; }

  // (capturer, capture result) of video engine 2's camera.
  sig::signal2<VideoCapturer*, CaptureResult> SignalCaptureStateChange;

 private:
  // Repeats the camera's state, also as the capture result the channel
  // manager listens to.
  void OnCaptureStateChange(VideoCapturer* capturer, CaptureResult result) {
    SignalCaptureStateChange(capturer, result);
    SignalVideoCaptureResult(result);
  }

  VOICE voice_;
  VIDEO video_;
};

using CompositeMediaEngine =
    CompositeMediaEngineBase<MorvaVoiceEngine, HybridVideoEngine<MorvaVideoEngine, DezVideoEngine>>;

// A new engine owned by the caller, or null.
MediaEngineInterface* CreateCompositeMediaEngine();

}  // namespace phone

#endif  // VESK_SESSION_PHONE_COMPOSITEMEDIAENGINE_H_
