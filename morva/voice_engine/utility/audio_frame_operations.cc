/*
 * Does the sample arithmetic for mixing, channel conversion, scaling, energy and fades on 16-bit
 * audio. Most frame operations ask FrameSampleCount how many interleaved samples they may touch;
 * it answers 0 for a layout that does not fit the buffer, which turns their loops into no-ops. Raw
 * buffer functions have no such check and rely on the lengths the caller passes. Sums and products
 * are formed in 32 bits or wider and then clamped or cut to 16. The only shared data is a constant
 * gain table, so calls on different frames do not affect each other.
 */
#include "morva/voice_engine/utility/audio_frame_operations.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace morva {

namespace {

// Clamps instead of wrapping: 35000 becomes 32767, where a plain cast would give -30536. Two
// samples add up to at most 65536 in magnitude, so the 32-bit argument cannot overflow.
int16_t SaturatedSample(int32_t value) {
  return static_cast<int16_t>(std::clamp<int32_t>(value, -32768, 32767));
}

// Samples of all channels of a frame whose layout fits its buffer; 0 else.
int FrameSampleCount(const AudioFrame& frame) {
  return AudioFrameLayoutFits(frame.samples_per_channel_, frame.num_channels_)
             ? frame.samples_per_channel_ * frame.num_channels_
             : 0;
}

// |gain| x |sample| truncated toward zero; a product beyond 32 bits is
// clamped there before it is cut to 16 bits.
int32_t TruncatedProduct(float gain, int16_t sample) {
  const float product = gain * static_cast<float>(sample);
  // Both tests are negated so that a NaN product takes this first branch and gives INT32_MIN. They
  // also keep the cast below defined, since converting a float outside the 32-bit range is
  // undefined. The upper bound is 2^31 because INT32_MAX has no exact float form.
  if (!(product > -2147483648.0f)) return INT32_MIN;
  if (!(product < 2147483648.0f)) return INT32_MAX;
  return static_cast<int32_t>(product);
}

// round(i / 79, 4) in ten-thousandths, for i = 0 .. 79.
struct RampGainTable {
  int gains[AudioFrameOperations::kRampLength];
  constexpr RampGainTable() : gains() {
    constexpr int kLast = AudioFrameOperations::kRampLength - 1;
    // Integer rounding of i x 10000 / 79, with both sides doubled so that half the divisor is the
    // whole number 79. For i = 1, 20079 / 158 gives 127; for i = 79, 1580079 / 158 gives 10000.
    for (int i = 0; i <= kLast; ++i) gains[i] = (i * 20000 + kLast) / (2 * kLast);
  }
};
constexpr RampGainTable kRampGains;

}  // namespace

// The length counts source samples over all channels, so the target must hold twice as many for
// mono into stereo and half as many for stereo into mono. Null buffers and lengths of 0 or less
// leave the target alone.
void AudioFrameOperations::MixWithSat(int16_t target[], int target_channels,
                                      const int16_t source[], int source_channels,
                                      int source_len) {
  if (target == nullptr || source == nullptr || source_len <= 0) return;
  if (target_channels == 2 && source_channels == 1) {
    for (int i = 0; i < source_len; ++i) {
      target[2 * i] = SaturatedSample(int32_t{target[2 * i]} + source[i]);
      target[2 * i + 1] = SaturatedSample(int32_t{target[2 * i + 1]} + source[i]);
    }
  } else if (target_channels == 1 && source_channels == 2) {
    for (int i = 0; i < source_len / 2; ++i) {
      // The shift rounds down, not toward zero: -3 and 0 average to -2. An odd last source sample
      // has no partner and is ignored.
      const int32_t average = (int32_t{source[2 * i]} + source[2 * i + 1]) >> 1;
      target[i] = SaturatedSample(target[i] + average);
    }
  } else {
    for (int i = 0; i < source_len; ++i) {
      target[i] = SaturatedSample(int32_t{target[i]} + source[i]);
    }
  }
}

// The buffers must not overlap: writing the first pair would already overwrite the second mono
// sample if both were the same.
int AudioFrameOperations::MonoToStereo(const int16_t* src, int samples_per_channel,
                                       int16_t* dst) {
  for (int i = 0; i < samples_per_channel; ++i) {
    dst[2 * i] = src[i];
    dst[2 * i + 1] = src[i];
  }
  return samples_per_channel;
}

int AudioFrameOperations::MonoToStereo(AudioFrame& frame) {
  // The limit is strict: 1919 samples are accepted, while 1920 are refused although their pairs
  // would just fill the 3840 samples. A negative count must be caught here, as it would become a
  // huge size in the copy below.
  if (frame.num_channels_ != 1 || frame.samples_per_channel_ < 0 ||
      2 * frame.samples_per_channel_ >= AudioFrame::kMaxAudioFrameSizeSamples) {
    return -1;
  }
  // The samples are copied aside first, because spreading them within the same buffer would
  // overwrite samples not yet read. The check above guarantees that they fit.
  int16_t mono[AudioFrame::kMaxAudioFrameSizeSamples / 2];
  std::memcpy(mono, frame.data_, sizeof(int16_t) * frame.samples_per_channel_);
  MonoToStereo(mono, frame.samples_per_channel_, frame.data_);
  frame.num_channels_ = 2;
  return 0;
}

// Reads pair i at or beyond the place it writes, so dst may be the same buffer as src. The average
// of two samples always fits 16 bits and needs no clamp.
int AudioFrameOperations::StereoToMono(const int16_t* src, int samples_per_channel,
                                       int16_t* dst) {
  for (int i = 0; i < samples_per_channel; ++i) {
    dst[i] = static_cast<int16_t>((int32_t{src[2 * i]} + src[2 * i + 1]) >> 1);
  }
  return samples_per_channel;
}

void AudioFrameOperations::SwapStereoChannels(AudioFrame& frame) {
  if (frame.num_channels_ != 2) return;
  const int pairs = FrameSampleCount(frame) / 2;
  for (int i = 0; i < pairs; ++i) std::swap(frame.data_[2 * i], frame.data_[2 * i + 1]);
}

// An energy of 0 counts as computed, so CalculateEnergy will not sum the frame again.
void AudioFrameOperations::Mute(AudioFrame& frame) {
  std::fill(frame.data_, frame.data_ + FrameSampleCount(frame), int16_t{0});
  frame.energy_ = 0;
}

// The products are cut to 16 bits without a clamp, so gains must stay within 0..1: 1.5 x 30000 =
// 45000 would wrap to -20536. ScaleWithSat is the one to use for gain above 1.
int AudioFrameOperations::Scale(float left, float right, AudioFrame& frame) {
  if (frame.num_channels_ != 2) return -1;
  const int pairs = FrameSampleCount(frame) / 2;
  for (int i = 0; i < pairs; ++i) {
    frame.data_[2 * i] = static_cast<int16_t>(TruncatedProduct(left, frame.data_[2 * i]));
    frame.data_[2 * i + 1] =
        static_cast<int16_t>(TruncatedProduct(right, frame.data_[2 * i + 1]));
  }
  return 0;
}

int AudioFrameOperations::ScaleWithSat(float scale, AudioFrame& frame) {
  const int count = FrameSampleCount(frame);
  for (int i = 0; i < count; ++i) {
    frame.data_[i] = SaturatedSample(TruncatedProduct(scale, frame.data_[i]));
  }
  return 0;
}

void AudioFrameOperations::CalculateEnergy(AudioFrame& frame) {
  // A computed energy is kept even if the samples change afterwards; whoever changes them must set
  // it back to kEnergyNotComputed to get a new sum.
  if (frame.energy_ != AudioFrame::kEnergyNotComputed) return;
  // A 32-bit sum would wrap for loud speech (160 samples averaging above
  // about 5200) and make the loudest speaker look quiet.
  const int count = std::clamp(frame.samples_per_channel_, 0,
                               AudioFrame::kMaxAudioFrameSizeSamples);
  uint64_t energy = 0;
  for (int i = 0; i < count; ++i) {
    // The largest square, 32768 x 32768 = 2^30, still fits the 32-bit product; only the running
    // sum needs 64 bits.
    energy += static_cast<uint64_t>(int32_t{frame.data_[i]} * frame.data_[i]);
  }
  // Capped one below the all-ones marker, so a very loud frame is not taken for one whose energy
  // is still missing.
  frame.energy_ = static_cast<uint32_t>(
      std::min<uint64_t>(energy, AudioFrame::kEnergyNotComputed - 1));
}

// The index is not checked; it must lie in 0 .. kRampLength - 1.
int AudioFrameOperations::RampGain(int i) { return kRampGains.gains[i]; }

// The gain advances with every interleaved sample, so a stereo frame is faded over 40 pairs and
// the two samples of a pair get neighbouring gains. A frame shorter than the ramp uses only the
// first gains and ends below full level. The product, at most 32768 x 10000, fits 32 bits.
void AudioFrameOperations::RampIn(AudioFrame& frame) {
  const int count = std::min(FrameSampleCount(frame), kRampLength);
  for (int i = 0; i < count; ++i) {
    frame.data_[i] = static_cast<int16_t>(frame.data_[i] * kRampGains.gains[i] / 10000);
  }
}

void AudioFrameOperations::RampOut(AudioFrame& frame) {
  const int total = FrameSampleCount(frame);
  const int count = std::min(total, kRampLength);
  // Reads the table backwards: sample 0 keeps its full level with gain 10000, and sample 79 gets
  // gain 0, which joins the silence that follows.
  for (int i = 0; i < count; ++i) {
    frame.data_[i] = static_cast<int16_t>(frame.data_[i] *
                                          kRampGains.gains[kRampLength - 1 - i] / 10000);
  }
  // Every channel: silencing only the first samples_per_channel_ samples
  // would leave the second half of a stereo frame at full level.
  std::fill(frame.data_ + count, frame.data_ + total, int16_t{0});
}

}  // namespace morva
