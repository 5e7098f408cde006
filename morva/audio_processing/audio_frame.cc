/*
 * Stores, copies, attenuates and mixes blocks of interleaved 16-bit samples in a fixed array. One
 * layout check guards each operation that touches samples, so a length never runs past the array;
 * on a bad layout the operators leave the frame as it is, while UpdateFrame reports failure and
 * empties it.
 */
#include "morva/audio_processing/audio_frame.h"

#include <algorithm>
#include <cstring>

namespace morva {

bool AudioFrameLayoutFits(int samples_per_channel, int num_channels) {
  // The channel test comes first, so the division is by 1 or 2. Dividing the limit instead of
  // multiplying the length avoids overflow; stereo gets at most 1920 samples per channel.
  return (num_channels == 1 || num_channels == 2) && samples_per_channel >= 0 &&
         samples_per_channel <= AudioFrame::kMaxAudioFrameSizeSamples / num_channels;
}

int AudioFrame::UpdateFrame(int32_t id, uint32_t timestamp, const int16_t* data,
                            int samples_per_channel, int sample_rate_hz,
                            SpeechType speech_type, VADActivity vad_activity,
                            int num_channels, uint32_t energy) {
  id_ = id;
  timestamp_ = timestamp;
  sample_rate_hz_ = sample_rate_hz;
  speech_type_ = speech_type;
  vad_activity_ = vad_activity;
  energy_ = energy;
  num_channels_ = num_channels;
  if (!AudioFrameLayoutFits(samples_per_channel, num_channels)) {
    samples_per_channel_ = 0;
    return -1;
  }
  samples_per_channel_ = samples_per_channel;
  const size_t count = static_cast<size_t>(samples_per_channel) * num_channels;
  if (data != nullptr) {
    std::memcpy(data_, data, count * sizeof(int16_t));
  } else {
    std::fill(data_, data_ + count, int16_t{0});
  }
  return 0;
}

AudioFrame& AudioFrame::operator=(const AudioFrame& other) {
  if (this == &other ||
      !AudioFrameLayoutFits(other.samples_per_channel_, other.num_channels_)) {
    return *this;
  }
  id_ = other.id_;
  timestamp_ = other.timestamp_;
  sample_rate_hz_ = other.sample_rate_hz_;
  speech_type_ = other.speech_type_;
  vad_activity_ = other.vad_activity_;
  num_channels_ = other.num_channels_;
  energy_ = other.energy_;
  samples_per_channel_ = other.samples_per_channel_;
  // Copies the valid samples alone; whatever lay beyond them in this frame stays there.
  std::memcpy(data_, other.data_,
              sizeof(int16_t) * static_cast<size_t>(samples_per_channel_) * num_channels_);
  return *this;
}

AudioFrame& AudioFrame::operator>>=(int shift) {
  if (!AudioFrameLayoutFits(samples_per_channel_, num_channels_)) return *this;
  const int count = samples_per_channel_ * num_channels_;
  // Keeps the shift within what a promoted 32-bit sample allows: 33 acts as 1 and -1 as 31.
  const int bits = shift & 31;
  for (int i = 0; i < count; ++i) {
    data_[i] = static_cast<int16_t>(data_[i] >> bits);
  }
  return *this;
}

AudioFrame& AudioFrame::operator+=(const AudioFrame& other) {
  if (num_channels_ != other.num_channels_ ||
      !AudioFrameLayoutFits(samples_per_channel_, num_channels_) ||
      !AudioFrameLayoutFits(other.samples_per_channel_, other.num_channels_)) {
    return *this;
  }
  bool copy = false;
  if (samples_per_channel_ != other.samples_per_channel_) {
    if (samples_per_channel_ != 0) return *this;
    samples_per_channel_ = other.samples_per_channel_;
    copy = true;
  }
  // Active wins over unknown, and unknown over passive. The merge also applies when an empty frame
  // takes a copy, so a default frame plus a passive one ends as unknown.
  if (vad_activity_ == kVadActive || other.vad_activity_ == kVadActive) {
    vad_activity_ = kVadActive;
  } else if (vad_activity_ == kVadUnknown || other.vad_activity_ == kVadUnknown) {
    vad_activity_ = kVadUnknown;
  }
  if (speech_type_ != other.speech_type_) speech_type_ = kSpeechTypeUndefined;

  const int count = samples_per_channel_ * num_channels_;
  if (copy) {
    std::memcpy(data_, other.data_, sizeof(int16_t) * static_cast<size_t>(count));
  } else {
    for (int i = 0; i < count; ++i) {
      // Added in 32 bits and then limited: 30000 + 10000 gives 32767 instead of wrapping to a
      // negative value.
      const int32_t sum = int32_t{data_[i]} + other.data_[i];
      data_[i] = static_cast<int16_t>(std::clamp<int32_t>(sum, -32768, 32767));
    }
  }
  // The stored energy no longer matches the summed samples.
  energy_ = kEnergyNotComputed;
  return *this;
}

}  // namespace morva
