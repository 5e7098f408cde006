// One 10 ms frame of the processing module as separate 16-bit channels,
// with the band views, mono mixes and reference copy the components use.
#ifndef MORVA_AUDIO_PROCESSING_AUDIO_BUFFER_H_
#define MORVA_AUDIO_PROCESSING_AUDIO_BUFFER_H_

#include <cstdint>
#include <memory>

#include "morva/audio_processing/audio_frame.h"

namespace morva {

struct SplitAudioChannel {
  int16_t low_pass_data[160] = {};
  int16_t high_pass_data[160] = {};
  int32_t analysis_filter_state1[6] = {};
  int32_t analysis_filter_state2[6] = {};
  int32_t synthesis_filter_state1[6] = {};
  int32_t synthesis_filter_state2[6] = {};
};

// Channel ch of every per-channel array starts at sample 320 * ch.
class AudioBuffer {
 public:
  static constexpr int kChannelStride = 320;

  AudioBuffer(int max_num_channels, int samples_per_channel);
  virtual ~AudioBuffer();
  AudioBuffer(const AudioBuffer&) = delete;
  AudioBuffer& operator=(const AudioBuffer&) = delete;

  int num_channels() const { return num_channels_; }
  int samples_per_channel() const { return samples_per_channel_; }
  int samples_per_split_channel() const { return samples_per_split_channel_; }
  bool is_muted() const { return is_muted_; }

  // None of the views checks |channel|.
  int16_t* data(int channel) const;
  int16_t* low_pass_split_data(int channel) const;
  int16_t* high_pass_split_data(int channel) const;
  int16_t* mixed_data(int channel) const;
  int16_t* mixed_low_pass_data(int channel) const;
  // Null unless CopyLowPassToReference ran on this frame.
  int16_t* low_pass_reference(int channel) const;
  int32_t* analysis_filter_state1(int channel) const;
  int32_t* analysis_filter_state2(int channel) const;
  int32_t* synthesis_filter_state1(int channel) const;
  int32_t* synthesis_filter_state2(int channel) const;

  void set_activity(AudioFrame::VADActivity activity) { activity_ = activity; }
  AudioFrame::VADActivity activity() const { return activity_; }

  // A one-channel frame is worked on in place.
  void DeinterleaveFrom(AudioFrame* frame);
  void InterleaveTo(AudioFrame* frame, bool data_changed) const;
  // The mean of channels 0 and 1 into channel 0 (only two into one).
  void Mix(int num_mixed_channels);
  void CopyAndMix(int num_mixed_channels);
  void CopyAndMixLowPass(int num_mixed_channels);
  void CopyLowPassToReference();

 private:
  const int max_num_channels_;
  int num_channels_ = 0;
  int num_mixed_channels_ = 0;
  int num_mixed_low_pass_channels_ = 0;
  bool data_was_mixed_ = false;
  const int samples_per_channel_;
  const int samples_per_split_channel_;
  bool reference_copied_ = false;
  AudioFrame::VADActivity activity_ = AudioFrame::kVadUnknown;
  bool is_muted_ = false;
  int16_t* data_ = nullptr;
  std::unique_ptr<int16_t[]> channels_;
  std::unique_ptr<SplitAudioChannel[]> split_channels_;
  std::unique_ptr<int16_t[]> mixed_channels_;
  std::unique_ptr<int16_t[]> mixed_low_pass_channels_;
  std::unique_ptr<int16_t[]> low_pass_reference_channels_;
};

}  // namespace morva

#endif  // MORVA_AUDIO_PROCESSING_AUDIO_BUFFER_H_
