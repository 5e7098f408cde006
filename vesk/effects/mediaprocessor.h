// The front end of the media effects: the page's effect commands come in as
// JSON, the processor makes the effects through the factory, keeps for each
// voice and video stream the chain of effects that run on it, registers
// itself with the channel manager as the processor of a stream while that
// stream has effects, passes resource commands to its resource manager and
// reports back through one notification signal.
//
// Frames: audio effects run on the voice engine's thread, inside
// OnVoiceFrame. Video effects run on the processor's own worker thread over
// a copy of the frame; the capture thread copies the newest frame in and
// the result of an earlier frame out, so outgoing video runs one step
// behind the camera and the first frame after processing starts is dropped.
//
// Threads and locks: commands run on the thread that calls BatchCommands
// (it must have a socket server, for the resource requests). Commands take
// the command lock, then the stream lock; the voice path takes the command
// lock, the video worker the stream lock while the effects run; the
// frame-slot lock guards the three image buffers and is never held with the
// stream lock. The capture thread takes no lock an effect holds: each
// command leaves the local video stream's state (absent, passing or
// processing) where it reads it. Registering with the channel manager
// happens with no lock held.
#ifndef VESK_EFFECTS_MEDIAPROCESSOR_H_
#define VESK_EFFECTS_MEDIAPROCESSOR_H_

#include <json/json.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vesk/base/criticalsection.h"
#include "vesk/base/messagehandler.h"
#include "vesk/base/signals.h"
#include "vesk/effects/effectimage.h"
#include "vesk/effects/streameffects.h"
#include "vesk/effects/streamkey.h"
#include "vesk/session/phone/videoprocessor.h"
#include "vesk/session/phone/voiceprocessor.h"

namespace phone {
class ChannelManager;
}  // namespace phone

namespace vesk_base {
class Thread;
}  // namespace vesk_base

namespace vesk_effects {

class Effect;
class EffectFactory;
class ResourceManager;

class MediaProcessor : public sig::has_slots<>, public vesk_base::MessageHandler {
 public:
  // Directions of voice streams ("rx", "tx"); video streams carry 0.
  enum Direction { kDirectionInvalid = 0, kDirectionReceive = 1, kDirectionSend = 2 };

  // What the channel manager is given for a voice stream.
  class VoiceProcessorAdapter : public phone::VoiceProcessor {
   public:
    explicit VoiceProcessorAdapter(MediaProcessor* processor) : processor_(processor) {}
    void OnFrame(uint32_t ssrc, phone::MediaProcessorDirection direction,
                 phone::AudioFrame* frame) override;

   private:
    MediaProcessor* const processor_;
  };
  // What the channel manager is given for the video stream.
  class VideoProcessorAdapter : public phone::VideoProcessor {
   public:
    explicit VideoProcessorAdapter(MediaProcessor* processor) : processor_(processor) {}
    void OnFrame(uint32_t ssrc, phone::VideoFrame* frame, bool* drop_frame) override;

   private:
    MediaProcessor* const processor_;
  };

  // Neither is owned; either may be null (no effect can be made without a
  // factory, no stream registered without a channel manager).
  MediaProcessor(EffectFactory* factory, phone::ChannelManager* channel_manager);
  // Stops the worker, unregisters every registered stream and destroys
  // every effect.
  ~MediaProcessor() override;
  MediaProcessor(const MediaProcessor&) = delete;
  MediaProcessor& operator=(const MediaProcessor&) = delete;

  // |commands| is one command object or an array of them. "disable",
  // "enable", "modify" and the disabling half of "remove" run first, in
  // arrival order, under the locks; then "remove", "init" and
  // "manage_resource" in arrival order. False (with a warning) when the
  // value is neither object nor array; commands without a string "action"
  // are logged and dropped, unknown actions ignored.
  virtual bool BatchCommands(const Json::Value& commands);
  // Every 10 ms block of a registered voice stream, on the voice engine's
  // thread; the stream's audio effects change the samples in place.
  virtual void OnVoiceFrame(uint32_t ssrc, int direction, phone::AudioFrame* frame);
  // Every outgoing video frame, on the capture thread, under the local
  // stream's identifier: the frame gets the picture processed from an
  // earlier frame, or |*drop_frame| is set when there is none yet.
  virtual void OnVideoFrame(uint32_t ssrc, phone::VideoFrame* frame, bool* drop_frame);

  // The commands, reached through BatchCommands. Each command object as the
  // page sent it.
  virtual bool Init(const Json::Value& command);
  virtual bool Enable(const Json::Value& command);
  virtual bool Remove(const Json::Value& command);
  virtual bool Modify(const Json::Value& command);
  virtual bool Disable(const Json::Value& command);
  virtual void ManageResource(const Json::Value& command);

  void SetCameraMuted(bool muted);
  void SetMicMuted(bool muted);
  bool camera_muted() const { return camera_muted_; }
  bool mic_muted() const { return mic_muted_; }
  EffectFactory* factory() const { return factory_; }
  phone::ChannelManager* channel_manager() const { return channel_manager_; }
  ResourceManager* resource_manager() const { return resource_manager_.get(); }
  // Null until the first successful "init".
  vesk_base::Thread* worker_thread() const { return worker_.get(); }

  // The handles of a stream in run order (empty for an unknown stream), and
  // whether it is registered with the channel manager.
  std::vector<std::string> StreamOrder(const StreamKey& key);
  bool StreamRegistered(const StreamKey& key);
  // Whether a processed picture waits for the next frame.
  bool HasProcessedFrame();

  // Replies {"effect_handle": h, "status": s}, resource results
  // {"on_load_resource": {"key": k, "load_success": b}} and every
  // notification an effect raises. May fire on any of the processor's
  // threads.
  sig::signal1<const Json::Value&> SignalNotification;

 protected:
  // The worker's wake-up (id 0).
  void OnMessage(vesk_base::Message* message) override;

 private:
  struct FrameBuffer {
    uint32_t ssrc = 0;
    // Processing runs, stopped and ran again: only a buffer taken in while
    // processing ran last may come out.
    uint32_t generation = 0;
    EffectImage image;
  };
  // What a command names, read as the commands read it.
  struct Target {
    std::string handle;
    std::string id;
    int direction = kDirectionInvalid;
    uint32_t voice_ssrc = 0;
    uint32_t video_ssrc = 0;
  };

  enum { kMessageProcessFrame = 0 };
  enum VideoState { kVideoAbsent = 0, kVideoPassing = 1, kVideoProcessing = 2 };
  static constexpr size_t kMaxQueuedWakeUps = 3;

  // Field readers, each with the log line of a missing field.
  static std::string ReadHandle(const Json::Value& command);
  static std::string ReadId(const Json::Value& command);
  static int ReadDirection(const Json::Value& command);
  static uint32_t ReadVoiceSsrc(const Json::Value& command);
  static uint32_t ReadVideoSsrc(const Json::Value& command);
  static int ReadIndex(const Json::Value& command, const char* name);
  static Json::Value ReadProperties(const Json::Value& command);
  static Target ReadTarget(const Json::Value& command);

  // Under the command and stream locks: the effect that |target| names in
  // its voice stream, else in its video stream.
  Effect* FindEffect(const Target& target);
  // "enable" and "disable": the found effect's properties, then its state.
  bool SetFoundEnabled(const Json::Value& command, bool enabled);
  StreamEffects* FindStream(const StreamKey& key);
  // The effect made, initialised and checked for its streams, or null.
  Effect* CreateEffect(const Json::Value& command, const Target& target);
  // Under the locks: |handle| into the stream's order at |index| and map.
  void AddToStream(StreamEffects* stream, const std::string& handle, Effect* effect, int index);
  void MoveInStream(StreamEffects* stream, const std::string& handle, int index);
  // Takes |handle| out of the stream, unregisters the stream when it is
  // left empty, destroys the effect when no stream maps it any more.
  bool RemoveFromStream(const StreamKey& key, const std::string& handle);
  // Unregisters a registered stream that has no effects left.
  void UnregisterIfEmpty(const StreamKey& key);
  bool Register(const StreamKey& key, StreamEffects::Type type);
  bool Unregister(const StreamKey& key, StreamEffects::Type type);
  bool HandleInAnyStream(const std::string& handle);
  void DestroyEffect(Effect* effect);

  // Under the locks, after every change: what the capture thread does with
  // the next frame of the local video stream.
  void PublishVideoState();
  void ProcessPendingFrame();
  // Back to the free list, under the frame-slot lock.
  void FreePending();
  void FreeProcessed();

  void Reply(const std::string& handle, const char* status);
  void Notify(const Json::Value& notification);
  void OnEffectNotification(const Json::Value& notification);
  void OnResourceResult(const std::string& key, bool success);

  EffectFactory* const factory_;
  phone::ChannelManager* const channel_manager_;
  std::unique_ptr<ResourceManager> resource_manager_;
  VoiceProcessorAdapter voice_adapter_;
  VideoProcessorAdapter video_adapter_;
  std::unique_ptr<vesk_base::Thread> worker_;
  std::atomic<vesk_base::Thread*> worker_thread_{nullptr};
  std::atomic<int> video_state_{kVideoAbsent};

  vesk_base::CriticalSection command_lock_;
  vesk_base::CriticalSection stream_lock_;
  vesk_base::CriticalSection frame_lock_;
  vesk_base::CriticalSection notify_lock_;
  std::map<StreamKey, StreamEffects> streams_;

  FrameBuffer buffers_[3];
  std::vector<FrameBuffer*> free_;
  FrameBuffer* pending_ = nullptr;
  FrameBuffer* processed_ = nullptr;
  uint32_t generation_ = 0;
  bool processing_ = false;

  std::atomic<bool> camera_muted_{false};
  std::atomic<bool> mic_muted_{false};
};

}  // namespace vesk_effects

#endif  // VESK_EFFECTS_MEDIAPROCESSOR_H_
