// Test support: this build's media engine with working processor
// operations. It keeps the voice and video processors registered with it,
// records every registration call as a line ("register_voice 1234 2",
// "unregister_video 4294967295", ...) and hands frames to the processors as
// the engines do: every outgoing video frame to each video processor under
// the local stream's identifier, every 10 ms audio block of a voice channel
// to the processors of that channel and direction.
#ifndef VESK_SESSION_PHONE_RECORDINGMEDIAENGINE_TESTUTIL_H_
#define VESK_SESSION_PHONE_RECORDINGMEDIAENGINE_TESTUTIL_H_

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "vesk/base/thread.h"
#include "vesk/session/phone/channelmanager.h"
#include "vesk/session/phone/nullmediaengine_testutil.h"
#include "vesk/session/phone/devicemanager.h"
#include "vesk/session/phone/rtpdataengine.h"
#include "vesk/session/phone/videoprocessor.h"
#include "vesk/session/phone/voiceprocessor.h"

namespace phone {

class RecordingMediaEngine : public NullMediaEngine {
 public:
  // |voice_ssrcs|: the voice channels the engine has; registering a voice
  // processor for another ssrc fails, as with a real engine.
  explicit RecordingMediaEngine(std::set<uint32_t> voice_ssrcs = {})
      : voice_ssrcs_(std::move(voice_ssrcs)) {}

  // Makes every later video registration fail.
  void set_refuse_video(bool refuse) {
    std::lock_guard<std::mutex> lock(mutex_);
    refuse_video_ = refuse;
  }

  bool RegisterVideoProcessor(uint32_t ssrc, VideoProcessor* processor) override {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back("register_video " + std::to_string(ssrc));
    if (refuse_video_ || processor == nullptr) return false;
    video_.push_back(processor);
    return true;
  }
  bool UnregisterVideoProcessor(uint32_t ssrc, VideoProcessor* processor) override {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back("unregister_video " + std::to_string(ssrc));
    video_.erase(std::remove(video_.begin(), video_.end(), processor), video_.end());
    return true;
  }
  bool RegisterVoiceProcessor(uint32_t ssrc, VoiceProcessor* processor,
                              MediaProcessorDirection direction) override {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(VoiceCall("register_voice", ssrc, direction));
    if (processor == nullptr || voice_ssrcs_.count(ssrc) == 0) return false;
    voice_.emplace_back(ssrc, direction, processor);
    return true;
  }
  bool UnregisterVoiceProcessor(uint32_t ssrc, VoiceProcessor* processor,
                                MediaProcessorDirection direction) override {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(VoiceCall("unregister_voice", ssrc, direction));
    const auto entry = std::make_tuple(ssrc, direction, processor);
    const auto it = std::find(voice_.begin(), voice_.end(), entry);
    if (it == voice_.end()) return false;
    voice_.erase(it);
    return true;
  }

  // One captured frame through every video processor, as the kit engine
  // does; true when a processor asked for the frame to be dropped.
  bool DeliverVideoFrame(VideoFrame* frame) {
    std::lock_guard<std::mutex> lock(mutex_);
    bool drop = false;
    for (VideoProcessor* processor : video_) {
      processor->OnFrame(kLocalVideoSsrc, frame, &drop);
    }
    return drop;
  }
  // One 10 ms block of the voice channel |ssrc| in |direction|.
  void DeliverVoiceFrame(uint32_t ssrc, MediaProcessorDirection direction, AudioFrame* frame) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [s, d, processor] : voice_) {
      if (s == ssrc && d == direction) processor->OnFrame(ssrc, direction, frame);
    }
  }

  // The registration calls so far, oldest first; |clear| forgets them.
  std::vector<std::string> TakeCalls(bool clear = true) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> calls = calls_;
    if (clear) calls_.clear();
    return calls;
  }
  size_t video_processor_count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return video_.size();
  }
  size_t voice_processor_count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return voice_.size();
  }

 private:
  static std::string VoiceCall(const char* what, uint32_t ssrc, MediaProcessorDirection d) {
    return std::string(what) + " " + std::to_string(ssrc) + " " + std::to_string(d);
  }

  std::mutex mutex_;
  const std::set<uint32_t> voice_ssrcs_;
  bool refuse_video_ = false;
  std::vector<VideoProcessor*> video_;
  std::vector<std::tuple<uint32_t, MediaProcessorDirection, VoiceProcessor*>> voice_;
  std::vector<std::string> calls_;
};

// A channel manager over a new recording engine, initialised, with
// |worker| (the calling thread when null) as its worker thread.
class RecordingChannelManager {
 public:
  explicit RecordingChannelManager(std::set<uint32_t> voice_ssrcs,
                                   vesk_base::Thread* worker = nullptr)
      : engine_(new RecordingMediaEngine(std::move(voice_ssrcs))),
        channels_(engine_, new RtpDataEngine(), DeviceManagerFactory::Create(),
                  worker != nullptr ? worker : vesk_base::Thread::Current()),
        initialized_(channels_.Init()) {}

  RecordingMediaEngine* engine() const { return engine_; }
  ChannelManager* channels() { return &channels_; }
  bool initialized() const { return initialized_; }

 private:
  RecordingMediaEngine* const engine_;  // owned by the channel manager
  ChannelManager channels_;
  const bool initialized_;
};

// A 10 ms block at |rate| over |samples|, which is made that long (both
// channels when |stereo|), every sample |fill|.
inline AudioFrame TestAudioBlock(std::vector<int16_t>* samples, int rate, bool stereo,
                                 int16_t fill = 0) {
  const int n = rate / 100;
  samples->assign(static_cast<size_t>(n) * (stereo ? 2 : 1), fill);
  AudioFrame frame;
  frame.samples = samples->data();
  frame.samples_per_channel = n;
  frame.sampling_frequency = rate;
  frame.stereo = stereo;
  return frame;
}

}  // namespace phone

#endif  // VESK_SESSION_PHONE_RECORDINGMEDIAENGINE_TESTUTIL_H_
