/*
 * Splits a frame into channels, offers views of them to the processing steps and writes the result
 * back. A frame goes through DeinterleaveFrom, then the optional mixes and copies, then
 * InterleaveTo. Mono frames are not copied: the views point into the frame itself, so it must stay
 * alive until processing ends. Stereo lives in the buffer's own arrays, and mixing down switches
 * the channel count, which later steps and the write-back follow.
 */
#include "morva/audio_processing/audio_buffer.h"

#include <cstring>

namespace morva {

namespace {

// out[i] = (a[i] + b[i]) >> 1; |out| may be |a|.
void StereoToMono(const int16_t* a, const int16_t* b, int16_t* out, int n) {
  for (int i = 0; i < n; ++i) {
    // Summed in 32 bits, since two 16-bit samples can exceed the range, as 30000 + 30000 does; the
    // shift rounds down, so -3 and 0 give -2.
    out[i] = static_cast<int16_t>((static_cast<int32_t>(a[i]) + b[i]) >> 1);
  }
}

std::unique_ptr<int16_t[]> ZeroedChannels(int channels) {
  return std::unique_ptr<int16_t[]>(new int16_t[channels * AudioBuffer::kChannelStride]());
}

}  // namespace

AudioBuffer::AudioBuffer(int max_num_channels, int samples_per_channel)
    : max_num_channels_(max_num_channels),
      samples_per_channel_(samples_per_channel),
      samples_per_split_channel_(samples_per_channel == 320 ? 160 : samples_per_channel),
      low_pass_reference_channels_(ZeroedChannels(max_num_channels)) {
  // A buffer built for one channel has no channel or mix arrays, so the mixes must not be called
  // on it.
  if (max_num_channels_ > 1) {
    channels_ = ZeroedChannels(max_num_channels_);
    mixed_channels_ = ZeroedChannels(max_num_channels_);
    mixed_low_pass_channels_ = ZeroedChannels(max_num_channels_);
  }
  if (samples_per_channel_ == 320) {
    split_channels_.reset(new SplitAudioChannel[max_num_channels_]);
  }
}

AudioBuffer::~AudioBuffer() {}

// The channel index is ignored for a mono frame. After Mix the frame pointer is still null, so
// channel 0 keeps resolving to the buffer's own array.
int16_t* AudioBuffer::data(int channel) const {
  if (data_ != nullptr) return data_;
  return &channels_[channel * kChannelStride];
}

int16_t* AudioBuffer::low_pass_split_data(int channel) const {
  // Without a band split the full signal serves as the low band.
  if (split_channels_) return split_channels_[channel].low_pass_data;
  return data(channel);
}

int16_t* AudioBuffer::high_pass_split_data(int channel) const {
  if (split_channels_) return split_channels_[channel].high_pass_data;
  return nullptr;
}

int16_t* AudioBuffer::mixed_data(int channel) const {
  return &mixed_channels_[channel * kChannelStride];
}

int16_t* AudioBuffer::mixed_low_pass_data(int channel) const {
  return &mixed_low_pass_channels_[channel * kChannelStride];
}

int16_t* AudioBuffer::low_pass_reference(int channel) const {
  if (!reference_copied_) return nullptr;
  return &low_pass_reference_channels_[channel * kChannelStride];
}

// The filter states exist only with the band split, at 320 samples per channel; otherwise the
// array is null.
int32_t* AudioBuffer::analysis_filter_state1(int channel) const {
  return split_channels_[channel].analysis_filter_state1;
}

int32_t* AudioBuffer::analysis_filter_state2(int channel) const {
  return split_channels_[channel].analysis_filter_state2;
}

int32_t* AudioBuffer::synthesis_filter_state1(int channel) const {
  return split_channels_[channel].synthesis_filter_state1;
}

int32_t* AudioBuffer::synthesis_filter_state2(int channel) const {
  return split_channels_[channel].synthesis_filter_state2;
}

// The frame's channel count must not exceed the maximum given at construction, which sized the
// arrays. Flags and mix counts from the previous frame are reset here, so a reference copy lasts
// for one frame.
void AudioBuffer::DeinterleaveFrom(AudioFrame* frame) {
  num_channels_ = frame->num_channels_;
  data_was_mixed_ = false;
  num_mixed_channels_ = 0;
  num_mixed_low_pass_channels_ = 0;
  reference_copied_ = false;
  activity_ = frame->vad_activity_;
  // Energy 0 marks a muted frame; an energy not yet computed is all ones and so does not count as
  // muted.
  is_muted_ = frame->energy_ == 0;

  if (num_channels_ == 1) {
    data_ = frame->data_;
    return;
  }
  data_ = nullptr;
  for (int ch = 0; ch < num_channels_; ++ch) {
    int16_t* out = &channels_[ch * kChannelStride];
    for (int j = 0; j < samples_per_channel_; ++j) {
      out[j] = frame->data_[j * num_channels_ + ch];
    }
  }
}

void AudioBuffer::InterleaveTo(AudioFrame* frame, bool data_changed) const {
  frame->vad_activity_ = activity_;
  if (!data_changed) return;
  if (num_channels_ == 1) {
    // Mono samples already sit in the frame unless they came from mixing stereo down; that mix is
    // in the buffer's array and has to be copied out.
    if (data_was_mixed_) {
      std::memcpy(frame->data_, &channels_[0], sizeof(int16_t) * samples_per_channel_);
    }
    return;
  }
  for (int ch = 0; ch < num_channels_; ++ch) {
    const int16_t* in = &channels_[ch * kChannelStride];
    for (int j = 0; j < samples_per_channel_; ++j) {
      frame->data_[j * num_channels_ + ch] = in[j];
    }
  }
}

void AudioBuffer::Mix(int num_mixed_channels) {
  // Reads two channels from the buffer's own arrays, so the current frame must be stereo.
  StereoToMono(&channels_[0], &channels_[kChannelStride], &channels_[0],
               samples_per_channel_);
  num_channels_ = num_mixed_channels;
  data_was_mixed_ = true;
}

void AudioBuffer::CopyAndMix(int num_mixed_channels) {
  StereoToMono(&channels_[0], &channels_[kChannelStride], &mixed_channels_[0],
               samples_per_channel_);
  num_mixed_channels_ = num_mixed_channels;
}

void AudioBuffer::CopyAndMixLowPass(int num_mixed_channels) {
  // With a band split, the low bands must have been filled before this call.
  StereoToMono(low_pass_split_data(0), low_pass_split_data(1),
               &mixed_low_pass_channels_[0], samples_per_split_channel_);
  num_mixed_low_pass_channels_ = num_mixed_channels;
}

void AudioBuffer::CopyLowPassToReference() {
  reference_copied_ = true;
  for (int ch = 0; ch < num_channels_; ++ch) {
    std::memcpy(&low_pass_reference_channels_[ch * kChannelStride],
                low_pass_split_data(ch), sizeof(int16_t) * samples_per_split_channel_);
  }
}

}  // namespace morva
