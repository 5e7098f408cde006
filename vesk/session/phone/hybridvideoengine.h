// Two video engines side by side: engine 1 carries VP8, engine 2 the kit's
// codecs and the process's camera. Each video channel it creates is a
// HybridVideoChannel over one channel of each engine; the session's first
// send codecs decide which one stays. Engine 1's sending channels take their
// frames from engine 2's camera.
//
// The engine types are parameters so that the engines can be replaced by
// doubles; the program uses HybridVideoEngine<MorvaVideoEngine,
// DezVideoEngine>. Engine 2 provides the camera: SubscribeFrames (under its
// capture lock, then re-evaluating the camera), UnsubscribeFrames and
// SignalCaptureStateChange. All operations run on the media thread.

#ifndef VESK_SESSION_PHONE_HYBRIDVIDEOENGINE_H_
#define VESK_SESSION_PHONE_HYBRIDVIDEOENGINE_H_

#include <map>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "vesk/base/logging.h"
#include "vesk/base/signals.h"
#include "vesk/session/phone/codec.h"
#include "vesk/session/phone/hybridvideochannel.h"
#include "vesk/session/phone/videocapturer.h"
#include "vesk/session/phone/videocommon.h"

namespace phone {

class VideoFrame;
class VoiceMediaChannel;

template <class VIDEO1, class VIDEO2>
class HybridVideoEngine : public HybridVideoEngineInterface, public sig::has_slots<> {
 public:
  using Channel1 = std::remove_pointer_t<decltype(std::declval<VIDEO1&>().CreateChannel(nullptr))>;

  HybridVideoEngine() {
    codecs_ = video1_.codecs();
    codecs_.insert(codecs_.end(), video2_.codecs().begin(), video2_.codecs().end());
    video2_.SignalCaptureStateChange.connect(this, &HybridVideoEngine::OnCaptureStateChange);
  }
  ~HybridVideoEngine() override {
    // Engine 2 feeds engine 1's channels: no frame input may outlive them.
    inputs_.clear();
  }

  HybridVideoEngine(const HybridVideoEngine&) = delete;
  HybridVideoEngine& operator=(const HybridVideoEngine&) = delete;

  bool Init() {
    if (!video1_.Init()) {
      LOG(LS_ERROR) << "Failed to init VideoEngine1";
      return false;
    }
    if (!video2_.Init()) {
      LOG(LS_ERROR) << "Failed to init VideoEngine2";
      video1_.Terminate();
      return false;
    }
    return true;
  }

  // A new channel owned by the caller, or null.
  VideoMediaChannel* CreateChannel(VoiceMediaChannel* voice_channel) {
    VideoMediaChannel* channel1 = video1_.CreateChannel(voice_channel);
    if (!channel1) {
      LOG(LS_ERROR) << "Failed to create VideoMediaChannel1";
      return nullptr;
    }
    VideoMediaChannel* channel2 = video2_.CreateChannel(voice_channel);
    if (!channel2) {
      LOG(LS_ERROR) << "Failed to create VideoMediaChannel2";
      delete channel1;
      return nullptr;
    }
    auto* channel = new (std::nothrow) HybridVideoChannel(this, channel1, channel2);
    if (!channel) {
      delete channel2;
      delete channel1;
    }
    return channel;
  }

  // Each engine that has codecs gets the configuration named after its own
  // first codec.
  bool SetDefaultEncoderConfig(const VideoEncoderConfig& config) {
    VideoEncoderConfig copy = config;
    if (!video1_.codecs().empty()) {
      copy.max_codec.name = video1_.codecs().front().name;
      if (!video1_.SetDefaultEncoderConfig(copy)) {
        LOG(LS_ERROR) << "Failed to SetDefaultEncoderConfig for video1";
        return false;
      }
    }
    if (!video2_.codecs().empty()) {
      copy.max_codec.name = video2_.codecs().front().name;
      if (!video2_.SetDefaultEncoderConfig(copy)) {
        LOG(LS_ERROR) << "Failed to SetDefaultEncoderConfig for video2";
        return false;
      }
    }
    return true;
  }

  // Engine 1's codecs then engine 2's, as they were at construction.
  const std::vector<VideoCodec>& codecs() const { return codecs_; }

  bool HasCodec1(const VideoCodec& codec) override { return HasCodec(video1_.codecs(), codec); }
  bool HasCodec2(const VideoCodec& codec) override { return HasCodec(video2_.codecs(), codec); }

  void OnSendChange1(VideoMediaChannel* channel1, bool send) override {
    auto* channel = static_cast<Channel1*>(channel1);
    if (send) {
      auto& input = inputs_[channel];
      if (input) return;
      input = std::make_unique<FrameInput>(channel);
      video2_.SubscribeFrames(input.get(), &FrameInput::OnFrame, &FrameInput::OnFormat);
    } else {
      auto it = inputs_.find(channel);
      if (it == inputs_.end()) return;
      std::unique_ptr<FrameInput> input = std::move(it->second);
      inputs_.erase(it);
      video2_.UnsubscribeFrames(input.get());
    }
  }
  // A kit channel subscribes to the camera itself when it sends.
  void OnSendChange2(VideoMediaChannel*, bool) override {}

  VIDEO1* video1() { return &video1_; }
  VIDEO2* video2() { return &video2_; }

  // (capturer, capture result) of engine 2's camera.
  sig::signal2<VideoCapturer*, CaptureResult> SignalCaptureStateChange;

 private:
  // An engine-1 channel's engine-wide frame input on engine 2's camera; the
  // capturer is never passed on.
  class FrameInput : public sig::has_slots<> {
   public:
    explicit FrameInput(Channel1* channel) : channel_(channel) {}
    void OnFrame(VideoCapturer*, const VideoFrame* frame) { channel_->SendFrame(nullptr, frame); }
    void OnFormat(VideoCapturer*, const VideoFormat&) {}

   private:
    Channel1* channel_;
  };

  static bool HasCodec(const std::vector<VideoCodec>& codecs, const VideoCodec& codec) {
    for (const VideoCodec& own : codecs) {
      if (own.Matches(codec)) return true;
    }
    return false;
  }
  void OnCaptureStateChange(VideoCapturer* capturer, CaptureResult result) {
    SignalCaptureStateChange(capturer, result);
  }

  VIDEO1 video1_;
  VIDEO2 video2_;
  std::vector<VideoCodec> codecs_;
  std::map<Channel1*, std::unique_ptr<FrameInput>> inputs_;
};

}  // namespace phone

#endif  // VESK_SESSION_PHONE_HYBRIDVIDEOENGINE_H_
