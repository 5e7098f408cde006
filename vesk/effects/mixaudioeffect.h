// "play_audio": mixes a clip of a sound resource (one channel of 16-bit
// samples) into the 10 ms blocks of a voice stream, once or in a loop, at a
// volume; the page hears "play_finished" after each pass and "audio_info"
// when it asks.
#ifndef VESK_EFFECTS_MIXAUDIOEFFECT_H_
#define VESK_EFFECTS_MIXAUDIOEFFECT_H_

#include <cstdint>
#include <string>

#include "vesk/effects/effect.h"

namespace vesk_effects {

class ResourceManager;

// The largest volume; larger numbers are limited to it.
constexpr float kMaxMixVolume = 3.4028235e38f;

// Mixes the named sound into each block, stepping through the clip at the
// ratio of the sound's to the block's sampling frequency (nearest sample,
// no interpolation). A stereo block gets each sound sample in both channels
// of one frame. Sums are limited to the 16-bit range.
class MixAudioKernel : public Kernel {
 public:
  enum Units { kUnitsFrames = 0, kUnitsMilliseconds = 1 };

  // The name, volume and loop flag are the effect's; the kernel reads them
  // at each block.
  MixAudioKernel(ResourceManager* manager, const std::string* resource_name, const float* volume,
                 const bool* loop);

  std::string GetName() const override;
  void ProcessAudio(uint32_t frame_count, AudioFrame* frame) override;
  bool IsAudioKernel() const override { return true; }
  bool IsVideoKernel() const override { return false; }

  // Playback starts again from the clip's start.
  void Reset();
  // |start| and |duration| (both 0 or more) in |units| of the sound.
  void SetClip(int start, int duration, Units units);

  // Set when a pass of the clip ended; the effect clears it.
  bool finished() const { return finished_; }
  void clear_finished() { finished_ = false; }
  bool ended() const { return ended_; }
  // The sound sample mixed last, -1 before any.
  int64_t play_position() const { return play_position_; }

 private:
  ResourceManager* const manager_;
  const std::string* const resource_name_;
  const float* const volume_;
  const bool* const loop_;
  bool ended_ = false;
  bool finished_ = false;
  bool may_log_ = true;
  // The sound position of the next block's first sample: whole samples and
  // the remainder in units of 1 / the block's frequency. Kept in integers,
  // so that long loops do not drift.
  int64_t position_ = 0;
  int64_t remainder_ = 0;
  int last_block_frequency_ = 0;
  int64_t play_position_ = -1;
  int clip_start_ = 0;
  int clip_duration_ = 2147483647;
  Units clip_units_ = kUnitsFrames;
};

// Runs after the mix kernel only so that the effect hears of a finished
// pass in the same block.
class FinishKernel : public Kernel {
 public:
  std::string GetName() const override;
  bool IsAudioKernel() const override { return true; }
  bool IsVideoKernel() const override { return false; }
};

class MixAudioEffect : public Effect {
 public:
  explicit MixAudioEffect(ResourceManager* manager);
  ~MixAudioEffect() override;

  const std::string& resource_name() const { return resource_name_; }
  float volume() const { return volume_; }
  bool loop() const { return loop_; }
  MixAudioKernel* mix_kernel() const { return mix_kernel_; }

 protected:
  void ParseProperties(const Json::Value& properties) override;
  void OnAudioKernel(Kernel* kernel, int index) override;

 private:
  // {"audio_duration", "audio_frequency", "current_frame_position"}.
  void SendAudioInfo();

  std::string resource_name_;
  float volume_ = 1.0f;
  bool loop_ = false;
  MixAudioKernel* mix_kernel_;
  int finish_index_;
};

}  // namespace vesk_effects

#endif  // VESK_EFFECTS_MIXAUDIOEFFECT_H_
