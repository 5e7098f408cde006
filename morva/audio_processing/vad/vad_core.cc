/*
 * Decides for each frame of 10, 20 or 30 ms whether it holds speech. The frame is decimated to 8
 * kHz and split into six sub-bands, whose log energies are scored against a noise and a speech
 * model of two Gaussians per band. The decision then steers how the models adapt, and a hangover
 * extends speech over short gaps. Filter memories, models and counters live in the instance and
 * carry over, so frames must arrive in order, with one instance per stream. Create comes first,
 * then Init, which the mode setter and Process check for.
 */
#include "morva/audio_processing/vad/vad_core.h"

#include <cstring>
#include <new>

#include "morva/audio_processing/spl/fixed_point_wrap.h"
#include "morva/audio_processing/spl/signal_processing_library.h"

namespace {

// Written by Init and checked by the mode setter and Process, so an instance that was merely
// created is refused.
constexpr int32_t kVadInitCheck = 42;

// Model tables, Q7; entry = sub-band + 6 x Gaussian index.
constexpr int16_t kNoiseDataWeights[kVadTableSize] = {34, 62, 72, 66, 53, 25,
                                                      94, 66, 56, 62, 75, 103};
// The two weights of a band add up to 128, 1.0 in Q7, in both weight tables: band 0 has 48 + 80
// here.
constexpr int16_t kSpeechDataWeights[kVadTableSize] = {48, 82, 45, 87, 50, 47,
                                                       80, 46, 83, 41, 78, 81};
constexpr int16_t kNoiseDataMeans[kVadTableSize] = {
    6738, 4892, 7065, 6715, 6771, 3369, 7646, 3863, 7820, 7266, 5020, 4362};
constexpr int16_t kSpeechDataMeans[kVadTableSize] = {
    8306, 10085, 10078, 11823, 11843, 6309, 9473, 9571, 10879, 7581, 8180, 7483};
constexpr int16_t kNoiseDataStds[kVadTableSize] = {378, 1064, 493, 582, 688, 593,
                                                   474, 697, 475, 688, 421, 455};
constexpr int16_t kSpeechDataStds[kVadTableSize] = {555, 505, 567, 524, 585, 1231,
                                                    509, 828, 492, 1540, 1079, 850};

// Higher bands count more in the summed score.
constexpr int16_t kSpectrumWeight[kVadNumChannels] = {6, 8, 10, 12, 14, 16};
// Smallest distance between the speech and noise means of a band, in Q5: 544 is 17.0 and 576 is
// 18.0.
constexpr int16_t kMinimumDifference[kVadNumChannels] = {544, 544, 576, 576, 576, 576};
// Upper limits of the weighted means in Q7, here and in the noise table below: 11392 is 89.0 and
// 9216 is 72.0.
constexpr int16_t kMaximumSpeech[kVadNumChannels] = {11392, 11392, 11520,
                                                     11520, 11520, 11520};
constexpr int16_t kMaximumNoise[kVadNumChannels] = {9216, 9088, 8960, 8832, 8704, 8576};
// Floor of a speech mean by Gaussian, in Q7: 5.0 and 6.0.
constexpr int16_t kMinimumMean[kVadNumGaussians] = {640, 768};
// Added to the log energy of each band, in Q4: 368 is 23.0.
constexpr int16_t kFeatureOffsets[kVadNumChannels] = {368, 368, 272, 176, 176, 176};

// Adaptation rates of the means in Q15: about 0.02 for noise and 0.2 for speech, so the speech
// model follows ten times faster.
constexpr int16_t kNoiseUpdateConst = 655;
constexpr int16_t kSpeechUpdateConst = 6554;
// About 0.6 in Q8: the share of the gap to the tracked minimum that the noise means close per
// frame.
constexpr int16_t kBackEta = 154;
// 3.0 in Q7. The floor is applied when a deviation is updated, so it does not touch the starting
// values.
constexpr int16_t kMinStd = 384;
constexpr int16_t kMaxSpeechFrames = 6;
constexpr int16_t kMinEnergy = 10;

// Mode tables for 10, 20 and 30 ms frames.
constexpr int16_t kOverHangMax1[4][3] = {{8, 4, 3}, {8, 4, 3}, {6, 3, 2}, {6, 3, 2}};
// Hangover lengths are counted in frames, so they fall as frames get longer: 14, 7 and 5 frames
// are 140, 140 and 150 ms.
constexpr int16_t kOverHangMax2[4][3] = {{14, 7, 5}, {14, 7, 5}, {9, 5, 3}, {9, 5, 3}};
constexpr int16_t kLocalThreshold[4][3] = {
    {24, 21, 24}, {37, 32, 37}, {82, 78, 82}, {94, 94, 94}};
// Both threshold tables rise with the mode, so a higher mode needs stronger evidence before it
// reports speech.
constexpr int16_t kGlobalThreshold[4][3] = {
    {57, 48, 57}, {100, 80, 100}, {285, 260, 285}, {1100, 1050, 1100}};

// Split-filter and decimator coefficients.
constexpr int16_t kUpperAllPassCoefQ15 = 20972;
constexpr int16_t kLowerAllPassCoefQ15 = 5571;
// The same two coefficients as above, about 0.64 and 0.17, in Q13 instead of Q15.
constexpr int16_t kDownsamplingCoefsQ13[2] = {5243, 1392};

// 2:1 decimation by two all-pass branches.
void MorvaVad_Downsampling(const int16_t* in, int16_t* out, int32_t* state,
                           int in_length) {
  int32_t b = state[0];  // upper branch
  int32_t a = state[1];  // lower branch
  for (int n = 0; n < in_length / 2; ++n) {
    int16_t x0 = in[2 * n];
    int16_t x1 = in[2 * n + 1];
    // Shifting by 14 instead of 13 halves each branch, so the sum of the two keeps the scale of
    // the input.
    int16_t u = static_cast<int16_t>((b >> 1) + ((kDownsamplingCoefsQ13[0] * x0) >> 14));
    int16_t v = static_cast<int16_t>((a >> 1) + ((kDownsamplingCoefsQ13[1] * x1) >> 14));
    out[n] = static_cast<int16_t>(u + v);
    // Shifting by 12 doubles u again, because the memory needs the full branch output: b = x0 -
    // coefficient * 2u.
    b = x0 - ((kDownsamplingCoefsQ13[0] * u) >> 12);
    a = x1 - ((kDownsamplingCoefsQ13[1] * v) >> 12);
  }
  state[0] = b;
  state[1] = a;
}

// First-order all-pass over every second sample of |in|.
void MorvaVad_AllPassFilter(const int16_t* in, int length, int16_t coef,
                            int16_t* state, int16_t* out) {
  // The state holds just the upper 16 bits of the 32-bit memory; the lower ones are dropped
  // between calls. Multiplying avoids a left shift of a negative value.
  int32_t w = static_cast<int32_t>(*state) * 65536;
  for (int n = 0; n < length; ++n) {
    int32_t t = morva::WrapAddW32(w, coef * in[0]);
    // A Q15 product shifted by 16 leaves half the all-pass output, so that the two branches can be
    // summed at the scale of the input.
    int16_t y = static_cast<int16_t>(t >> 16);
    out[n] = y;
    w = ((in[0] * 16384) - coef * y) << 1;  // wraps as in 32 bits
    in += 2;
  }
  *state = static_cast<int16_t>(w >> 16);
}

// Splits |in| into an upper and a lower half band at half the rate.
void MorvaVad_SplitFilter(const int16_t* in, int length, int16_t* upper_state,
                          int16_t* lower_state, int16_t* high, int16_t* low) {
  int half = length / 2;
  // Even samples go through one branch and odd samples through the other. Their sum keeps the
  // lower half band and their difference the upper one.
  MorvaVad_AllPassFilter(in, half, kUpperAllPassCoefQ15, upper_state, high);
  MorvaVad_AllPassFilter(in + 1, half, kLowerAllPassCoefQ15, lower_state, low);
  for (int i = 0; i < half; ++i) {
    // Saved because the next line overwrites high[i] while the low band still needs the old value.
    int16_t upper = high[i];
    high[i] = static_cast<int16_t>(upper - low[i]);
    low[i] = static_cast<int16_t>(low[i] + upper);
  }
}

// 80-250 Hz of the 0-250 Hz band, Q14 biquad.
void MorvaVad_HighPassFilter(const int16_t* in, int length, int16_t* state,
                             int16_t* out) {
  for (int i = 0; i < length; ++i) {
    // state[0] and state[1] are the last two inputs, state[2] and state[3] the last two outputs.
    // The input coefficients add up to 0 (6631 - 13262 + 6631), so a constant offset is cancelled.
    int32_t t = 6631 * in[i] - 13262 * state[0] + 6631 * state[1];
    t += 7756 * state[2] - 5620 * state[3];
    state[1] = state[0];
    state[0] = in[i];
    out[i] = static_cast<int16_t>(t >> 14);
    state[3] = state[2];
    state[2] = out[i];
  }
}

// Turns the energy of a band into decibels in Q4, plus the band's offset, and raises the running
// total until it passes kMinEnergy.
void MorvaVad_LogOfEnergy(const int16_t* data, int length, int16_t offset,
                          int16_t* total_energy, int16_t* feature) {
  int shifts = 0;
  uint32_t energy = static_cast<uint32_t>(MorvaSpl_Energy(data, length, &shifts));
  // Zero has no logarithm: the feature is then the offset alone and the total stays as it was.
  if (energy == 0) {
    *feature = offset;
    return;
  }
  // Brings the leading one to bit 14, on which the logarithm below relies; shifts collects the
  // total right shift, negative if the energy was shifted left.
  int normalizing = 17 - MorvaSpl_NormU32(energy);
  shifts += normalizing;
  if (normalizing < 0) {
    energy <<= -normalizing;
  } else {
    energy >>= normalizing;
  }
  // log2 in Q10: 14 for the leading bit, plus the lower 14 bits taken as a linear fraction.
  int32_t log2_energy = (14 << 10) + static_cast<int16_t>((energy & 0x3FFF) >> 4);
  // 24660 / 512 is 48.16, which is 10 * log10(2) in Q4. A normalized energy of 16384 gives 674, or
  // 42.1 dB.
  int32_t log_energy = ((24660 * log2_energy) >> 19) + ((shifts * 24660) >> 9);
  int16_t value = static_cast<int16_t>(log_energy);
  // Rounding down can reach -1: with 16384 and shifts = -14 the sum is 674 - 675.
  if (value < 0) value = 0;
  *feature = static_cast<int16_t>(value + offset);
  // The total is merely an indicator of whether the frame is loud enough to model, so adding stops
  // once it is above kMinEnergy.
  if (*total_energy <= kMinEnergy) {
    // The normalized energy is at least 16384, so without a left shift the true energy surely
    // exceeds the limit and a fixed 11 is added. Otherwise the shift is undone and the small true
    // energy added.
    if (shifts >= 0) {
      *total_energy = static_cast<int16_t>(*total_energy + kMinEnergy + 1);
    } else {
      *total_energy = static_cast<int16_t>(*total_energy + (energy >> -shifts));
    }
  }
}

// The six features of an 8 kHz frame and the total energy indicator.
int16_t MorvaVad_CalculateFeatures(VadInstance* self, const int16_t* in,
                                   int length, int16_t* features) {
  int16_t total = 0;
  int16_t hp_120[120], lp_120[120];
  int16_t hp_60[60], lp_60[60];
  // The frame has 80, 160 or 240 samples here. All the halvings are exact, down to 5, 10 or 15
  // samples, and the longest half band just fits the 120-element buffers.
  int half = length / 2;
  int quarter = half / 2;

  // 0-4 kHz into 2-4 kHz and 0-2 kHz.
  MorvaVad_SplitFilter(in, length, &self->upper_state[0], &self->lower_state[0],
                       hp_120, lp_120);
  // 2-4 kHz into 3-4 kHz (feature 5) and 2-3 kHz (feature 4).
  MorvaVad_SplitFilter(hp_120, half, &self->upper_state[1], &self->lower_state[1],
                       hp_60, lp_60);
  MorvaVad_LogOfEnergy(hp_60, quarter, kFeatureOffsets[5], &total, &features[5]);
  MorvaVad_LogOfEnergy(lp_60, quarter, kFeatureOffsets[4], &total, &features[4]);
  // 0-2 kHz into 1-2 kHz (feature 3) and 0-1 kHz.
  MorvaVad_SplitFilter(lp_120, half, &self->upper_state[2], &self->lower_state[2],
                       hp_60, lp_60);
  MorvaVad_LogOfEnergy(hp_60, quarter, kFeatureOffsets[3], &total, &features[3]);
  // 0-1 kHz into 500-1000 Hz (feature 2) and 0-500 Hz.
  int eighth = quarter / 2;
  // hp_120 and lp_120 can be reused: the 2-4 kHz and 0-2 kHz signals in them have already been
  // split further.
  MorvaVad_SplitFilter(lp_60, quarter, &self->upper_state[3], &self->lower_state[3],
                       hp_120, lp_120);
  MorvaVad_LogOfEnergy(hp_120, eighth, kFeatureOffsets[2], &total, &features[2]);
  // 0-500 Hz into 250-500 Hz (feature 1) and 0-250 Hz.
  int sixteenth = eighth / 2;
  MorvaVad_SplitFilter(lp_120, eighth, &self->upper_state[4], &self->lower_state[4],
                       hp_60, lp_60);
  MorvaVad_LogOfEnergy(hp_60, sixteenth, kFeatureOffsets[1], &total, &features[1]);
  // 80-250 Hz (feature 0).
  MorvaVad_HighPassFilter(lp_60, sixteenth, self->hp_filter_state, hp_120);
  MorvaVad_LogOfEnergy(hp_120, sixteenth, kFeatureOffsets[0], &total, &features[0]);
  return total;
}

// Density of a Gaussian at |feature| (Q4) in Q20; |delta| keeps the scaled
// distance (Q11) for the model update.
int32_t MorvaVad_GaussianProbability(int16_t feature, int16_t mean, int16_t std,
                                     int16_t* delta) {
  // 1 / std in Q10, rounded: a deviation of 384 (3.0) gives 341.
  int16_t inv_std = static_cast<int16_t>(MorvaSpl_DivW32W16(131072 + (std >> 1), std));
  int16_t t16 = static_cast<int16_t>(inv_std >> 2);
  // 1 / std squared in Q14, from the Q8 value above.
  int16_t inv_std2 = static_cast<int16_t>((t16 * t16) >> 2);
  // Times 8 takes the feature from Q4 to the Q7 of the mean.
  int16_t d = static_cast<int16_t>(static_cast<int16_t>(feature * 8) - mean);
  *delta = static_cast<int16_t>((inv_std2 * d) >> 10);
  // Squared distance over twice the variance, in Q10; the extra shift by one is the division by 2.
  int32_t t = (*delta * d) >> 9;
  int16_t exp_value = 0;
  // At 22005 the shift below would reach 32, which is undefined for an int. The result has long
  // been 0 by then.
  if (t < 22005) {
    // 5909 is log2(e) in Q12, so u is the exponent of a power of two in Q10. Its fraction becomes
    // the mantissa 1 + f and its whole part the right shift. At the mean u is 0, the shift is 0
    // and exp_value is 1024, or 1.0.
    int16_t u = static_cast<int16_t>(-static_cast<int16_t>((5909 * t) >> 12));
    exp_value = static_cast<int16_t>(0x0400 | (u & 0x03FF));
    int16_t shift = static_cast<int16_t>(static_cast<int16_t>(u ^ 0xFFFF) >> 10);
    exp_value = static_cast<int16_t>(exp_value >> (shift + 1));
  }
  // The constant 1 / sqrt(2 pi) is left out; it is common to both models and cancels in their
  // ratio.
  return inv_std * exp_value;
}

// Tracks the 16 smallest features of a sub-band over 100 frames and
// returns the smoothed minimum.
int16_t MorvaVad_FindMinimum(VadInstance* self, int16_t feature, int channel) {
  // The 16 values are kept in ascending order, with their ages in the parallel array.
  int16_t* age = &self->index_vector[channel * kVadMinimumSamples];
  int16_t* values = &self->low_value_vector[channel * kVadMinimumSamples];
  for (int i = 0; i < kVadMinimumSamples; ++i) {
    if (age[i] != 100) {
      age[i]++;
    } else {
      // An entry of age 100 is removed by closing the gap, which keeps the order. The freed last
      // slot gets 10000 as an empty mark and age 101, so that the next frame does not take it for
      // an expired entry.
      for (int j = i; j < kVadMinimumSamples - 1; ++j) {
        values[j] = values[j + 1];
        age[j] = age[j + 1];
      }
      age[kVadMinimumSamples - 1] = 101;
      values[kVadMinimumSamples - 1] = 10000;
    }
  }
  // The last value is the largest, so this test also guarantees that the search below stops inside
  // the array.
  if (feature < values[kVadMinimumSamples - 1]) {
    int position = 0;
    while (values[position] <= feature) ++position;
    for (int i = kVadMinimumSamples - 1; i > position; --i) {
      values[i] = values[i - 1];
      age[i] = age[i - 1];
    }
    values[position] = feature;
    age[position] = 1;
  }
  int16_t current = 1600;
  // The third smallest value is less easily pulled down by a single quiet frame, but it needs a
  // few frames of history first.
  if (self->frame_counter > 2) {
    current = values[2];
  } else if (self->frame_counter > 0) {
    current = values[0];
  }
  int16_t alpha = 0;
  // In Q15: the minimum follows a fall quickly (old value weighted 0.2) and a rise slowly (0.99).
  // From 400 with a current 300 it drops to 320; from 300 with a current 400 it rises to 301.
  if (self->frame_counter > 0) alpha = current < self->mean_value[channel] ? 6553 : 32439;
  int32_t smoothed = (alpha + 1) * self->mean_value[channel];
  // The two weights add up to 32768, so the shift by 15 needs no further scaling.
  smoothed += (32767 - alpha) * current;
  smoothed += 16384;
  self->mean_value[channel] = static_cast<int16_t>(smoothed >> 15);
  return self->mean_value[channel];
}

// w0 * m0 + w1 * m1 of a sub-band's two Gaussians, after moving both means
// by |offset|.
int32_t MorvaVad_WeightedAverage(int16_t* means, int16_t offset, const int16_t* weights) {
  // The means are changed in place, so a caller that just wants the average passes 0. Means and
  // weights are both Q7, which makes the sum Q14.
  int32_t sum = 0;
  for (int k = 0; k < kVadNumGaussians; ++k) {
    means[k * kVadNumChannels] = static_cast<int16_t>(means[k * kVadNumChannels] + offset);
    sum += means[k * kVadNumChannels] * weights[k * kVadNumChannels];
  }
  return sum;
}

int16_t MorvaVad_GmmProbability(VadInstance* self, const int16_t* features,
                                int16_t total_power, int frame_length) {
  // The length is that at 8 kHz, whatever the input rate was.
  int column = frame_length == 80 ? 0 : (frame_length == 160 ? 1 : 2);
  int16_t overhead1 = self->over_hang_max_1[column];
  int16_t overhead2 = self->over_hang_max_2[column];
  int16_t individual_test = self->individual[column];
  int16_t total_test = self->total[column];
  int16_t vadflag = 0;

  // A quieter frame skips scoring, adaptation and the frame counter, and goes straight to the
  // hangover with no speech detected.
  if (total_power > kMinEnergy) {
    int16_t delta_noise[kVadTableSize];
    int16_t delta_speech[kVadTableSize];
    int16_t ngprvec[kVadTableSize];
    int16_t sgprvec[kVadTableSize];
    int32_t sum_log_likelihood_ratios = 0;

    for (int channel = 0; channel < kVadNumChannels; ++channel) {
      int32_t noise_probability[kVadNumGaussians];
      int32_t speech_probability[kVadNumGaussians];
      int32_t h0_test = 0;
      int32_t h1_test = 0;
      for (int k = 0; k < kVadNumGaussians; ++k) {
        int g = channel + k * kVadNumChannels;
        noise_probability[k] =
            kNoiseDataWeights[g] * MorvaVad_GaussianProbability(
                                       features[channel], self->noise_means[g],
                                       self->noise_stds[g], &delta_noise[g]);
        h0_test += noise_probability[k];
        speech_probability[k] =
            kSpeechDataWeights[g] * MorvaVad_GaussianProbability(
                                        features[channel], self->speech_means[g],
                                        self->speech_stds[g], &delta_speech[g]);
        h1_test += speech_probability[k];
      }
      // The number of leading zero bits stands in for a logarithm. The difference is about
      // log2(speech / noise); if both are 0 it is 0 and favours neither.
      int16_t shifts_h0 = h0_test == 0 ? 31 : MorvaSpl_NormW32(h0_test);
      int16_t shifts_h1 = h1_test == 0 ? 31 : MorvaSpl_NormW32(h1_test);
      int16_t ratio = static_cast<int16_t>(shifts_h0 - shifts_h1);
      sum_log_likelihood_ratios += ratio * kSpectrumWeight[channel];
      // One band alone can decide. With a threshold of 24 the ratio must be at least 7, since 6 *
      // 4 is not above it.
      if (ratio * 4 > individual_test) vadflag = 1;

      int16_t h0 = static_cast<int16_t>(h0_test >> 12);
      if (h0 > 0) {
        // Share of the first Gaussian in the noise probability, in Q14; the second gets the rest.
        // Equal parts give 8192 each. It weights the update of each Gaussian below.
        int32_t t = static_cast<int32_t>(
            (static_cast<uint32_t>(noise_probability[0]) & 0xFFFFF000u) << 2);
        ngprvec[channel] = static_cast<int16_t>(MorvaSpl_DivW32W16(t, h0));
        ngprvec[channel + 6] = static_cast<int16_t>(16384 - ngprvec[channel]);
      } else {
        ngprvec[channel] = 16384;
        ngprvec[channel + 6] = 0;
      }
      int16_t h1 = static_cast<int16_t>(h1_test >> 12);
      if (h1 > 0) {
        int32_t t = static_cast<int32_t>(
            (static_cast<uint32_t>(speech_probability[0]) & 0xFFFFF000u) << 2);
        sgprvec[channel] = static_cast<int16_t>(MorvaSpl_DivW32W16(t, h1));
        sgprvec[channel + 6] = static_cast<int16_t>(16384 - sgprvec[channel]);
      } else {
        // With both shares 0 the adaptation steps for the speech model come out as 0.
        sgprvec[channel] = 0;
        sgprvec[channel + 6] = 0;
      }
    }
    // The weighted sum catches weak evidence spread over the bands: a ratio of 1 in all six gives
    // 66, enough for a threshold of 57.
    if (sum_log_likelihood_ratios >= total_test) vadflag |= 1;

    // Model update.
    int16_t maxspe = 12800;
    for (int channel = 0; channel < kVadNumChannels; ++channel) {
      // Called once per band in each modelled frame, speech or not, because the ages count calls.
      int16_t feature_minimum = MorvaVad_FindMinimum(self, features[channel], channel);
      int32_t noise_global_mean = MorvaVad_WeightedAverage(
          &self->noise_means[channel], 0, &kNoiseDataWeights[channel]);
      int16_t global_q8 = static_cast<int16_t>(noise_global_mean >> 6);

      for (int k = 0; k < kVadNumGaussians; ++k) {
        int g = channel + k * kVadNumChannels;
        // The old values are kept because the scaled distances were computed from them, and the
        // deviation updates must use the same means.
        int16_t nmk = self->noise_means[g];
        int16_t smk = self->speech_means[g];
        int16_t nsk = self->noise_stds[g];
        int16_t ssk = self->speech_stds[g];

        int16_t nmk2 = nmk;
        // The noise means follow the feature only when no speech was found. The pull towards the
        // tracked minimum below applies in both cases.
        if (!vadflag) {
          int16_t delt = static_cast<int16_t>((ngprvec[g] * delta_noise[g]) >> 11);
          nmk2 = static_cast<int16_t>(nmk + static_cast<int16_t>((delt * kNoiseUpdateConst) >> 22));
        }
        int16_t ndelt = static_cast<int16_t>((feature_minimum << 4) - global_q8);
        // A gap of 1.0, 256 in Q8, moves the mean by 256 * 154 >> 9 = 77, which is 0.6 in Q7.
        ndelt = static_cast<int16_t>((kBackEta * ndelt) >> 9);
        int16_t nmk3 = static_cast<int16_t>(nmk2 + ndelt);
        int16_t lowest = static_cast<int16_t>((k + 5) << 7);
        if (nmk3 < lowest) nmk3 = lowest;
        // For the first Gaussian this is the band's kMaximumNoise value; the second may lie 1.0
        // higher.
        int16_t highest = static_cast<int16_t>((72 + k - channel) << 7);
        if (nmk3 > highest) nmk3 = highest;
        self->noise_means[g] = nmk3;

        if (vadflag) {
          int16_t delt = static_cast<int16_t>((sgprvec[g] * delta_speech[g]) >> 11);
          int16_t step = static_cast<int16_t>((delt * kSpeechUpdateConst) >> 21);
          // The step is in Q8; adding 1 and halving rounds it to Q7.
          int16_t smk2 = static_cast<int16_t>(smk + ((step + 1) >> 1));
          int16_t maxmu = static_cast<int16_t>(maxspe + 640);
          if (smk2 < kMinimumMean[k]) smk2 = kMinimumMean[k];
          if (smk2 > maxmu) smk2 = maxmu;
          self->speech_means[g] = smk2;

          int16_t diff = static_cast<int16_t>(features[channel] - ((smk + 4) >> 3));
          int32_t t1 = (delta_speech[g] * diff) >> 3;
          // t1 is the squared distance over the variance in Q12, and 4096 is 1.0. A feature more
          // than one deviation from the mean widens the Gaussian, a closer one narrows it.
          int32_t t2 = t1 - 4096;
          // Products in 64 bits: they leave the 32-bit range on loud input,
          // where a wrapped product would move the deviation the wrong way
          // (in the noise branch below as well).
          int32_t t = static_cast<int32_t>((static_cast<int64_t>(sgprvec[g] >> 2) * t2) >> 4);
          int16_t q;
          if (t > 0) {
            q = static_cast<int16_t>(MorvaSpl_DivW32W16(t, static_cast<int16_t>(ssk * 10)));
          } else {
            q = static_cast<int16_t>(-MorvaSpl_DivW32W16(-t, static_cast<int16_t>(ssk * 10)));
          }
          // Rounds the shift by 8. Together with the factor 10 above, it makes the rate 1/40.
          q = static_cast<int16_t>(q + 128);
          ssk = static_cast<int16_t>(ssk + (q >> 8));
          if (ssk < kMinStd) ssk = kMinStd;
          self->speech_stds[g] = ssk;
        } else {
          int16_t diff = static_cast<int16_t>(features[channel] - (nmk >> 3));
          int32_t t1 = ((delta_noise[g] * diff) >> 3) - 4096;
          // The shift by 14 includes a rate of 1/1024, so noise deviations adapt far more slowly
          // than those of speech.
          int32_t t = static_cast<int32_t>(
              (static_cast<int64_t>((ngprvec[g] + 2) >> 2) * t1) >> 14);
          int16_t q;
          if (t > 0) {
            q = static_cast<int16_t>(MorvaSpl_DivW32W16(t, nsk));
          } else {
            q = static_cast<int16_t>(-MorvaSpl_DivW32W16(-t, nsk));
          }
          q = static_cast<int16_t>(q + 32);
          nsk = static_cast<int16_t>(nsk + (q >> 6));
          if (nsk < kMinStd) nsk = kMinStd;
          self->noise_stds[g] = nsk;
        }
      }

      // Keep the two models apart.
      noise_global_mean = MorvaVad_WeightedAverage(&self->noise_means[channel], 0,
                                                   &kNoiseDataWeights[channel]);
      int32_t speech_global_mean = MorvaVad_WeightedAverage(
          &self->speech_means[channel], 0, &kSpeechDataWeights[channel]);
      // Both averages go from Q14 to Q5, the scale of kMinimumDifference.
      int16_t diff = static_cast<int16_t>(static_cast<int16_t>(speech_global_mean >> 9) -
                                          static_cast<int16_t>(noise_global_mean >> 9));
      if (diff < kMinimumDifference[channel]) {
        int16_t gap = static_cast<int16_t>(kMinimumDifference[channel] - diff);
        // The gap is shared 13 to 3 between speech and noise and converted to Q7. A gap of 200
        // raises speech by 650 and lowers noise by 150, together 800 = 200 * 4.
        int16_t speech_step = static_cast<int16_t>((13 * gap) >> 2);
        int16_t noise_step = static_cast<int16_t>((3 * gap) >> 2);
        speech_global_mean = MorvaVad_WeightedAverage(&self->speech_means[channel], speech_step,
                                                      &kSpeechDataWeights[channel]);
        noise_global_mean = MorvaVad_WeightedAverage(
            &self->noise_means[channel], static_cast<int16_t>(-noise_step),
            &kNoiseDataWeights[channel]);
      }
      // Set after the Gaussian loop, so maxmu there uses the limit of the band before: 12800 for
      // band 0, 11392 for band 1.
      maxspe = kMaximumSpeech[channel];
      // If the weighted mean is over the limit, both Gaussians move down by the excess, which
      // keeps their distance.
      int16_t excess = static_cast<int16_t>(speech_global_mean >> 7);
      if (excess > maxspe) {
        excess = static_cast<int16_t>(excess - maxspe);
        for (int k = 0; k < kVadNumGaussians; ++k) {
          int g = channel + k * kVadNumChannels;
          self->speech_means[g] = static_cast<int16_t>(self->speech_means[g] - excess);
        }
      }
      excess = static_cast<int16_t>(noise_global_mean >> 7);
      if (excess > kMaximumNoise[channel]) {
        excess = static_cast<int16_t>(excess - kMaximumNoise[channel]);
        for (int k = 0; k < kVadNumGaussians; ++k) {
          int g = channel + k * kVadNumChannels;
          self->noise_means[g] = static_cast<int16_t>(self->noise_means[g] - excess);
        }
      }
    }
    // Raised after the last band, so that the minimum search sees the same count for all bands of
    // a frame.
    self->frame_counter++;
  }

  // Hangover.
  if (!vadflag) {
    if (self->over_hang > 0) {
      // Values above 1 mark hangover. With 8 frames left, the following non-speech frames return
      // 10, 9 and so on down to 3.
      vadflag = static_cast<int16_t>(2 + self->over_hang);
      self->over_hang--;
    }
    self->num_of_speech = 0;
  } else {
    self->num_of_speech++;
    // From the seventh speech frame in a row the longer hangover applies. The count is held at 6,
    // so it cannot overflow.
    if (self->num_of_speech > kMaxSpeechFrames) {
      self->num_of_speech = kMaxSpeechFrames;
      self->over_hang = overhead2;
    } else {
      self->over_hang = overhead1;
    }
  }
  return vadflag;
}

// Accepts exactly 10, 20 and 30 ms at the three rates, for example 160, 320 or 480 samples at 16
// kHz. The fixed buffers in Process depend on this.
bool MorvaVad_ValidRateAndLength(int fs, int length) {
  for (int ms = 10; ms <= 30; ms += 10) {
    if ((fs == 8000 || fs == 16000 || fs == 32000) && length == fs / 1000 * ms) return true;
  }
  return false;
}

}  // namespace

int MorvaVad_Create(VadInstance** handle) {
  if (handle == nullptr) return -1;
  *handle = nullptr;
  VadInstance* self = new (std::nothrow) VadInstance;
  if (self == nullptr) return -1;
  std::memset(self, 0, sizeof(*self));
  self->init_flag = 0;
  *handle = self;
  return 0;
}

int MorvaVad_Free(VadInstance* handle) {
  if (handle == nullptr) return -1;
  delete handle;
  return 0;
}

// Also serves as a full reset: filter memories, adapted models and the chosen mode are all
// replaced by their starting values.
int MorvaVad_Init(VadInstance* self) {
  if (self == nullptr) return -1;
  std::memset(self, 0, sizeof(*self));
  self->vad = 1;
  for (int i = 0; i < kVadTableSize; ++i) {
    self->noise_means[i] = kNoiseDataMeans[i];
    self->speech_means[i] = kSpeechDataMeans[i];
    self->noise_stds[i] = kNoiseDataStds[i];
    self->speech_stds[i] = kSpeechDataStds[i];
  }
  for (int i = 0; i < kVadNumChannels * kVadMinimumSamples; ++i) {
    // 10000 marks an empty slot, which a smaller feature displaces.
    self->low_value_vector[i] = 10000;
  }
  for (int i = 0; i < kVadNumChannels; ++i) self->mean_value[i] = 1600;
  // Must come before the mode call, which refuses an instance without this mark.
  self->init_flag = kVadInitCheck;
  MorvaVad_set_mode(self, 0);
  return 0;
}

int MorvaVad_set_mode(VadInstance* self, int mode) {
  if (self == nullptr || self->init_flag != kVadInitCheck) return -1;
  // The unsigned cast turns negative modes into large numbers, so one comparison rejects both
  // sides. The old thresholds then stay in force.
  if (static_cast<unsigned>(mode) > 3u) return -1;
  for (int i = 0; i < 3; ++i) {
    self->over_hang_max_1[i] = kOverHangMax1[mode][i];
    self->over_hang_max_2[i] = kOverHangMax2[mode][i];
    self->individual[i] = kLocalThreshold[mode][i];
    self->total[i] = kGlobalThreshold[mode][i];
  }
  return 0;
}

int MorvaVad_Process(VadInstance* self, int fs, const int16_t* audio_frame,
                     int frame_length) {
  if (self == nullptr || self->init_flag != kVadInitCheck || audio_frame == nullptr) {
    return -1;
  }
  if (!MorvaVad_ValidRateAndLength(fs, frame_length)) return -1;

  // Sized for the longest frame: 960 samples at 32 kHz become 480 and then 240.
  int16_t wideband[480];
  int16_t narrowband[240];
  const int16_t* speech = audio_frame;
  int length = frame_length;
  // 32 kHz input is halved twice, here and in the next step. Each stage has its own pair of filter
  // states, which must not be shared.
  if (fs == 32000) {
    MorvaVad_Downsampling(speech, wideband, &self->downsampling_filter_states[2], length);
    length /= 2;
    speech = wideband;
  }
  if (fs >= 16000) {
    MorvaVad_Downsampling(speech, narrowband, &self->downsampling_filter_states[0], length);
    length /= 2;
    speech = narrowband;
  }
  int16_t features[kVadNumChannels];
  int16_t total_power = MorvaVad_CalculateFeatures(self, speech, length, features);
  self->vad = MorvaVad_GmmProbability(self, features, total_power, length);
  // The raw value, which tells hangover from detected speech, stays in self->vad; the caller gets
  // 0 or 1.
  return self->vad > 0 ? 1 : 0;
}
