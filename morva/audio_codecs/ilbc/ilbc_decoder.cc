// The block decoder of the narrowband block codec: the good-frame test,
// parameter decoding, residual, loss concealment, synthesis and the output
// high-pass.
#include <algorithm>
#include <bit>
#include <cstring>

#include "morva/audio_codecs/ilbc/ilbc_internal.h"
#include "morva/audio_codecs/ilbc/ilbc_tables.h"
#include "morva/audio_processing/spl/codec_vector_primitives.h"
#include "morva/audio_processing/spl/signal_processing_library.h"

// Turns one coded or lost block into speech samples. MorvaIlbcfix_DecodeFrame takes the excitation
// from the decoded parameters or, when the block is lost or fails its checks, from
// MorvaIlbcfix_ConcealLoss, which extends the previous excitation. Both paths then share the
// synthesis filter, with or without the enhancer, and the high-pass. IlbcDecoderState carries
// memories, lag and loss count between calls, so blocks must come in stream order, lost ones
// included.
int16_t MorvaIlbcfix_ConcealmentGain(int samples_lost) {
  // Q15 gain by samples lost so far, this block included. With 160-sample blocks two losses keep
  // full gain, the third (480) gets 0.9 and the ninth (1440) is silent.
  if (samples_lost <= 320) return 32767;
  if (samples_lost <= 640) return 29491;
  if (samples_lost <= 960) return 22938;
  if (samples_lost <= 1280) return 16384;
  return 0;
}

// Q15 share of pitch against noise in the concealment, piecewise linear in the squared
// correlation: above 7868, or 0.24 in Q15, all pitch; up to 839 all noise.
int16_t MorvaIlbcfix_PitchFactor(int16_t periodicity) {
  if (periodicity > 7868) return 32767;
  if (periodicity <= 839) return 0;
  int k = 5;
  while (k > 0 && kIlbcPlcThresholds[k] > periodicity) --k;
  const int32_t value =
      kIlbcPlcBases[k] + ((kIlbcPlcSlopes[k] * (periodicity - kIlbcPlcThresholds[k])) >> 11);
  return static_cast<int16_t>(std::min<int32_t>(value, 32767));
}

int16_t MorvaIlbcfix_Periodicity(int32_t cross, int32_t target_energy, int32_t lagged_energy) {
  if (target_energy <= 0 || lagged_energy <= 0) return 0;
  const IlbcNorm16 target = MorvaIlbcfix_Norm16(target_energy);
  const IlbcNorm16 lagged = MorvaIlbcfix_Norm16(lagged_energy);
  // The correlation takes the energies' combined shift, half on each factor.
  const int shift = target.shift + lagged.shift;
  const int half = shift / 2;
  const int64_t square =
      MorvaIlbcfix_Shift(cross, half) * MorvaIlbcfix_Shift(cross, shift - half);
  const int64_t measure = square * 32768 / (int64_t{target.part} * lagged.part);
  return static_cast<int16_t>(std::clamp<int64_t>(measure, 0, 32767));
}

// Compares the last corr_length samples with those lag samples earlier; lag + corr_length must not
// exceed length, or the read starts before buffer.
void MorvaIlbcfix_CorrelationAtLag(int32_t* cross, int32_t* energy, const int16_t* buffer,
                                   int length, int lag, int corr_length, int scale) {
  const int16_t* target = buffer + length - corr_length;
  const int16_t* lagged = target - lag;
  *cross = MorvaSpl_DotProductWithScale(target, lagged, corr_length, scale);
  *energy = MorvaSpl_DotProductWithScale(lagged, lagged, corr_length, scale);
  if (*energy == 0) {
    *energy = 1;
    *cross = 0;
  }
}

// A good block is just recorded for a later loss, and out and out_poly may be null. For a loss,
// out must not overlap previous_excitation, which is read throughout.
void MorvaIlbcfix_ConcealLoss(IlbcDecoderState* state, int16_t* out, int16_t* out_poly,
                              const int16_t* residual, const int16_t* last_poly, int good) {
  const int len = state->table.block_length;
  if (good) {
    memcpy(state->previous_excitation, residual, len * sizeof(int16_t));
    memcpy(state->previous_lpc, last_poly, 11 * sizeof(int16_t));
    state->consecutive_losses = 0;
    state->previous_concealed = 0;
    return;
  }
  const int16_t* prev = state->previous_excitation;
  ++state->consecutive_losses;
  int lag = state->previous_lag;
  // Only the first loss of a run searches; later ones keep its lag, periodicity and scale while
  // the excitation becomes concealment itself.
  if (!state->previous_concealed) {
    const int16_t max_abs = MorvaSpl_MaxAbsValueW16(prev, len);
    const int scale = std::max(0, 2 * MorvaSpl_BitLength(static_cast<uint32_t>(max_abs)) - 25);
    state->concealment_scale = static_cast<int16_t>(scale);
    // The lag is held where the search of L - 3 .. L + 3 stays inside the
    // previous excitation: a lag near the block's length from the enhancer
    // would have the correlation read before the buffer's start.
    const int base = std::clamp<int>(state->last_lag, 20, len - 3 - 20);
    const int corr_length = std::min(60, len - base - 3);
    int32_t best_cross = 0, best_energy = 1;
    lag = base - 3;
    MorvaIlbcfix_CorrelationAtLag(&best_cross, &best_energy, prev, len, lag, corr_length, scale);
    for (int l = base - 2; l <= base + 3; ++l) {
      int32_t cross, energy;
      MorvaIlbcfix_CorrelationAtLag(&cross, &energy, prev, len, l, corr_length, scale);
      if (MorvaIlbcfix_Better(cross, energy, best_cross, best_energy)) {
        best_cross = cross;
        best_energy = energy;
        lag = l;
      }
    }
    const int16_t* target = prev + len - corr_length;
    const int32_t target_energy =
        MorvaSpl_DotProductWithScale(target, target, corr_length, scale);
    state->periodicity = MorvaIlbcfix_Periodicity(best_cross, target_energy, best_energy);
    state->previous_lag = static_cast<int16_t>(lag);
  }
  const int scale = state->concealment_scale;
  const int16_t gain = MorvaIlbcfix_ConcealmentGain(state->consecutive_losses * len);
  const int32_t pitch_factor = MorvaIlbcfix_PitchFactor(state->periodicity);
  // A short lag is doubled, 50 to 100: still whole periods, but the copy repeats less often.
  const int used_lag = lag < 80 ? 2 * lag : lag;
  int16_t noise[kIlbcMaxBlockLength];
  int64_t energy = 0;
  uint16_t seed = static_cast<uint16_t>(state->seed);
  for (int i = 0; i < len; ++i) {
    seed = static_cast<uint16_t>(seed * 31821u + 13849u);
    // Noise is the previous excitation read 53 to 116 samples back; a pick inside this block reads
    // the start of the previous one instead of out.
    const int pick = i - 53 - (seed & 63);
    noise[i] = pick < 0 ? prev[len + pick] : prev[pick];
    const int back = i - used_lag;
    // From used_lag on, the source is this block's own output, so samples must be made in rising
    // order.
    const int16_t pitch = back < 0 ? prev[len + back] : out[back];
    const int32_t factor = i < 80 ? gain : i < 160 ? (gain * 31130) >> 15 : (gain * 29491) >> 15;
    const int32_t mixed =
        (pitch_factor * pitch + (32767 - pitch_factor) * noise[i] + 16384) >> 15;
    out[i] = static_cast<int16_t>((factor * mixed) >> 15);
    energy += (out[i] * out[i]) >> (scale + 1);
  }
  state->seed = static_cast<int16_t>(seed);
  // Both sides carry the same shift, so this tests for a mean square below about 900, an RMS of
  // 30.
  if (energy < ((len * 900) >> (scale + 1))) {
    // Too weak to carry the pitch: noise, at the level the losses allow. The
    // noise is faded as the mix was; taken plain, it would stay at the full
    // excitation level however long the loss, where the concealment fades to
    // silence after 1280 lost samples.
    for (int i = 0; i < len; ++i) {
      const int32_t factor = i < 80 ? gain : i < 160 ? (gain * 31130) >> 15 : (gain * 29491) >> 15;
      out[i] = static_cast<int16_t>((factor * noise[i]) >> 15);
    }
  }
  memcpy(out_poly, state->previous_lpc, 11 * sizeof(int16_t));
  state->previous_concealed = 1;
  memcpy(state->previous_excitation, out, len * sizeof(int16_t));
}

// Returns offset plus the best index, or offset alone when no correlation is positive. step must
// be 1 or -1, since the peak scan spans just length + lags - 1 samples.
int MorvaIlbcfix_FindBestLag(const int16_t* target, const int16_t* regressor, int length,
                             int lags, int offset, int step) {
  // regressor[-step * k] is the start of the stretch at lag index k.
  const int16_t* low = step > 0 ? regressor : regressor - (lags - 1);
  const int16_t max_abs = MorvaSpl_MaxAbsValueW16(low, length + lags - 1);
  const int shift = max_abs > 5000 ? 2 : 0;
  int best = 0;
  int64_t best_cross = 0, best_energy = 1;
  const int16_t* r = regressor;
  int64_t energy = 0;
  for (int k = 0; k < length; ++k) energy += (r[k] * r[k]) >> shift;
  for (int i = 0; i < lags; ++i) {
    if (i > 0) {
      const int16_t* next = r + step;
      if (step < 0) {
        // Each square is shifted before it enters or leaves, so the sliding sum equals a freshly
        // computed one exactly.
        energy += ((next[0] * next[0]) >> shift) - ((r[length - 1] * r[length - 1]) >> shift);
      } else {
        energy += ((next[length - 1] * next[length - 1]) >> shift) - ((r[0] * r[0]) >> shift);
      }
      r = next;
    }
    int64_t cross = 0;
    for (int k = 0; k < length; ++k) cross += (target[k] * r[k]) >> shift;
    if (cross > 0 && energy > 0 && MorvaIlbcfix_Better(cross, energy, best_cross, best_energy)) {
      best_cross = cross;
      best_energy = energy;
      best = i;
    }
  }
  return offset + best;
}

void MorvaIlbcfix_DecodeFrame(int16_t* block, const uint16_t* words, IlbcDecoderState* state,
                              int mode) {
  const IlbcModeTable table = state->table;
  const int len = table.block_length;
  IlbcFrameParameters p;
  bool good = false;
  if (mode == 1) {
    uint16_t frame[kIlbcMaxFrameWords];
    memcpy(frame, words, table.frame_words * sizeof(uint16_t));
    if constexpr (std::endian::native == std::endian::little) {
      MorvaIlbcfix_ExchangeWordBytes(frame, table.frame_words);
    }
    const int empty = MorvaIlbcfix_ReadFrameBits(&p, frame, table.mode);
    MorvaIlbcfix_ExpandCbIndices(p.cb_index);
    // The start state lies in a pair of adjacent sub-blocks, so four sub-blocks give positions 1
    // to 3 and six give 1 to 5.
    good = empty == 0 && p.start_index >= 1 && p.start_index <= (table.mode == 20 ? 3 : 5) &&
           MorvaIlbcfix_CbIndicesValid(&p, table);
  }

  int16_t synthesis[6 * 11];
  int16_t residual[kIlbcMaxBlockLength];
  if (good) {
    int16_t lsf_q[20];
    MorvaIlbcfix_DequantizeLsf(lsf_q, p.lsf_index, table.lpc_sets);
    MorvaIlbcfix_LsfStabilityCheck(lsf_q, table.lpc_sets);
    MorvaIlbcfix_InterpolateLsfDec(synthesis, lsf_q, state->lsf_dequantized_previous, table);
    MorvaIlbcfix_DecodeResidual(residual, &p, synthesis, table);
    MorvaIlbcfix_ConcealLoss(state, nullptr, nullptr, residual,
                             synthesis + 11 * (table.sub_blocks - 1), 1);
  } else {
    int16_t poly[11];
    MorvaIlbcfix_ConcealLoss(state, residual, poly, nullptr, nullptr, 0);
    for (int sb = 0; sb < table.sub_blocks; ++sb) {
      memcpy(synthesis + 11 * sb, poly, sizeof(poly));
    }
  }

  int16_t buffer[10 + kIlbcMaxBlockLength];
  memcpy(buffer, state->synthesis_memory, 10 * sizeof(int16_t));
  int16_t* out = buffer + 10;
  if (state->use_enhancer == 1) {
    // With no earlier polynomials to use, this block's first fills all six slots, before the
    // enhancer and the delayed filtering read them.
    if (state->previous_enhancement == 2) {
      for (int i = 0; i < 6; ++i) memcpy(state->previous_synthesis + 11 * i, synthesis, 22);
    }
    int16_t enhanced[kIlbcMaxBlockLength];
    // After state 2 the enhancer resets and reruns the synthesis memory, hence the second copy
    // into buffer below. The lag it returns steers a later loss.
    state->last_lag = MorvaIlbcfix_Enhance(enhanced, residual, state);
    // The enhanced residual lags by one (20 ms) or two (30 ms) sub-blocks.
    memcpy(buffer, state->synthesis_memory, 10 * sizeof(int16_t));
    const int delay = table.mode == 20 ? 1 : 2;
    for (int sb = 0; sb < table.sub_blocks; ++sb) {
      // Each sub-block needs the polynomial of the excitation it now holds: at 30 ms, 0 and 1 use
      // the previous block's 4 and 5, and 2 uses the new 0.
      const int16_t* poly = sb < delay ? state->previous_synthesis + 11 * (table.sub_blocks - delay + sb)
                                       : synthesis + 11 * (sb - delay);
      MorvaSpl_AllPoleFilterQ12(enhanced + 40 * sb, out + 40 * sb, poly, 11, kIlbcSubLength);
    }
  } else {
    // At 20 ms the last 60 samples are matched at lags 20 to 99, so the earliest read is sample 1
    // of the residual.
    const int target_length = table.mode == 20 ? 60 : 80;
    const int lags = table.mode == 20 ? 80 : 100;
    state->last_lag = MorvaIlbcfix_FindBestLag(residual + len - target_length,
                                               residual + len - target_length - 20, target_length,
                                               lags, 20, -1);
    for (int sb = 0; sb < table.sub_blocks; ++sb) {
      MorvaSpl_AllPoleFilterQ12(residual + 40 * sb, out + 40 * sb, synthesis + 11 * sb, 11,
                                kIlbcSubLength);
    }
  }
  // Saved before the high-pass rewrites out in place, because the synthesis filter must continue
  // from its own unfiltered output.
  memcpy(state->synthesis_memory, out + len - 10, 10 * sizeof(int16_t));
  MorvaIlbcfix_HighpassOutput(out, len, state->highpass_memory);
  memcpy(block, out, len * sizeof(int16_t));
  memcpy(state->previous_synthesis, synthesis, table.sub_blocks * 11 * sizeof(int16_t));
  // A 1 makes the next enhancer call blend its history across the join; setting it earlier would
  // mislead this block's call.
  state->previous_enhancement = good ? 0 : 1;
}
