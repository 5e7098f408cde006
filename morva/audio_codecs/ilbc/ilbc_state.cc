// Start block choice and the scalar-coded start state of the narrowband
// block codec.
#include <algorithm>
#include <cstring>

#include "morva/audio_codecs/ilbc/ilbc_internal.h"
#include "morva/audio_codecs/ilbc/ilbc_tables.h"
#include "morva/audio_processing/spl/codec_vector_primitives.h"
#include "morva/audio_processing/spl/signal_processing_library.h"

namespace {

// Returns the right shift that brings the square of |max_abs| down to |bits| bits, or 0 if it
// already fits. For 32767 and 24 bits the square needs 30 bits, so the shift is 6.
int IlbcSquareShift(int16_t max_abs, int bits) {
  return std::max(0, MorvaSpl_BitLength(static_cast<uint32_t>(max_abs * max_abs)) - bits);
}

// The all-pass filter of the start state: FIR with the time-reversed
// polynomial (coefficients shifted right by |shift|), then all-pole with the
// polynomial, over |in| zero-padded to twice |length|.
void IlbcStateAllPass(int16_t* out, const int16_t* in, int length, const int16_t* a, int shift) {
  int16_t reversed[11];
  for (int j = 0; j < 11; ++j) reversed[j] = static_cast<int16_t>(a[10 - j] >> shift);
  // The ten zeros in front are the history the filters read back into. The zeros after |length|
  // let the response ring on, and the callers fold that tail back. The sizes limit |length| to 58.
  int16_t padded[10 + 2 * 58] = {0};
  memcpy(padded + 10, in, length * sizeof(int16_t));
  int16_t filtered[10 + 2 * 58] = {0};
  MorvaSpl_FirFilterQ12(padded + 10, filtered + 10, reversed, 11, static_cast<int16_t>(2 * length));
  MorvaSpl_AllPoleFilterQ12(filtered + 10, filtered + 10, a, 11, static_cast<int16_t>(2 * length));
  memcpy(out, filtered + 10, 2 * length * sizeof(int16_t));
}

}  // namespace

int MorvaIlbcfix_ClassifyStartBlock(const int16_t* residual, const IlbcModeTable& table) {
  const int16_t max_abs = MorvaSpl_MaxAbsValueW16(residual, table.block_length);
  const int shift = IlbcSquareShift(max_abs, 24);
  const int pairs = table.sub_blocks - 1;
  int32_t energy[5];
  int32_t largest = 0;
  for (int n = 0; n < pairs; ++n) {
    // Neighbouring pairs overlap by one sub-block, and two samples at each end of the 80 are left
    // out: pair 0 covers samples 2 to 77. With products held to 24 bits, 76 of them sum to less
    // than 2^31.
    const int16_t* x = residual + 40 * n + 2;
    energy[n] = MorvaSpl_DotProductWithScale(x, x, 76, shift);
    largest = std::max(largest, energy[n]);
  }
  // Energies of 20 bits times a weight of at most 2048 stay below 2^31, so the weighted value fits
  // int32_t.
  const int shift2 = std::max(0, MorvaSpl_BitLength(static_cast<uint32_t>(largest)) - 20);
  const int16_t* weights = table.mode == 20 ? kIlbcStartWeights20ms : kIlbcStartWeights30ms;
  int best = 0;
  int32_t best_value = -1;
  for (int n = 0; n < pairs; ++n) {
    const int32_t value = weights[n] * (energy[n] >> shift2);
    if (value > best_value) {
      best_value = value;
      best = n;
    }
  }
  return best + 1;
}

// Compares a Q11 value with the Q13 levels, hence the factor 4, and counts the midpoints it
// exceeds. A value of 0 passes -24155, -13547 and -5897 but not 551, so it gets index 3. A value
// exactly on a midpoint keeps the lower index.
int MorvaIlbcfix_ScalarQuantize(int16_t value) {
  if (value < -7577) return 0;
  if (value >= 8152) return 7;
  const int32_t scaled = std::clamp<int32_t>(value * 4, -32768, 32767);
  int index = 0;
  while (index < 7 && scaled > ((kIlbcStateLevels[index] + kIlbcStateLevels[index + 1] + 1) >> 1)) {
    ++index;
  }
  return index;
}

void MorvaIlbcfix_StateSearch(IlbcFrameParameters* p, const int16_t* state, int length,
                              const int16_t* synthesis, const int16_t* weighting) {
  const int16_t max_state = MorvaSpl_MaxAbsValueW16(state, length);
  const int scale = std::max(0, MorvaSpl_BitLength(static_cast<uint32_t>(max_state)) - 12);
  int16_t filtered[2 * 58];
  IlbcStateAllPass(filtered, state, length, synthesis, scale);
  int16_t folded[58];
  for (int k = 0; k < length; ++k) {
    folded[k] = MorvaSpl_SatW32ToW16(filtered[k] + filtered[k + length]);
  }
  const int16_t m = MorvaSpl_MaxAbsValueW16(folded, length);
  // This is the square of twice the unscaled peak. 23169 is the largest peak whose doubled square
  // (46338 squared) fits int32_t. The loop then counts the thresholds at or below it: m = 6
  // without scaling gives 144, which lies between 118 and 163, so the index is 1.
  const int32_t x = (int32_t{m} << scale) > 23169 ? INT32_MAX : (m * m) << (2 * scale + 2);
  int index = 0;
  while (index < 63 && kIlbcStateThreshold[index] <= x) ++index;
  p->scale_index = static_cast<int16_t>(index);

  // The state in the quantiser's scale (Q11 of the normalised amplitude).
  const int shift = (index < 27 ? 4 : 9) - scale;
  int16_t target[58 + 10];
  for (int k = 0; k < length; ++k) {
    // Multipliers from entry 27 on carry five more fraction bits, so they shift by 9 instead of 4.
    // Taking |scale| off the shift undoes the reduction made to the filter coefficients.
    const int64_t v = int64_t{folded[k]} * kIlbcStateMultiplier[index];
    const int64_t s = shift >= 0 ? v >> shift : v * (int64_t{1} << -shift);
    target[10 + k] = static_cast<int16_t>(std::clamp<int64_t>(s, -32768, 32767));
  }
  // Weight it: the first run with the first sub-block's polynomial, the
  // second with the next one's.
  const int first_run = p->state_first ? 40 : length - 40;
  memset(target, 0, 10 * sizeof(int16_t));
  MorvaSpl_AllPoleFilterQ12(target + 10, target + 10, weighting, 11,
                            static_cast<int16_t>(first_run));
  // The second run finds its ten samples of history in the weighted end of the first run, so the
  // two calls must keep this order.
  MorvaSpl_AllPoleFilterQ12(target + 10 + first_run, target + 10 + first_run, weighting + 11, 11,
                            static_cast<int16_t>(length - first_run));

  // Noise-feedback quantisation: the weighting filter over what has been
  // reconstructed predicts each sample; the error to the target is coded.
  int16_t rebuilt[10 + 58] = {0};
  for (int k = 0; k < length; ++k) {
    const int16_t* w = k < first_run ? weighting : weighting + 11;
    int32_t sum = 0;
    for (int j = 1; j < 11; ++j) sum -= w[j] * rebuilt[10 + k - j];
    const int32_t prediction = (std::clamp<int32_t>(sum, -(1 << 27), (1 << 27) - 2049) + 2048) >> 12;
    const int16_t error = MorvaSpl_SatW32ToW16(target[10 + k] - prediction);
    const int idx = MorvaIlbcfix_ScalarQuantize(error);
    p->state_index[k] = static_cast<int16_t>(idx);
    // Feeding back the quantised value, not the target, lets later predictions account for the
    // error already made. The level goes from Q13 to Q11 with rounding: index 3 gives (-2537 + 2)
    // >> 2 = -634.
    rebuilt[10 + k] = MorvaSpl_SatW32ToW16(prediction + ((kIlbcStateLevels[idx] + 2) >> 2));
  }
}

// Turns indices back into samples by scaling the levels, then filters them in reversed time and
// folds the tail as the search did. Reading the result backwards restores the order. The shift
// must follow the scale in which each range of amplitudes is stored.
void MorvaIlbcfix_StateConstruct(int16_t* out, const IlbcFrameParameters* p,
                                 const int16_t* synthesis, int length) {
  const int index = std::clamp<int>(p->scale_index, 0, 63);
  const int shift = index <= 36 ? 22 : index <= 58 ? 19 : 17;
  const int32_t amplitude = kIlbcStateMaxAmplitude[index];
  int16_t reversed[58] = {0};
  for (int k = 0; k < length; ++k) {
    const int32_t level = kIlbcStateLevels[p->state_index[k] & 7];
    reversed[length - 1 - k] =
        static_cast<int16_t>((level * amplitude + (int32_t{1} << (shift - 1))) >> shift);
  }
  int16_t filtered[2 * 58];
  IlbcStateAllPass(filtered, reversed, length, synthesis, 0);
  for (int k = 0; k < length; ++k) {
    out[k] = MorvaSpl_SatW32ToW16(filtered[length - 1 - k] + filtered[2 * length - 1 - k]);
  }
}
