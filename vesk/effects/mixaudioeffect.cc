/*
 * Mixes a stored mono sound, or a clip of it, into passing 16-bit audio frames, once or in a loop,
 * and reports when a pass ends. ParseProperties writes the name, volume and loop members that
 * MixAudioKernel reads through pointers on each block, and rewinds the kernel when the resource or
 * clip changes. ProcessAudio leaves a finished flag behind, which OnAudioKernel turns into a
 * notification when called with the finish kernel's index.
 */
#include "vesk/effects/mixaudioeffect.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "vesk/base/json.h"
#include "vesk/base/logging.h"
#include "vesk/effects/resourcelock.h"
#include "vesk/effects/resourcemanager.h"

namespace vesk_effects {

namespace {

// |sample| * |volume| limited to the 16-bit range before it is converted:
// a float past the range converted as it stands is undefined, and wrapped
// it would corrupt the sound.
int32_t ScaledMixSample(int16_t sample, float volume) {
  const float scaled = static_cast<float>(sample) * volume;
  // At volume 1.5 a sample of 30000 scales to 45000 and is held at 32767.
  if (scaled >= 32767.0f) return 32767;
  if (scaled <= -32768.0f) return -32768;
  return static_cast<int32_t>(scaled);
}

// The mix saturates, where it could wrap to 16 bits: a wrapped sample turns
// a loud peak into a full-scale click of the opposite sign.
int16_t SaturatedMixSum(int32_t a, int32_t b) {
  return static_cast<int16_t>(std::clamp(a + b, -32768, 32767));
}

// Positions past this are all "beyond the clip"; the bound keeps the
// arithmetic of a one-shot clip that ended long ago within 64 bits.
constexpr int64_t kMixPositionLimit = int64_t{1} << 62;

}  // namespace

MixAudioKernel::MixAudioKernel(ResourceManager* manager, const std::string* resource_name,
                               const float* volume, const bool* loop)
    : manager_(manager), resource_name_(resource_name), volume_(volume), loop_(loop) {}

std::string MixAudioKernel::GetName() const { return std::string(kKernelIdPrefix) + "mixaudio"; }

// Rewinds to the clip's start and lets a one-shot clip report its end again. The clip bounds stay
// as they are.
void MixAudioKernel::Reset() {
  position_ = 0;
  remainder_ = 0;
  ended_ = false;
}

// The position counts from the clip's start and is not rewound here, so the caller resets first.
void MixAudioKernel::SetClip(int start, int duration, Units units) {
  clip_start_ = start;
  clip_duration_ = duration;
  clip_units_ = units;
}

void MixAudioKernel::ProcessAudio(uint32_t, AudioFrame* frame) {
  ResourceLock lock;
  // Without a usable resource the block returns before the position advances, so playback waits
  // rather than skipping ahead.
  if (!GetResourceOfKind(manager_, *resource_name_, Resource::kAudio,
                         "Resource is not an audio resource: ", &may_log_, &lock)) {
    return;
  }
  AudioResource* sound = lock.audio();
  if (frame == nullptr || frame->samples == nullptr || frame->samples_per_channel <= 0 ||
      frame->sampling_frequency <= 0) {
    LOG(LS_ERROR) << "Null audio frame for ProcessVoice().";
    return;
  }
  may_log_ = true;

  const int n = frame->samples_per_channel;
  const int64_t block_frequency = frame->sampling_frequency;
  const int64_t sound_frequency = sound->sampling_frequency;
  // The remainder counts fractions of 1 / block_frequency, so it means nothing at another rate.
  if (block_frequency != last_block_frequency_) {
    remainder_ = 0;
    last_block_frequency_ = static_cast<int>(block_frequency);
  }
  // Output sample i of this block reads sound sample base + (rem + i * fs)
  // / fb of the clip: the ratio fs / fb in exact integer steps.
  const int64_t base = position_;
  const int64_t rem = remainder_;
  // Carrying the remainder keeps rounding from building up over blocks. With a 44100 Hz sound,
  // 48000 Hz output and 128 samples, 5644800 / 48000 advances 117 and carries 28800, the missing
  // 0.6 of a sample.
  const int64_t advanced = rem + n * sound_frequency;
  position_ = std::min(position_ + advanced / block_frequency, kMixPositionLimit);
  remainder_ = advanced % block_frequency;

  const int64_t count = static_cast<int64_t>(sound->samples.size());
  const bool ms = clip_units_ == kUnitsMilliseconds;
  const int64_t start = ms ? sound_frequency * clip_start_ / 1000 : clip_start_;
  if (start >= count) return;
  const int64_t length = ms ? sound_frequency * clip_duration_ / 1000 : clip_duration_;
  // A clip that would run past the sound is cut at its last sample.
  const int64_t end = length >= count - start ? count : start + length;
  const int64_t span = end - start;
  const bool loop = *loop_;
  // This exit also protects the divisions by span below from zero.
  if (span <= 0) {
    // Nothing to play: the pass ends at once, at the clip's end.
    play_position_ = end - 1;
    if (!ended_) {
      ended_ = true;
      finished_ = true;
    }
    return;
  }
  // Keeps a looping position small. The samples below use base, taken before this step, so the
  // wrap cannot disturb them.
  if (loop) position_ %= span;

  const float volume = *volume_;
  const int channels = frame->stereo ? 2 : 1;
  int16_t* samples = frame->samples;
  for (int i = 0; i < n; ++i) {
    const int64_t unwrapped = base + (rem + i * sound_frequency) / block_frequency;
    int64_t position = unwrapped;
    if (loop) {
      position = unwrapped % span;
      // Looking one sample ahead catches a wrap that falls exactly between blocks, which the
      // reduced position_ would hide from the next one. With a span of 100, going from 99 to 100
      // changes the quotient from 0 to 1.
      const int64_t next = base + (rem + (i + 1) * sound_frequency) / block_frequency;
      if (next / span != unwrapped / span) finished_ = true;  // the next sample wraps
    }
    if (position < span) {
      const int32_t add = ScaledMixSample(sound->samples[start + position], volume);
      for (int c = 0; c < channels; ++c) {
        int16_t& out = samples[i * channels + c];
        out = SaturatedMixSum(out, add);
      }
      play_position_ = start + position;
    } else {
      // Past a one-shot clip the frame is left untouched. ended_ limits the report to one until
      // Reset, although the position keeps advancing.
      play_position_ = end - 1;
      if (!ended_ && !loop) {
        ended_ = true;
        finished_ = true;
      }
    }
  }
}

std::string FinishKernel::GetName() const {
  return std::string(kKernelIdPrefix) + "dummyprocessor";
}

MixAudioEffect::MixAudioEffect(ResourceManager* manager) : Effect(manager) {
  auto mix = std::make_unique<MixAudioKernel>(manager, &resource_name_, &volume_, &loop_);
  // The raw pointer must be taken before the move empties mix.
  mix_kernel_ = mix.get();
  AddKernel(std::move(mix));
  finish_index_ = AddKernel(std::make_unique<FinishKernel>());
}

// The kernel points into this class's members, which are destroyed before the base destructor
// runs, so the kernels must go first.
MixAudioEffect::~MixAudioEffect() { DeleteKernels(); }

void MixAudioEffect::ParseProperties(const Json::Value& properties) {
  if (ReadResourceReference(properties, &resource_name_)) mix_kernel_->Reset();
  double volume = 0;
  if (vesk_base::GetDoubleFromJsonObject(properties, "volume", &volume)) {
    volume_ = static_cast<float>(std::clamp(volume, 0.0, static_cast<double>(kMaxMixVolume)));
  }
  vesk_base::GetBoolFromJsonObject(properties, "loop", &loop_);
  bool flag = false;
  if (vesk_base::GetBoolFromJsonObject(properties, "reset", &flag) && flag) mix_kernel_->Reset();
  flag = false;
  // Answered after the resource name is applied, so the reply describes a sound named in the same
  // message.
  if (vesk_base::GetBoolFromJsonObject(properties, "get_info", &flag) && flag) SendAudioInfo();

  Json::Value clip;
  if (!vesk_base::GetValueFromJsonObject(properties, "clip", &clip)) return;
  int start = 0, duration = 0;
  if (!vesk_base::GetIntFromJsonObject(clip, "start", &start) ||
      !vesk_base::GetIntFromJsonObject(clip, "duration", &duration)) {
    LOG(LS_WARNING) << "A clip needs an integer \"start\" and \"duration\".";
    return;
  }
  // Frames are samples at the sound's own rate, not the output's. At 44100 Hz, 500 ms equals 22050
  // frames.
  std::string units = "frames";
  vesk_base::GetStringFromJsonObject(clip, "units", &units);
  if (units != "ms" && units != "frames") {
    LOG(LS_WARNING) << "units is neither \"ms\" or \"frame\"";
    return;
  }
  if (start < 0 || duration < 0) {
    LOG(LS_WARNING) << "A clip's start and duration cannot be negative.";
    return;
  }
  // Reached only after every check, so a rejected clip leaves the current one in place.
  mix_kernel_->Reset();
  mix_kernel_->SetClip(start, duration,
                       units == "ms" ? MixAudioKernel::kUnitsMilliseconds
                                     : MixAudioKernel::kUnitsFrames);
}

void MixAudioEffect::OnAudioKernel(Kernel*, int index) {
  if (index != finish_index_ || !mix_kernel_->finished()) return;
  // Cleared before sending, so each flagged finish is sent once. Several wraps within one block
  // share the flag and give one notification.
  mix_kernel_->clear_finished();
  Json::Value value(Json::objectValue);
  value["loop"] = loop_;
  SendNotification("play_finished", value);
}

void MixAudioEffect::SendAudioInfo() {
  Json::Value info(Json::objectValue);
  // The -1 values remain when no audio resource is found, and the notification is sent regardless.
  info["audio_duration"] = -1;
  info["audio_frequency"] = -1;
  ResourceLock lock;
  if (resource_manager() != nullptr) resource_manager()->GetResource(resource_name_, &lock);
  if (lock.resource() == nullptr) {
    LOG(LS_INFO) << "Manager does not have requested resource: " << resource_name_;
  } else if (lock.audio() == nullptr) {
    LOG(LS_ERROR) << "Resource is not an audio resource: " << resource_name_;
  } else {
    info["audio_duration"] = static_cast<Json::Int64>(lock.audio()->samples.size());
    info["audio_frequency"] = static_cast<Json::Int64>(lock.audio()->sampling_frequency);
  }
  info["current_frame_position"] = static_cast<Json::Int64>(mix_kernel_->play_position());
  SendNotification("audio_info", info);
}

}  // namespace vesk_effects
